// ConversionPlugin: the optional character conversion library that the
// administrator names in [ConversionDLL] DLL. Korvex converts no character
// sets itself; when such a library is present it converts message text
// between the local and the transport character set and encodes or decodes
// header values.
//
// The library is a shared object in the program directory, opened with
// dlopen by its plain file name and released again when the ConversionPlugin
// that loaded it is destroyed. Its five entries are looked up by name and
// have C linkage; each is optional. A library that cannot be loaded, and an
// entry the library does not offer, leave the text unchanged.
//
// The setting names a file, not a path: only a plain file name is ever
// loaded, so that no text from outside the program directory can choose which
// code the server runs. A name that holds a path separator or "..", or an
// empty program directory, loads nothing.
//
// A ConversionPlugin owns its library handle: it is movable, not copyable.
// For the one server thread.
#ifndef KORVEX_CONTENT_CONVERSION_PLUGIN_H_
#define KORVEX_CONTENT_CONVERSION_PLUGIN_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvex {

// The library's entries as it must export them (extern "C"):
//   int  GetEncodedSize(const char* text);
//   void MIME_Encode(char* output, const char* input, int* size);
//   void Local2World(char* output, const char* input, int* size);
//   void World2Local(char* output, const char* input, int* size);
//   void MIME_Decode(char* output, const char* input, int* size);
// On entry *size is the output buffer's capacity less one. The entry writes
// a zero-terminated text into output and leaves in *size at least the length
// it wrote; Korvex keeps that many characters of the output (never more than
// the buffer holds, never past its terminating zero).
using GetEncodedSizeFunction = int (*)(const char* text);
using ConvertFunction = void (*)(char* output, const char* input, int* size);

inline constexpr const char kGetEncodedSizeEntry[] = "GetEncodedSize";

// The converting entries, by their exported names.
enum class ConversionEntry { kMimeEncode, kLocal2World, kWorld2Local, kMimeDecode };

// The exported name of a converting entry ("MIME_Encode", ...).
const char* ConversionEntryName(ConversionEntry entry);

// Where the library lives. Both views are borrowed for the duration of a
// Load call.
struct PluginLocation {
  // The program directory, ending in a separator.
  std::string_view program_directory;
  // [ConversionDLL] DLL: a plain file name; empty means no library.
  std::string_view name;
};

class ConversionPlugin {
 public:
  // A plug-in with no library: every conversion leaves its text unchanged.
  ConversionPlugin() = default;
  ~ConversionPlugin();

  ConversionPlugin(ConversionPlugin&& other) noexcept;
  ConversionPlugin& operator=(ConversionPlugin&& other) noexcept;
  ConversionPlugin(const ConversionPlugin&) = delete;
  ConversionPlugin& operator=(const ConversionPlugin&) = delete;

  // Loads location.program_directory + location.name. The result has no
  // library when the name is empty or not a plain file name, the program
  // directory is empty, the file is missing or it is not a loadable library.
  static ConversionPlugin Load(const PluginLocation& location);

  // True for a name that may be loaded: not empty, not "." and free of "/",
  // "\", ".." and zero bytes.
  static bool IsPlainFileName(std::string_view name);

  bool loaded() const { return handle_ != nullptr; }
  bool Has(ConversionEntry entry) const { return Function(entry) != nullptr; }
  bool HasGetEncodedSize() const { return get_encoded_size_ != nullptr; }

  // Calls the entry with an output buffer of size + 1 characters, the text
  // (up to its first zero byte) and `size`. nullopt when the entry is
  // missing, in which case the caller keeps its text.
  std::optional<std::string> Convert(ConversionEntry entry, std::string_view text,
                                     std::size_t size) const;

  // As Convert, replacing *text with the result. False, with *text
  // unchanged, when the entry is missing.
  bool ConvertInPlace(ConversionEntry entry, std::string* text, std::size_t size) const;

  // The number of characters the library says the converted text needs (a
  // negative answer counts as 0); nullopt when the entry is missing.
  std::optional<std::size_t> GetEncodedSize(std::string_view text) const;

 private:
  ConvertFunction Function(ConversionEntry entry) const;
  void Release();

  void* handle_ = nullptr;
  GetEncodedSizeFunction get_encoded_size_ = nullptr;
  ConvertFunction mime_encode_ = nullptr;
  ConvertFunction local_to_world_ = nullptr;
  ConvertFunction world_to_local_ = nullptr;
  ConvertFunction mime_decode_ = nullptr;
};

}  // namespace korvex

#endif  // KORVEX_CONTENT_CONVERSION_PLUGIN_H_
