/*
 * Tests the mail-folder helpers: turning folder values and message names into paths that stay
 * inside one account's mail directory, creating the three fixed folders, deleting to or within the
 * trash, moving messages under fresh numbers, and listing messages and folders. Folder names are
 * matched on disk ignoring case. A moved message takes the first KX number that has neither a
 * message nor a lock file.
 */
#include "store/folders.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "store/halvend.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

using testing::TempDir;

// Every entry name below `root`, relative to it, files and directories alike.
std::set<std::string> TreeOf(const std::string& root) {
  // Paths are relative to root, so a nested entry appears as folder/name.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    names.insert(std::filesystem::relative(entry.path(), root).string());
  return names;
}

// A Halvend installation with a raw directory and one account whose mail
// directory holds the three fixed folders and a folder "work.kx" spelled in
// lower case, as a hand-made or older installation may have it.
class FoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // RawFiles names raw/ by its full path; the directory itself is created on the next line.
    dir_.Write("halvend/HALVEND.INI", "[Directories]\r\nRawFiles=" + dir_.File("raw/") + "\r\n");
    std::filesystem::create_directories(dir_.File("raw"));
    ASSERT_TRUE(halvend_.Load(dir_.File("halvend/")));
    mail_ = dir_.File("mail/joe/");
    ASSERT_TRUE(EnsureFolderDirectories(mail_));
    // Created after the fixed folders, so the account holds one folder whose disk spelling differs
    // from the upper-case form used in links.
    std::filesystem::create_directories(mail_ + "work.kx");
    trash_ = mail_ + "TRASH.KX/";
  }

  std::string Message(const std::string& relative, const std::string& text) {
    dir_.Write("mail/joe/" + relative, text);
    return mail_ + relative;
  }

  TempDir dir_;
  Halvend halvend_;
  std::string mail_;
  std::string trash_;
};

TEST_F(FoldersTest, EnsureFolderDirectoriesCreatesTheFixedFoldersOnce) {
  const std::string deep = dir_.File("new/a/b/");
  ASSERT_TRUE(EnsureFolderDirectories(deep));
  // Missing parents are created, and the three folders are named in upper case.
  EXPECT_EQ(TreeOf(deep), (std::set<std::string>{"ATTACH.KX", "SENT.KX", "TRASH.KX"}));

  // Existing folders in another spelling are found, not doubled.
  const std::string other = dir_.File("other/");
  std::filesystem::create_directories(other + "attach.kx");
  std::filesystem::create_directories(other + "Sent.Kx");
  // The path is given without a trailing slash and is still accepted.
  ASSERT_TRUE(EnsureFolderDirectories(dir_.File("other")));
  EXPECT_EQ(TreeOf(other), (std::set<std::string>{"attach.kx", "Sent.Kx", "TRASH.KX"}));

  EXPECT_FALSE(EnsureFolderDirectories(""));
  // A path that runs through a plain file cannot hold the folders.
  dir_.Write("plain", "x");
  EXPECT_FALSE(EnsureFolderDirectories(dir_.File("plain/")));
}

TEST_F(FoldersTest, ChooseFolderFollowsTheFolderValue) {
  struct Case {
    std::string value;
    std::string name;
    std::string directory;  // relative to the mail directory
  };
  // A value with no extension gets .KX, another extension is replaced, .KX on Inbox is dropped,
  // anything from "&" on is cut, and a trailing backslash becomes "/"; the directory keeps the
  // value's spelling, not the disk's work.kx.
  const Case cases[] = {
      {"", "", ""},
      {"INBOX", "INBOX", ""},
      {"inbox", "inbox", ""},
      {"Inbox.KX", "Inbox", ""},
      {"Work", "Work.KX/", "Work.KX/"},
      {"Work.KX", "Work.KX/", "Work.KX/"},
      {"Work&Action=List", "Work.KX/", "Work.KX/"},
      {"SENT.KX\\", "SENT.KX/", "SENT.KX/"},
      {"SENT.KX/", "SENT.KX/", "SENT.KX/"},
      {"Sent", "Sent.KX/", "Sent.KX/"},
      {"sent.old", "sent.KX/", "sent.KX/"},
      // Values that would leave the account's tree select the Inbox.
      {"..", "", ""},
      {"..\\..\\Windows", "", ""},
      {"../../etc/passwd.KX", "", ""},
      {"Work.KX\\..\\..\\x", "", ""},
      {"a\\b.KX", "", ""},
      {"a/b.KX", "", ""},
      {"C:\\x.KX", "", ""},
      {"C:x", "", ""},
      {std::string("Work\0/../x", 10), "", ""},
  };
  for (const Case& c : cases) {
    FolderChoice choice = ChooseFolder(mail_, c.value);
    EXPECT_EQ(choice.name, c.name) << c.value;
    EXPECT_EQ(choice.directory, mail_ + c.directory) << c.value;
  }

  // A long value is cut; what is left is still one name inside the tree.
  FolderChoice long_choice = ChooseFolder(mail_, std::string(300, 'a'));
  // The 300-character stem is cut to 254 characters before ".KX/" is added.
  EXPECT_EQ(long_choice.name, std::string(254, 'a') + ".KX/");
  EXPECT_EQ(long_choice.directory, mail_ + long_choice.name);

  // Without a mail directory nothing names a directory.
  EXPECT_EQ(ChooseFolder("", "Work").directory, "");
}

