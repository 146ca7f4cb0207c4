// ServerContext: the long-lived server objects a session works with,
// handed to every WebSession at construction. The core window owns them
// all; each must outlive every session (the listener's sessions are
// destroyed before any of them).
#ifndef KORVEX_HTTP_SERVER_CONTEXT_H_
#define KORVEX_HTTP_SERVER_CONTEXT_H_

#include <functional>

#include "platform/event_loop.h"

namespace korvex {

class Halvend;
class Setup;
class UserList;
class WebSession;
struct RouteDecision;

// Runs an action page or an attachment download for a routed request. It
// must answer the request (WebSession::SendFile), whatever happens.
using ActionRunner = std::function<void(WebSession& session, const RouteDecision& decision)>;

struct ServerContext {
  EventLoop& loop;
  // Receives kMsgSessionDone when a session has finished.
  WindowHandle core_window;
  const Setup& setup;
  const Halvend& halvend;
  // The mail server's accounts, reloaded in place on IMPUSERS.SEM.
  const UserList& users;
  // The pages; when empty every action is answered "Requested URL or
  // resource not found".
  ActionRunner run_action;
};

}  // namespace korvex

#endif  // KORVEX_HTTP_SERVER_CONTEXT_H_
