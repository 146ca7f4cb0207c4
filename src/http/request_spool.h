// RequestSpool: where a session keeps the bytes of the request it receives,
// in arrival order, for the form parsers to read back once the request is
// complete.
//
// The first `memory_limit` bytes are held in memory; the moment the request
// grows beyond that, everything is moved to a new "KXP" temporary file in the
// work directory and later bytes are appended there. Memory use is therefore
// bounded whatever the upload size, and the many small requests (every GET,
// most forms) never touch the disk.
//
// The spool owns its file and deletes it on Delete and in its destructor.
// Streams from OpenForReading read a snapshot; for the in-memory form they
// point into the spool, so the spool must outlive them and receive no
// further Append while one is open. Single-threaded.
#ifndef KORVEX_HTTP_REQUEST_SPOOL_H_
#define KORVEX_HTTP_REQUEST_SPOOL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace korvex {

class RequestSpool {
 public:
  static constexpr std::size_t kDefaultMemoryLimit = 64 * 1024;

  explicit RequestSpool(std::size_t memory_limit = kDefaultMemoryLimit);
  ~RequestSpool();

  RequestSpool(const RequestSpool&) = delete;
  RequestSpool& operator=(const RequestSpool&) = delete;

  // Adds bytes at the end. False when the spool file could not be created
  // or written: those bytes, and every later one, are lost (size() counts
  // only what was kept).
  bool Append(std::string_view bytes);

  // Bytes kept so far.
  std::uint64_t size() const { return size_; }

  // A stream over the bytes kept so far, positioned at the start; null when
  // there are none or the file cannot be opened.
  fs::File OpenForReading() const;

  // Forgets every byte and deletes the spool file, if any.
  void Delete();

  // The spool file's path; empty while the bytes are held in memory.
  const std::string& path() const { return path_; }

 private:
  bool SpillToFile();

  const std::size_t memory_limit_;
  std::string memory_;
  std::string path_;
  fs::File out_;
  std::uint64_t size_ = 0;
  bool failed_ = false;
};

}  // namespace korvex

#endif  // KORVEX_HTTP_REQUEST_SPOOL_H_
