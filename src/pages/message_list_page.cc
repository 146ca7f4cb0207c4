/*
 * Builds the message list page of the current folder. MessageListPage gives RenderTemplate a
 * callback that creates a PageWriter and calls Write. Write emits the optional note, the form head
 * with enciphered credentials, the command links the account's rights allow, the title with the
 * message count, one table row per message file read from its headers, and the buttons with the
 * folder selector. The cipher key is stored once at the start of Write and used by every link
 * after it. WriteFolderOptions trims the trailing separator from request.folder, and WriteButtons
 * tests and links that trimmed name, so the options must be written first.
 */
#include "pages/message_list_page.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "content/conversion_plugin.h"
#include "content/header_block.h"
#include "content/html_escape.h"
#include "content/mail_date.h"
#include "content/mime_reader.h"
#include "content/text.h"
#include "core/setup.h"
#include "pages/page_links.h"
#include "platform/ascii.h"
#include "store/folders.h"

namespace korvex {

namespace {

constexpr std::string_view kTemplateName = "Messages.htm";

// The page's pieces, in the order they are written. Values are written
// between them: every value from a message, the user list or the request is
// escaped for its place (EscapeAttribute inside a quoted attribute,
// EscapeContent in element content).

// The note line, only when there is a note.
constexpr std::string_view kNoteHead = "<Center><Font Size=1 Face=\"MS Sans Serif\">";
constexpr std::string_view kNoteTail = "</Center></Font><Br>";

// The form head: enciphered logon name and password, the folder listed
// (the source folder of a move) and the slot number.
constexpr std::string_view kFormHead =
    "<Form EncType=\"multipart/form-data\" Action=\"!Message.Kxp\" Method=\"Post\">\n"
    "<Input Type=\"hidden\" Name=\"EncUserName\" Value=\"";
constexpr std::string_view kPasswordField =
    "\">\n"
    "<Input Type=\"hidden\" Name=\"EncPassword\" Value=\"";
constexpr std::string_view kSourceFolderField =
    "\">\n"
    "<Input Type=\"hidden\" Name=\"FolderX\" Value=\"";
constexpr std::string_view kSlotField =
    "\">\n"
    "<Input Type=\"hidden\" Name=\"id\" Value=\"";
constexpr std::string_view kFormHeadEnd = "\">\n";

// The command links. Each link's enciphered query goes between its head and
// its tail; a row whose second link the account may not use ends at once.
constexpr std::string_view kCommandsHead =
    "<Table Border=0 Width=\"95%\" CellPadding=0 CellSpacing=3><Tr>\n";
constexpr std::string_view kComposeHead =
    "<Tr><Td><Image Src=\"Bullet.gif\"><A href=\"!Message.Kxp?";
constexpr std::string_view kComposeTail =
    "\"><Font Size=1 Face=\"MS Sans Serif\">Compose A New Mail Message</Font></a></Td>\n";
constexpr std::string_view kAddressBookHead =
    "<Td><Image Src=\"Bullet.gif\"><A href=\"!AddrBook.Kxp?";
constexpr std::string_view kAddressBookTail =
    "\"><Font Size=1 Face=\"MS Sans Serif\">Edit The Address Book</Font></a></Td></Tr>\n";
// Ends a command row early when the account may not use that row's second link, so the row closes
// without an empty cell.
constexpr std::string_view kCommandRowEnd = "</Tr>";
constexpr std::string_view kRefreshHead =
    "<Tr><Td><Image Src=\"Bullet.gif\"><A href=\"!Message.Kxp?";
constexpr std::string_view kRefreshTail =
    "\"><Font Size=1 Face=\"MS Sans Serif\">Refresh This Message Listing</Font></a></Td>\n";
constexpr std::string_view kResponsesHead =
    "<Td><Image Src=\"Bullet.gif\"><A href=\"!CommResp.Kxp?";
constexpr std::string_view kResponsesTail =
    "\"><Font Size=1 Face=\"MS Sans Serif\">Edit The Common Response Database</Font></a></Td>"
    "</Tr>\n";
// The logoff link carries the slot number alone, not enciphered.
constexpr std::string_view kLogoffHead = "<Tr><Td><Image Src=\"Bullet.gif\"><A href=\"!Logoff.Kxp?";
constexpr std::string_view kLogoffTail =
    "\"><Font Size=1 Face=\"MS Sans Serif\">Logoff Korvex</Font></a></Td>\n";
constexpr std::string_view kAccountHead = "<Td><Image Src=\"Bullet.gif\"><A href=\"!Account.Kxp?";
constexpr std::string_view kAccountTail =
    "\"><Font Size=1 Face=\"MS Sans Serif\">Edit My Mail Account Settings</Font></a></Td></Tr>\n";
constexpr std::string_view kCommandsEnd = "</Table><Br>";

// The action parts of the link queries (page_links.h).
constexpr std::string_view kComposeAction = "&Action=Compose&Message=";
// The address book link and the common response link share this query; only the page they point at
// differs.
constexpr std::string_view kDatabaseAction = "&Action=Cancel&Field=0&Message=&Val=0";
// Used by the Refresh link, so a refresh lists the same folder the request named.
constexpr std::string_view kListAction = "&Action=List&Message=";
constexpr std::string_view kAccountAction = "&Action=ASettings&Field=0&Message=&Val=0";
constexpr std::string_view kReadAction = "&Action=Read&Message=";
constexpr std::string_view kCreateFolderAction = "&Action=CrFld&Message=";

// The title line: folder label, the account's full name, the count.
constexpr std::string_view kTitleHead =
    "<Table width=\"95%\" Border=0 CellPadding=0 CellSpacing=0>\n"
    "<Td Width=\"50%\" Align=\"Left\"><Font Size=1 Face=\"MS Sans Serif\">";
constexpr std::string_view kTitleName = " - <b>";
constexpr std::string_view kTitleCount = "</b> - ";
constexpr std::string_view kTitleTail =
    " Messages</Font></Td>"
    "<Td Width=\"50%\" Align=\"Right\"><Image Src=\"bullet.gif\"><A href=\"KXHelp.htm\" "
    "Target=\"_blank\"><Font Size=1 Face=\"MS Sans Serif\">Help</Font></a></Td>"
    "</Table><Br>";

// The message table, only when a message is listed. Its fifth heading
// names the recipient in the Sent folder and the author elsewhere.
constexpr std::string_view kTableHead =
    "<Center><Table Border=0 Width=\"100%\" CellPadding=0 CellSpacing=3>\n"
    "<Tr bgcolor=\"#336699\">\n"
    "<Th Align=\"left\"><Font Color=\"#ffffff\" Size=1 Face=\"MS Sans Serif\">&nbsp;</Font></Th>\n"
    "<Th Align=\"left\"><Font Color=\"#ffffff\" Size=1 Face=\"MS Sans Serif\">&nbsp;</Font></Th>\n"
    "<Th Align=\"left\"><Font Color=\"#ffffff\" Size=1 Face=\"MS Sans Serif\">&nbsp;</Font></Th>\n"
    "<Th Align=\"left\"><Font Color=\"#ffffff\" Size=1 Face=\"MS Sans "
    "Serif\">Subject</Font></Th>\n";
constexpr std::string_view kRecipientHeading =
    "<Th Align=\"left\"><Font Color=\"#ffffff\" Size=1 Face=\"MS Sans Serif\">To</Font></Th>\n";
constexpr std::string_view kAuthorHeading =
    "<Th Align=\"left\"><Font Color=\"#ffffff\" Size=1 Face=\"MS Sans Serif\">Author</Font></Th>\n";
constexpr std::string_view kTableHeadTail =
    "<Th Align=\"left\"><Font Color=\"#ffffff\" Size=1 Face=\"MS Sans Serif\">Date</Font></Th>\n"
    "<Th Align=\"Right\"><Font Color=\"#ffffff\" Size=1 Face=\"MS Sans Serif\">Size</Font></Th>\n"
    "</Tr>\n";
constexpr std::string_view kTableEnd = "</Table><Br>";

// One message row.
constexpr std::string_view kRowHead =
    "<Tr bgcolor=\"#eeeecc\">\n"
    "<Td>";
constexpr std::string_view kMultipartImage = "<Image Src=\"pclip.gif\">";
constexpr std::string_view kSinglePartImage = "<Image Src=\"blank.gif\">";
constexpr std::string_view kEncryptedCell = "</Td><Td><Image Src=\"lock.gif\"></td>\n";
constexpr std::string_view kPlainCell = "</Td><Td><Image Src=\"letter.gif\"></td>\n";
constexpr std::string_view kSelectionHead =
    "<Td><Input Type=\"CheckBox\" Name=\"Selection\" Value=\"";
constexpr std::string_view kSelectionChecked = "\" Checked></Td>";
constexpr std::string_view kSelectionUnchecked = "\"></Td>";
constexpr std::string_view kSubjectHead = "<td width=\"55%\"><A href=\"!Message.Kxp?";
constexpr std::string_view kSubjectText = "\"><Font Size=1 Face=\"MS Sans Serif\">";
constexpr std::string_view kSubjectTail = "</Font></a></td>\n";
constexpr std::string_view kPersonHead = "<td width=\"20%\"><Font Size=1 Face=\"MS Sans Serif\">";
constexpr std::string_view kPersonTail = "</font></td>\n";
constexpr std::string_view kDateHead = "<td width=\"8%\"><Font Size=1 Face=\"MS Sans Serif\">";
constexpr std::string_view kDateTail = "</Font></td>\n";
constexpr std::string_view kSizeHead =
    "<td align=\"Right\" width=\"5%\"><Font Size=1 Face=\"MS Sans Serif\">";
// The size cell shows whole thousands of bytes followed by "k".
constexpr std::string_view kSizeTail = "k</Font></td>\n";
constexpr std::string_view kRowTail = "</tr>\n";

// The buttons and the folder selector.
constexpr std::string_view kButtonsHead =
    "<Table Border=0 Width=\"100%\" CellSpacing=0 CellPadding=3>";
constexpr std::string_view kSelectionButtons =
    "<Tr><Td Width=\"25%\"><Input Type=\"Image\" Src=\"SelAll.gif\" Name=\"SelAll\"></Td>\n"
    "<Td>&nbsp;</Td><Td>&nbsp;</Td>\n"
    "<Td Width=\"25%\"><Input Type=\"Image\" Src=\"Deletem.gif\" Name=\"Delete\"></Td></Tr>\n";
constexpr std::string_view kSelectorHead =
    "<Tr><Td Width=\"25%\"><Input Type=\"Image\" Src=\"ChFolder.gif\" Name=\"Chfolder\"></Td>\n"
    "<Td Align=\"right\"><Font Size=1 Face=\"MS Sans Serif\"><b>Available Folders:</b></Font></Td>"
    "<Td><Font Size=1 Face=\"MS Sans Serif\"><Select Name=\"Folder\">\n";
constexpr std::string_view kSelectedOption = "<Option Selected>";
constexpr std::string_view kOption = "<Option>";
constexpr std::string_view kOptionEnd = "</Option>";
constexpr std::string_view kSelectorTail = "</Select></Font></Td>\n";
constexpr std::string_view kSelectorRowEnd = "</Tr>";
constexpr std::string_view kMoveButton =
    "<Td Width=\"25%\"><Input Type=\"Image\" Src=\"MvFolder.gif\" Name=\"MvFolder\"></Td></Tr>\n";
constexpr std::string_view kCreateFolderHead =
    "<Tr><Td><Image Src=\"Bullet.gif\"><A href=\"!Fld.Kxp?";
constexpr std::string_view kCreateFolderTail =
    "\"><Font Size=1 Face=\"MS Sans Serif\">Create A New Mail Folder</Font></a></Td>\n";
constexpr std::string_view kFormEnd = "</Table></Center></Form>\n";

// Names the pages use for folders.
constexpr std::string_view kInboxOption = "Inbox.Kx";
constexpr std::string_view kInboxName = "Inbox";
constexpr std::string_view kInboxLabel = "INBOX";
constexpr std::string_view kSentPrefix = "Sent.Kx";
constexpr std::string_view kNoValue = "N/A";

// The header fields of a row, read together from each file.
enum HeaderField : std::size_t { kTo, kFrom, kSubject, kDate, kContentType };
// The order must match HeaderField, because a row's values are indexed by it: values[kDate] is
// index 3, which is read from "Date".
constexpr std::array<std::string_view, 5> kRowFields = {"To", "From", "Subject", "Date",
                                                        "Content-Type"};

// What every row is written with.
struct RowSettings {
  // The request and the plugin are held by reference, so a RowSettings must not outlive the Write
  // call that builds it.
  int slot;
  const RequestContext& request;
  std::string_view key;
  const ConversionPlugin& plugin;
  bool sent_folder;
  bool select_all;
};

// Writes one page into `out`. Write is the only public entry, and it fills key_ before any helper
// builds a link or hidden field.
class PageWriter {
 public:
  PageWriter(PageContext& page, std::FILE* out) : page_(page), out_(out) {}

