// WebSession: one HTTP/1.0 connection, from the accepted socket to the last
// byte of its one answer.
//
// Life: Start takes the connection over and screens the client address (a
// refused client is answered "Connection Not Authorized"). The request is
// then received in pieces of at most kReceiveSize bytes into the session's
// spool while a RequestReader follows the header block and the body; every
// header line also enters the session log (with the query of a URL and
// control characters masked). Once complete, the form text is built from
// the body (URL-encoded or multipart, uploads stored), the spool is dropped
// and the request is routed. The answer is always one file, streamed by a
// ResponseWriter as the socket takes it; when it has gone the connection is
// closed, temporary answer files are deleted and kMsgSessionDone with the
// slot number is posted to the core window, which logs the session's lines
// and destroys it. A session never destroys itself.
//
// Limits: a header block over RequestReader::kMaxHeaderBlock bytes is
// answered "I don't understand that request", a request over [Special]
// MaxRequestSize "Request too large" (spool and uploads deleted). A session
// that receives no byte of an incomplete request, or whose client takes no
// byte of the answer, for [Special] IdleTimeout seconds (0: never) is closed
// with the log line "Session timed out". When the answer leaves request
// bytes unread, the session stops sending, waits briefly for the client's
// end and discards what still comes, so the client reads the whole answer
// instead of a reset.
//
// Threading and lifetimes: everything runs on the loop's thread. The
// session is a window of its own (its socket reports to it); the
// ServerContext objects must outlive it.
#ifndef KORVEX_HTTP_WEB_SESSION_H_
#define KORVEX_HTTP_WEB_SESSION_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/request_reader.h"
#include "http/request_spool.h"
#include "http/response_writer.h"
#include "http/router.h"
#include "http/server_context.h"
#include "http/template.h"
#include "net/session.h"
#include "net/stream_socket.h"
#include "platform/event_loop.h"

namespace korvex {

inline constexpr std::string_view kLogSessionTimedOut = "Session timed out";

class WebSession : public Session, public Window {
 public:
  static constexpr std::size_t kReceiveSize = 4096;
  // How long a session that stopped reading waits for the client's end
  // after its answer has gone.
  static constexpr std::chrono::milliseconds kLingerLimit{2000};

  WebSession(const ServerContext& context, int slot);
  // Closes the connection if still open and deletes the spool and every
  // temporary answer file.
  ~WebSession() override;

  WebSession(const WebSession&) = delete;
  WebSession& operator=(const WebSession&) = delete;

  void Start(StreamSocket& accepted) override;
  const std::vector<std::string>& log_lines() const override { return log_lines_; }

  std::intptr_t OnMessage(std::uint32_t message, std::uintptr_t wparam,
                          std::intptr_t lparam) override;

  // --- The request, for the pages ---
  int slot() const { return slot_; }
  const ServerContext& server() const { return context_; }
  // The session's own window: a page that lets the loop run while it works
  // (EventLoop::PumpPending) holds it, so that nothing of this session runs
  // nested inside its own page.
  WindowHandle window() const { return handle_; }
  // The client's dotted IPv4 address.
  const std::string& client_address() const { return client_address_; }
  const std::vector<std::string>& header_lines() const { return reader_.header_lines(); }
  // The request's form text (form_data.h).
  const std::string& form_data() const { return form_data_; }
  const RoutedRequest& request() const { return request_; }
  // Paths of the attachments this request uploaded.
  const std::vector<std::string>& uploads() const { return uploads_; }
  bool finished() const { return phase_ == Phase::kFinished; }

  // --- Answers, for routing and the pages ---
  // Sends the file at `path` as the answer; a missing file is answered
  // "Requested URL or resource not found". With delete_after_send the file
  // is deleted when the session ends. `extra_lines` (whole header lines,
  // each ended by CR LF) follow the Content-Type line; only attachment
  // downloads pass any (DownloadHeaderLines).
  void SendFile(const std::string& path, bool delete_after_send, std::string_view extra_lines = {});
  // Writes an error file for `message` and returns its path (deleted when
  // the session ends); empty when it cannot be written.
  std::string ReportError(std::string_view message);
  // Fills a page from the CgiBin template `name` and returns its path
  // (deleted when the session ends); a missing template gives the path of
  // the error file "<NAME> resource not found"; empty on failure.
  std::string RenderTemplate(std::string_view name, const MarkerWriter& writer);

 private:
  enum class Phase {
    kNew,         // constructed, not started
    kReceiving,   // reading the request
    kResponding,  // streaming the answer
    kLingering,   // answer gone, waiting for the client's end
    kFinished,    // closed; kMsgSessionDone posted
  };

  void OnReadable();
  void OnPeerClosed(int error);
  void LogNewHeaderLines();
  void CompleteRequest();
  void RouteRequest();
  void RunAction(const RouteDecision& decision);
  void AnswerError(std::string_view message);
  // Streams `path`; the content type follows `type_path`.
  void StartResponse(const std::string& path, const std::string& type_path,
                     std::string_view extra_lines = {});
  void ContinueResponse();
  void EndResponse();
  void Finish();

  // Idle and linger deadlines, served by one loop timer.
  void Touch();
  void SetDeadline(std::chrono::steady_clock::time_point deadline);
  void OnTimer();
  void CancelTimer();

  void DeleteTemporaryFiles();

  const ServerContext context_;
  const int slot_;
  WindowHandle handle_ = kNoWindow;
  StreamSocket socket_;
  std::string client_address_;
  Phase phase_ = Phase::kNew;

  RequestReader reader_;
  RequestSpool spool_;
  std::size_t logged_header_lines_ = 0;
  // The whole request was read; unread input otherwise makes the end linger.
  bool input_complete_ = false;
  std::string form_data_;
  RoutedRequest request_;
  std::vector<std::string> uploads_;
  std::vector<std::string> log_lines_;

  ResponseWriter writer_;
  bool streaming_selected_ = false;
  // An action page is being written; it may let the loop run meanwhile.
  bool running_action_ = false;
  // Answer files this session made (pages, error files) or was told to
  // delete; all go when it ends.
  std::vector<std::string> temporary_files_;

  std::chrono::seconds idle_timeout_{0};
  std::chrono::steady_clock::time_point deadline_{};
  EventLoop::TimerId timer_ = 0;
};

}  // namespace korvex

#endif  // KORVEX_HTTP_WEB_SESSION_H_
