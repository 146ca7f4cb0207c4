#include "http/ip_screen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/default_files.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

using testing::TempDir;

TEST(IpScreenTest, ModesAndEntries) {
  struct Case {
    std::string list;
    bool allow_mode;
    const char* address;
    bool allowed;
  };
  const std::string comments = "# IP Screening File\r\n#\r\n# *.*.*.*\r\n\r\n";
  const Case cases[] = {
      {DefaultIpScreenText(), true, "203.0.113.9", true},
      {"*.*.*.*\r\n", true, "127.0.0.1", true},
      {"192.168.1.*\r\n", true, "192.168.1.77", true},
      {"192.168.1.*\r\n", true, "192.168.2.1", false},
      {"10.*.*.*\r\n", false, "10.0.0.1", false},
      {"10.*.*.*\r\n", false, "11.0.0.1", true},
      {comments, false, "10.0.0.1", true},
      {comments, true, "10.0.0.1", false},
      // Trailing text belongs to the fourth part.
      {"192.168.1.5 ; the gateway\r\n", true, "192.168.1.5", false},
      {"192.168.1.5\t\r\n", true, "192.168.1.5", false},
      // Parts are texts.
      {"192.168.001.5\r\n", true, "192.168.1.5", false},
      // A last entry without a line break counts.
      {"# list\n10.0.0.2\n192.168.1.5", true, "192.168.1.5", true},
      // Fewer than four parts match nothing; a fifth joins the fourth.
      {"192.168.1\r\n*.*.*\r\n", true, "192.168.1.5", false},
      {"192.168.1.5.6\r\n", true, "192.168.1.5", false},
      // The first matching entry decides.
      {"10.0.0.1\r\n*.*.*.*\r\n", true, "10.0.0.1", true},
      // A wildcard must be the whole part.
      {"10.0.0.1*\r\n", true, "10.0.0.11", false},
      // Lines are read in pieces of 499 characters: an overlong comment's
      // tail is read as a line of its own.
      {"#" + std::string(498, 'c') + "10.0.0.3\r\n", true, "10.0.0.3", true},
  };
  TempDir dir;
  for (const Case& c : cases) {
    dir.Write("ipscreen.dat", c.list);
    EXPECT_EQ(IsAddressAllowed(dir.File("ipscreen.dat"), c.allow_mode, c.address), c.allowed)
        << "list [" << c.list << "] allow=" << c.allow_mode << " " << c.address;
  }
}

TEST(IpScreenTest, MissingListAdmitsEveryone) {
  TempDir dir;
  EXPECT_TRUE(IsAddressAllowed(dir.File("ipscreen.dat"), true, "10.0.0.1"));
  EXPECT_TRUE(IsAddressAllowed(dir.File("ipscreen.dat"), false, "10.0.0.1"));
  // Deleting the list while running admits everyone from then on.
  dir.Write("ipscreen.dat", "10.*.*.*\r\n");
  EXPECT_FALSE(IsAddressAllowed(dir.File("ipscreen.dat"), false, "10.0.0.1"));
  std::remove(dir.File("ipscreen.dat").c_str());
  EXPECT_TRUE(IsAddressAllowed(dir.File("ipscreen.dat"), false, "10.0.0.1"));
}

TEST(IpScreenTest, EditsCountAtOnceAlsoAfterTheListWasKept) {
  TempDir dir;
  dir.Write("ipscreen.dat", "10.*.*.*\r\n");
  // Old enough to be kept between connections.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  EXPECT_FALSE(IsAddressAllowed(dir.File("ipscreen.dat"), false, "10.0.0.1"));
  EXPECT_FALSE(IsAddressAllowed(dir.File("ipscreen.dat"), false, "10.0.0.1"));
  // Same size, new contents.
  dir.Write("ipscreen.dat", "11.*.*.*\r\n");
  EXPECT_TRUE(IsAddressAllowed(dir.File("ipscreen.dat"), false, "10.0.0.1"));
  EXPECT_FALSE(IsAddressAllowed(dir.File("ipscreen.dat"), false, "11.0.0.1"));
}

TEST(IpScreenTest, RefusalLogLines) {
  EXPECT_EQ(RefusalLogLines("192.168.2.1"),
            (std::vector<std::string>{
                "TCP connection attempted from [192.168.2.1]", "*** IP Screen Alert ***",
                "Excluded IP attempting to connect.", "Connection refused by Halvend."}));
}

}  // namespace
}  // namespace korvex
