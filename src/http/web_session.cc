#include "http/web_session.h"

#include "net/socket_window.h"

namespace korvex {

namespace {

// The header block ends at the first empty line; LF alone is accepted as a
// line end as well as CR LF.
std::size_t HeaderBlockEnd(const std::string& block) {
  std::size_t crlf = block.find("\r\n\r\n");
  std::size_t lf = block.find("\n\n");
  if (crlf == std::string::npos)
    return lf == std::string::npos ? std::string::npos : lf + 2;
  if (lf == std::string::npos || crlf + 2 < lf)
    return crlf + 4;
  return lf + 2;
}

}  // namespace

WebSession::WebSession(EventLoop& loop, int slot, WindowHandle core_window)
    : loop_(loop), slot_(slot), core_window_(core_window), socket_(loop) {
  handle_ = loop_.Register(this);
}

WebSession::~WebSession() {
  socket_.CancelEvents();
  socket_.Close();
  loop_.Unregister(handle_);
}

void WebSession::Start(StreamSocket& accepted) {
  socket_.Assign(accepted);
  socket_.set_keep_open(false);
  socket_.SetNotifyTarget(handle_);
  socket_.SelectAll();
}

std::intptr_t WebSession::OnMessage(std::uint32_t message, std::uintptr_t, std::intptr_t lparam) {
  if (message != kMsgSocketEvent || finished_)
    return 0;
  switch (SocketEventOf(lparam)) {
    case kFdRead:
      OnRead();
      break;
    case kFdClose:
      Finish();
      break;
    default:
      break;
  }
  return 0;
}

void WebSession::OnRead() {
  char buffer[8192];
  std::size_t count = sizeof buffer;
  if (socket_.Receive(buffer, &count) != 0) {
    Finish();
    return;
  }
  if (count == 0) {
    // Would-block leaves the error at 10035; anything else is the peer's
    // orderly end.
    if (socket_.last_error() != 10035)
      Finish();
    return;
  }
  header_block_.append(buffer, count);
  std::size_t end = HeaderBlockEnd(header_block_);
  if (end == std::string::npos)
    return;

  std::size_t start = 0;
  while (start < end) {
    std::size_t lf = header_block_.find('\n', start);
    std::string line = header_block_.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (!line.empty())
      log_lines_.push_back(line);
    start = lf + 1;
  }
  Finish();
}

void WebSession::Finish() {
  if (finished_)
    return;
  finished_ = true;
  socket_.CancelEvents();
  socket_.Close();
  loop_.Post(core_window_, kMsgSessionDone, static_cast<std::uintptr_t>(slot_));
}

}  // namespace korvex