TEST_F(FoldersTest, FolderAndMessageNamesNeverLeaveTheFolder) {
  // Every Inbox spelling maps to the mail directory, a trailing backslash turns into "/", and a
  // mail directory lacking its slash gets one.
  EXPECT_EQ(FolderDirectory(mail_, ""), mail_);
  EXPECT_EQ(FolderDirectory(mail_, "Inbox"), mail_);
  EXPECT_EQ(FolderDirectory(mail_, "inbox.kx"), mail_);
  EXPECT_EQ(FolderDirectory(mail_, "WORK.KX\\"), mail_ + "WORK.KX/");
  EXPECT_EQ(FolderDirectory(mail_.substr(0, mail_.size() - 1), "WORK.KX/"), mail_ + "WORK.KX/");
  EXPECT_EQ(FolderDirectory("", "WORK.KX"), std::nullopt);
  EXPECT_EQ(MessagePath(mail_, "KX000001.MSG"), mail_ + "KX000001.MSG");
  EXPECT_EQ(MessagePath("", "KX000001.MSG"), std::nullopt);

  // Each name holds a parent step, an inner or leading separator, a drive prefix, a NUL or a
  // doubled slash, so none counts as a plain name.
  for (std::string bad : {std::string(".."), std::string("../.."), std::string("..\\x"),
                          std::string("a/b"), std::string("a\\b"), std::string("C:x"),
                          std::string("x\0y", 3), std::string("WORK.KX//"), std::string("/etc/")}) {
    EXPECT_EQ(FolderDirectory(mail_, bad), std::nullopt) << bad;
    EXPECT_EQ(MessagePath(mail_, bad), std::nullopt) << bad;
    EXPECT_FALSE(IsPlainName(bad)) << bad;
  }
  EXPECT_EQ(MessagePath(mail_, ""), std::nullopt);
  // IsPlainName sets no length limit.
  EXPECT_TRUE(IsPlainName(std::string(300, 'x')));
  EXPECT_TRUE(IsPlainName("KX000001.MSG"));
}

TEST_F(FoldersTest, DeleteOutsideTheTrashFilesTheMessageInTheTrash) {
  const std::string first = Message("kx000010.msg", "From: a\r\n\r\none\r\n");
  Message("KX000011.MSG", "From: b\r\n\r\ntwo\r\n");

  // Links carry upper-cased names; the file on disk is lower case.
  ASSERT_TRUE(DeleteMessage(halvend_, "", mail_, trash_, "KX000010.MSG"));
  ASSERT_TRUE(DeleteMessage(halvend_, "Inbox", mail_, trash_, "KX000011.MSG"));

  EXPECT_FALSE(std::filesystem::exists(first));
  EXPECT_FALSE(std::filesystem::exists(mail_ + "KX000011.MSG"));
  EXPECT_EQ(dir_.Read("mail/joe/TRASH.KX/KX000000.MSG"), "From: a\r\n\r\none\r\n");
  EXPECT_EQ(dir_.Read("mail/joe/TRASH.KX/KX000001.MSG"), "From: b\r\n\r\ntwo\r\n");
  EXPECT_EQ(TreeOf(trash_), (std::set<std::string>{"KX000000.MSG", "KX000001.MSG"}));
}

