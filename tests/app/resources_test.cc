// Checks of the default resources in cgibin/ of the source tree: the page
// templates, the static pages and the images that the generated pages name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {
namespace {

namespace fs = std::filesystem;

// The build compiles this file by its absolute path, so the source tree is
// three levels above it; KORVEX_SOURCE_DIR overrides that when set.
fs::path CgiBinDirectory() {
  if (const char* dir = std::getenv("KORVEX_SOURCE_DIR"); dir != nullptr && *dir != '\0') {
    return fs::path(dir) / "cgibin";
  }
  return fs::path(__FILE__).parent_path().parent_path().parent_path() / "cgibin";
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Splits a text whose lines all end in CR LF; false when a CR or LF stands
// alone or the last line has no line end.
bool SplitCrLfLines(const std::string& text, std::vector<std::string>* lines) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos)
      return false;
    std::string line = text.substr(start, end - start);
    if (line.find_first_of("\r\n") != std::string::npos)
      return false;
    lines->push_back(std::move(line));
    start = end + 2;
  }
  return true;
}

// Every template the page generators fill.
const char* const kTemplates[] = {
    "Logon.htm",   "Messages.htm", "ReadMsg.htm", "NewMsg.htm",   "AddrBook.htm",
    "NewAddr.htm", "CommResp.htm", "Folder.htm",  "Settings.htm", "Update.htm",
};

// Pages sent unchanged.
const char* const kStaticPages[] = {"NoAccess.htm", "KXHelp.htm"};

// Every image the generated markup names, spelled as the markup spells it.
const char* const kImages[] = {
    "Bullet.gif",  "bullet.gif",   "pclip.gif",    "blank.gif",    "lock.gif",    "letter.gif",
    "SelAll.gif",  "Deletem.gif",  "ChFolder.gif", "MvFolder.gif", "Logon.gif",   "prev.gif",
    "next.gif",    "delete.gif",   "reply.gif",    "replyall.gif", "forward.gif", "print.gif",
    "source.gif",  "AddrBook.gif", "Send.gif",     "CommResp.gif", "repaddr.gif", "addaddr.gif",
    "represp.gif", "addresp.gif",  "Create.gif",   "account.gif",
};

// The template reader takes lines of at most 253 characters; a longer line
// would be split, and a split marker line would not be found.
constexpr std::size_t kLongestTemplateLine = 253;

TEST(ResourcesTest, EveryTemplateHasOneMarkerLineAndCrLfLineEnds) {
  for (const char* name : kTemplates) {
    SCOPED_TRACE(name);
    const fs::path path = CgiBinDirectory() / name;
    ASSERT_TRUE(fs::is_regular_file(path));
    std::vector<std::string> lines;
    ASSERT_TRUE(SplitCrLfLines(ReadFile(path), &lines));
    int markers = 0;
    for (const std::string& line : lines) {
      EXPECT_LE(line.size(), kLongestTemplateLine) << line;
      if (EqualsIgnoringCase(line, "$KORVEX$"))
        ++markers;
    }
    EXPECT_EQ(markers, 1);
  }
}

TEST(ResourcesTest, StaticPagesCarryNoMarkerLine) {
  for (const char* name : kStaticPages) {
    SCOPED_TRACE(name);
    const fs::path path = CgiBinDirectory() / name;
    ASSERT_TRUE(fs::is_regular_file(path));
    std::vector<std::string> lines;
    ASSERT_TRUE(SplitCrLfLines(ReadFile(path), &lines));
    for (const std::string& line : lines)
      EXPECT_FALSE(EqualsIgnoringCase(line, "$KORVEX$"));
  }
}

TEST(ResourcesTest, EveryImageThePagesNameIsAGif) {
  for (const char* name : kImages) {
    SCOPED_TRACE(name);
    const fs::path path = CgiBinDirectory() / name;
    ASSERT_TRUE(fs::is_regular_file(path));
    const std::string data = ReadFile(path);
    ASSERT_GE(data.size(), 10u);
    EXPECT_TRUE(data.starts_with("GIF89a") || data.starts_with("GIF87a"));
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(data[i]); };
    EXPECT_GT(byte(6) | byte(7) << 8, 0) << "width";
    EXPECT_GT(byte(8) | byte(9) << 8, 0) << "height";
  }
}

// Every file that a page of cgibin/ loads or links to (style sheet, images,
// help page) lies in cgibin/ under that exact name, so it is found on a file
// system that tells letter cases apart. Action paths ("!..."), the site root,
// fragments and absolute addresses are not files.
TEST(ResourcesTest, EveryLocalReferenceOfThePagesExists) {
  const std::regex reference(R"re((?:src|href)\s*=\s*"([^"]*)")re", std::regex::icase);
  std::vector<std::string> pages(std::begin(kTemplates), std::end(kTemplates));
  pages.insert(pages.end(), std::begin(kStaticPages), std::end(kStaticPages));
  for (const std::string& name : pages) {
    SCOPED_TRACE(name);
    const std::string text = ReadFile(CgiBinDirectory() / name);
    for (std::sregex_iterator it(text.begin(), text.end(), reference), end; it != end; ++it) {
      const std::string target = (*it)[1];
      if (target.empty() || target == "/" || target[0] == '#' || target[0] == '!' ||
          target.find(':') != std::string::npos) {
        continue;
      }
      EXPECT_TRUE(fs::is_regular_file(CgiBinDirectory() / target)) << target;
    }
  }
}

TEST(ResourcesTest, HelpPageLinksLandOnItsSections) {
  const std::string text = ReadFile(CgiBinDirectory() / "KXHelp.htm");
  std::set<std::string> ids;
  const std::regex id(R"re(id="([^"]+)")re");
  for (std::sregex_iterator it(text.begin(), text.end(), id), end; it != end; ++it) {
    ids.insert((*it)[1]);
  }
  const std::regex fragment(R"re(href="#([^"]+)")re");
  int links = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), fragment), end; it != end; ++it) {
    ++links;
    EXPECT_TRUE(ids.contains((*it)[1])) << (*it)[1];
  }
  EXPECT_GT(links, 0);
}

}  // namespace
}  // namespace korvex
