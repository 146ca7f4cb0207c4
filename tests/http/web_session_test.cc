// The session over real loopback connections: a real event loop, the real
// listener and session table, settings and a mail server installation in a
// temporary program directory, and plain BSD clients whose every move the
// test controls. Every test also checks that the sessions it ran left no
// descriptor and no temporary file behind.
#include "http/web_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "content/mail_date.h"
#include "core/event_log.h"
#include "core/setup.h"
#include "net/socket_test_util.h"
#include "net/www_listener.h"
#include "platform/file_system.h"
#include "store/halvend.h"
#include "store/user_list.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

using testing::Peer;
using testing::TempDir;

// Counts the entries of /proc/self/fd, including "." and ".." and the descriptor this opendir
// itself holds. Every call counts those extras the same way, so comparing two counts still shows
// leaked descriptors. It returns 0 if the directory cannot be opened.
int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr)
      ++count;
    closedir(dir);
  }
  return count;
}

// Deterministic bytes of every value for a given seed, so a test can rebuild the expected content
// and compare byte for byte, including zero bytes.
std::string Pattern(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string data(size, '\0');
  for (char& c : data)
    c = static_cast<char>(random() & 0xFF);
  return data;
}

// What a finished session held when it asked to be destroyed.
struct FinishedSession {
  // Copies of the session's log lines, form data and stored upload paths, taken in OnSessionDone
  // while the session still exists.
  std::vector<std::string> log_lines;
  std::string form_data;
  std::vector<std::string> uploads;
};

// Runs a real loop, listener and settings per test. Sessions are tracked in live_ while they run
// and moved to finished_ when they report done.
class WebSessionTest : public ::testing::Test {
 protected:
  // Receives the listener's reports and the sessions' end, as the core
  // window does.
  class Core : public Window {
   public:
    // Holds the fixture so that loop messages reach its listener and its OnSessionDone.
    explicit Core(WebSessionTest* test) : test_(test) {}
    std::intptr_t OnMessage(std::uint32_t message, std::uintptr_t wparam,
                            std::intptr_t lparam) override {
      // Socket readiness reports go to the listener, which dispatches them to the sessions.
      if (message == kMsgSocketEvent)
        test_->listener_->OnNotification(wparam, lparam);
      // wparam carries the slot of the session that finished.
      if (message == kMsgSessionDone)
        test_->OnSessionDone(static_cast<int>(wparam));
      return 0;
    }

   private:
    WebSessionTest* test_;
  };

  // Order matters here. HALVEND.INI points RawFiles at raw_, and Korvex.ini points HalvendApp at
  // the halvend directory with detailed logs on. Setup reads Korvex.ini, halvend_ loads from that
  // directory, and the listener needs the registered core handle.
  void SetUp() override {
    ASSERT_TRUE(loop_.ok());
    home_.Write("halvend/HALVEND.INI", "[Directories]\r\nRawFiles=" + raw_ +
                                           "\r\n[Version]\r\nVersion=2.7\r\nServicePack=4\r\n");
    ASSERT_TRUE(fs::CreateDirectories(raw_));
    home_.Write("Korvex.ini", "[Directories]\r\nHalvendApp=" + home_.path() +
                                  "halvend/\r\n[Logs]\r\nDetailedLogs=Yes\r\n");
    ASSERT_TRUE(fs::PrepareWorkDirectory(home_.path()));
    setup_ = std::make_unique<korvex::Setup>(home_.File("Korvex.ini"), home_.path(),
                                             [](std::string_view) {});
    events_.Attach(setup_.get(), nullptr);
    ASSERT_TRUE(halvend_.Load(home_.path() + "halvend/"));
    core_handle_ = loop_.Register(&core_);
    // For each accepted connection, builds a session with this fixture's loop, settings and
    // stores. It records a raw pointer in live_, while the returned unique_ptr goes to the
    // listener.
    listener_ = std::make_unique<WwwListener>(loop_, events_, core_handle_, [this](int slot) {
      auto session = std::make_unique<WebSession>(
          ServerContext{loop_, core_handle_, *setup_, halvend_, users_, {}}, slot);
      live_[slot] = session.get();
      return session;
    });
    // Port 0 on loopback lets the system choose a free port, which bound_port reports for the
    // clients.
    ASSERT_TRUE(listener_->Open(0, "127.0.0.1"));
    port_ = listener_->bound_port();
    // The baseline is taken after the listening socket is open, so only descriptors added by
    // sessions change the count.
    descriptors_ = OpenDescriptors();
  }

