// LineDatabase: an ordered list of entry lines kept in a small text file
// beside the program; the storage under the address book and the common
// response library.
//
// The file is a comment block followed by one entry per line. Loading skips
// lines that are empty or begin with "#", drops the CR of CR LF line ends and
// keeps every other line whole and in file order, however long it is, so
// that a save never splits or cuts an entry. A save rewrites the whole file
// at once (the comment block, then every entry followed by "\n") through
// fs::ReplaceFile: the file is never missing or half written.
//
// Each connection holds its own copy, loaded when the connection starts. The
// file may be changed by other connections after that, so every change
// reloads the file first and applies itself to the fresh list: a change saved
// by another connection in the meantime is kept. A change that names an
// entry by its index takes the line at that index from this copy (the list
// the page was built from) and acts on that line in the fresh list; when the
// line is no longer there nothing changes. After a change attempt the copy
// is the file as it now stands (unless the file could not be read).
//
// A file that exists but cannot be read loads as an empty list and refuses
// every change, since saving would overwrite entries this copy cannot see.
//
// Not copyable; one object per connection, on the server thread.
#ifndef KORVEX_RIGHTS_LINE_DATABASE_H_
#define KORVEX_RIGHTS_LINE_DATABASE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

class LineDatabase {
 public:
  // Keeps copies of `path` and `header` (the comment block written at the top
  // of every save). Does not read the file; call Load.
  LineDatabase(std::string path, std::string header);
  LineDatabase(const LineDatabase&) = delete;
  LineDatabase& operator=(const LineDatabase&) = delete;

  // Replaces the copy with the file's entries. True when the file was read
  // or does not exist (an empty list); false, with an empty list, when it
  // exists but cannot be read.
  bool Load();

  std::size_t size() const { return lines_.size(); }
  // The entry line at `index`; an empty text for an index outside the list.
  const std::string& line(std::size_t index) const;
  // Index of the first entry equal to `line` (exact, whole-line comparison).
  std::optional<std::size_t> Find(std::string_view line) const;

  // Appends `line` to the fresh list and saves. False when the file cannot
  // be read or written.
  bool Append(std::string line);
  // Removes the first entry equal to `line` from the fresh list and saves.
  // False when there is none or the file cannot be read or written.
  bool Remove(std::string_view line);
  // Removes the entry that stood at `index` in this copy. False when the
  // index is outside this copy, the line is gone from the fresh list, or the
  // file cannot be read or written.
  bool RemoveAt(std::size_t index);
  // As RemoveAt, and in the same save appends `replacement` at the end when
  // one is given. Nothing changes when the old entry is gone.
  bool ReplaceAt(std::size_t index, std::optional<std::string> replacement);

  const std::string& path() const { return path_; }

 private:
  // Reads the file's entries; false when it exists but cannot be read.
  bool ReadEntries(std::vector<std::string>* entries) const;
  // Reloads, lets `change` edit a copy of the fresh list and saves the copy
  // when `change` returns true. The object's copy ends up as the file stands;
  // it is left alone when the file cannot be read.
  template <typename Change>
  bool Update(Change change);
  bool Save(const std::vector<std::string>& entries) const;
  // Where the entry shown at `index` of this copy stands in `fresh`: the
  // same line with as many equal lines before it (or the last equal line).
  std::optional<std::size_t> Locate(std::size_t index, const std::vector<std::string>& fresh) const;

  const std::string path_;
  const std::string header_;
  std::vector<std::string> lines_;
};

}  // namespace korvex

#endif  // KORVEX_RIGHTS_LINE_DATABASE_H_
