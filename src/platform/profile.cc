#include "platform/profile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "platform/ascii.h"
#include "platform/file_system.h"

namespace korvex::profile {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A file changed this recently may change again without its time stamps
// moving (they advance in coarse ticks: a few milliseconds on Linux, 2 s on
// some file systems), so it is not cached yet. Once a file is older than
// this, any change moves its ctime past the cached one.
constexpr std::time_t kRacySeconds = 2;

// A handful of INI files are read repeatedly; a bound keeps a stream of
// distinct paths from growing the cache without end.
constexpr std::size_t kMaxCachedFiles = 64;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front()))
    s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsBlank(s.back()))
    s.remove_suffix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  return TrimRight(TrimLeft(s));
}

// A value as lookups return it: blanks around it and then one pair of
// matching quotes around it removed.
std::string_view UnquotedValue(std::string_view raw) {
  std::string_view v = Trim(raw);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  return v;
}

// One line of an INI text, as both the reader and the in-place editor see
// it. Offsets index the text the line was split from; `name` and `value`
// view into that text.
struct Line {
  enum class Kind { kOther, kSection, kEntry };

  std::size_t begin = 0;  // first byte of the line
  std::size_t end = 0;    // past the last byte before the line end
  std::size_t next = 0;   // first byte of the following line
  Kind kind = Kind::kOther;
  std::string_view name;   // section or key name, blanks trimmed
  std::string_view value;  // kEntry: everything after the first "=", untrimmed
};

Line ClassifyLine(std::string_view text, std::size_t begin, std::size_t end, std::size_t next) {
  Line line;
  line.begin = begin;
  line.end = end;
  line.next = next;
  std::string_view content = TrimLeft(text.substr(begin, end - begin));
  if (content.empty() || content.front() == ';')
    return line;
  if (content.front() == '[') {
    std::size_t close = content.find(']');
    if (close != std::string_view::npos) {
      line.kind = Line::Kind::kSection;
      line.name = Trim(content.substr(1, close - 1));
      return line;
    }
  }
  std::size_t equals = content.find('=');
  if (equals == std::string_view::npos)
    return line;
  std::string_view key = TrimRight(content.substr(0, equals));
  if (key.empty())
    return line;
  line.kind = Line::Kind::kEntry;
  line.name = key;
  line.value = content.substr(equals + 1);
  return line;
}

// Splits at LF; a CR before the LF belongs to the line end. A final line
// without a line end is still a line; a text ending in LF has no empty line
// after it.
std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t pos =
      text.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
  while (pos < text.size()) {
    std::size_t lf = text.find('\n', pos);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
    if (lf != std::string_view::npos && end > pos && text[end - 1] == '\r')
      --end;
    lines.push_back(ClassifyLine(text, pos, end, next));
    pos = next;
  }
  return lines;
}

// The line end new lines get: the one the file's first line uses, CR LF for
// a file that has none yet.
std::string_view LineEndOf(std::string_view text) {
  std::size_t lf = text.find('\n');
  if (lf == std::string_view::npos)
    return "\r\n";
  return (lf > 0 && text[lf - 1] == '\r') ? "\r\n" : "\n";
}

// Index of the header of the first section named `section`, or lines.size().
std::size_t FindSection(const std::vector<Line>& lines, std::string_view section) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind == Line::Kind::kSection && EqualsIgnoringCase(lines[i].name, section)) {
      return i;
    }
  }
  return lines.size();
}

// Index of the line after the section whose header is at `header`.
std::size_t SectionEnd(const std::vector<Line>& lines, std::size_t header) {
  std::size_t i = header + 1;
  while (i < lines.size() && lines[i].kind != Line::Kind::kSection)
    ++i;
  return i;
}

