#include "pages/folder_page.h"

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>

#include "content/html_escape.h"
#include "content/line_stream.h"
#include "core/setup.h"
#include "http/template.h"
#include "pages/page_links.h"
#include "platform/ascii.h"
#include "platform/file_system.h"
#include "store/folders.h"

namespace korvex {

namespace {

constexpr std::string_view kTemplateName = "Folder.htm";
// Template lines are copied in pieces of at most this many characters, each
// followed by a lone line feed.
constexpr std::size_t kLinePiece = 499;

// The page's pieces, in the order they are written. The Go Back link's
// query and the hidden fields' values are written between them.
constexpr std::string_view kNavigationHead =
    "<Table width=\"95%\" Border=0 CellPadding=0 CellSpacing=0>\n"
    "<Td Width=\"50%\" Align=\"Left\"><Image Src=\"bullet.gif\"><A href=\"!Message.Kxp?";
constexpr std::string_view kNavigationTail =
    "\"><Font Size=1 Face=\"MS Sans Serif\">Go Back!</Font></a></Td>\n"
    "<Td Width=\"50%\" Align=\"Right\"><Image Src=\"bullet.gif\"><A href=\"KXHelp.htm\" "
    "Target=\"_blank\"><Font Size=1 Face=\"MS Sans Serif\">Help</Font></a></Td>"
    "</Table><Br>";
constexpr std::string_view kFormHead =
    "<Form EncType=\"multipart/form-data\" Action=\"!Fld.Kxp\" Method=\"Post\">\n"
    "<Input Type=\"hidden\" Name=\"EncUserName\" Value=\"";
constexpr std::string_view kPasswordField =
    "\">\n"
    "<Input Type=\"hidden\" Name=\"EncPassword\" Value=\"";
constexpr std::string_view kFolderField =
    "\">\n"
    "<Input Type=\"hidden\" Name=\"Folder\" Value=\"";
constexpr std::string_view kFormBody =
    "\">\n"
    "<Center><Table Border=0 CellPadding=0 CellSpacing=8>\n"
    "<Tr><Td Align=\"right\"><Font Size=1 Face=\"MS Sans Serif\">New Folder Name (8 chars max - no "
    "spaces)</Font></Td><Td><Font Size=1 Face=\"MS Sans Serif\"><Input Type=\"Text\" Size=\"8\" "
    "Name=\"NewFld\"></Font></Td></Tr>\n"
    "</Table></Center><Br>\n"
    "<Center><Input Type=\"Image\" Src=\"Create.gif\" Name=\"Create\"></Center>\n"
    "</Form>";

// The Go Back link's action: back to the list of the folder the request
// came from.
constexpr std::string_view kListAction = "&Action=List&Message=";

void Write(std::FILE* out, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out);
}

void WriteForm(const PageContext& page, std::string_view key, std::FILE* out) {
  const RequestContext& request = page.request;
  Write(out, kNavigationHead);
  Write(out, EscapeAttribute(LinkQuery(page.session.slot(), kListAction, request, key)));
  Write(out, kNavigationTail);
  Write(out, kFormHead);
  Write(out, EscapeAttribute(HiddenCredential(request.user_name, key)));
  Write(out, kPasswordField);
  Write(out, EscapeAttribute(HiddenCredential(request.password, key)));
  Write(out, kFolderField);
  Write(out, EscapeAttribute(request.folder));
  Write(out, kFormBody);
}

// Copies the template at `template_path` into `out`, every line (in pieces
// of at most kLinePiece characters, line end dropped) followed by "\n", and
// the form at each marker line.
bool FillTemplate(const std::string& template_path, const PageContext& page, std::string_view key,
                  std::FILE* out) {
  std::optional<LineStream> in = LineStream::Open(template_path);
  if (!in)
    return false;
  std::string piece;
  while (in->ReadPiece(kLinePiece, &piece)) {
    if (piece.back() == '\n')
      piece.pop_back();
    if (!piece.empty() && piece.back() == '\r')
      piece.pop_back();
    if (EqualsIgnoringCase(piece, kTemplateMarker)) {
      WriteForm(page, key, out);
    } else {
      Write(out, piece);
      Write(out, "\n");
    }
  }
  return std::ferror(out) == 0;
}

// The folder name the user typed, cleaned: leading dots dropped, cut at its
// last ".", surrounding blanks dropped, then every blank and backslash
// removed. nullopt when what is left is not a single plain directory name.
std::optional<std::string> CleanFolderName(std::string_view typed) {
  std::size_t first = typed.find_first_not_of('.');
  typed.remove_prefix(first == std::string_view::npos ? typed.size() : first);
  typed = typed.substr(0, typed.rfind('.'));
  first = typed.find_first_not_of(' ');
  typed.remove_prefix(first == std::string_view::npos ? typed.size() : first);
  typed = typed.substr(0, typed.find_last_not_of(' ') + 1);
  std::string name;
  for (char c : typed) {
    if (c != ' ' && c != '\\')
      name += c;
  }
  if (!IsPlainName(name))
    return std::nullopt;
  return name;
}

}  // namespace

std::string FolderPage(PageContext& page) {
  const Setup& setup = page.server.setup;
  const std::string template_path = setup.GetCgiBin() + std::string(kTemplateName);
  if (!fs::Exists(template_path))
    return page.session.ReportError(MissingTemplateText(kTemplateName));

  const std::string path = fs::CreateTempFile("KXP");
  if (path.empty())
    return path;
  fs::File out = fs::OpenFile(path, "wb");
  bool ok = out != nullptr && FillTemplate(template_path, page, setup.GetCipherKey(), out.get());
  ok = out != nullptr && std::fclose(out.release()) == 0 && ok;
  if (!ok) {
    fs::DeleteFile(path);
    return std::string();
  }
  return path;
}

bool CreateFolder(const PageContext& page, std::string_view new_folder_value) {
  const std::optional<std::string> name = CleanFolderName(new_folder_value);
  const std::string mail_directory = AsDirectory(page.request.account.mail_directory);
  if (!name || mail_directory.empty())
    return false;
  const std::string native = fs::NativePath(mail_directory + *name + std::string(kFolderExtension));
  // One level only, and an existing folder (in any letter case: the file
  // layer finds it) is a failure.
  return !native.empty() && ::mkdir(native.c_str(), 0777) == 0;
}

}  // namespace korvex
