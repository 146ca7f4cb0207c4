#include "http/web_session.h"

#include <sys/socket.h>

#include <algorithm>
#include <ctime>

#include "core/setup.h"
#include "http/form_data.h"
#include "http/ip_screen.h"
#include "http/mime_types.h"
#include "http/multipart.h"
#include "net/socket_address.h"
#include "net/socket_window.h"
#include "platform/file_system.h"
#include "store/halvend.h"

namespace korvex {

namespace {

constexpr int kSocketReset = 10054;

using SteadyClock = std::chrono::steady_clock;

}  // namespace

WebSession::WebSession(const ServerContext& context, int slot)
    : context_(context), slot_(slot), socket_(context.loop), writer_(socket_) {
  handle_ = context_.loop.Register(this);
}

WebSession::~WebSession() {
  CancelTimer();
  socket_.CancelEvents();
  socket_.Close();
  writer_.Cancel();
  spool_.Delete();
  DeleteTemporaryFiles();
  context_.loop.Unregister(handle_);
}

void WebSession::Start(StreamSocket& accepted) {
  socket_.Assign(accepted);
  socket_.set_keep_open(false);
  socket_.SetNotifyTarget(handle_);
  socket_.SelectAll();
  client_address_ = DottedAddress(socket_.remote_address().Address());

  const Setup& setup = context_.setup;
  phase_ = Phase::kReceiving;
  idle_timeout_ = std::chrono::seconds(setup.GetIdleTimeoutValue());
  reader_ = RequestReader(static_cast<std::uint64_t>(setup.GetMaxRequestSizeValue()));
  Touch();

  if (!IsAddressAllowed(setup.DataFilePath(setup.GetIpScreenFile()), setup.GetAllowMode(),
                        client_address_)) {
    for (std::string& line : RefusalLogLines(client_address_))
      log_lines_.push_back(std::move(line));
    AnswerError(kTextNotAuthorized);
  }
}

std::intptr_t WebSession::OnMessage(std::uint32_t message, std::uintptr_t, std::intptr_t lparam) {
  if (message != kMsgSocketEvent || phase_ == Phase::kFinished || phase_ == Phase::kNew)
    return 0;
  switch (SocketEventOf(lparam)) {
    case kFdRead:
      OnReadable();
      break;
    case kFdWrite:
      if (phase_ == Phase::kResponding)
        ContinueResponse();
      break;
    case kFdClose:
      OnPeerClosed(SocketErrorOf(lparam));
      break;
    default:
      break;
  }
  return 0;
}

void WebSession::OnReadable() {
  char buffer[kReceiveSize];
  std::size_t count = sizeof buffer;
  const int result = socket_.Receive(buffer, &count);
  if (phase_ != Phase::kReceiving) {
    // Input after the request, or of a request no longer read, is dropped;
    // receiving it keeps the connection from ending in a reset.
    if (result != 0 && phase_ == Phase::kLingering)
      Finish();
    return;
  }
  if (result != 0) {
    // A reset ends the request as it stands; it is answered like a
    // complete one.
    if (socket_.last_error() == kSocketReset) {
      input_complete_ = true;
      CompleteRequest();
    } else {
      Finish();
    }
    return;
  }
  // Nothing yet, or the client's orderly end (FD_CLOSE follows).
  if (count == 0)
    return;

  Touch();
  const std::string_view bytes(buffer, count);
  spool_.Append(bytes);
  const RequestReader::State state = reader_.Consume(bytes);
  LogNewHeaderLines();
  switch (state) {
    case RequestReader::State::kNeedMore:
      break;
    case RequestReader::State::kComplete:
      input_complete_ = true;
      CompleteRequest();
      break;
    case RequestReader::State::kHeaderTooLarge:
      spool_.Delete();
      AnswerError(kTextBadRequest);
      break;
    case RequestReader::State::kTooLarge:
      // Uploads are stored only from a complete request, so the spool is
      // all there is to drop.
      spool_.Delete();
      AnswerError(kTextTooLarge);
      break;
  }
}

void WebSession::OnPeerClosed(int error) {
  // A client that only shut its sending side after a complete request
  // still reads the answer; a reset or a request cut short ends the
  // session.
  if (phase_ == Phase::kResponding && error == 0)
    return;
  Finish();
}

void WebSession::LogNewHeaderLines() {
  const std::vector<std::string>& lines = reader_.header_lines();
  for (; logged_header_lines_ < lines.size(); ++logged_header_lines_) {
    log_lines_.push_back(LogSafeHeaderLine(lines[logged_header_lines_], logged_header_lines_ == 0));
  }
}

void WebSession::CompleteRequest() {
  if (reader_.is_multipart()) {
    ParseMultipart(spool_, reader_.boundary_marker(),
                   UploadTarget{context_.halvend.raw_directory()}, &form_data_, &uploads_);
  }
  if (reader_.is_url_encoded()) {
    fs::File body = spool_.OpenForReading();
    ParseUrlEncoded(body.get(), &form_data_);
  }
  spool_.Delete();
  RouteRequest();
}

void WebSession::RouteRequest() {
  const Setup& setup = context_.setup;
  const std::string cgi_bin = setup.GetCgiBin();
  const std::string key = setup.GetCipherKey();
  const RouteDecision decision =
      Route(reader_.header_lines(), cgi_bin, key, &form_data_, &request_);
  switch (decision.kind) {
    case RouteDecision::Kind::kError:
      AnswerError(decision.error_text);
      break;
    case RouteDecision::Kind::kStaticFile:
      StartResponse(decision.file, request_.response_file);
      break;
    case RouteDecision::Kind::kAction:
    case RouteDecision::Kind::kAttachment:
      RunAction(decision);
      break;
  }
}

void WebSession::RunAction(const RouteDecision& decision) {
  if (!context_.run_action) {
    AnswerError(kTextNotFound);
    return;
  }
  running_action_ = true;
  context_.run_action(*this, decision);
  running_action_ = false;
}

std::string WebSession::ReportError(std::string_view message) {
  std::string path = WriteErrorFile(message);
  if (!path.empty())
    temporary_files_.push_back(path);
  return path;
}

std::string WebSession::RenderTemplate(std::string_view name, const MarkerWriter& writer) {
  std::string path;
  switch (korvex::RenderTemplate(context_.setup.GetCgiBin(), name, writer, &path)) {
    case TemplateResult::kRendered:
      temporary_files_.push_back(path);
      return path;
    case TemplateResult::kMissing:
      return ReportError(MissingTemplateText(name));
    case TemplateResult::kFailed:
      break;
  }
  return std::string();
}

void WebSession::AnswerError(std::string_view message) {
  const std::string path = ReportError(message);
  if (path.empty()) {
    // Without an error file there is nothing to answer with.
    Finish();
    return;
  }
  StartResponse(path, path);
}

void WebSession::SendFile(const std::string& path, bool delete_after_send,
                          std::string_view extra_lines) {
  if (delete_after_send && !path.empty())
    temporary_files_.push_back(path);
  if (path.empty() || !fs::Exists(path)) {
    AnswerError(kTextNotFound);
    return;
  }
  StartResponse(path, path, extra_lines);
}

void WebSession::StartResponse(const std::string& path, const std::string& type_path,
                               std::string_view extra_lines) {
  if (phase_ == Phase::kFinished)
    return;
  const Setup& setup = context_.setup;
  const std::optional<std::string> type =
      ContentTypeFor(type_path, setup.DataFilePath(setup.GetMimeTypesFile()));
  if (!writer_.Start(path, type, std::time(nullptr), extra_lines)) {
    // The file exists but cannot be read; an error file that cannot be read
    // either leaves nothing to answer with.
    bool is_error_file = false;
    for (const std::string& temporary : temporary_files_)
      is_error_file = is_error_file || temporary == path;
    if (is_error_file) {
      Finish();
    } else {
      AnswerError(kTextNotFound);
    }
    return;
  }
  phase_ = Phase::kResponding;
  Touch();
  ContinueResponse();
}

void WebSession::ContinueResponse() {
  const std::uint64_t sent_before = writer_.bytes_sent();
  const int result = writer_.SendNextChunk();
  if (writer_.bytes_sent() != sent_before)
    Touch();
  if (result == ResponseWriter::kWouldBlock) {
    if (!streaming_selected_) {
      streaming_selected_ = true;
      socket_.SelectEvents(kStreamingEvents);
    }
    return;
  }
  EndResponse();
}

void WebSession::EndResponse() {
  if (input_complete_ || writer_.failed()) {
    Finish();
    return;
  }
  // The client may still be sending: closing now would answer its bytes
  // with a reset that can destroy the answer before it is read.
  phase_ = Phase::kLingering;
  ::shutdown(socket_.handle(), SHUT_WR);
  SetDeadline(SteadyClock::now() + kLingerLimit);
}

void WebSession::Finish() {
  if (phase_ == Phase::kFinished)
    return;
  phase_ = Phase::kFinished;
  CancelTimer();
  socket_.CancelEvents();
  socket_.Close();
  writer_.Cancel();
  spool_.Delete();
  DeleteTemporaryFiles();
  context_.loop.Post(context_.core_window, kMsgSessionDone, static_cast<std::uintptr_t>(slot_));
}

void WebSession::Touch() {
  if (idle_timeout_.count() <= 0)
    return;
  if (phase_ != Phase::kReceiving && phase_ != Phase::kResponding)
    return;
  const SteadyClock::time_point deadline = SteadyClock::now() + idle_timeout_;
  if (timer_ == 0) {
    SetDeadline(deadline);
  } else {
    // The timer re-arms itself for the later deadline when it fires.
    deadline_ = deadline;
  }
}

void WebSession::SetDeadline(SteadyClock::time_point deadline) {
  deadline_ = deadline;
  CancelTimer();
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
  timer_ =
      context_.loop.AddTimer(std::max(wait, std::chrono::milliseconds(1)), [this] { OnTimer(); });
}

void WebSession::OnTimer() {
  if (running_action_) {
    // A page that lets the loop run (the message list) is still being
    // written: ending the session now would destroy it under that page. The
    // idle time counts again from when the page is done.
    SetDeadline(SteadyClock::now() + idle_timeout_);
    return;
  }
  if (SteadyClock::now() < deadline_) {
    SetDeadline(deadline_);
    return;
  }
  CancelTimer();
  if (phase_ == Phase::kReceiving || phase_ == Phase::kResponding)
    log_lines_.emplace_back(kLogSessionTimedOut);
  Finish();
}

void WebSession::CancelTimer() {
  if (timer_ != 0) {
    context_.loop.RemoveTimer(timer_);
    timer_ = 0;
  }
}

void WebSession::DeleteTemporaryFiles() {
  for (const std::string& path : temporary_files_)
    fs::DeleteFile(path);
  temporary_files_.clear();
}

}  // namespace korvex
