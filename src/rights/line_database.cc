/*
 * Implements LineDatabase. ReadEntries parses the file, and every change goes through Update: it
 * rereads the file, lets the change edit a copy of the fresh list, then saves the header and the
 * entries through Save. Index-based changes find their line in the fresh list through Locate,
 * which uses the list this object held before the change.
 */
#include "rights/line_database.h"

#include <algorithm>
#include <utility>

#include "platform/file_system.h"

namespace korvex {

LineDatabase::LineDatabase(std::string path, std::string header)
    : path_(std::move(path)), header_(std::move(header)) {}

bool LineDatabase::Load() {
  return ReadEntries(&lines_);
}

const std::string& LineDatabase::line(std::size_t index) const {
  static const std::string kNone;
  // An index outside the list returns a shared static empty string, so the returned reference
  // stays valid.
  return index < lines_.size() ? lines_[index] : kNone;
}

std::optional<std::size_t> LineDatabase::Find(std::string_view line) const {
  auto it = std::find(lines_.begin(), lines_.end(), line);
  if (it == lines_.end())
    return std::nullopt;
  return static_cast<std::size_t>(it - lines_.begin());
}

bool LineDatabase::Append(std::string line) {
  // Captures `line` by reference and moves it into the list only when Update runs the change.
  return Update([&line](std::vector<std::string>& fresh) {
    fresh.push_back(std::move(line));
    return true;
  });
}

bool LineDatabase::Remove(std::string_view line) {
  return Update([line](std::vector<std::string>& fresh) {
    auto it = std::find(fresh.begin(), fresh.end(), line);
    if (it == fresh.end())
      return false;
    fresh.erase(it);
    return true;
  });
}

bool LineDatabase::RemoveAt(std::size_t index) {
  return ReplaceAt(index, std::nullopt);
}

bool LineDatabase::ReplaceAt(std::size_t index, std::optional<std::string> replacement) {
  // Checked against this copy first, so Locate can index lines_ without a bounds test.
  if (index >= lines_.size())
    return false;
  return Update([this, index, &replacement](std::vector<std::string>& fresh) {
    // Runs before Update replaces lines_, so Locate still sees the list the page was built from.
    const std::optional<std::size_t> at = Locate(index, fresh);
    if (!at)
      return false;
    fresh.erase(fresh.begin() + static_cast<std::ptrdiff_t>(*at));
    if (replacement)
      fresh.push_back(std::move(*replacement));
    return true;
  });
}

bool LineDatabase::ReadEntries(std::vector<std::string>* entries) const {
  entries->clear();
  std::string text;
  if (!fs::ReadFile(path_, &text))
    return !fs::Exists(path_);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string_view line(text.data() + start, end - start);
    // A last line without "\n" ends at the text's end, and start then passes the size, which ends
    // the loop.
    start = end + 1;
    // The CR is dropped before the empty and comment tests, so a CR LF blank line is skipped too.
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    if (line.empty() || line.front() == '#')
      continue;
    entries->emplace_back(line);
  }
  return true;
}

template <typename Change>
bool LineDatabase::Update(Change change) {
  std::vector<std::string> fresh;
  if (!ReadEntries(&fresh))
    return false;
  // The change edits a copy, so `fresh` stays intact as the fallback when the change refuses or
  // the save fails.
  std::vector<std::string> updated = fresh;
  const bool saved = change(updated) && Save(updated);
  lines_ = saved ? std::move(updated) : std::move(fresh);
  return saved;
}

bool LineDatabase::Save(const std::vector<std::string>& entries) const {
  std::string text = header_;
  for (const std::string& entry : entries) {
    text += entry;
    text += '\n';
  }
  return fs::ReplaceFile(path_, text);
}

std::optional<std::size_t> LineDatabase::Locate(std::size_t index,
                                                const std::vector<std::string>& fresh) const {
  // The line's rank counts the equal lines before it in this copy. For copy ["A","B","A"], index 2
  // has rank 1. In fresh ["A","C","A"] the second "A" is found at 2. With only one "A" left, that
  // last one is returned; with none, nullopt.
  const std::string& shown = lines_[index];
  const auto rank =
      std::count(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(index), shown);
  std::optional<std::size_t> last;
  std::ptrdiff_t seen = 0;
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    if (fresh[i] != shown)
      continue;
    if (seen++ == rank)
      return i;
    last = i;
  }
  return last;
}

}  // namespace korvex