TEST_F(FoldersTest, DeleteInTheTrashRemovesTheMessageForGood) {
  Message("TRASH.KX/KX000000.MSG", "old");
  Message("TRASH.KX/KX000001.MSG", "older");
  Message("TRASH.KX/KX000002.MSG", "oldest");
  // All three spellings name the trash, so each call removes the first remaining message outright;
  // after three calls the trash is empty.
  for (std::string folder : {"TRASH.KX/", "trash.kx\\", "Trash.KX"}) {
    SCOPED_TRACE(folder);
    const std::set<std::string> before = TreeOf(trash_);
    const std::string victim = *before.begin();
    ASSERT_TRUE(DeleteMessage(halvend_, folder, trash_, trash_, victim));
    std::set<std::string> expected = before;
    expected.erase(victim);
    EXPECT_EQ(TreeOf(trash_), expected);
  }
  EXPECT_TRUE(TreeOf(trash_).empty());
  // A name that is not in the folder fails.
  EXPECT_FALSE(DeleteMessage(halvend_, "TRASH.KX/", trash_, trash_, "KX000009.MSG"));
}

TEST_F(FoldersTest, DeleteAndMoveRefuseNamesThatLeaveTheFolder) {
  // Files a crafted name would reach: one beside the mail directory, one in
  // the program's neighbourhood, one in another folder of the account.
  dir_.Write("mail/victim.msg", "victim");
  dir_.Write("secret.msg", "secret");
  Message("work.kx/KX000001.MSG", "work");
  const std::set<std::string> before = TreeOf(dir_.path());

  // Each name climbs out of the folder, reaches into another folder, carries a drive prefix, hides
  // a path behind a NUL, or is 300 dots.
  for (std::string name :
       {std::string("../victim.msg"), std::string("..\\victim.msg"),
        std::string("../../secret.msg"), std::string("WORK.KX/KX000001.MSG"),
        std::string("WORK.KX\\KX000001.MSG"), std::string("C:victim.msg"),
        std::string("KX000001.MSG\0/../../secret.msg", 30), std::string(300, '.')}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(DeleteMessage(halvend_, "", mail_, trash_, name));
    EXPECT_FALSE(DeleteMessage(halvend_, "TRASH.KX/", mail_, trash_, name));
    EXPECT_FALSE(MoveToFolder(halvend_, mail_, "Inbox", "Work", name));
  }
  for (std::string folder : {"..", "../..", "..\\..\\mail", "/tmp", "C:\\"}) {
    SCOPED_TRACE(folder);
    EXPECT_FALSE(MoveToFolder(halvend_, mail_, folder, "Work", "victim.msg"));
    EXPECT_FALSE(MoveToFolder(halvend_, mail_, "WORK.KX/", folder, "KX000001.MSG"));
  }
  // No refused call created, moved or deleted anything anywhere in the tree.
  EXPECT_EQ(TreeOf(dir_.path()), before);
}

TEST_F(FoldersTest, MoveToFolderUsesTheMailDirectoryForTheInbox) {
  Message("work.kx/KX000003.MSG", "to the inbox");
  // The source spelling is matched to work.kx on disk, and the Inbox target is the mail directory
  // itself, whose first free number is KX000000.
  ASSERT_TRUE(MoveToFolder(halvend_, mail_, "WORK.KX/", "Inbox", "KX000003.MSG"));
  EXPECT_EQ(dir_.Read("mail/joe/KX000000.MSG"), "to the inbox");
  EXPECT_FALSE(std::filesystem::exists(mail_ + "INBOX.KX"));
  EXPECT_FALSE(std::filesystem::exists(mail_ + "work.kx/KX000003.MSG"));

  // From the Inbox into the folder spelled "work.kx" on disk.
  ASSERT_TRUE(MoveToFolder(halvend_, mail_, "inbox", "Work", "kx000000.msg"));
  EXPECT_EQ(dir_.Read("mail/joe/work.kx/KX000000.MSG"), "to the inbox");
  EXPECT_FALSE(std::filesystem::exists(mail_ + "KX000000.MSG"));

  // Unlike ChooseFolder, an empty target is refused, as is one that does not exist; the message
  // stays where it was.
  EXPECT_FALSE(MoveToFolder(halvend_, mail_, "WORK.KX/", "", "KX000000.MSG"));
  EXPECT_FALSE(MoveToFolder(halvend_, mail_, "WORK.KX/", "NoSuchFolder", "KX000000.MSG"));
  EXPECT_TRUE(std::filesystem::exists(mail_ + "work.kx/KX000000.MSG"));
}

