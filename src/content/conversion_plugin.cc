/*
 * Loads an optional shared library by plain file name from the program directory, looks up its
 * five C entries with dlsym and exposes them as conversions that pass the text up to its first
 * zero byte as a C string and read the result back from a bounded buffer. Load fills one
 * ConversionPlugin, which alone owns the handle and the pointers taken from it. Moving transfers
 * both and empties the source, and Release closes the library and clears every pointer together.
 */
#include "content/conversion_plugin.h"

#include <dlfcn.h>

#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace korvex {

namespace {

constexpr const char kMimeEncodeEntry[] = "MIME_Encode";
constexpr const char kLocal2WorldEntry[] = "Local2World";
constexpr const char kWorld2LocalEntry[] = "World2Local";
constexpr const char kMimeDecodeEntry[] = "MIME_Decode";

// A symbol the library does not export yields a null pointer here, which the conversions then
// treat as a missing entry.
template <typename Function>
Function LookUp(void* handle, const char* name) {
  // POSIX guarantees that a symbol address from dlsym converts to a function
  // pointer of the exported function's type.
  return reinterpret_cast<Function>(dlsym(handle, name));
}

}  // namespace

const char* ConversionEntryName(ConversionEntry entry) {
  switch (entry) {
    case ConversionEntry::kMimeEncode:
      return kMimeEncodeEntry;
    case ConversionEntry::kLocal2World:
      return kLocal2WorldEntry;
    case ConversionEntry::kWorld2Local:
      return kWorld2LocalEntry;
    case ConversionEntry::kMimeDecode:
      return kMimeDecodeEntry;
  }
  return "";
}

ConversionPlugin::~ConversionPlugin() {
  Release();
}

// Members start null from their initializers, so the Release inside the move assignment closes
// nothing before taking over.
ConversionPlugin::ConversionPlugin(ConversionPlugin&& other) noexcept {
  *this = std::move(other);
}

ConversionPlugin& ConversionPlugin::operator=(ConversionPlugin&& other) noexcept {
  // A self-move is skipped; otherwise Release would close the very library about to be taken over.
  if (this != &other) {
    Release();
    handle_ = std::exchange(other.handle_, nullptr);
    get_encoded_size_ = std::exchange(other.get_encoded_size_, nullptr);
    mime_encode_ = std::exchange(other.mime_encode_, nullptr);
    local_to_world_ = std::exchange(other.local_to_world_, nullptr);
    world_to_local_ = std::exchange(other.world_to_local_, nullptr);
    mime_decode_ = std::exchange(other.mime_decode_, nullptr);
  }
  return *this;
}

// Every pointer is cleared along with the handle, since after dlclose they may point into a
// library that is no longer loaded.
void ConversionPlugin::Release() {
  if (handle_ != nullptr)
    dlclose(handle_);
  handle_ = nullptr;
  get_encoded_size_ = nullptr;
  mime_encode_ = nullptr;
  local_to_world_ = nullptr;
  world_to_local_ = nullptr;
  mime_decode_ = nullptr;
}

bool ConversionPlugin::IsPlainFileName(std::string_view name) {
  if (name.empty() || name == ".")
    return false;
  // The three-character view includes the zero byte, which a plain string literal would end
  // before. Any "..", even inside a name such as "a..b", is refused.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
         name.find("..") == std::string_view::npos;
}

ConversionPlugin ConversionPlugin::Load(const PluginLocation& location) {
  ConversionPlugin plugin;
  if (location.program_directory.empty() || !IsPlainFileName(location.name))
    return plugin;
  std::string text(location.program_directory);
  // Adds a separator only when the directory lacks one, so "bin" and "conv.so" give "bin/conv.so".
  if (text.back() != '/' && text.back() != '\\')
    text += '/';
  text += location.name;
  std::string path = fs::NativePath(text);
  if (path.empty() || !fs::Exists(path))
    return plugin;
  // A path without a slash would make dlopen search the system's library
  // directories instead of the program directory.
  if (path.find('/') == std::string::npos)
    path.insert(0, "./");

  // RTLD_NOW resolves every undefined symbol at open, so a library with an unresolvable reference
  // fails here rather than on a later call. RTLD_LOCAL keeps its symbols from serving libraries
  // loaded afterwards.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr)
    return plugin;
  plugin.handle_ = handle;
  plugin.get_encoded_size_ = LookUp<GetEncodedSizeFunction>(handle, kGetEncodedSizeEntry);
  plugin.mime_encode_ = LookUp<ConvertFunction>(handle, kMimeEncodeEntry);
  plugin.local_to_world_ = LookUp<ConvertFunction>(handle, kLocal2WorldEntry);
  plugin.world_to_local_ = LookUp<ConvertFunction>(handle, kWorld2LocalEntry);
  plugin.mime_decode_ = LookUp<ConvertFunction>(handle, kMimeDecodeEntry);
  return plugin;
}

ConvertFunction ConversionPlugin::Function(ConversionEntry entry) const {
  switch (entry) {
    case ConversionEntry::kMimeEncode:
      return mime_encode_;
    case ConversionEntry::kLocal2World:
      return local_to_world_;
    case ConversionEntry::kWorld2Local:
      return world_to_local_;
    case ConversionEntry::kMimeDecode:
      return mime_decode_;
  }
  return nullptr;
}

std::optional<std::string> ConversionPlugin::Convert(ConversionEntry entry, std::string_view text,
                                                     std::size_t size) const {
  const ConvertFunction function = Function(entry);
  if (function == nullptr)
    return std::nullopt;
  // Clamped so that size + 1 still fits in an int, and the capacity passed through `reported`
  // stays in range.
  if (size > static_cast<std::size_t>(INT_MAX - 1))
    size = INT_MAX - 1;
  // The library reads a C string, so it sees the text up to a zero byte.
  const std::string input(text.substr(0, text.find('\0')));
  std::vector<char> output(size + 1, '\0');
  int reported = static_cast<int>(size);
  function(output.data(), input.c_str(), &reported);

  // Whatever the library reports, never read beyond the buffer or past the
  // text's terminating zero.
  const std::size_t written = strnlen(output.data(), output.size());
  // Example: size 100, and the library writes "abc" but reports 7, so written is 3 and kept is 3.
  // A negative report keeps nothing.
  std::size_t kept = reported < 0 ? 0 : static_cast<std::size_t>(reported);
  if (kept > written)
    kept = written;
  if (kept > size)
    kept = size;
  return std::string(output.data(), kept);
}

bool ConversionPlugin::ConvertInPlace(ConversionEntry entry, std::string* text,
                                      std::size_t size) const {
  std::optional<std::string> converted = Convert(entry, *text, size);
  if (!converted.has_value())
    return false;
  *text = std::move(*converted);
  return true;
}

std::optional<std::size_t> ConversionPlugin::GetEncodedSize(std::string_view text) const {
  if (get_encoded_size_ == nullptr)
    return std::nullopt;
  const std::string input(text.substr(0, text.find('\0')));
  const int size = get_encoded_size_(input.c_str());
  return size < 0 ? 0 : static_cast<std::size_t>(size);
}

}  // namespace korvex
