/*
 * Tests of ConversionPlugin, which loads a shared library by file name from a program directory
 * and calls its conversion entries. The fixture copies two test libraries named by build macros
 * into a temporary directory: "convert.so", which has all four entries and GetEncodedSize, and
 * "decode.so", which has only the MIME-decode entry. The tests cover how results are fitted to the
 * capacity and to the size the library reports. They also cover calls when an entry or the whole
 * library is missing, which file names are refused, and whether the library stays mapped while
 * moved plugin objects own it.
 */
#include "content/conversion_plugin.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

#include "support/temp_dir.h"

namespace korvex {
namespace {

using testing::ReadWholeFile;
using testing::TempDir;

// Whether the library at `path` is still mapped into the process.
bool IsMapped(const std::string& path) {
  // RTLD_NOLOAD returns a handle only for a library that is already loaded and never loads one;
  // dlclose drops the reference this call added.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr)
    return false;
  dlclose(handle);
  return true;
}

class ConversionPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.Write("convert.so", ReadWholeFile(KORVEX_TEST_PLUGIN));
    home_.Write("decode.so", ReadWholeFile(KORVEX_TEST_PLUGIN_DECODE));
    // This guards against an empty copy, which would make every later load fail for the wrong
    // reason.
    ASSERT_FALSE(home_.Read("convert.so").empty());
  }

  ConversionPlugin Load(std::string_view name) const {
    return ConversionPlugin::Load({home_.path(), name});
  }

  TempDir home_;
};

TEST_F(ConversionPluginTest, EveryEntryIsFoundByName) {
  const ConversionPlugin plugin = Load("convert.so");
  ASSERT_TRUE(plugin.loaded());
  // These results are the test library's own markers: upper case plus "!" for MIME decode, and
  // "L:", "W:" and "E:" prefixes for the others.
  EXPECT_EQ(plugin.Convert(ConversionEntry::kMimeDecode, "subject", 254), "SUBJECT!");
  EXPECT_EQ(plugin.Convert(ConversionEntry::kWorld2Local, "line", 5000), "L:line");
  EXPECT_EQ(plugin.Convert(ConversionEntry::kLocal2World, "body", 100), "W:body");
  EXPECT_EQ(plugin.Convert(ConversionEntry::kMimeEncode, "from", 100), "E:from");
  EXPECT_EQ(plugin.GetEncodedSize("abcd"), 6u);

  std::string text = "quoted";
  EXPECT_TRUE(plugin.ConvertInPlace(ConversionEntry::kWorld2Local, &text, 5000));
  EXPECT_EQ(text, "L:quoted");
}

TEST_F(ConversionPluginTest, FileNameIsFoundWithoutRegardToCase) {
  EXPECT_TRUE(Load("CONVERT.SO").loaded());
}

TEST_F(ConversionPluginTest, ResultFollowsTheCapacityAndTheReportedSize) {
  const ConversionPlugin plugin = Load("convert.so");
  ASSERT_TRUE(plugin.loaded());
  // The size passed in is the capacity less one: the library writes no more.
  EXPECT_EQ(plugin.Convert(ConversionEntry::kWorld2Local, "abcdef", 4), "L:ab");
  // The library reports fewer characters than it wrote: only those are kept.
  EXPECT_EQ(plugin.Convert(ConversionEntry::kWorld2Local, "#abc", 100), "L:#ab");
  // It reports more than the buffer holds: the text it wrote is kept, no
  // byte beyond it is read.
  EXPECT_EQ(plugin.Convert(ConversionEntry::kWorld2Local, "%abc", 100), "L:%abc");
  // The library sees a C string.
  EXPECT_EQ(plugin.Convert(ConversionEntry::kMimeDecode, std::string_view("ab\0cd", 5), 10), "AB!");
}

