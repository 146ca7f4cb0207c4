// Fuzzes the MIME reader with arbitrary message files, and checks the
// promises the pages rely on:
//  - HeaderBlock answers every field exactly as GetHeader does, and no value
//    is longer than the limit less one;
//  - the body writer frames its output and lets no "<" or ">" of the message
//    through, for the message itself and for its display text;
//  - the display text is a file in the work directory;
//  - every listed attachment name that the download page would accept
//    extracts, if at all, into exactly that name's path in the attachment
//    directory.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "content/cipher.h"
#include "content/conversion_plugin.h"
#include "content/header_block.h"
#include "content/mime_lines.h"
#include "content/mime_reader.h"
#include "platform/ascii.h"
#include "platform/file_system.h"

namespace {

using korvex::MimeSettings;

constexpr std::string_view kFields[] = {
    "To",       "From", "Subject", "Date", "Content-Type", "CC", "X-Confirm-Reading-To",
    "Reply-To", "Topic"};
constexpr std::size_t kContentTypeField = 4;
constexpr std::string_view kFallbackContentType = "multipart/mixed; boundary=B";
constexpr std::string_view kBodyOpen = "<Pre Width=\"80\">";
constexpr std::string_view kBodyClose = "</Pre>\n";

std::string g_home;
std::string g_mail_directory;
std::string g_message_path;

void Check(bool ok) {
  if (!ok)
    __builtin_trap();
}

bool HasAngleBracket(std::string_view text) {
  return text.find_first_of("<>") != std::string_view::npos;
}

void CheckHeaders(const MimeSettings& settings, std::string* content_type) {
  const korvex::ConversionPlugin none;
  for (std::size_t limit : {std::size_t{254}, std::size_t{40}}) {
    korvex::HeaderBlock block;
    Check(block.Read(g_message_path, kFields, limit, settings.cipher_key, none));
    for (std::size_t i = 0; i < std::size(kFields); ++i) {
      std::string value;
      bool encrypted = false;
      const bool found =
          korvex::GetHeader(g_message_path, kFields[i], limit, settings, &value, &encrypted);
      Check(value == block.value(i));
      Check(found == !value.empty());
      Check(encrypted == block.encrypted());
      Check(value.size() < limit);
    }
    if (limit == 254)
      *content_type = block.value(kContentTypeField);
  }
}

void CheckBody(const std::string& path, const MimeSettings& settings) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* page = open_memstream(&buffer, &size);
  Check(page != nullptr);
  korvex::WriteBodyHtml(path, settings, page);
  std::fclose(page);
  const std::string_view html(buffer, size);
  Check(html.starts_with(kBodyOpen) && html.ends_with(kBodyClose));
  Check(!HasAngleBracket(
      html.substr(kBodyOpen.size(), html.size() - kBodyOpen.size() - kBodyClose.size())));
  std::free(buffer);
}

// The download page refuses these names before extracting.
bool PageAccepts(std::string_view name) {
  return name.find_first_of("/\\:") == std::string_view::npos &&
         name.find("..") == std::string_view::npos;
}

void CheckAttachments(const std::vector<std::string>& names, std::string_view content_type) {
  for (const std::string& name : names) {
    if (!PageAccepts(name))
      continue;
    const std::string wanted = korvex::AttachmentPath(g_mail_directory, name);
    std::string output;
    if (!korvex::ExtractAttachment(g_message_path, g_mail_directory, wanted, content_type,
                                   &output)) {
      continue;
    }
    Check(korvex::EqualsIgnoringCase(output, wanted));
    Check(korvex::fs::FileSize(output).has_value());
    Check(korvex::fs::DeleteFile(output));
  }
}

void RemoveHome() {
  korvex::fs::DeleteFile(g_message_path);
  korvex::fs::RemoveDirectory(g_mail_directory + "ATTACH.KX");
  korvex::fs::RemoveDirectory(g_mail_directory);
  korvex::fs::RemoveDirectory(g_home + "work");
  korvex::fs::RemoveDirectory(g_home);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char base[] = "/tmp/korvex-mime-fuzz-XXXXXX";
  if (mkdtemp(base) == nullptr)
    std::abort();
  g_home = std::string(base) + "/";
  g_mail_directory = g_home + "mail/";
  g_message_path = g_mail_directory + "KX000001.MSG";
  if (!korvex::fs::PrepareWorkDirectory(g_home) ||
      !korvex::fs::CreateDirectories(g_mail_directory + "ATTACH.KX")) {
    std::abort();
  }
  std::atexit(RemoveHome);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  {
    korvex::fs::File file = korvex::fs::OpenFile(g_message_path, "wb");
    Check(file != nullptr);
    Check(std::fwrite(input.data(), 1, input.size(), file.get()) == input.size());
  }

  MimeSettings settings;
  settings.cipher_key = korvex::kBuiltInCipherKey;
  std::string content_type;
  CheckHeaders(settings, &content_type);
  if (content_type.empty())
    content_type = kFallbackContentType;

  CheckBody(g_message_path, settings);

  std::string display = g_message_path;
  std::vector<std::string> names;
  std::string upper = content_type;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  }
  Check(korvex::PrepareDisplayText(&display, upper, &names));
  Check(display.starts_with(korvex::fs::WorkDirectory()));
  CheckBody(display, settings);
  korvex::fs::DeleteFile(display);

  CheckAttachments(names, content_type);
  return 0;
}
