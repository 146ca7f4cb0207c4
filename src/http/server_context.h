// ServerContext: the long-lived server objects a session works with,
// handed to every WebSession at construction. The core window owns them
// all; each must outlive every session (the listener's sessions are
// destroyed before any of them).
#ifndef KORVEX_HTTP_SERVER_CONTEXT_H_
#define KORVEX_HTTP_SERVER_CONTEXT_H_

#include "platform/event_loop.h"

namespace korvex {

class Halvend;
class Setup;

struct ServerContext {
  EventLoop& loop;
  // Receives kMsgSessionDone when a session has finished.
  WindowHandle core_window;
  const Setup& setup;
  const Halvend& halvend;
};

}  // namespace korvex

#endif  // KORVEX_HTTP_SERVER_CONTEXT_H_