TEST_F(ConversionPluginTest, MissingEntryLeavesTextUnchanged) {
  const ConversionPlugin plugin = Load("decode.so");
  ASSERT_TRUE(plugin.loaded());
  EXPECT_TRUE(plugin.Has(ConversionEntry::kMimeDecode));
  EXPECT_EQ(plugin.Convert(ConversionEntry::kMimeDecode, "x", 10), "X!");

  for (ConversionEntry entry : {ConversionEntry::kMimeEncode, ConversionEntry::kLocal2World,
                                ConversionEntry::kWorld2Local}) {
    SCOPED_TRACE(ConversionEntryName(entry));
    EXPECT_FALSE(plugin.Has(entry));
    // With the entry missing, Convert gives nullopt, and ConvertInPlace returns false and leaves
    // the text as it was.
    EXPECT_EQ(plugin.Convert(entry, "text", 100), std::nullopt);
    std::string text = "text";
    EXPECT_FALSE(plugin.ConvertInPlace(entry, &text, 100));
    EXPECT_EQ(text, "text");
  }
  EXPECT_FALSE(plugin.HasGetEncodedSize());
  EXPECT_EQ(plugin.GetEncodedSize("text"), std::nullopt);
}

TEST_F(ConversionPluginTest, NoLibraryLeavesTextUnchanged) {
  home_.Write("garbage.so", "this is not a shared object\n");
  // An empty name, a missing file and a file that is not a library all leave the plugin unloaded.
  for (std::string_view name : {"", "missing.so", "garbage.so"}) {
    SCOPED_TRACE(name);
    const ConversionPlugin plugin = Load(name);
    EXPECT_FALSE(plugin.loaded());
    std::string text = "text";
    EXPECT_FALSE(plugin.ConvertInPlace(ConversionEntry::kMimeDecode, &text, 254));
    EXPECT_EQ(text, "text");
    EXPECT_EQ(plugin.GetEncodedSize("text"), std::nullopt);
  }
  // A default-constructed plugin behaves like one that failed to load.
  const ConversionPlugin none;
  EXPECT_FALSE(none.loaded());
  EXPECT_EQ(none.Convert(ConversionEntry::kMimeDecode, "text", 254), std::nullopt);
}

TEST_F(ConversionPluginTest, OnlyPlainFileNamesInsideTheProgramDirectoryAreLoaded) {
  // Real libraries wait at every place the refused names point to.
  TempDir outside;
  outside.Write("convert.so", home_.Read("convert.so"));
  home_.Write("sub/convert.so", home_.Read("convert.so"));
  // This takes the last component of outside's path, which ends in '/', so the name reaches
  // outside's copy from home when both temporary directories share a parent.
  const std::string parent_relative =
      "../" + outside.path().substr(outside.path().rfind('/', outside.path().size() - 2) + 1) +
      "convert.so";
  for (const std::string& name :
       {std::string("sub/convert.so"), std::string("sub\\convert.so"), outside.File("convert.so"),
        parent_relative, std::string(".."), std::string("."), std::string("convert.so\0x", 12)}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ConversionPlugin::IsPlainFileName(name));
    EXPECT_FALSE(Load(name).loaded());
  }
  EXPECT_TRUE(ConversionPlugin::IsPlainFileName("convert.so"));
  // Dots inside a name are allowed.
  EXPECT_TRUE(ConversionPlugin::IsPlainFileName("Conv.v2.dll"));
  EXPECT_TRUE(Load("convert.so").loaded());
}

TEST_F(ConversionPluginTest, EmptyProgramDirectoryLoadsNothing) {
  // Even with the library in the current directory: a bare name would make
  // the dynamic loader search its own directories.
  char* previous = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(home_.path().c_str()), 0);
  // The result is stored first so that the working directory is restored before anything is
  // checked.
  const bool loaded = ConversionPlugin::Load({"", "convert.so"}).loaded();
  EXPECT_EQ(chdir(previous), 0);
  free(previous);
  EXPECT_FALSE(loaded);
}

TEST_F(ConversionPluginTest, LibraryIsReleasedWithItsLastOwner) {
  const std::string path = home_.File("convert.so");
  ASSERT_FALSE(IsMapped(path));
  {
    ConversionPlugin first = Load("convert.so");
    ASSERT_TRUE(first.loaded());
    EXPECT_TRUE(IsMapped(path));
    // Moving leaves the source unloaded, and the library stays mapped while the new owner uses it.
    ConversionPlugin second = std::move(first);
    EXPECT_FALSE(first.loaded());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(second.Convert(ConversionEntry::kMimeEncode, "x", 10), "E:x");
    EXPECT_TRUE(IsMapped(path));
  }
  // Destroying the last owner unmaps the library.
  EXPECT_FALSE(IsMapped(path));
}

}  // namespace
}  // namespace korvex
