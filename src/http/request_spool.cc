/*
 * Holds bytes in memory until an Append would pass memory_limit_; SpillToFile then copies the held
 * bytes into a new temporary file, and every later byte goes there. failed_ latches the first
 * failure, so no byte is kept after a gap.
 */
#include "http/request_spool.h"

#include <cstdio>

namespace korvex {

RequestSpool::RequestSpool(std::size_t memory_limit) : memory_limit_(memory_limit) {}

RequestSpool::~RequestSpool() {
  Delete();
}

bool RequestSpool::SpillToFile() {
  path_ = fs::CreateTempFile("KXP");
  if (path_.empty())
    return false;
  out_ = fs::OpenFile(path_, "wb");
  if (out_ == nullptr)
    return false;
  if (!memory_.empty() &&
      std::fwrite(memory_.data(), 1, memory_.size(), out_.get()) != memory_.size())
    return false;
  // The bytes now live in the file; shrink_to_fit gives back the memory buffer's capacity.
  memory_.clear();
  memory_.shrink_to_fit();
  return true;
}

bool RequestSpool::Append(std::string_view bytes) {
  if (failed_)
    return false;
  if (bytes.empty())
    return true;
  // The test is on the sum: with a limit of 65536 and 65000 bytes held, a 1000-byte piece moves
  // everything to the file.
  if (out_ == nullptr && memory_.size() + bytes.size() <= memory_limit_) {
    memory_.append(bytes);
    size_ += bytes.size();
    return true;
  }
  if (out_ == nullptr && !SpillToFile()) {
    failed_ = true;
    return false;
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), out_.get()) != bytes.size()) {
    failed_ = true;
    return false;
  }
  size_ += bytes.size();
  return true;
}

fs::File RequestSpool::OpenForReading() const {
  if (size_ == 0)
    return fs::File();
  if (out_ != nullptr) {
    // The flush makes every written byte visible to the separate reading stream.
    if (std::fflush(out_.get()) != 0)
      return fs::File();
    return fs::OpenFile(path_, "rb");
  }
  // fmemopen only reads through the pointer in mode "r".
  return fs::File(fmemopen(const_cast<char*>(memory_.data()), memory_.size(), "r"));
}

void RequestSpool::Delete() {
  out_.reset();
  if (!path_.empty()) {
    fs::DeleteFile(path_);
    path_.clear();
  }
  memory_.clear();
  size_ = 0;
}

}  // namespace korvex
