// RunAction: the action half of routing. Given a request routed to an
// action path ("/!<Name>.Kxp") or an attachment download, it runs the
// credentials step where the route needs access, checks the rights a change
// needs, does the work routing does itself (deleting and moving messages,
// creating folders) and answers with the page the route names. Every
// request is answered: a route that names no known action or button gets
// "Requested URL or resource not found".
#ifndef KORVEX_PAGES_ACTION_ROUTER_H_
#define KORVEX_PAGES_ACTION_ROUTER_H_

#include "http/router.h"
#include "http/server_context.h"
#include "http/web_session.h"

namespace korvex {

void RunAction(WebSession& session, const ServerContext& server, const RouteDecision& decision);

}  // namespace korvex

#endif  // KORVEX_PAGES_ACTION_ROUTER_H_
