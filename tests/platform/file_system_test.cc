/*
 * Tests the layer that maps DOS-style paths through a drive table in an INI file onto a
 * case-sensitive native tree, matching each existing path component without regard to case. It
 * also tests the file operations built on that mapping. The fixture writes a mixed-case tree into
 * a temporary directory and a [Drives] section mapping C: onto it and D: onto a quoted path with a
 * space, then points the process-wide drive table at that file. TearDown clears the table and
 * restores the current directory, which PrepareWorkDirectory changes. The tests cover path
 * mapping, status queries, copying, renaming, atomic replacement, listing, and the work directory
 * with its temporary files.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace korvex::fs {
namespace {

using korvex::testing::TempDir;

// Keeps the listing order, so tests also check how ListDirectory sorts.
std::vector<std::string> Names(const std::vector<DirEntry>& entries) {
  std::vector<std::string> names;
  for (const DirEntry& e : entries)
    names.push_back(e.name);
  return names;
}

// Masks to the permission bits plus setuid, setgid and sticky (07777), so that results compare
// directly with 0600, 0640 or 0700.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(0, stat(path.c_str(), &st)) << path;
  return st.st_mode & 07777;
}

// A mail-server tree with names in mixed case, and a drive table that maps
// C: onto it. Restores the process-wide drive table and current directory.
class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // getcwd with a null buffer allocates the result, which is freed once copied.
    char* cwd = getcwd(nullptr, 0);
    saved_cwd_ = cwd;
    std::free(cwd);
    dir_.Write("c/Halvend/mail/kx000001.msg", "message one");
    dir_.Write("c/Halvend/Halvend.ini", "[Halvend]\r\n");
    std::filesystem::create_directories(dir_.File("d with space"));
    // C= is unquoted. "d = " is lower case, with spaces around the equals sign and a quoted value
    // ending in a slash, so the table must accept both forms. D:\Sub maps to "d with space/Sub".
    dir_.Write("Korvex.ini", "[Drives]\r\nC=" + dir_.File("c") + "\r\nd = \"" +
                                 dir_.File("d with space/") + "\"\r\n");
    // Takes the INI file's path. The tests below show that both an empty path and a missing file
    // leave every drive unmapped.
    SetDriveTable(dir_.File("Korvex.ini"));
  }

  void TearDown() override {
    // Clearing the table keeps later tests from seeing this test's temporary directory.
    SetDriveTable("");
    EXPECT_EQ(0, chdir(saved_cwd_.c_str()));
  }

  TempDir dir_;
  std::string saved_cwd_;
};

TEST_F(FileSystemTest, NativePathMapsDrivesSlashesAndLetterCase) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::string c = dir_.File("c/");
  // For example, "C:\HALVEND\MAIL\" maps C: to the c directory, matches HALVEND to Halvend and
  // MAIL to mail, and keeps the trailing slash. A bare "C:" gives the drive root with a slash, an
  // unmapped E: gives "", and so does empty input.
  const Case cases[] = {
      {"C:\\HALVEND\\MAIL\\", c + "Halvend/mail/"},
      {"c:/halvend/Mail/KX000001.MSG", c + "Halvend/mail/kx000001.msg"},
      {"C:HALVEND\\halvend.INI", c + "Halvend/Halvend.ini"},
      {"C:", c},
      {"C:\\", c},
      {"D:\\Sub\\File.txt", dir_.File("d with space/Sub/File.txt")},
      // The first missing component and everything below it keep their
      // spelling, so the path can be created.
      {"C:\\HALVEND\\NewDir\\MAIL\\X.TXT", c + "Halvend/NewDir/MAIL/X.TXT"},
      // Paths the program builds itself pass unchanged when they exist.
      {c + "Halvend/mail", c + "Halvend/mail"},
      {c + "Halvend\\MAIL\\KX000001.MSG", c + "Halvend/mail/kx000001.msg"},
      {"E:\\Halvend", ""},
      {"", ""},
  };
  for (const Case& t : cases) {
    EXPECT_EQ(t.expected, NativePath(t.text)) << t.text;
  }
}

TEST_F(FileSystemTest, DrivesAreUnmappedWithoutATable) {
  SetDriveTable("");
  // With no table, drive paths map to "" and report as not existing.
  EXPECT_EQ("", NativePath("C:\\HALVEND"));
  EXPECT_FALSE(Exists("C:\\HALVEND"));
  SetDriveTable(dir_.File("Missing.ini"));
  EXPECT_EQ("", NativePath("C:\\HALVEND"));
}

TEST_F(FileSystemTest, DriveTableEditsAreSeenAtOnce) {
  ASSERT_EQ(dir_.File("c/"), NativePath("C:"));
  // Rewriting the table file is enough for the new mapping to apply, without calling SetDriveTable
  // again.
  dir_.Write("Korvex.ini", "[Drives]\r\nC=" + dir_.File("d with space") + "\r\n");
  EXPECT_EQ(dir_.File("d with space/"), NativePath("C:"));
}

TEST_F(FileSystemTest, ExactSpellingWinsAndOtherSpellingsAreChosenInByteOrder) {
  // Several spellings, so that taking whichever the directory lists first
  // would rarely happen to give the smallest.
  for (const char* name : {"aBc", "ABc", "abC", "AbC", "aBC", "Abc", "ABC"}) {
    dir_.Write(std::string("case/") + name, name);
  }
  // No exact match exists, so the byte-order smallest case-insensitive match is chosen. "ABC" wins
  // because 'A' is 0x41 and 'a' is 0x61.
  EXPECT_EQ(dir_.File("case/ABC"), NativePath(dir_.File("case/abc")));
  // An exact spelling is taken even when a smaller one exists.
  EXPECT_EQ(dir_.File("case/aBc"), NativePath(dir_.File("case/aBc")));
  dir_.Write("case/abc", "abc");
  // No directory is spelled "CASE", so it resolves to "case". "abc" then matches exactly.
  EXPECT_EQ(dir_.File("case/abc"), NativePath(dir_.File("CASE/abc")));
}

TEST_F(FileSystemTest, StatusQueriesGoThroughTheDriveTable) {
  EXPECT_TRUE(Exists("C:\\HALVEND\\MAIL\\KX000001.MSG"));
  EXPECT_FALSE(IsDirectory("C:\\HALVEND\\MAIL\\KX000001.MSG"));
  EXPECT_TRUE(IsDirectory("C:\\HALVEND\\MAIL"));
  EXPECT_FALSE(Exists("C:\\HALVEND\\MAIL\\KX000002.MSG"));
  EXPECT_FALSE(Exists("E:\\anything"));

  // 11 is the length of "message one". Directories and missing files give nullopt.
  EXPECT_EQ(std::optional<std::uint64_t>(11), FileSize("C:\\HALVEND\\MAIL\\KX000001.MSG"));
  EXPECT_EQ(std::nullopt, FileSize("C:\\HALVEND\\MAIL"));
  EXPECT_EQ(std::nullopt, FileSize("C:\\HALVEND\\MAIL\\KX000002.MSG"));

  struct stat st;
  ASSERT_EQ(0, stat(dir_.File("c/Halvend/mail/kx000001.msg").c_str(), &st));
  // A lower-case drive letter and mixed-case components still resolve to the same file.
  std::optional<std::timespec> mtime = ModifiedTime("c:\\halvend\\mail\\KX000001.msg");
  ASSERT_TRUE(mtime.has_value());
  EXPECT_EQ(st.st_mtim.tv_sec, mtime->tv_sec);
  EXPECT_EQ(st.st_mtim.tv_nsec, mtime->tv_nsec);
  EXPECT_EQ(std::nullopt, ModifiedTime(dir_.File("none")));
}

TEST_F(FileSystemTest, CreateDirectoriesReusesExistingSpellings) {
  // The existing Halvend and mail are reused. USER and TRASH.KX are created as spelled, and no
  // HALVEND sibling appears.
  EXPECT_TRUE(CreateDirectories("C:\\HALVEND\\MAIL\\USER\\TRASH.KX\\"));
  EXPECT_TRUE(std::filesystem::is_directory(dir_.File("c/Halvend/mail/USER/TRASH.KX")));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("c/HALVEND")));
  EXPECT_TRUE(CreateDirectories("C:\\HALVEND\\MAIL\\USER"));  // already there

  // A file standing where a directory is wanted.
  EXPECT_FALSE(CreateDirectories("C:\\HALVEND\\MAIL\\KX000001.MSG\\SUB"));
  // A file at the last component fails as well.
  EXPECT_FALSE(CreateDirectories("C:\\HALVEND\\MAIL\\KX000001.MSG"));
  EXPECT_FALSE(CreateDirectories("E:\\X"));
}

TEST_F(FileSystemTest, CopyFileReplacesTargetAndLeavesNoTemporaries) {
  dir_.Write("out/Korvex.OLD", "an older and longer copy");
  // The target is longer than the source, so the copy must truncate it and not leave its tail
  // behind.
  EXPECT_TRUE(CopyFile("C:\\HALVEND\\MAIL\\KX000001.MSG", dir_.File("out/Korvex.OLD")));
  EXPECT_EQ("message one", dir_.Read("out/Korvex.OLD"));
  EXPECT_EQ("message one", dir_.Read("c/Halvend/mail/kx000001.msg"));
  // Only the target remains, so no temporary file is left behind.
  EXPECT_EQ(std::vector<std::string>{"Korvex.OLD"}, Names(ListDirectory(dir_.File("out"))));

  // Binary contents larger than one copy chunk survive byte for byte.
  std::string big(300000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>(i * 7);
  dir_.Write("big.bin", big);
  EXPECT_TRUE(CopyFile(dir_.File("big.bin"), dir_.File("out/big.bin")));
  EXPECT_EQ(big, dir_.Read("out/big.bin"));
}

TEST_F(FileSystemTest, FailedCopyLeavesTargetAndDirectoryAsTheyWere) {
  dir_.Write("out/keep.txt", "keep");
  // The failures are a missing source, a directory source, a directory target and a target in a
  // missing directory.
  EXPECT_FALSE(CopyFile(dir_.File("missing"), dir_.File("out/keep.txt")));
  EXPECT_FALSE(CopyFile(dir_.File("c"), dir_.File("out/keep.txt")));  // source is a directory
  std::filesystem::create_directories(dir_.File("out/adir"));
  EXPECT_FALSE(CopyFile(dir_.File("c/Halvend/mail/kx000001.msg"), dir_.File("out/adir")));
  EXPECT_FALSE(CopyFile(dir_.File("c/Halvend/mail/kx000001.msg"), dir_.File("nodir/x")));
  EXPECT_EQ("keep", dir_.Read("out/keep.txt"));
  // The directory holds exactly what it held before the failed copies.
  EXPECT_EQ((std::vector<std::string>{"adir", "keep.txt"}), Names(ListDirectory(dir_.File("out"))));
}

TEST_F(FileSystemTest, RenameDeleteAndRemoveDirectory) {
  dir_.Write("a.txt", "a");
  dir_.Write("b.txt", "b");
  // Both names are given in upper case and resolve to the existing a.txt and b.txt. The rename
  // replaces b.txt.
  EXPECT_TRUE(RenameFile(dir_.File("A.TXT"), dir_.File("B.TXT")));  // replaces b.txt
  EXPECT_FALSE(std::filesystem::exists(dir_.File("a.txt")));
  EXPECT_EQ("a", dir_.Read("b.txt"));
  // a.txt is gone, so renaming it fails.
  EXPECT_FALSE(RenameFile(dir_.File("a.txt"), dir_.File("c.txt")));

  EXPECT_FALSE(DeleteFile("C:\\HALVEND\\MAIL"));  // a directory is not a file
  EXPECT_TRUE(DeleteFile("C:\\HALVEND\\MAIL\\KX000001.MSG"));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("c/Halvend/mail/kx000001.msg")));
  EXPECT_FALSE(DeleteFile("C:\\HALVEND\\MAIL\\KX000001.MSG"));

  EXPECT_FALSE(RemoveDirectory("C:\\HALVEND"));  // not empty
  EXPECT_TRUE(RemoveDirectory("C:\\HALVEND\\MAIL"));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("c/Halvend/mail")));
}

TEST_F(FileSystemTest, ListDirectorySortsAndMarksDirectories) {
  dir_.Write("list/b.txt", "");
  dir_.Write("list/A.TXT", "");
  dir_.Write("list/sub/x", "");
  std::filesystem::create_directory_symlink(dir_.File("list/sub"), dir_.File("list/link"));
  // "LIST" resolves to list. The order is by byte, so "A.TXT" comes before "b.txt". The symlink to
  // a directory is marked as a directory.
  std::vector<DirEntry> entries = ListDirectory(dir_.File("LIST"));
  ASSERT_EQ((std::vector<std::string>{"A.TXT", "b.txt", "link", "sub"}), Names(entries));
  EXPECT_FALSE(entries[0].is_directory);
  EXPECT_FALSE(entries[1].is_directory);
  EXPECT_TRUE(entries[2].is_directory);
  EXPECT_TRUE(entries[3].is_directory);
  // A missing path and a plain file both give an empty listing.
  EXPECT_TRUE(ListDirectory(dir_.File("missing")).empty());
  EXPECT_TRUE(ListDirectory(dir_.File("list/b.txt")).empty());
}

TEST_F(FileSystemTest, ReadFileReadsWholeBinaryFiles) {
  std::string contents;
  EXPECT_TRUE(ReadFile("C:\\HALVEND\\MAIL\\KX000001.MSG", &contents));
  EXPECT_EQ("message one", contents);

  // The explicit length keeps the embedded NUL, so the six bytes include CR, LF and 0xFF.
  const std::string binary("a\0b\r\n\xff", 6);
  dir_.Write("bin", binary);
  EXPECT_TRUE(ReadFile(dir_.File("bin"), &contents));
  EXPECT_EQ(binary, contents);

  EXPECT_FALSE(ReadFile(dir_.File("missing"), &contents));
  // A failed read leaves contents empty, not with the previous file's data.
  EXPECT_EQ("", contents);
  EXPECT_FALSE(ReadFile(dir_.File("c"), &contents));
}

TEST_F(FileSystemTest, ReplaceFileSwapsContentsAndKeepsPermissions) {
  dir_.Write("data/USERLIST.DAT", "old contents, longer than the new");
  ASSERT_EQ(0, chmod(dir_.File("data/USERLIST.DAT").c_str(), 0640));
  struct stat before;
  ASSERT_EQ(0, stat(dir_.File("data/USERLIST.DAT").c_str(), &before));

  // The path is in another case and resolves to the existing file. A new inode replaces the old
  // one, yet the mode stays 0640 and no temporary file remains.
  EXPECT_TRUE(ReplaceFile(dir_.File("DATA/userlist.dat"), "new"));
  EXPECT_EQ("new", dir_.Read("data/USERLIST.DAT"));
  EXPECT_EQ(0640u, ModeOf(dir_.File("data/USERLIST.DAT")));
  struct stat after;
  ASSERT_EQ(0, stat(dir_.File("data/USERLIST.DAT").c_str(), &after));
  EXPECT_NE(before.st_ino, after.st_ino);  // a new file took the old one's place
  EXPECT_EQ(std::vector<std::string>{"USERLIST.DAT"}, Names(ListDirectory(dir_.File("data"))));

  // A missing target is created, and binary content with a NUL is written in full.
  EXPECT_TRUE(ReplaceFile(dir_.File("data/new.dat"), std::string("x\0y", 3)));
  EXPECT_EQ(std::string("x\0y", 3), dir_.Read("data/new.dat"));
}

TEST_F(FileSystemTest, ReplaceFileFailsWithoutTouchingAnything) {
  // A missing parent fails and is not created.
  EXPECT_FALSE(ReplaceFile(dir_.File("nodir/file"), "x"));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("nodir")));
  std::filesystem::create_directories(dir_.File("data/sub"));
  // A directory target is refused and left in place.
  EXPECT_FALSE(ReplaceFile(dir_.File("data/sub"), "x"));
  EXPECT_TRUE(std::filesystem::is_directory(dir_.File("data/sub")));
  EXPECT_EQ(std::vector<std::string>{"sub"}, Names(ListDirectory(dir_.File("data"))));
  EXPECT_FALSE(ReplaceFile("E:\\file", "x"));
}

TEST_F(FileSystemTest, AppendToFileCreatesThenAppends) {
  // The second call uses another spelling and appends to the same file.
  EXPECT_TRUE(AppendToFile(dir_.File("Korvex.Log"), "one\r\n"));
  EXPECT_TRUE(AppendToFile(dir_.File("KORVEX.LOG"), "two\r\n"));
  EXPECT_EQ("one\r\ntwo\r\n", dir_.Read("Korvex.Log"));
  EXPECT_FALSE(AppendToFile(dir_.File("nodir/x.log"), "x"));
}

TEST_F(FileSystemTest, OpenFileResolvesThePath) {
  // File is compared with nullptr and get() gives the stdio handle.
  File in = OpenFile("C:\\HALVEND\\MAIL\\KX000001.MSG", "rb");
  ASSERT_NE(nullptr, in);
  char buffer[32] = {};
  EXPECT_EQ(11u, std::fread(buffer, 1, sizeof(buffer), in.get()));
  EXPECT_EQ("message one", std::string(buffer));

  {
    // out is closed at the end of the block, so its data is flushed before the Read below.
    File out = OpenFile("C:\\HALVEND\\MAIL\\KX000002.MSG", "wb");
    ASSERT_NE(nullptr, out);
    std::fputs("two", out.get());
  }
  // KX000002.MSG did not exist, so it is created with the spelling given.
  EXPECT_EQ("two", dir_.Read("c/Halvend/mail/KX000002.MSG"));
  EXPECT_EQ(nullptr, OpenFile(dir_.File("missing"), "rb"));
  EXPECT_EQ(nullptr, OpenFile("E:\\x", "wb"));
}

TEST_F(FileSystemTest, PrepareWorkDirectoryClearsLeftoversAndEntersIt) {
  dir_.Write("prog/work/KXP1A2B.TMP", "left over");
  dir_.Write("prog/work/ATT0001.TMP", "left over");
  dir_.Write("prog/work/keep/inside", "kept");
  // Starts at 0755, so the 0700 checked below shows that PrepareWorkDirectory tightens an existing
  // directory.
  ASSERT_EQ(0, chmod(dir_.File("prog/work").c_str(), 0755));

  ASSERT_TRUE(PrepareWorkDirectory(dir_.File("prog")));
  // WorkDirectory returns the resolved path with a trailing slash.
  const std::string work = std::filesystem::canonical(dir_.File("prog/work")).string() + "/";
  EXPECT_EQ(work, WorkDirectory());
  EXPECT_EQ(0700u, ModeOf(work));
  // Leftover .TMP files are removed, while the subdirectory and its contents stay.
  EXPECT_EQ(std::vector<std::string>{"keep"}, Names(ListDirectory(work)));
  // The process's current directory is now the work directory.
  EXPECT_EQ(work, std::filesystem::current_path().string() + "/");

  EXPECT_FALSE(PrepareWorkDirectory(dir_.File("no such program directory")));
}

TEST_F(FileSystemTest, PrepareWorkDirectoryCreatesAPrivateDirectory) {
  std::filesystem::create_directories(dir_.File("fresh"));
  // A program directory given with a trailing slash is accepted, and work is created with mode
  // 0700.
  ASSERT_TRUE(PrepareWorkDirectory(dir_.File("fresh/")));
  EXPECT_TRUE(std::filesystem::is_directory(dir_.File("fresh/work")));
  EXPECT_EQ(0700u, ModeOf(dir_.File("fresh/work")));
}

TEST_F(FileSystemTest, CreateTempFileGivesDistinctUpperCaseNamesInTheWorkDirectory) {
  std::filesystem::create_directories(dir_.File("prog"));
  ASSERT_TRUE(PrepareWorkDirectory(dir_.File("prog")));
  // The prefix, then four upper-case hex digits, then .TMP.
  const std::regex kxp("KXP[0-9A-F]{4}\\.TMP");
  const std::regex att("ATT[0-9A-F]{4}\\.TMP");
  std::set<std::string> seen;
  for (int i = 0; i < 300; ++i) {
    // Alternates the prefixes. The lower-case "att" still yields an upper-case name.
    std::string path = CreateTempFile(i % 2 == 0 ? "KXP" : "att");
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(WorkDirectory(), path.substr(0, WorkDirectory().size()));
    std::string name = path.substr(WorkDirectory().size());
    EXPECT_TRUE(std::regex_match(name, i % 2 == 0 ? kxp : att)) << name;
    // Each of the 300 names must be new.
    EXPECT_TRUE(seen.insert(name).second) << name;
    // Each file is created empty with mode 0600.
    EXPECT_EQ(std::optional<std::uint64_t>(0), FileSize(path));
    EXPECT_EQ(0600u, ModeOf(path));
  }
  // Every created file stays in the work directory.
  EXPECT_EQ(300u, ListDirectory(WorkDirectory()).size());
}

}  // namespace
}  // namespace korvex::fs
