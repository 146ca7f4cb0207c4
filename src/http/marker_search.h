// MarkerSearch: finds a fixed marker (a multipart boundary) in a byte stream
// that arrives in pieces, ignoring ASCII letter case, in time linear in the
// bytes fed whatever the marker's length (Knuth-Morris-Pratt over the
// lower-cased marker). A match may span any number of pieces: the partial
// match is the state kept between calls.
//
// The object owns a copy of the marker. Single-threaded.
#ifndef KORVEX_HTTP_MARKER_SEARCH_H_
#define KORVEX_HTTP_MARKER_SEARCH_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

class MarkerSearch {
 public:
  // An empty marker is never found.
  explicit MarkerSearch(std::string_view marker = {});

  // Scans `bytes` as the continuation of everything fed before. Returns the
  // offset within `bytes` just past the end of the first match completed in
  // them, or npos. After a match the search starts afresh.
  std::size_t Feed(std::string_view bytes);

  // Bytes of the marker matched by the end of the input fed so far.
  std::size_t partial() const { return matched_; }
  std::size_t size() const { return marker_.size(); }
  void Reset() { matched_ = 0; }

 private:
  std::string marker_;
  // failure_[i]: length of the longest proper prefix of marker_[0..i] that
  // is also its suffix.
  std::vector<std::size_t> failure_;
  std::size_t matched_ = 0;
};

}  // namespace korvex

#endif  // KORVEX_HTTP_MARKER_SEARCH_H_
