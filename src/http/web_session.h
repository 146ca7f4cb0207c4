// WebSession: one HTTP connection. It takes over the accepted socket, reads
// the request and, when it has finished, posts kMsgSessionDone with its slot
// number to the core window, which logs and destroys it.
//
// So far a session reads the request's header block (up to the empty line)
// into its log lines and then closes the connection without an answer; a
// client that closes or resets first ends it as well.
//
// The session is a window of its own (its socket names it as notify target),
// so its socket reports arrive in OnMessage. The loop must outlive it.
#ifndef KORVEX_HTTP_WEB_SESSION_H_
#define KORVEX_HTTP_WEB_SESSION_H_

#include <string>
#include <vector>

#include "net/session.h"
#include "net/stream_socket.h"
#include "platform/event_loop.h"

namespace korvex {

class WebSession : public Session, public Window {
 public:
  WebSession(EventLoop& loop, int slot, WindowHandle core_window);
  ~WebSession() override;

  WebSession(const WebSession&) = delete;
  WebSession& operator=(const WebSession&) = delete;

  void Start(StreamSocket& accepted) override;
  const std::vector<std::string>& log_lines() const override { return log_lines_; }

  std::intptr_t OnMessage(std::uint32_t message, std::uintptr_t wparam,
                          std::intptr_t lparam) override;

 private:
  void OnRead();
  // Closes the connection and tells the core window, once.
  void Finish();

  EventLoop& loop_;
  const int slot_;
  const WindowHandle core_window_;
  WindowHandle handle_ = kNoWindow;
  StreamSocket socket_;
  std::string header_block_;
  std::vector<std::string> log_lines_;
  bool finished_ = false;
};

}  // namespace korvex

#endif  // KORVEX_HTTP_WEB_SESSION_H_
