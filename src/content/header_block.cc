/*
 * Reads the header lines of one message file, unfolding continuations, and pulls several field
 * values out of one pass. HeaderLines keeps one line read ahead. Open reads the first line and,
 * when it is the encryption marker, swaps the file stream for a memory stream over the deciphered
 * text. Next hands out the line ahead and folds in the continuations after it. HeaderBlock::Read
 * drives Next, matches each line against the names still unanswered, and cuts and decodes each
 * value.
 */
#include "content/header_block.h"

#include <cstdio>
#include <utility>

#include "content/cipher.h"
#include "content/mime_lines.h"
#include "content/text.h"
#include "platform/ascii.h"
#include "platform/file_system.h"

namespace korvex {

namespace {

// The deciphered message held in the first kEncryptedHeaderBytes bytes of an
// encrypted stored message: the marker line dropped, the rest base64-decoded
// (characters outside the alphabet skipped) and deciphered.
std::string DecipherHeaderBytes(std::string_view path, std::string_view cipher_key) {
  fs::File file = fs::OpenFile(path, "rb");
  if (file == nullptr)
    return std::string();
  std::string bytes(kEncryptedHeaderBytes, '\0');
  // A file shorter than the limit shrinks the buffer to the count fread returned.
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file.get()));
  const std::size_t line_end = bytes.find('\n');
  // Without a line end the marker line never ends, so there is nothing to decipher.
  if (line_end == std::string::npos)
    return std::string();
  return DecodeStoredText(std::string_view(bytes).substr(line_end + 1), cipher_key);
}

bool BeginsContinuation(std::string_view line) {
  return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

}  // namespace

bool HeaderLines::Open(std::string_view path, std::string_view cipher_key) {
  stream_ = LineStream::Open(path);
  if (!stream_.has_value())
    return false;
  encrypted_ = false;
  has_ahead_ = ReadRaw(&ahead_);
  if (has_ahead_ && EqualsIgnoringCase(ahead_, kEncryptedMarker)) {
    encrypted_ = true;
    plain_ = DecipherHeaderBytes(path, cipher_key);
    // The marker stays the current line; what follows it is read from the
    // deciphered text.
    std::FILE* memory = plain_.empty() ? nullptr : fmemopen(plain_.data(), plain_.size(), "rb");
    // Replacing the stream closes the file. plain_ must stay in place while the memory stream
    // reads it, and an empty text gives a null file, which is a stream already at its end.
    stream_.emplace(fs::File(memory));
  }
  return true;
}

bool HeaderLines::ReadRaw(std::string* line) {
  return ReadMessageLine(*stream_, kHeaderLineLength, line);
}

bool HeaderLines::Next(std::size_t limit, std::string* line) {
  if (!has_ahead_)
    return false;
  *line = std::move(ahead_);
  has_ahead_ = ReadRaw(&ahead_);
  while (has_ahead_ && BeginsContinuation(ahead_)) {
    ReplaceChar(ahead_, '\t', ' ');
    StripLeading(ahead_, " ");
    // Example: limit 100, an 80-character line and a 15-character continuation give 105, which is
    // not below 100, so the continuation is consumed but dropped.
    if (line->size() + ahead_.size() + 10 < limit) {
      line->push_back(' ');
      line->append(ahead_);
    }
    has_ahead_ = ReadRaw(&ahead_);
  }
  return true;
}

bool MatchesField(std::string_view line, std::string_view name) {
  return StartsWithIgnoringCase(line, name);
}

bool EndsHeaderBlock(std::string_view line) {
  return line.find_first_not_of(' ') == std::string_view::npos;
}

std::string HeaderFieldValue(std::string_view line, std::size_t limit) {
  std::string value(line);
  CutThrough(value, ":");
  StripLeading(value, " ");
  if (value.find('<') != std::string::npos) {
    CutThrough(value, "<");
    CutFrom(value, ">");
  }
  StripLeading(value, " ");
  StripTrailing(value, " ");
  // A limit of 0 keeps nothing rather than wrapping below zero.
  const std::size_t most = limit > 0 ? limit - 1 : 0;
  if (value.size() > most)
    value.resize(most);
  return value;
}

void DecodeHeaderValue(const ConversionPlugin& plugin, std::size_t limit, std::string* value) {
  if (!plugin.ConvertInPlace(ConversionEntry::kMimeDecode, value, limit))
    return;
  const std::size_t most = limit > 0 ? limit - 1 : 0;
  if (value->size() > most)
    value->resize(most);
}

bool HeaderBlock::Read(std::string_view path, std::span<const std::string_view> names,
                       std::size_t limit, std::string_view cipher_key,
                       const ConversionPlugin& plugin) {
  HeaderLines lines;
  if (!lines.Open(path, cipher_key))
    return false;
  values_.assign(names.size(), std::string());
  encrypted_ = lines.encrypted();

  // Once a name is answered, later lines that begin with it are ignored, so the first matching
  // line wins.
  std::vector<bool> answered(names.size(), false);
  std::size_t unanswered = names.size();
  std::string line;
  while (unanswered > 0 && lines.Next(limit, &line)) {
    // Every unanswered name is tried on each line, so one line can answer several names, for
    // example a name listed twice.
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (answered[i] || !MatchesField(line, names[i]))
        continue;
      values_[i] = HeaderFieldValue(line, limit);
      DecodeHeaderValue(plugin, limit, &values_[i]);
      answered[i] = true;
      --unanswered;
    }
    // The end test comes after matching, so the block's closing line is itself offered to the
    // names.
    if (EndsHeaderBlock(line))
      break;
  }
  return true;
}

const std::string& HeaderBlock::value(std::size_t index) const {
  // A static empty string, since the reference returned must outlive the call.
  static const std::string kNone;
  return index < values_.size() ? values_[index] : kNone;
}

}  // namespace korvex
