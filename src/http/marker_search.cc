/*
 * The constructor builds the KMP failure table once over the lower-cased marker; Feed walks it so
 * that the matched count carries across calls.
 */
#include "http/marker_search.h"

#include "platform/ascii.h"

namespace korvex {

MarkerSearch::MarkerSearch(std::string_view marker) : marker_(marker) {
  for (char& c : marker_)
    c = ToLowerAscii(c);
  failure_.assign(marker_.size(), 0);
  std::size_t k = 0;
  for (std::size_t i = 1; i < marker_.size(); ++i) {
    // For "abab" this gives failure_ = 0, 0, 1, 2.
    while (k > 0 && marker_[i] != marker_[k])
      k = failure_[k - 1];
    if (marker_[i] == marker_[k])
      ++k;
    failure_[i] = k;
  }
}

std::size_t MarkerSearch::Feed(std::string_view bytes) {
  if (marker_.empty())
    return std::string_view::npos;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = ToLowerAscii(bytes[i]);
    while (matched_ > 0 && c != marker_[matched_])
      matched_ = failure_[matched_ - 1];
    if (c == marker_[matched_])
      ++matched_;
    if (matched_ == marker_.size()) {
      // Restarting at 0 rather than at a failure_ value means overlapping matches are not
      // reported.
      matched_ = 0;
      return i + 1;
    }
  }
  return std::string_view::npos;
}

}  // namespace korvex