TEST_F(FoldersTest, MoveSkipsNumbersThatAreTakenOrLocked) {
  Message("work.kx/KX000000.MSG", "taken");
  Message("work.kx/KX000001.LCK", "");
  const std::string source = Message("KX000100.MSG", "moved");
  // Number 0 holds a message and number 1 a lock file, so the moved message becomes KX000002.MSG.
  ASSERT_TRUE(MoveMessage(halvend_, source, mail_ + "WORK.KX/"));
  EXPECT_EQ(dir_.Read("mail/joe/work.kx/KX000002.MSG"), "moved");
  EXPECT_EQ(dir_.Read("mail/joe/work.kx/KX000000.MSG"), "taken");
}

// A target that cannot be written, even by root: the folder has been replaced
// by a plain file of the same name.
TEST_F(FoldersTest, MoveIntoAnUnwritableTargetKeepsTheMessage) {
  std::filesystem::remove_all(trash_);
  dir_.Write("mail/joe/TRASH.KX", "not a directory");
  const std::string source = Message("KX000007.MSG", "keep me");

  // Both the delete and the move into a missing folder fail, and the source stays in the mail
  // directory.
  EXPECT_FALSE(DeleteMessage(halvend_, "", mail_, trash_, "KX000007.MSG"));
  EXPECT_FALSE(MoveMessage(halvend_, source, mail_ + "NOSUCH.KX/"));
  EXPECT_EQ(dir_.Read("mail/joe/KX000007.MSG"), "keep me");
  EXPECT_EQ(dir_.Read("mail/joe/TRASH.KX"), "not a directory");
  // No partial copy and no new folder appears beside the source.
  EXPECT_EQ(TreeOf(mail_),
            (std::set<std::string>{"ATTACH.KX", "SENT.KX", "TRASH.KX", "work.kx", "KX000007.MSG"}));
}

// The disk refuses the write part-way (the file-size limit stands in for a
// full disk): no partial copy may stay behind, and the message stays.
TEST_F(FoldersTest, MoveThatFailsPartWayLeavesNoPartialFile) {
  const std::string body(200 * 1024, 'm');
  const std::string source = Message("KX000008.MSG", body);

  struct rlimit saved;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
  // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
  // process.
  auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // 4096 bytes is far below the 204800-byte body, so the copy into the trash fails part-way.
  small.rlim_cur = 4096;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  const bool moved = DeleteMessage(halvend_, "", mail_, trash_, "KX000008.MSG");
  // The limit and handler are restored before any expectation, so later tests run without the
  // limit.
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &saved));
  std::signal(SIGXFSZ, previous_handler);

  EXPECT_FALSE(moved);
  EXPECT_EQ(dir_.Read("mail/joe/KX000008.MSG"), body);
  EXPECT_TRUE(TreeOf(trash_).empty());
}

TEST_F(FoldersTest, MoveNeedsANameAndATargetDirectory) {
  const std::string source = Message("KX000009.MSG", "stays");
  // An empty target would send the message into the raw queue.
  EXPECT_FALSE(MoveMessage(halvend_, source, ""));
  EXPECT_TRUE(TreeOf(dir_.File("raw")).empty());
  // A source that does not exist fails.
  EXPECT_FALSE(MoveMessage(halvend_, mail_ + "KX999999.MSG", trash_));

  // Without a raw directory no unique name can be chosen.
  dir_.Write("halvend/HALVEND.INI", "[Directories]\r\nRawFiles=\r\n");
  EXPECT_FALSE(MoveMessage(halvend_, source, trash_));
  EXPECT_EQ(dir_.Read("mail/joe/KX000009.MSG"), "stays");
  EXPECT_TRUE(TreeOf(trash_).empty());
}

