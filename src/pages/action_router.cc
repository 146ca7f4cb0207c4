#include "pages/action_router.h"

#include "http/response_writer.h"

namespace korvex {

void RunAction(WebSession& session, const ServerContext&, const RouteDecision&) {
  // Until the pages exist every action is answered as an unknown resource.
  std::string path = session.ReportError(kTextNotFound);
  session.SendFile(path, true);
}

}  // namespace korvex
