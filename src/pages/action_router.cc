#include "pages/action_router.h"

#include <string>
#include <string_view>
#include <vector>

#include "core/setup.h"
#include "http/credentials.h"
#include "http/form_data.h"
#include "http/response_writer.h"
#include "pages/folder_page.h"
#include "pages/logon_page.h"
#include "pages/message_list_page.h"
#include "pages/message_view.h"
#include "pages/page_context.h"
#include "pages/read_page.h"
#include "pages/source_page.h"
#include "platform/ascii.h"
#include "store/folders.h"
#include "store/read_confirmation.h"

namespace korvex {

namespace {

// The static page answered when the credentials step fails or a change
// lacks its right; sent as it is and never deleted.
constexpr std::string_view kNoAccessPage = "NoAccess.htm";

// Parameters, matched exactly; values are cut at kValueLimit characters.
constexpr std::string_view kActionField = "Action=";
constexpr std::string_view kMessageField = "Message=";
constexpr std::string_view kSelectionField = "Selection=";
constexpr std::string_view kTargetFolderField = "Folder=";
constexpr std::string_view kSourceFolderField = "FolderX=";
constexpr std::string_view kNewFolderField = "NewFld=";
constexpr std::size_t kValueLimit = 254;

// Image buttons: only their presence in the form text counts.
constexpr std::string_view kSelectAllButton = "&SelAll.x";
constexpr std::string_view kDeleteButton = "&Delete.x";
constexpr std::string_view kMoveButton = "&MvFolder.x";
constexpr std::string_view kChangeFolderButton = "&Chfolder.x";
constexpr std::string_view kCreateButton = "&Create.x=";

// "Action=" values, compared ignoring case.
constexpr std::string_view kActionGetFile = "GetFile";
constexpr std::string_view kActionCreateFolder = "CrFld";

// The notes the message list shows on top.
constexpr std::string_view kNoteMessageGone =
    "The message you just tried to read is no longer in the mailbox!";
constexpr std::string_view kNoteConfirmationSent = "Confirmation Sent";
constexpr std::string_view kNoteConfirmationFailed = "Error: Could Not Confirm Message";
constexpr std::string_view kNoteNoneBefore =
    "There are no more messages before that one so you were taken back to this page";
constexpr std::string_view kNoteLastMessage =
    "That was the last message so you were taken back to this page";
constexpr std::string_view kNoteFolderCreated = "Mail folder created.";
constexpr std::string_view kNoteFolderNotCreated = "Can't create mail folder.";

// The GET actions of "!Message.Kxp".
enum class MessageAction {
  kRead,
  kConfirmReading,
  kCompose,
  kReform,
  kPrevious,
  kNext,
  kList,
  kReply,
  kReplyAll,
  kForward,
  kSource,
  kPrint,
  kDelete,
  kUnknown,
};

struct MessageActionName {
  std::string_view name;
  MessageAction action;
};
constexpr MessageActionName kMessageActions[] = {
    {"Read", MessageAction::kRead},         {"ConfR", MessageAction::kConfirmReading},
    {"Compose", MessageAction::kCompose},   {"Reform", MessageAction::kReform},
    {"Prev", MessageAction::kPrevious},     {"Next", MessageAction::kNext},
    {"List", MessageAction::kList},         {"Reply", MessageAction::kReply},
    {"ReplyAll", MessageAction::kReplyAll}, {"Forward", MessageAction::kForward},
    {"Source", MessageAction::kSource},     {"Print", MessageAction::kPrint},
    {"Delete", MessageAction::kDelete},
};

MessageAction MessageActionOf(std::string_view value) {
  for (const MessageActionName& entry : kMessageActions) {
    if (EqualsIgnoringCase(value, entry.name))
      return entry.action;
  }
  return MessageAction::kUnknown;
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::string Field(const PageContext& page, std::string_view name) {
  return GetField(page.session.form_data(), name, kValueLimit, false);
}

// Every "Selection=" value of the form text, in order.
std::vector<std::string> Selections(std::string_view form) {
  std::vector<std::string> names;
  for (std::size_t at = form.find(kSelectionField); at != std::string_view::npos;
       at = form.find(kSelectionField, at + kSelectionField.size())) {
    names.push_back(GetField(form.substr(at), kSelectionField, kValueLimit, false));
  }
  return names;
}

// A generated page, an error page or "" (answered as not found); generated
// pages are temporary and go once sent.
void SendPage(PageContext& page, const std::string& path) {
  page.session.SendFile(path, true);
}

void SendNotFound(PageContext& page) {
  SendPage(page, page.session.ReportError(kTextNotFound));
}

void SendNoAccess(PageContext& page) {
  page.session.SendFile(page.server.setup.GetCgiBin() + std::string(kNoAccessPage), false);
}

// The credentials step; false when the request has been answered with the
// no-access page.
bool Admit(PageContext& page) {
  if (CheckCredentials(page.session.form_data(), page.server.setup, page.server.users,
                       &page.request)) {
    return true;
  }
  SendNoAccess(page);
  return false;
}

// The read page, or the message list with `note_when_gone` when there is no
// message to show.
void SendReadPage(PageContext& page, std::string message, ReadStep step, std::string_view note,
                  std::string_view note_when_gone) {
  std::string path = ReadPage(page, &message, step, note);
  if (path == kNoMoreStuff)
    path = MessageListPage(page, note_when_gone, false);
  SendPage(page, path);
}

// Moves message `name` of the current folder to the trash, or deletes it
// for good when the current folder is the trash. Failures are silent: the
// message stays where it was.
void DeleteFromCurrentFolder(const PageContext& page, std::string_view name) {
  const RequestContext& request = page.request;
  DeleteMessage(page.server.halvend, request.folder, request.mail_dir, request.trash_dir, name);
}

// GET "!Message.Kxp".
void RunMessageAction(PageContext& page) {
  const std::string message = Field(page, kMessageField);
  switch (MessageActionOf(Field(page, kActionField))) {
    case MessageAction::kRead:
      SendReadPage(page, message, ReadStep::kNone, "", kNoteMessageGone);
      return;
    case MessageAction::kConfirmReading: {
      const PageMimeSettings settings(page.server.setup);
      // A name that is not a plain file name names no message.
      const bool sent =
          IsPlainName(message) && SendReadConfirmation(page.server.halvend, page.request.mail_dir,
                                                       message, settings.settings());
      SendReadPage(page, message, ReadStep::kNone,
                   sent ? kNoteConfirmationSent : kNoteConfirmationFailed, kNoteMessageGone);
      return;
    }
    case MessageAction::kPrevious:
      SendReadPage(page, message, ReadStep::kPrevious, "", kNoteNoneBefore);
      return;
    case MessageAction::kNext:
      SendReadPage(page, message, ReadStep::kNext, "", kNoteLastMessage);
      return;
    case MessageAction::kList:
      SendPage(page, MessageListPage(page, "", false));
      return;
    case MessageAction::kSource:
      SendPage(page, SourcePage(page, message));
      return;
    case MessageAction::kPrint:
      SendPage(page, PrintPage(page, message));
      return;
    case MessageAction::kDelete: {
      // The page of the next message is made while the message still
      // exists (its neighbour is found from it); the list that answers when
      // there is none is made after the deletion, so it no longer shows it.
      std::string next = message;
      std::string path = ReadPage(page, &next, ReadStep::kNext, "");
      DeleteFromCurrentFolder(page, message);
      if (path == kNoMoreStuff)
        path = MessageListPage(page, kNoteLastMessage, false);
      SendPage(page, path);
      return;
    }
    case MessageAction::kCompose:
    case MessageAction::kReform:
    case MessageAction::kReply:
    case MessageAction::kReplyAll:
    case MessageAction::kForward:
      // The compose page is not served yet.
    case MessageAction::kUnknown:
      SendNotFound(page);
      return;
  }
}

// POST "!Message.Kxp": the buttons of the list form. Each button present
// does its work, in this order; one list answers them all.
void RunListForm(PageContext& page) {
  const std::string& form = page.session.form_data();
  const bool select_all = Contains(form, kSelectAllButton);
  const bool remove = Contains(form, kDeleteButton);
  const bool move = Contains(form, kMoveButton);
  const bool change_folder = Contains(form, kChangeFolderButton);
  if (!select_all && !remove && !move && !change_folder) {
    SendNotFound(page);
    return;
  }
  if (remove) {
    for (const std::string& name : Selections(form))
      DeleteFromCurrentFolder(page, name);
  }
  if (move) {
    const std::string target = Field(page, kTargetFolderField);
    const std::string source = Field(page, kSourceFolderField);
    if (!target.empty()) {
      for (const std::string& name : Selections(form)) {
        MoveToFolder(page.server.halvend, page.request.account.mail_directory, source, target,
                     name);
      }
    }
  }
  // The credentials step has already made the folder named by the form's
  // drop-down the current one: a folder change needs no work of its own.
  SendPage(page, MessageListPage(page, "", select_all));
}

// POST "!Fld.Kxp".
void RunCreateFolder(PageContext& page) {
  if (!Contains(page.session.form_data(), kCreateButton)) {
    SendNotFound(page);
    return;
  }
  if (!page.request.rights.create_folders) {
    SendNoAccess(page);
    return;
  }
  const bool created = CreateFolder(page, Field(page, kNewFolderField));
  SendPage(page,
           MessageListPage(page, created ? kNoteFolderCreated : kNoteFolderNotCreated, false));
}

void RunGet(PageContext& page, Action action) {
  switch (action) {
    case Action::kLogon:
    case Action::kLogoff:
      SendPage(page, LogonPage(page));
      return;
    case Action::kMessage:
      if (Admit(page))
        RunMessageAction(page);
      return;
    case Action::kFld:
      if (!Admit(page))
        return;
      if (EqualsIgnoringCase(Field(page, kActionField), kActionCreateFolder)) {
        SendPage(page, FolderPage(page));
      } else {
        SendNotFound(page);
      }
      return;
    case Action::kAddrBook:
    case Action::kCommResp:
    case Action::kAccount:
      // Their pages are not served yet.
      if (Admit(page))
        SendNotFound(page);
      return;
    case Action::kCompose:
      SendPage(page, page.session.ReportError(kTextNotViaGet));
      return;
    case Action::kNone:
      SendNotFound(page);
      return;
  }
}

void RunPost(PageContext& page, Action action) {
  switch (action) {
    case Action::kLogon:
      if (Admit(page))
        SendPage(page, MessageListPage(page, "", false));
      return;
    case Action::kMessage:
      if (Admit(page))
        RunListForm(page);
      return;
    case Action::kFld:
      if (Admit(page))
        RunCreateFolder(page);
      return;
    case Action::kCompose:
    case Action::kAddrBook:
    case Action::kCommResp:
    case Action::kAccount:
      // Their pages are not served yet.
      if (Admit(page))
        SendNotFound(page);
      return;
    case Action::kLogoff:
    case Action::kNone:
      SendNotFound(page);
      return;
  }
}

void RunAttachment(PageContext& page) {
  if (!Admit(page))
    return;
  if (EqualsIgnoringCase(Field(page, kActionField), kActionGetFile)) {
    AnswerAttachmentDownload(page);
  } else {
    SendNotFound(page);
  }
}

}  // namespace

void RunAction(WebSession& session, const ServerContext& server, const RouteDecision& decision) {
  PageContext page{session, server, RequestContext()};
  if (decision.kind == RouteDecision::Kind::kAttachment) {
    RunAttachment(page);
    return;
  }
  if (decision.kind == RouteDecision::Kind::kAction) {
    if (decision.method == kMethodGet) {
      RunGet(page, decision.action);
      return;
    }
    if (decision.method == kMethodPost) {
      RunPost(page, decision.action);
      return;
    }
  }
  // Routing sends nothing else here; answered all the same.
  SendNotFound(page);
}

}  // namespace korvex