  // Copying is deleted because the writer holds a page reference and a header buffer that is
  // reused for every row.
  PageWriter(const PageWriter&) = delete;
  PageWriter& operator=(const PageWriter&) = delete;

  void Write(std::string_view note, bool select_all);

 private:
  void Put(std::string_view text) { std::fwrite(text.data(), 1, text.size(), out_); }
  void PutContent(std::string_view text) { Put(EscapeContent(text)); }
  void PutAttribute(std::string_view text) { Put(EscapeAttribute(text)); }
  // The query is enciphered with key_, so this gives a usable link only after Write has set the
  // key.
  void PutLink(std::string_view action_part) {
    PutAttribute(LinkQuery(page_.session.slot(), action_part, page_.request, key_));
  }

  // Lets the loop serve everything else that is ready; events of this
  // page's own session wait until the page is done.
  void LetOthersRun() { page_.server.loop.PumpPending(page_.session.window()); }

  void WriteFormHead();
  void WriteCommands();
  void WriteTitle(std::size_t count);
  void WriteRow(const MessageEntry& entry, const RowSettings& row);
  void WriteButtons(bool listed, const std::vector<std::string>& folders);
  void WriteFolderOptions(const std::vector<std::string>& folders);

  PageContext& page_;
  std::FILE* const out_;
  // Empty until Write reads it from the setup. Every enciphered link and hidden credential uses
  // it.
  std::string key_;
  // Reused for every row, so each file's headers overwrite the previous file's.
  HeaderBlock headers_;
  // Whether the file whose headers were read last is an encrypted stored
  // message; a file that cannot be opened leaves it as it was.
  bool encrypted_ = false;
};

// The order of writes is the page's order: note, form head, commands, title, table, buttons.
// Folders and messages are listed before the commands because the title needs the message count.
void PageWriter::Write(std::string_view note, bool select_all) {
  const Setup& setup = page_.server.setup;
  const RequestContext& request = page_.request;
  // This must come first: WriteFormHead and every PutLink call read key_.
  key_ = setup.GetCipherKey();

  if (!note.empty()) {
    Put(kNoteHead);
    PutContent(note);
    Put(kNoteTail);
  }
  WriteFormHead();

  const std::vector<std::string> folders = ListFolders(request.account.mail_directory);
  // The callback lets the loop serve other sessions while a large folder is scanned.
  const std::vector<MessageEntry> messages =
      ListMessages(request.mail_dir, [this] { LetOthersRun(); });

  WriteCommands();
  WriteTitle(messages.size());

  if (!messages.empty()) {
    // Case-insensitive prefix test, so "sent.kx/" counts as the Sent folder just as "Sent.Kx"
    // does.
    const bool sent_folder = StartsWithIgnoringCase(request.folder, kSentPrefix);
    Put(kTableHead);
    Put(sent_folder ? kRecipientHeading : kAuthorHeading);
    Put(kTableHeadTail);
    // Loaded once per page, and only when a message is listed; every row's header read uses this
    // one plugin.
    const ConversionPlugin plugin =
        ConversionPlugin::Load({setup.program_directory(), setup.GetConversionDll()});
    const RowSettings row{page_.session.slot(), request, key_, plugin, sent_folder, select_all};
    for (const MessageEntry& entry : messages) {
      WriteRow(entry, row);
      // Lets other work run after each row, so a long listing does not hold up the loop until the
      // page is done.
      LetOthersRun();
    }
    Put(kTableEnd);
  }
  // With no messages, the selection and move buttons are left out.
  WriteButtons(!messages.empty(), folders);
}

void PageWriter::WriteFormHead() {
  const RequestContext& request = page_.request;
  Put(kFormHead);
  PutAttribute(HiddenCredential(request.user_name, key_));
  Put(kPasswordField);
  PutAttribute(HiddenCredential(request.password, key_));
  Put(kSourceFolderField);
  PutAttribute(request.folder);
  Put(kSlotField);
  // The slot number is written as plain digits and is not enciphered like the fields before it.
  Put(std::to_string(page_.session.slot()));
  Put(kFormHeadEnd);
}

void PageWriter::WriteCommands() {
  const SessionRights& rights = page_.request.rights;
  Put(kCommandsHead);
  Put(kComposeHead);
  PutLink(kComposeAction);
  Put(kComposeTail);
  // Either address right is enough to show the link, since the same page edits both address books.
  if (rights.edit_global_addresses || rights.edit_personal_addresses) {
    Put(kAddressBookHead);
    PutLink(kDatabaseAction);
    Put(kAddressBookTail);
  } else {
    Put(kCommandRowEnd);
  }
  Put(kRefreshHead);
  PutLink(kListAction);
  Put(kRefreshTail);
  if (rights.edit_global_responses || rights.edit_personal_responses) {
    Put(kResponsesHead);
    PutLink(kDatabaseAction);
    Put(kResponsesTail);
  } else {
    Put(kCommandRowEnd);
  }
  Put(kLogoffHead);
  // The logoff link carries only the slot number. Logging off needs no credentials.
  Put(std::to_string(page_.session.slot()));
  Put(kLogoffTail);
  if (rights.allow_changes) {
    Put(kAccountHead);
    PutLink(kAccountAction);
    Put(kAccountTail);
  } else {
    Put(kCommandRowEnd);
  }
  Put(kCommandsEnd);
}

void PageWriter::WriteTitle(std::size_t count) {
  const RequestContext& request = page_.request;
  // A request with no folder is titled INBOX. Otherwise the folder name is cut at the "." and
  // upper-cased, so "Sent.Kx" is titled "SENT".
  std::string label(kInboxLabel);
  if (!request.folder.empty()) {
    label = request.folder;
    CutFrom(label, ".");
    label = UpperCaseAscii(label);
  }
  Put(kTitleHead);
  PutContent(label);
  Put(kTitleName);
  PutContent(request.account.real_name);
  Put(kTitleCount);
  Put(std::to_string(count));
  Put(kTitleTail);
}

void PageWriter::WriteRow(const MessageEntry& entry, const RowSettings& row) {
  std::array<std::string, kRowFields.size()> values;
  // When the file cannot be read, every value stays empty and the row shows "N/A". encrypted_
  // keeps its earlier value, as its field comment says.
  if (headers_.Read(entry.path, kRowFields, kHeaderValueLimit, row.key, row.plugin)) {
    for (std::size_t i = 0; i < values.size(); ++i)
      values[i] = headers_.value(i);
    encrypted_ = headers_.encrypted();
  }
  // Content-Type is left out on purpose: an empty type simply gets the blank image, and it is
  // never shown as text.
  for (HeaderField field : {kTo, kFrom, kSubject, kDate}) {
    if (values[field].empty())
      values[field] = kNoValue;
  }
  std::string short_date = values[kDate];
  // ShortDate rewrites the copy in place, so the row shows the short form of the date.
  ShortDate(short_date);

  Put(kRowHead);
  // Upper-casing makes the match case-insensitive: "multipart/mixed; boundary=x" contains
  // MULTIPART and gets the paper-clip image.
  Put(UpperCaseAscii(values[kContentType]).find("MULTIPART") != std::string::npos
          ? kMultipartImage
          : kSinglePartImage);
  Put(encrypted_ ? kEncryptedCell : kPlainCell);
  Put(kSelectionHead);
  // The checkbox value is the bare file name, which the list form posts back for delete and move.
  PutAttribute(entry.name);
  Put(row.select_all ? kSelectionChecked : kSelectionUnchecked);
  Put(kSubjectHead);
  // The message name is appended to the Read action before the query is enciphered, so the link
  // names both the action and the file.
  PutAttribute(LinkQuery(row.slot, std::string(kReadAction) + entry.name, row.request, row.key));
  Put(kSubjectText);
  PutContent(values[kSubject]);
  Put(kSubjectTail);
  Put(kPersonHead);
  // The person column follows the heading chosen in Write: the recipient in the Sent folder, the
  // author elsewhere.
  PutContent(row.sent_folder ? values[kTo] : values[kFrom]);
  Put(kPersonTail);
  Put(kDateHead);
  PutContent(short_date);
  Put(kDateTail);
  Put(kSizeHead);
  // Integer division rounds down: 1999 bytes show as "1k", and anything under 1000 bytes shows as
  // "0k".
  Put(std::to_string(entry.size / 1000));
  Put(kSizeTail);
  Put(kRowTail);
}

// When nothing is listed, the selector row ends at once instead of carrying the move button.
void PageWriter::WriteButtons(bool listed, const std::vector<std::string>& folders) {
  Put(kButtonsHead);
  if (listed)
    Put(kSelectionButtons);
  Put(kSelectorHead);
  WriteFolderOptions(folders);
  Put(kSelectorTail);
  // The move button closes the selector row itself, which is why kSelectorRowEnd is written only
  // when it is absent.
  Put(listed ? kMoveButton : kSelectorRowEnd);

  const RequestContext& request = page_.request;
  // This runs after WriteFolderOptions has trimmed the separator, so a folder of "Inbox/" arrives
  // here as "Inbox" and matches.
  const bool inbox = request.folder.empty() || EqualsIgnoringCase(request.folder, kInboxName);
  // The create-folder link appears only on the Inbox and only with the create_folders right,
  // because CreateFolder always makes the new folder under the main mail directory.
  if (inbox && request.rights.create_folders) {
    Put(kCreateFolderHead);
    PutLink(kCreateFolderAction);
    Put(kCreateFolderTail);
  }
  Put(kFormEnd);
}

// The Inbox first, then the folders in listing order, the attachment
// directory left out. The current folder's name loses its trailing
// separator here for the rest of the request: the option compares without
// it, and so does the create-folder link written after the options.
void PageWriter::WriteFolderOptions(const std::vector<std::string>& folders) {
  // This is a reference, so the trim below changes request.folder for the rest of the request, not
  // just for this loop.
  std::string& current = page_.request.folder;
  std::vector<std::string> names;
  names.reserve(folders.size() + 1);
  // The Inbox is not among the listed folders, so its option is added first by hand.
  names.emplace_back(kInboxOption);
  names.insert(names.end(), folders.begin(), folders.end());
  for (std::string& name : names) {
    // Skipped by name in any letter case, so no option ever points at the attachment store.
    if (EqualsIgnoringCase(name, kAttachFolder))
      continue;
    // Capitalise runs before the comparison below, which ignores case anyway. Its effect is on the
    // text shown in the option.
    Capitalise(name);
    if (!current.empty() && (current.back() == '/' || current.back() == '\\'))
      current.pop_back();
    // Title case turns the Inbox's name into "Inbox.kx"; it is the
    // Inbox's option that a request without a folder selects.
    const bool selected = EqualsIgnoringCase(name, current) ||
                          (current.empty() && EqualsIgnoringCase(name, kInboxOption));
    // The comparison above uses the full name. Only the shown text is cut, so "Work.kx" is offered
    // as "Work".
    CutFrom(name, ".");
    Put(selected ? kSelectedOption : kOption);
    PutContent(name);
    Put(kOptionEnd);
  }
}

}  // namespace

// The writer lives only inside the callback. RenderTemplate supplies the open page file and
// decides which path is returned.
std::string MessageListPage(PageContext& page, std::string_view note, bool select_all) {
  return page.session.RenderTemplate(kTemplateName, [&page, note, select_all](std::FILE* out) {
    PageWriter writer(page, out);
    writer.Write(note, select_all);
  });
}

}  // namespace korvex