  // The checks run before listener_ is reset, so the listening socket is still open, as it was
  // when the baseline was taken.
  void TearDown() override {
    // Every session the test started has ended by itself.
    EXPECT_TRUE(live_.empty());
    EXPECT_EQ(OpenDescriptors(), descriptors_);
    EXPECT_TRUE(fs::ListDirectory(fs::WorkDirectory()).empty());
    listener_.reset();
    events_.Attach(nullptr, nullptr);
    loop_.Unregister(core_handle_);
  }

  // Copies what the session holds before CloseSession, reading it through the pointer in live_. A
  // slot absent from live_ is still passed to CloseSession.
  void OnSessionDone(int slot) {
    auto found = live_.find(slot);
    if (found != live_.end()) {
      const WebSession& session = *found->second;
      finished_.push_back({session.log_lines(), session.form_data(), session.uploads()});
      live_.erase(found);
    }
    listener_->CloseSession(slot);
  }

  // Runs the loop until `done` holds; false after a bound far beyond any
  // normal run.
  bool PumpUntil(const std::function<bool()>& done) {
    // Thirty seconds of wall time; each round waits at most 1 ms for events.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit)
        return false;
      loop_.RunOnce(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Connects a client and runs the loop until the server has its session.
  void Connect(Peer* peer, int receive_buffer = 0) {
    // The receive buffer is set before connecting, so the small window is in force for the whole
    // connection.
    if (receive_buffer > 0) {
      ASSERT_EQ(
          setsockopt(peer->fd(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer), 0);
    }
    // Waiting on live_ plus finished_ also catches a session that ends before the pump sees it
    // live.
    const std::size_t started = live_.size() + finished_.size();
    ASSERT_TRUE(peer->Connect(port_));
    ASSERT_TRUE(PumpUntil([&] { return live_.size() + finished_.size() > started; }));
  }

  // Reads what the server sends until it closes the connection, `piece`
  // bytes per round at most; then closes the client and runs the loop until
  // the session has ended.
  std::string ReadToEnd(Peer& peer, std::size_t piece = 65536) {
    std::string data;
    std::vector<char> buffer(piece);
    EXPECT_TRUE(PumpUntil([&] {
      // A non-blocking read: data is appended and the loop keeps pumping. A return of 0 means the
      // server closed, and an error other than EAGAIN (such as a reset) also stops it.
      const ssize_t got = recv(peer.fd(), buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (got > 0) {
        data.append(buffer.data(), static_cast<std::size_t>(got));
        return false;
      }
      return got == 0 || errno != EAGAIN;
    }));
    // The client closes only after the server has, and then the fixture waits until no session at
    // all is live.
    peer.Close();
    EXPECT_TRUE(PumpUntil([&] { return live_.empty(); }));
    return data;
  }

  // One request on a fresh connection; the answer is everything up to the server's close.
  std::string Request(const std::string& request) {
    Peer peer;
    Connect(&peer);
    EXPECT_TRUE(peer.Write(request));
    return ReadToEnd(peer);
  }

  // Runs the loop until the server has sent something to `peer`.
  bool WaitReadable(Peer& peer) {
    // MSG_PEEK leaves the byte for the later reads; a result of 0 (server closed) also counts as
    // readable.
    return PumpUntil([&] {
      char byte;
      return recv(peer.fd(), &byte, 1, MSG_DONTWAIT | MSG_PEEK) >= 0;
    });
  }

  // True when nothing has arrived from the server yet.
  static bool NothingYet(Peer& peer) {
    char byte;
    // A closed connection returns 0 and a reset sets another errno, so only a live connection with
    // nothing sent yet gives true.
    return recv(peer.fd(), &byte, 1, MSG_DONTWAIT | MSG_PEEK) < 0 && errno == EAGAIN;
  }

  // The body of an answer (everything after the header block).
  static std::string Body(const std::string& response) {
    // The header block ends at the first empty line; an answer without one gives an empty body.
    std::size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : response.substr(end + 4);
  }

  static std::string ErrorBody(std::string_view message) {
    // The form the server uses for errors: a 404 status text sent as the body of a 200 answer, as
    // ErrorAnswersAreOneLineBodiesWithStatus200 checks.
    return "HTTP/1.0 404 " + std::string(message) + "\n";
  }

  const WebSession* OnlySession() const {
    // Null unless exactly one session is live, so predicates can test it before reading
    // header_lines.
    return live_.size() == 1 ? live_.begin()->second : nullptr;
  }

  // Declaration order is construction order. home_ comes before raw_ and cgi_bin_, which use its
  // path. halvend_ comes before users_, which is built from it. loop_ and core_ come before the
  // listener that uses them.
  EventLoop loop_;
  EventLog events_{false};
  TempDir home_;
  std::string raw_ = home_.path() + "halvend/raw/";
  std::string cgi_bin_ = home_.path() + "CgiBin/";
  std::unique_ptr<korvex::Setup> setup_;
  Halvend halvend_;
  UserList users_{halvend_};
  Core core_{this};
  WindowHandle core_handle_ = kNoWindow;
  std::unique_ptr<WwwListener> listener_;
  std::uint16_t port_ = 0;
  // Slot to session. The sessions are owned by the listener, and entries are removed in
  // OnSessionDone.
  std::map<int, WebSession*> live_;
  std::vector<FinishedSession> finished_;
  int descriptors_ = 0;
};

TEST_F(WebSessionTest, StaticFileWithExactHeaderBlock) {
  const std::string content = Pattern(10000, 1);
  home_.Write("CgiBin/data.txt", content);
  struct stat st;
  ASSERT_EQ(stat((cgi_bin_ + "data.txt").c_str(), &st), 0);
  char modified[64];
  // ctime_r ends its text with '\n', which is why the expected Last-Modified line has no CRLF
  // added before Content-Length.
  ctime_r(&st.st_mtim.tv_sec, modified);

  const std::time_t before = std::time(nullptr);
  const std::string response = Request("GET /data.txt HTTP/1.0\r\nUser-Agent: test\r\n\r\n");
  const std::time_t after = std::time(nullptr);

  bool matched = false;
  // Date and Expires come from the clock during the request, so each second between before and
  // after is tried.
  for (std::time_t now = before; now <= after && !matched; ++now) {
    const std::string date = MailDate(now);
    const std::string expected = "HTTP/1.0 200 OK\r\nDate: " + date + "\r\nExpires: " + date +
                                 "\r\nServer: Korvex/2.0\r\nMIME-Version: 1.0\r\n"
                                 "Last-Modified: " +
                                 modified +
                                 "Content-Length: 10000\r\n"
                                 "Content-Type: text/plain\r\n"
                                 "Pragma: no-cache\r\n\r\n" +
                                 content;
    matched = response == expected;
  }
  EXPECT_TRUE(matched) << response.substr(0, 300);

  // The session's header lines went to the detailed log, closed by the
  // dashes line.
  ASSERT_EQ(finished_.size(), 1u);
  EXPECT_EQ(finished_[0].log_lines,
            (std::vector<std::string>{"GET /data.txt HTTP/1.0", "User-Agent: test"}));
  // Three detailed-log lines: the two header lines, each after a "]  " prefix, and the closing
  // line of dashes.
  ASSERT_EQ(events_.session_lines().size(), 3u);
  EXPECT_NE(events_.session_lines()[0].find("]  GET /data.txt HTTP/1.0"), std::string::npos);
  EXPECT_EQ(events_.session_lines()[2].substr(events_.session_lines()[2].size() - 11),
            " ----------");
}

TEST_F(WebSessionTest, ContentTypeFollowsTheExtensionAndStaticFilesStay) {
  struct Case {
    const char* name;
    // Null means the answer must carry no Content-Type line at all.
    const char* type_line;  // null: no Content-Type line
  };
  const Case cases[] = {
      {"logo.gif", "Content-Type: image/gif\r\n"},
      {"data.xyz", nullptr},
      {"README", nullptr},
      // Only files the server made are deleted after sending, whatever
      // their name.
      {"page.TMP", "Content-Type: text/html\r\n"},
  };
  for (const Case& c : cases) {
    home_.Write(std::string("CgiBin/") + c.name, "content");
    const std::string response = Request(std::string("GET /") + c.name + " HTTP/1.0\r\n\r\n");
    EXPECT_EQ(Body(response), "content") << c.name;
    const std::size_t type = response.find("Content-Type:");
    if (c.type_line == nullptr) {
      EXPECT_EQ(type, std::string::npos) << c.name;
    } else {
      EXPECT_EQ(response.compare(type, std::strlen(c.type_line), c.type_line), 0) << c.name;
    }
    // The file is still in CgiBin after sending, including the ".TMP" one.
    EXPECT_TRUE(fs::Exists(cgi_bin_ + c.name)) << c.name;
  }
}

TEST_F(WebSessionTest, EmptyAndChunkSizedFilesEndTheSession) {
  // An empty file is complete with its header block: the session does not
  // wait for the client to close.
  for (std::size_t size : {std::size_t{0}, std::size_t{4096}, std::size_t{8192}}) {
    const std::string content = Pattern(size, 6);
    home_.Write("CgiBin/file.dat", content);
    Peer peer;
    Connect(&peer);
    ASSERT_TRUE(peer.Write("GET /file.dat HTTP/1.0\r\n\r\n"));
    ASSERT_TRUE(PumpUntil([&] { return live_.empty(); })) << size;
    const std::string response = ReadToEnd(peer);
    EXPECT_NE(response.find("\nContent-Length: " + std::to_string(size) + "\r\n"),
              std::string::npos)
        << size;
    // Compared with == so that a mismatch does not print binary content.
    EXPECT_TRUE(Body(response) == content) << size;
  }
}

TEST_F(WebSessionTest, ErrorAnswersAreOneLineBodiesWithStatus200) {
  home_.Write("CgiBin/index.htm", "<html></html>");
  struct Case {
    std::string request;
    std::string_view message;
  };
  // "..", its percent-encoded forms and a backslash all stay inside CgiBin and give not found. A
  // POST to a static file and "/" (though index.htm exists) are not found. "!Unknown.Kxp" over
  // GET, HEAD and a bare empty line each get their own message.
  const Case cases[] = {
      {"GET /missing.gif HTTP/1.0\r\n\r\n", kTextNotFound},
      {"GET /../Korvex.ini HTTP/1.0\r\n\r\n", kTextNotFound},
      {"GET /%2e%2e/Korvex.ini HTTP/1.0\r\n\r\n", kTextNotFound},
      {"GET /..%5cKorvex.ini HTTP/1.0\r\n\r\n", kTextNotFound},
      {"POST /index.htm HTTP/1.0\r\n\r\n", kTextNotFound},
      {"GET /!Unknown.Kxp HTTP/1.0\r\n\r\n", kTextNotViaGet},
      {"GET / HTTP/1.0\r\n\r\n", kTextNotFound},
      {"HEAD /index.htm HTTP/1.0\r\n\r\n", kTextMethodNotSupported},
      {"\r\n", kTextBadRequest},
  };
  for (const Case& c : cases) {
    const std::string response = Request(c.request);
    // The status line is "200 OK" even for errors; the error is in the body.
    EXPECT_EQ(response.substr(0, 17), "HTTP/1.0 200 OK\r\n") << c.request;
    EXPECT_NE(response.find("\r\nContent-Type: text/html\r\n"), std::string::npos) << c.request;
    EXPECT_EQ(Body(response), ErrorBody(c.message)) << c.request;
  }
}

TEST_F(WebSessionTest, UrlEncodedBodyInASecondPieceIsAwaited) {
  Peer peer;
  Connect(&peer);
  // The headers declare 29 bytes and none are sent yet. "PopUserName=bob&PopPassword=x" is 15 + 1
  // + 13 = 29 bytes.
  ASSERT_TRUE(
      peer.Write("POST /!Logon.Kxp HTTP/1.0\r\n"
                 "Content-Type: application/x-www-form-urlencoded\r\n"
                 "Content-Length: 29\r\n\r\n"));
  ASSERT_TRUE(
      PumpUntil([&] { return OnlySession() && OnlySession()->header_lines().size() == 3; }));
  for (int round = 0; round < 5; ++round)
    loop_.RunOnce(std::chrono::milliseconds(10));
  EXPECT_TRUE(NothingYet(peer));
  ASSERT_EQ(live_.size(), 1u);

  ASSERT_TRUE(peer.Write("PopUserName=bob&PopPassword=x"));
  EXPECT_EQ(Body(ReadToEnd(peer)), ErrorBody(kTextNotFound));
  ASSERT_EQ(finished_.size(), 1u);
  // A urlencoded body reaches form_data unchanged.
  EXPECT_EQ(finished_[0].form_data, "PopUserName=bob&PopPassword=x");
}

TEST_F(WebSessionTest, MultipartClosingMarkerSplitAtEveryPosition) {
  const std::string request =
      "POST /!Compose.Kxp HTTP/1.0\r\n"
      "Content-Type: multipart/form-data; boundary=----KxB\r\n\r\n"
      "------KxB\r\nContent-Disposition: form-data; name=\"To\"\r\n\r\nbob\r\n"
      "------KxB\r\nContent-Disposition: form-data; name=\"Body\"\r\n\r\nhi & bye\r\n"
      "------KxB--\r\n";
  // The closing marker "------KxB--" is 11 characters long. Cutting at each of its positions makes
  // the first write end on every prefix of it.
  const std::size_t marker = request.rfind("------KxB--");
  for (std::size_t cut = marker; cut < marker + 11; ++cut) {
    Peer peer;
    Connect(&peer);
    ASSERT_TRUE(peer.Write(request.substr(0, cut)));
    // Two header lines (the request line and Content-Type) show that the headers were parsed
    // before the rest is sent.
    ASSERT_TRUE(
        PumpUntil([&] { return OnlySession() && OnlySession()->header_lines().size() == 2; }));
    for (int round = 0; round < 3; ++round)
      loop_.RunOnce(std::chrono::milliseconds(5));
    EXPECT_TRUE(NothingYet(peer)) << cut;
    ASSERT_TRUE(peer.Write(request.substr(cut)));
    EXPECT_EQ(Body(ReadToEnd(peer)), ErrorBody(kTextNotFound)) << cut;
    ASSERT_FALSE(finished_.empty());
    // Each part becomes "&name=value" in order. The "&" inside "hi & bye" is kept as it is.
    EXPECT_EQ(finished_.back().form_data, "&To=bob&Body=hi & bye") << cut;
  }
}

TEST_F(WebSessionTest, UploadsOfOneNameAtTheSameTimeAreKeptApart) {
  // Builds a one-part multipart POST whose single field is a file named as given.
  auto upload = [](const std::string& file_name, const std::string& content) {
    return "POST /!Compose.Kxp HTTP/1.0\r\n"
           "Content-Type: multipart/form-data; boundary=XX\r\n\r\n"
           "--XX\r\nContent-Disposition: form-data; name=\"Attachment\"; filename=\"" +
           file_name + "\"\r\nContent-Type: application/msword\r\n\r\n" + content +
           "\r\n--XX--\r\n";
  };
  const std::string first_content = Pattern(20000, 2);
  const std::string second_content = Pattern(30000, 3);
  // A Windows path and a POSIX path with the same base name, so both uploads want to store
  // "report.doc".
  const std::string first = upload("C:\\docs\\report.doc", first_content);
  const std::string second = upload("/home/user/report.doc", second_content);

  Peer a;
  Peer b;
  Connect(&a);
  Connect(&b);
  // Both are under way before either completes.
  ASSERT_TRUE(a.Write(first.substr(0, 5000)));
  ASSERT_TRUE(b.Write(second.substr(0, 5000)));
  ASSERT_TRUE(PumpUntil([&] {
    for (const auto& [slot, session] : live_) {
      if (session->header_lines().empty())
        return false;
    }
    return true;
  }));
  // The second client finishes first, the reverse of the connect order.
  ASSERT_TRUE(b.Write(second.substr(5000)));
  ASSERT_TRUE(a.Write(first.substr(5000)));
  ReadToEnd(b);
  ReadToEnd(a);

  ASSERT_EQ(finished_.size(), 2u);
  std::vector<std::string> contents;
  for (const FinishedSession& session : finished_) {
    ASSERT_EQ(session.uploads.size(), 1u);
    const std::string& stored = session.uploads[0];
    // The Attachment field's value is the stored file's path.
    EXPECT_EQ(session.form_data, "&Attachment=" + stored);
    // Only the base name is kept, with both the backslash and slash directories stripped.
    EXPECT_EQ(stored.substr(stored.rfind('/') + 1), "report.doc");
    std::string content;
    ASSERT_TRUE(fs::ReadFile(stored, &content));
    contents.push_back(content);
  }
  EXPECT_NE(finished_[0].uploads[0], finished_[1].uploads[0]);
  // finished_ follows the order in which sessions end, so either pairing is accepted.
  EXPECT_TRUE((contents[0] == first_content && contents[1] == second_content) ||
              (contents[0] == second_content && contents[1] == first_content));
}

TEST_F(WebSessionTest, SlowReaderReceivesEveryByteOnce) {
  // More than the server's socket buffers take at once, so the transfer
  // has to wait for room again and again.
  const std::string content = Pattern(6 * 1024 * 1024 + 123, 4);
  home_.Write("CgiBin/big.bin", content);
  Peer peer;
  // A 4096-byte receive buffer and reads of at most 16384 bytes per round keep the server's writes
  // blocked between rounds.
  Connect(&peer, 4096);
  ASSERT_TRUE(peer.Write("GET /big.bin HTTP/1.0\r\n\r\n"));
  const std::string response = ReadToEnd(peer, 16384);
  EXPECT_NE(response.find("Content-Length: 6291579\r\n"), std::string::npos);
  EXPECT_TRUE(Body(response) == content) << "body of " << Body(response).size() << " bytes";
}

TEST_F(WebSessionTest, HalfClosedClientStillGetsTheAnswer) {
  const std::string content = Pattern(200000, 5);
  home_.Write("CgiBin/file.bin", content);
  Peer peer;
  Connect(&peer);
  ASSERT_TRUE(peer.Write("GET /file.bin HTTP/1.0\r\n\r\n"));
  // Only the client's sending half is closed, after the request; the whole answer must still
  // arrive.
  ASSERT_EQ(shutdown(peer.fd(), SHUT_WR), 0);
  EXPECT_TRUE(Body(ReadToEnd(peer)) == content);
}

TEST_F(WebSessionTest, ClientClosingDuringTheTransferEndsTheSession) {
  setup_->SetIdleTimeout("0");
  home_.Write("CgiBin/huge.bin", std::string(32 * 1024 * 1024, 'h'));
  for (bool reset : {false, true}) {
    Peer peer;
    Connect(&peer, 4096);
    ASSERT_TRUE(peer.Write("GET /huge.bin HTTP/1.0\r\n\r\n"));
    // The client waits until the transfer has begun and takes up to 1000 bytes, so it leaves
    // mid-transfer.
    ASSERT_TRUE(WaitReadable(peer));
    char buffer[1000];
    ASSERT_GT(recv(peer.fd(), buffer, sizeof buffer, 0), 0);
    if (reset) {
      peer.Reset();
    } else {
      peer.Close();
    }
    EXPECT_TRUE(PumpUntil([&] { return live_.empty(); })) << "reset=" << reset;
  }
}

TEST_F(WebSessionTest, RefusedClientIsAnsweredAndLogged) {
  home_.Write("ipscreen.dat", "# only the office\r\n10.1.*.*\r\n");
  const std::string response = Request("GET /index.htm HTTP/1.0\r\n\r\n");
  EXPECT_EQ(Body(response), ErrorBody(kTextNotAuthorized));
  ASSERT_EQ(finished_.size(), 1u);
  EXPECT_EQ(finished_[0].log_lines,
            (std::vector<std::string>{
                "TCP connection attempted from [127.0.0.1]", "*** IP Screen Alert ***",
                "Excluded IP attempting to connect.", "Connection refused by Halvend."}));

  // PREVENT mode with the same list admits the client.
  setup_->SetAllowMode(false);
  // Once admitted, the request gets not found, since this test writes no index.htm.
  EXPECT_EQ(Body(Request("GET /index.htm HTTP/1.0\r\n\r\n")), ErrorBody(kTextNotFound));
}

TEST_F(WebSessionTest, QueryDoesNotReachTheLog) {
  // The query is replaced by "?..." in both the request line and the Referer line of the log.
  Request(
      "GET /!Message.Kxp?UG9wUGFzc3dvcmQ9c2VjcmV0 HTTP/1.0\r\n"
      "Referer: http://mail/!Message.Kxp?UG9wUGFzc3dvcmQ9c2VjcmV0\r\n\r\n");
  ASSERT_EQ(finished_.size(), 1u);
  EXPECT_EQ(finished_[0].log_lines,
            (std::vector<std::string>{"GET /!Message.Kxp?... HTTP/1.0",
                                      "Referer: http://mail/!Message.Kxp?..."}));
}

TEST_F(WebSessionTest, IdleClientIsClosed) {
  // The header block is never ended with an empty line, so the session waits until the one-second
  // idle limit closes it without an answer.
  setup_->SetIdleTimeout("1");
  Peer peer;
  Connect(&peer);
  ASSERT_TRUE(peer.Write("GET /index.htm HTTP/1.0\r\n"));
  EXPECT_EQ(ReadToEnd(peer), "");
  ASSERT_EQ(finished_.size(), 1u);
  EXPECT_EQ(finished_[0].log_lines,
            (std::vector<std::string>{"GET /index.htm HTTP/1.0", "Session timed out"}));
}

TEST_F(WebSessionTest, ClientThatTakesNothingIsClosed) {
  setup_->SetIdleTimeout("1");
  // Far more than the socket buffers hold.
  home_.Write("CgiBin/huge.bin", std::string(32 * 1024 * 1024, 'h'));
  Peer peer;
  Connect(&peer, 4096);
  ASSERT_TRUE(peer.Write("GET /huge.bin HTTP/1.0\r\n\r\n"));
  ASSERT_TRUE(PumpUntil([&] { return live_.empty(); }));
  ASSERT_EQ(finished_.size(), 1u);
  EXPECT_EQ(finished_[0].log_lines.back(), kLogSessionTimedOut);
}

TEST_F(WebSessionTest, ClientLeavingMidRequestEndsTheSession) {
  for (bool reset : {false, true}) {
    Peer peer;
    Connect(&peer);
    // Two header lines with no closing empty line leave the request unfinished when the client
    // leaves.
    ASSERT_TRUE(peer.Write("GET /index.htm HTTP/1.0\r\nHost: x\r\n"));
    ASSERT_TRUE(
        PumpUntil([&] { return OnlySession() && OnlySession()->header_lines().size() == 2; }));
    if (reset) {
      peer.Reset();
    } else {
      peer.Close();
    }
    ASSERT_TRUE(PumpUntil([&] { return live_.empty(); }));
    EXPECT_EQ(finished_.back().log_lines,
              (std::vector<std::string>{"GET /index.htm HTTP/1.0", "Host: x"}));
  }
}

TEST_F(WebSessionTest, OversizedRequestsAreRefused) {
  // A Content-Length of 2001 is one over the limit and is refused at once, although only "ab" of
  // the body is sent.
  setup_->SetMaxRequestSize("2000");
  // Declared too large.
  EXPECT_EQ(Body(Request("POST /!Logon.Kxp HTTP/1.0\r\nContent-Length: 2001\r\n\r\nab")),
            ErrorBody(kTextTooLarge));
  // Received too large, while the client is still sending.
  Peer peer;
  Connect(&peer);
  // The multipart upload never ends, and 100000 bytes exceed the limit. raw_ staying empty shows
  // that no partial upload is left behind.
  std::string upload =
      "POST /!Compose.Kxp HTTP/1.0\r\nContent-Type: multipart/form-data; boundary=XX\r\n\r\n"
      "--XX\r\nContent-Disposition: form-data; name=\"Attachment\"; filename=\"a.bin\"\r\n\r\n" +
      std::string(100000, 'u');
  ASSERT_TRUE(peer.Write(upload));
  EXPECT_EQ(Body(ReadToEnd(peer)), ErrorBody(kTextTooLarge));
  EXPECT_TRUE(fs::ListDirectory(raw_).empty());
  // A header block beyond its limit.
  setup_->SetMaxRequestSize("0");
  EXPECT_EQ(Body(Request("GET / HTTP/1.0\r\nX-Big: " + std::string(70000, 'b') + "\r\n\r\n")),
            ErrorBody(kTextBadRequest));
}

}  // namespace
}  // namespace korvex
