/*
 * Checks how SocketManager counts starts: each Startup adds one and each Cleanup takes one away, a
 * Cleanup with nothing started fails with the not-initialised error, and a true constructor flag
 * starts it at once.
 */
#include "net/socket_manager.h"

#include "gtest/gtest.h"
#include "net/socket_error.h"

namespace korvex {
namespace {

TEST(SocketManagerTest, StartupsAreCountedAndCleanedUp) {
  SocketManager manager(1, 1, false);
  EXPECT_EQ(manager.start_count(), 0);
  ASSERT_EQ(manager.Startup(), 0);
  ASSERT_EQ(manager.Startup(), 0);
  EXPECT_EQ(manager.start_count(), 2);
  EXPECT_EQ(manager.Cleanup(), 0);
  EXPECT_EQ(manager.Cleanup(), 0);
  EXPECT_EQ(manager.start_count(), 0);
  EXPECT_EQ(manager.Cleanup(), -1);
  EXPECT_EQ(manager.last_error(), kSocketErrorNotInitialised);
}

TEST(SocketManagerTest, StartNowStartsAtConstruction) {
  SocketManager manager(1, 1, true);
  EXPECT_EQ(manager.start_count(), 1);
}

TEST(SocketManagerTest, StartupGrantsRequestedVersionAndDescribesTheLayer) {
  SocketManager manager(1, 1, false);
  ASSERT_EQ(manager.Startup(), 0);
  // The two constructor arguments 1 and 1 come back packed as 0x0101.
  EXPECT_EQ(manager.record().version, 0x0101);
  EXPECT_FALSE(manager.Description().empty());
  EXPECT_EQ(manager.Description().find('\n'), std::string::npos);
  EXPECT_LE(manager.Description().size(), 256u);
  EXPECT_GT(manager.record().max_sockets, 0);
}

}  // namespace
}  // namespace korvex
