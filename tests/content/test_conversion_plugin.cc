// A conversion plug-in for the tests: a real shared library that exports the
// plug-in entries with C linkage, so the loader is tested through dlopen and
// dlsym as the server uses it.
//
// Each converting entry writes a recognisable form of its input, cut to the
// capacity it is given, and reports the length it wrote:
//   MIME_Decode  upper-cases ASCII letters and appends "!"
//   World2Local  prefixes "L:"     Local2World  prefixes "W:"
//   MIME_Encode  prefixes "E:"     GetEncodedSize  length + 2
// An input that begins with "#" makes an entry report one character less
// than it wrote, and one that begins with "%" makes it report far more than
// the buffer holds; the loader must honour the first and not trust the
// second.
//
// Built with KORVEX_PLUGIN_ONLY_DECODE it exports MIME_Decode alone.
#include <cctype>
#include <cstring>
#include <type_traits>

#include "content/conversion_plugin.h"

namespace {

void Finish(char* output, const char* input, int written, int* size) {
  output[written] = '\0';
  if (input[0] == '#' && written > 0) {
    *size = written - 1;
  } else if (input[0] == '%') {
    *size = 1 << 20;
  } else {
    *size = written;
  }
}

[[maybe_unused]] void Prefixed(const char* prefix, char* output, const char* input, int* size) {
  const int capacity = *size;
  int written = 0;
  for (const char* p = prefix; *p != '\0' && written < capacity; ++p)
    output[written++] = *p;
  for (const char* p = input; *p != '\0' && written < capacity; ++p)
    output[written++] = *p;
  Finish(output, input, written, size);
}

}  // namespace

extern "C" {

void MIME_Decode(char* output, const char* input, int* size) {
  const int capacity = *size;
  int written = 0;
  for (const char* p = input; *p != '\0' && written < capacity; ++p)
    output[written++] = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  if (written < capacity)
    output[written++] = '!';
  Finish(output, input, written, size);
}

#ifndef KORVEX_PLUGIN_ONLY_DECODE
void World2Local(char* output, const char* input, int* size) {
  Prefixed("L:", output, input, size);
}

void Local2World(char* output, const char* input, int* size) {
  Prefixed("W:", output, input, size);
}

void MIME_Encode(char* output, const char* input, int* size) {
  Prefixed("E:", output, input, size);
}

int GetEncodedSize(const char* text) {
  return static_cast<int>(std::strlen(text)) + 2;
}
#endif

}  // extern "C"

// The exported entries have the types the loader calls them through.
static_assert(std::is_same_v<decltype(&MIME_Decode), korvex::ConvertFunction>);
#ifndef KORVEX_PLUGIN_ONLY_DECODE
static_assert(std::is_same_v<decltype(&World2Local), korvex::ConvertFunction>);
static_assert(std::is_same_v<decltype(&Local2World), korvex::ConvertFunction>);
static_assert(std::is_same_v<decltype(&MIME_Encode), korvex::ConvertFunction>);
static_assert(std::is_same_v<decltype(&GetEncodedSize), korvex::GetEncodedSizeFunction>);
#endif
