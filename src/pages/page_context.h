// PageContext: what a page generator or action works with for one request:
// the session (its form text, slot number and the ways to answer), the
// long-lived server objects, and the request context that the credentials
// step fills. Lives for one call of RunAction on the loop's thread; every
// reference is borrowed from the session or the core window.
#ifndef KORVEX_PAGES_PAGE_CONTEXT_H_
#define KORVEX_PAGES_PAGE_CONTEXT_H_

#include "http/credentials.h"
#include "http/server_context.h"
#include "http/web_session.h"

namespace korvex {

struct PageContext {
  WebSession& session;
  const ServerContext& server;
  // Filled by CheckCredentials for the routes that need access.
  RequestContext request;
};

}  // namespace korvex

#endif  // KORVEX_PAGES_PAGE_CONTEXT_H_
