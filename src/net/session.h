// Session: what the listener keeps in a slot of its session table for each
// accepted connection. A session serves one request on the connection it
// takes over, then posts kMsgSessionDone with its slot number to the core
// window; it never destroys itself. The listener owns it from creation to
// CloseSession.
#ifndef KORVEX_NET_SESSION_H_
#define KORVEX_NET_SESSION_H_

#include <cstdint>
#include <string>
#include <vector>

namespace korvex {

class StreamSocket;

// Posted to the core window by a finished session; wparam is the slot.
inline constexpr std::uint32_t kMsgSessionDone = 904;

class Session {
 public:
  virtual ~Session() = default;

  // Takes the accepted connection over (Socket::Assign) and starts serving
  // it. `accepted` is destroyed afterwards without closing the handle.
  virtual void Start(StreamSocket& accepted) = 0;

  // The lines this session writes to the session log when it ends.
  virtual const std::vector<std::string>& log_lines() const = 0;
};

}  // namespace korvex

#endif  // KORVEX_NET_SESSION_H_