TEST_F(FoldersTest, MessageNeighbourStepsThroughTheSortedMessages) {
  // Only .MSG files are stepped through, in case-insensitive order and under upper-cased names;
  // the lock and NOTES.TXT are skipped, while the locked KX000000 and the empty KX000002 still
  // count.
  Message("work.kx/kx000001.msg", "b");
  Message("work.kx/KX000000.MSG", "a");
  Message("work.kx/KX000000.LCK", "");
  Message("work.kx/KX000002.MSG", "");
  Message("work.kx/NOTES.TXT", "not a message");
  const std::string folder = mail_ + "WORK.KX/";

  struct Case {
    std::string name;
    Neighbour direction;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"KX000000.MSG", Neighbour::kNext, "KX000001.MSG"},
      {"KX000001.MSG", Neighbour::kNext, "KX000002.MSG"},
      {"KX000002.MSG", Neighbour::kNext, std::nullopt},
      {"KX000000.MSG", Neighbour::kPrevious, std::nullopt},
      {"KX000002.MSG", Neighbour::kPrevious, "KX000001.MSG"},
      {"kx000001.msg", Neighbour::kPrevious, "KX000000.MSG"},
      {"KX000005.MSG", Neighbour::kNext, std::nullopt},
      {"NOTES.TXT", Neighbour::kNext, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageNeighbour(folder, c.name, c.direction), c.expected)
        << c.name << (c.direction == Neighbour::kNext ? " next" : " previous");
  }
  EXPECT_EQ(MessageNeighbour(mail_ + "NOSUCH.KX/", "KX000000.MSG", Neighbour::kNext), std::nullopt);
}

TEST_F(FoldersTest, ListMessagesLeavesOutLockedMarkedAndEmptyFiles) {
  Message("work.kx/b.msg", "12345");
  Message("work.kx/A.MSG", "123");
  Message("work.kx/A.MSGX", "1");
  Message("work.kx/KX000001.MSG", "locked");
  Message("work.kx/kx000001.lck", "");
  Message("work.kx/KX000002.MRK", "mark");
  Message("work.kx/EMPTY.MSG", "");
  Message("work.kx/NOEXT", "no extension");
  // A directory named like a message is not listed.
  std::filesystem::create_directories(mail_ + "work.kx/SUB.MSG");

  int looked_at = 0;
  // Names come out upper-cased; locked, .MRK and empty files are left out, but any other
  // extension, or none, is listed; the callback runs once per directory entry, nine here, counting
  // skipped files and the subdirectory.
  std::vector<MessageEntry> listed =
      ListMessages(mail_ + "WORK.KX\\", [&looked_at] { ++looked_at; });
  std::vector<std::pair<std::string, std::uint64_t>> got;
  for (const MessageEntry& e : listed)
    got.emplace_back(e.name, e.size);
  // "A.MSG 3" sorts before "A.MSGX 1": the blank after a name is below any
  // name character.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::uint64_t>>{
                     {"A.MSG", 3}, {"A.MSGX", 1}, {"B.MSG", 5}, {"NOEXT", 12}}));
  EXPECT_EQ(looked_at, 9);
  // A missing directory or an empty path yields an empty list.
  EXPECT_TRUE(ListMessages(mail_ + "NOSUCH.KX/").empty());
  EXPECT_TRUE(ListMessages("").empty());
}

TEST_F(FoldersTest, ListFoldersGivesUpperCasedFolderEntries) {
  std::filesystem::create_directories(mail_ + "Private.kx");
  Message("KX000001.MSG", "not a folder");
  // Only directories are listed, upper-cased and sorted; Private.kx appears as PRIVATE.KX and the
  // message file is left out.
  EXPECT_EQ(ListFolders(mail_), (std::vector<std::string>{"ATTACH.KX", "PRIVATE.KX", "SENT.KX",
                                                          "TRASH.KX", "WORK.KX"}));
  EXPECT_TRUE(ListFolders(mail_ + "NOSUCH/").empty());
}

TEST(LockFileNameTest, ReplacesTheExtensionOfTheLastComponent) {
  // The extension is taken from the last component only, so a dot in a directory name is ignored
  // and a name with no extension gains .LCK; backslashes count as separators.
  EXPECT_EQ(LockFileName("/m/KX000012.MSG"), "/m/KX000012.LCK");
  EXPECT_EQ(LockFileName("/m/A.B.MSG"), "/m/A.B.LCK");
  EXPECT_EQ(LockFileName("/m/WORK.KX/NOEXT"), "/m/WORK.KX/NOEXT.LCK");
  EXPECT_EQ(LockFileName("C:\\M.KX\\NOEXT"), "C:\\M.KX\\NOEXT.LCK");
}

}  // namespace
}  // namespace korvex