// Identity of a file's contents as far as the cache trusts it. ctime is
// included because an in-place rewrite can restore the old mtime (cp -p,
// touch -r), but never the ctime.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::timespec mtime{};
  std::timespec ctime{};

  explicit FileStamp(const struct stat& st)
      : device(st.st_dev),
        inode(st.st_ino),
        size(st.st_size),
        mtime(st.st_mtim),
        ctime(st.st_ctim) {}

  bool operator==(const FileStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
           ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

struct CacheEntry {
  FileStamp stamp;
  Document document;
};

struct Cache {
  bool enabled = true;
  std::unordered_map<std::string, std::unique_ptr<CacheEntry>> entries;  // by native path
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

// Reads and parses the file behind `path`. Returns null when the file is
// missing or unreadable. A cached result is valid until the next call of
// any function in this file.
const Document* LoadDocument(std::string_view path, std::unique_ptr<Document>* uncached) {
  std::string native = fs::NativePath(path);
  if (native.empty())
    return nullptr;
  Cache& cache = TheCache();
  struct stat before;
  if (stat(native.c_str(), &before) != 0) {
    cache.entries.erase(native);
    return nullptr;
  }
  if (cache.enabled) {
    auto it = cache.entries.find(native);
    if (it != cache.entries.end() && it->second->stamp == FileStamp(before)) {
      return &it->second->document;
    }
  }

  std::string text;
  if (!fs::ReadFile(native, &text))
    return nullptr;
  struct stat after;
  bool settled =
      stat(native.c_str(), &after) == 0 && FileStamp(after) == FileStamp(before) &&
      std::time(nullptr) - std::max(after.st_mtim.tv_sec, after.st_ctim.tv_sec) >= kRacySeconds;
  if (!cache.enabled || !settled) {
    cache.entries.erase(native);
    *uncached = std::make_unique<Document>(text);
    return uncached->get();
  }
  if (cache.entries.size() >= kMaxCachedFiles)
    cache.entries.clear();
  auto& slot = cache.entries[native];
  slot.reset(new CacheEntry{FileStamp(after), Document(text)});
  return &slot->document;
}

// Reads the file for an edit: always from disk, never from the cache. A
// missing file reads as empty text; false only when it exists but cannot be
// read (it must then not be overwritten).
bool LoadText(const std::string& native, std::string* text) {
  if (fs::ReadFile(native, text))
    return true;
  struct stat st;
  return stat(native.c_str(), &st) != 0 && errno == ENOENT;
}

// Writes `text` when it differs from `old`; an unchanged file is not
// rewritten, so repeated writes of the same settings leave its time stamps
// alone.
bool StoreText(const std::string& native, const std::string& old, const std::string& text) {
  if (text == old)
    return true;
  TheCache().entries.erase(native);
  return fs::ReplaceFile(native, text);
}

bool HasLineBreak(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

Document::Document(std::string_view text) {
  std::vector<Line> lines = SplitLines(text);
  // Only the first section of a name, and the first key of a name within it,
  // is ever found; later duplicates are left out. The sets keep this linear
  // for files with many thousands of sections or keys.
  std::unordered_set<std::string> section_names;
  std::unordered_set<std::string> key_names;
  Section* current = nullptr;
  for (const Line& line : lines) {
    if (line.kind == Line::Kind::kSection) {
      current = nullptr;
      if (section_names.insert(LowerCaseAscii(line.name)).second) {
        sections_.push_back(Section{std::string(line.name), {}});
        current = &sections_.back();
        key_names.clear();
      }
    } else if (line.kind == Line::Kind::kEntry && current != nullptr) {
      if (key_names.insert(LowerCaseAscii(line.name)).second) {
        current->entries.push_back(
            Entry{std::string(line.name), std::string(UnquotedValue(line.value))});
      }
    }
  }
}

bool Document::Find(std::string_view section, std::string_view key, std::string* value) const {
  section = Trim(section);
  key = Trim(key);
  for (const Section& s : sections_) {
    if (!EqualsIgnoringCase(s.name, section))
      continue;
    for (const Entry& e : s.entries) {
      if (EqualsIgnoringCase(e.key, key)) {
        *value = e.value;
        return true;
      }
    }
    return false;
  }
  return false;
}

std::vector<std::string> Document::SectionNames() const {
  std::vector<std::string> names;
  names.reserve(sections_.size());
  for (const Section& s : sections_)
    names.push_back(s.name);
  return names;
}

std::vector<std::string> Document::KeyNames(std::string_view section) const {
  std::vector<std::string> names;
  section = Trim(section);
  for (const Section& s : sections_) {
    if (!EqualsIgnoringCase(s.name, section))
      continue;
    for (const Entry& e : s.entries)
      names.push_back(e.key);
    break;
  }
  return names;
}

std::string GetString(std::string_view path, std::string_view section, std::string_view key,
                      std::string_view def, std::size_t limit) {
  std::string value;
  std::unique_ptr<Document> uncached;
  const Document* document = LoadDocument(path, &uncached);
  if (document == nullptr || !document->Find(section, key, &value)) {
    value.assign(TrimRight(def));
  }
  if (value.size() > limit)
    value.resize(limit);
  return value;
}

bool WriteString(std::string_view path, std::string_view section, std::string_view key,
                 std::string_view value) {
  section = Trim(section);
  key = Trim(key);
  // A name or value that would read back as different lines, or a name the
  // reader would not see as one, is refused rather than written.
  if (HasLineBreak(section) || HasLineBreak(value) || HasLineBreak(key) ||
      section.find(']') != std::string_view::npos || key.empty() ||
      key.find('=') != std::string_view::npos || key.front() == ';' || key.front() == '[') {
    return false;
  }
  std::string native = fs::NativePath(path);
  std::string old;
  if (native.empty() || !LoadText(native, &old))
    return false;

  std::vector<Line> lines = SplitLines(old);
  std::string_view eol = LineEndOf(old);
  std::string text = old;
  std::size_t header = FindSection(lines, section);
  if (header == lines.size()) {
    std::string block;
    if (!lines.empty()) {
      if (lines.back().next == lines.back().end)
        block += eol;
      // A blank line sets the new section apart unless one is there already.
      if (!Trim(std::string_view(old).substr(lines.back().begin,
                                             lines.back().end - lines.back().begin))
               .empty()) {
        block += eol;
      }
    }
    block += "[" + std::string(section) + "]" + std::string(eol);
    block += std::string(key) + "=" + std::string(value) + std::string(eol);
    text += block;
    return StoreText(native, old, text);
  }

  std::size_t end = SectionEnd(lines, header);
  std::size_t last_filled = header;
  for (std::size_t i = header + 1; i < end; ++i) {
    const Line& line = lines[i];
    if (line.kind == Line::Kind::kEntry && EqualsIgnoringCase(line.name, key)) {
      // The stored spelling of the key is kept; the line end is untouched.
      text.replace(line.begin, line.end - line.begin,
                   std::string(line.name) + "=" + std::string(value));
      return StoreText(native, old, text);
    }
    if (!Trim(std::string_view(old).substr(line.begin, line.end - line.begin)).empty()) {
      last_filled = i;
    }
  }
  const Line& after = lines[last_filled];
  std::string entry = std::string(key) + "=" + std::string(value);
  if (after.next == after.end) {
    text.insert(after.end, std::string(eol) + entry);
  } else {
    text.insert(after.next, entry + std::string(eol));
  }
  return StoreText(native, old, text);
}

bool DeleteKey(std::string_view path, std::string_view section, std::string_view key) {
  section = Trim(section);
  key = Trim(key);
  std::string native = fs::NativePath(path);
  std::string old;
  if (native.empty() || !LoadText(native, &old))
    return false;
  std::vector<Line> lines = SplitLines(old);
  std::size_t header = FindSection(lines, section);
  if (header == lines.size())
    return true;

  // Every line of the key goes, so that a duplicate further down does not
  // surface as the key's new value.
  std::string text;
  std::size_t copied = 0;
  std::size_t end = SectionEnd(lines, header);
  for (std::size_t i = header + 1; i < end; ++i) {
    const Line& line = lines[i];
    if (line.kind != Line::Kind::kEntry || !EqualsIgnoringCase(line.name, key))
      continue;
    text.append(old, copied, line.begin - copied);
    copied = line.next;
  }
  text.append(old, copied);
  return StoreText(native, old, text);
}

bool DeleteSection(std::string_view path, std::string_view section) {
  section = Trim(section);
  std::string native = fs::NativePath(path);
  std::string old;
  if (native.empty() || !LoadText(native, &old))
    return false;
  std::vector<Line> lines = SplitLines(old);

  // Every section of the name goes, so that a duplicate does not take the
  // deleted one's place.
  std::string text;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind != Line::Kind::kSection || !EqualsIgnoringCase(lines[i].name, section)) {
      continue;
    }
    std::size_t end = SectionEnd(lines, i);
    std::size_t stop = end < lines.size() ? lines[end].begin : old.size();
    text.append(old, copied, lines[i].begin - copied);
    copied = stop;
    i = end - 1;
  }
  text.append(old, copied);
  return StoreText(native, old, text);
}

std::vector<std::string> SectionNames(std::string_view path) {
  std::unique_ptr<Document> uncached;
  const Document* document = LoadDocument(path, &uncached);
  return document == nullptr ? std::vector<std::string>() : document->SectionNames();
}

std::vector<std::string> KeyNames(std::string_view path, std::string_view section) {
  std::unique_ptr<Document> uncached;
  const Document* document = LoadDocument(path, &uncached);
  return document == nullptr ? std::vector<std::string>() : document->KeyNames(section);
}

void SetCacheEnabled(bool enabled) {
  Cache& cache = TheCache();
  cache.enabled = enabled;
  if (!enabled)
    cache.entries.clear();
}

}  // namespace korvex::profile
