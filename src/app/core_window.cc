#include "app/core_window.h"

#include <cstdio>

#include "core/event_log.h"
#include "core/log_file.h"
#include "core/program.h"
#include "core/setup.h"
#include "core/time_manager.h"
#include "http/web_session.h"
#include "net/socket_error.h"
#include "net/socket_manager.h"
#include "net/socket_window.h"
#include "net/www_listener.h"
#include "pages/action_router.h"
#include "platform/file_system.h"
#include "store/halvend.h"
#include "store/user_list.h"

namespace korvex {

namespace {

constexpr std::int32_t kSemaphorePollSeconds = 5;
constexpr int kInvalidArgument = 10022;

}  // namespace

void ShowMessageLine(std::string_view caption, std::string_view text) {
  std::string line(caption);
  line += ": ";
  // Each line end of the text becomes one blank, so a paragraph break
  // ("\r\n\r\n") reads as two, like the blanks between its sentences.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
      ++i;
    line += (text[i] == '\r' || text[i] == '\n') ? ' ' : text[i];
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

CoreWindow::CoreWindow(EventLoop& loop, EventLog& events) : loop_(loop), events_(events) {
  handle_ = loop_.Register(this);
}

CoreWindow::~CoreWindow() {
  if (timers_) {
    timers_->Remove(handle_, kMsgPollSemaphores);
    timers_->Remove(handle_, kMsgTrayRetry);
  }
  listener_.reset();
  sockets_.reset();
  user_list_.reset();
  halvend_.reset();
  events_.Attach(nullptr, log_file_.get());
  setup_.reset();
  timers_.reset();
  events_.Attach(nullptr, nullptr);
  log_file_.reset();
  loop_.Unregister(handle_);
}

WwwListener* CoreWindow::listener() const {
  return listener_ && listener_->is_open() ? listener_.get() : nullptr;
}

bool CoreWindow::SetUp(std::string_view resource_defaults) {
  setup_ = std::make_unique<Setup>(
      IniPath(), ProgramDirectory(), [this](std::string_view event) { events_.AddEvent(event); },
      resource_defaults);
  log_file_ = std::make_unique<LogFile>(ProgramDirectory() + setup_->GetLogFileName(),
                                        setup_->GetMaxSizeValue());
  events_.Attach(setup_.get(), log_file_.get());

  if (!LoadHalvend())
    return false;
  user_list_ = std::make_unique<UserList>(*halvend_);
  user_list_->Load();

  timers_ = std::make_unique<TimeManager>(loop_);
  timers_->Start();
  timers_->Add(handle_, kMsgPollSemaphores, kSemaphorePollSeconds);

  StartNetwork();
  return true;
}

bool CoreWindow::LoadHalvend() {
  halvend_ = std::make_unique<Halvend>();
  if (!halvend_->Load(setup_->GetHalvendApp())) {
    ShowMessageLine(kCaptionError, kTextCannotAccessHalvend);
    // Without a settings window the administrator corrects the directory in
    // Korvex.ini; it is read once more here.
    if (!halvend_->Load(setup_->GetHalvendApp())) {
      ShowMessageLine(kCaptionError, kTextNoHalvendThere);
      return false;
    }
  }
  if (!halvend_->IsSupportedRelease()) {
    ShowMessageLine(kCaptionInformation, kTextHalvendTooOld);
    return false;
  }
  return true;
}

void CoreWindow::StartNetwork() {
  sockets_ = std::make_unique<SocketManager>(1, 1, false);
  if (sockets_->Startup() != 0) {
    events_.AddEvent("Can't initialize WINSOCK network layer.");
    return;
  }
  events_.AddEvent("Network layer initialized.");
  events_.AddEvent(sockets_->Description());

  listener_ = std::make_unique<WwwListener>(loop_, events_, handle_, [this](int slot) {
    ServerContext server{loop_, handle_, *setup_, *halvend_, *user_list_, {}};
    server.run_action = [](WebSession& session, const RouteDecision& decision) {
      // The session keeps its own copy of the context; the pages use it.
      RunAction(session, session.server(), decision);
    };
    return std::make_unique<WebSession>(server, slot);
  });
  std::int32_t port = setup_->GetWwwPortValue();
  if (port < 1 || port > 65535) {
    // Taken as a 16-bit value the number would open some other port.
    events_.AddEvent("Opening WWW port " + std::to_string(port));
    events_.AddEvent("Socket error: " + SocketError(kInvalidArgument).Text());
    return;
  }
  std::string bind_ip = setup_->GetBindToIp() ? setup_->GetBindIp() : std::string();
  listener_->Open(static_cast<std::uint16_t>(port), bind_ip);
}

std::intptr_t CoreWindow::OnMessage(std::uint32_t message, std::uintptr_t wparam,
                                    std::intptr_t lparam) {
  switch (message) {
    case kMsgPollSemaphores:
      PollSemaphores();
      break;
    case kMsgSocketEvent:
      if (listener_)
        listener_->OnNotification(wparam, lparam);
      break;
    case kMsgSessionDone:
      if (listener_)
        listener_->CloseSession(static_cast<int>(wparam));
      break;
    default:
      break;
  }
  return 0;
}

void CoreWindow::PollSemaphores() {
  // Without a tray icon the restart semaphore has nothing to re-add; it is
  // still consumed so it does not linger.
  const std::string reboot = ProgramDirectory() + "REBOOTKX.SEM";
  if (fs::Exists(reboot))
    fs::DeleteFile(reboot);

  const std::string import = setup_->GetHalvendApp() + "IMPUSERS.SEM";
  if (fs::Exists(import)) {
    fs::DeleteFile(import);
    events_.AddEvent("IMPUSERS.SEM semaphore detected; importing USERLIST.DAT file");
    // A load skipped for the lock keeps the previous list; the next
    // IMPUSERS.SEM brings the new one.
    user_list_->Load();
  }
}

}  // namespace korvex
