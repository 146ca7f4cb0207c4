/*
 * Accepts web connections into a fixed table of slots, each holding a session made by the factory.
 * Open creates, binds and listens; after that, OnNotification passes accept reports for the
 * listening handle to Accept. Accept takes a slot from NextSlot, or, when every slot is busy, sets
 * accept_deferred_ and leaves the connection in the backlog. CloseSession logs and frees a slot,
 * then retries a deferred accept, so waiting connections are taken as slots come free.
 */
#include "net/www_listener.h"

#include <sys/socket.h>

#include <cstdio>

#include "core/event_log.h"
#include "net/socket_error.h"

namespace korvex {

namespace {

// The text is cut at 127 characters by snprintf.
std::string Format(const char* format, int value) {
  char text[128];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

WwwListener::WwwListener(EventLoop& loop, EventLog& events, WindowHandle notify_target,
                         SessionFactory factory)
    : loop_(loop), events_(events), notify_target_(notify_target), factory_(std::move(factory)) {}

WwwListener::~WwwListener() {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    // A slot holding a session but not marked in use is closed too, so its session is still
    // logged.
    if (slots_[slot].in_use || slots_[slot].session)
      CloseSession(slot);
  }
  if (listening_) {
    listening_->CancelEvents();
    listening_->Close();
  }
}

// The error is read before Close and reset. listening_ must be non-null here.
bool WwwListener::Fail(const char* format) {
  SocketError error(listening_->last_error());
  events_.AddEvent(std::string(format) + error.Text());
  listening_->Close();
  listening_.reset();
  return false;
}

bool WwwListener::Open(std::uint16_t port, const std::string& bind_ip) {
  events_.AddEvent(Format("Opening WWW port %d", port));
  listening_ = std::make_unique<StreamSocket>(loop_, SocketAddress(), AF_INET, SOCK_STREAM, 0);
  listening_->SetNotifyTarget(notify_target_);
  if (listening_->Create() != 0)
    return Fail("Socket Error: ");
  listening_->SelectAccept();
  events_.AddEvent(Format("WWW events on port %d routed to Korvex", port));

  // Address 0 binds on all local addresses unless bind_ip replaces it.
  SocketAddress address(port, static_cast<std::uint32_t>(0));
  if (!bind_ip.empty()) {
    if (!IsDottedAddress(bind_ip.c_str())) {
      // An address that does not parse would otherwise bind to all
      // addresses (inet_addr gives INADDR_NONE); refuse it the way the
      // system refuses an address it does not have.
      listening_->Close();
      listening_.reset();
      events_.AddEvent("Socket error: " + SocketError(10049).Text());
      return false;
    }
    address = SocketAddress(port, bind_ip.c_str());
  }
  listening_->SetReuseAddress(true);
  if (listening_->Bind(address) != 0)
    return Fail("Socket error: ");
  if (listening_->Listen(kBacklog) != 0)
    return Fail("Socket error: ");
  events_.AddEvent(Format("Monitoring WWW port %d", port));
  return true;
}

std::uint16_t WwwListener::bound_port() const {
  if (!listening_)
    return 0;
  SocketAddress local;
  int length = SocketAddress::kSize;
  if (listening_->LocalName(&local, &length) != 0)
    return 0;
  return ntohs(local.Port());
}

void WwwListener::OnNotification(std::uintptr_t handle, std::intptr_t lparam) {
  if (!listening_ || static_cast<int>(handle) != listening_->handle())
    return;
  if (SocketEventOf(lparam) == kFdAccept)
    Accept();
}

int WwwListener::NextSlot() {
  for (int tried = 0; tried < kSlotCount; ++tried) {
    // With cursor_ 0 the first try is slot 1. With cursor_ 999 it wraps to slot 0; busy slots are
    // skipped in the same wrapping order.
    int slot = (cursor_ + 1 + tried) % kSlotCount;
    if (!slots_[slot].in_use) {
      cursor_ = slot;
      return slot;
    }
  }
  return -1;
}

void WwwListener::Accept() {
  int slot = NextSlot();
  if (slot < 0) {
    // No accept is made, so no further report comes. CloseSession calls Accept again once a slot
    // is free.
    accept_deferred_ = true;
    return;
  }
  accept_deferred_ = false;
  StreamSocket accepted(loop_);
  accepted.set_keep_open(true);
  if (listening_->Accept(&accepted) != 0) {
    // Nothing was pending after all (another report got there first) is not
    // worth an event line.
    if (listening_->last_error() != 10035) {
      events_.AddEvent("Socket error: " + SocketError(listening_->last_error()).Text());
    }
    return;
  }
  Slot& entry = slots_[slot];
  entry.in_use = true;
  entry.session.reset();
  entry.client = accepted.remote_address();
  ++live_sessions_;
  char line[64];
  std::snprintf(line, sizeof line, "(%d) [%s : %u]", slot,
                DottedAddress(entry.client.Address()).c_str(), ntohs(entry.client.Port()));
  events_.AddConnection(line);
  entry.session = factory_(slot);
  entry.session->Start(accepted);
}

void WwwListener::CloseSession(int slot) {
  if (slot < 0 || slot >= kSlotCount)
    return;
  Slot& entry = slots_[slot];
  events_.RemoveConnection(slot);
  if (entry.session) {
    if (entry.in_use) {
      SessionPeer peer{DottedAddress(entry.client.Address()), ntohs(entry.client.Port())};
      events_.LogSession(slot, &peer, entry.session->log_lines());
    } else {
      events_.LogSession(slot, nullptr, entry.session->log_lines());
    }
    entry.session.reset();
  }
  // The count drops only for a slot that was in use, so closing a free slot leaves live_sessions_
  // unchanged.
  if (entry.in_use)
    --live_sessions_;
  entry.in_use = false;
  // A deferred connection is taken now that this slot is free.
  if (accept_deferred_ && listening_)
    Accept();
}

std::optional<SocketAddress> WwwListener::ClientOf(int slot) const {
  if (slot < 0 || slot >= kSlotCount || !slots_[slot].in_use)
    return std::nullopt;
  return slots_[slot].client;
}

}  // namespace korvex
