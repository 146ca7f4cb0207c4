/*
 * Tests TimeManager, a fixed-size table of entries that each post a message to a window every
 * given number of ticks. The table is driven either directly through Tick or by a once-a-second
 * timer in an EventLoop whose clock the fixture sets through now_. RecordingWindow logs each
 * message it receives with the tick count at arrival, so a test can check when every post was
 * delivered, and entry exposes an entry's fields for inspection.
 */
#include "core/time_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/event_loop.h"

namespace korvex {
namespace {

using std::chrono::milliseconds;

struct Post {
  int tick;  // how many ticks had run when it arrived
  std::uint32_t message;
  std::uintptr_t wparam;
  std::intptr_t lparam;

  // The defaulted comparison checks all four fields, so a post is only equal when its timing and
  // parameters match.
  bool operator==(const Post&) const = default;
};

class RecordingWindow : public Window {
 public:
  std::intptr_t OnMessage(std::uint32_t message, std::uintptr_t wparam,
                          std::intptr_t lparam) override {
    posts.push_back({*tick, message, wparam, lparam});
    return 0;
  }

  // Points at the fixture's tick counter and is set in SetUp before any message can arrive.
  const int* tick = nullptr;
  std::vector<Post> posts;
};

class TimeManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loop_.ok());
    window_.tick = &ticks_;
    handle_ = loop_.Register(&window_);
    // Start must succeed before any Add in the tests.
    ASSERT_TRUE(table_->Start());
  }

  // Drives the table directly and lets the loop deliver after every tick.
  void Tick(int count) {
    for (int i = 0; i < count; ++i) {
      table_->Tick();
      ++ticks_;
      // A zero wait delivers the posts already queued without blocking. ticks_ was raised first,
      // so a post made by the fifth tick records 5.
      loop_.RunOnce(milliseconds(0));
    }
  }

  // now_ is declared before loop_, whose clock reads it, and loop_ before table_, which is built
  // on it. Members are destroyed in reverse, so the table goes before the loop.
  EventLoop::Clock::time_point now_;
  EventLoop loop_{[this] { return now_; }};
  std::unique_ptr<TimeManager> table_ = std::make_unique<TimeManager>(loop_);
  RecordingWindow window_;
  WindowHandle handle_ = kNoWindow;
  int ticks_ = 0;
};

TEST_F(TimeManagerTest, PostsEveryIntervalWithTheIntervalAsSecondParameter) {
  ASSERT_TRUE(table_->Add(handle_, 100, 5));
  EXPECT_EQ(table_->entry(0).fired, 0);
  // With interval 5, twelve ticks post at ticks 5 and 10 with wparam 0 and lparam 5. count then
  // reads 2, the number of posts.
  Tick(12);
  EXPECT_EQ(window_.posts, (std::vector<Post>{{5, 100, 0, 5}, {10, 100, 0, 5}}));
  EXPECT_EQ(table_->entry(0).fired, 1);
  EXPECT_EQ(table_->entry(0).count, 2);
}

TEST_F(TimeManagerTest, IntervalOfOneOrLessPostsAtEveryTick) {
  // Intervals of 1, 0 and -3 all post on every tick, and lparam carries the interval exactly as
  // given, even a negative one. Each round removes its entry so the next round starts alone.
  for (std::int32_t interval : {1, 0, -3}) {
    SCOPED_TRACE(interval);
    window_.posts.clear();
    ASSERT_TRUE(table_->Add(handle_, 101, interval));
    Tick(3);
    ASSERT_EQ(window_.posts.size(), 3u);
    EXPECT_EQ(window_.posts[0].lparam, interval);
    ASSERT_TRUE(table_->Remove(handle_, 101));
  }
}

TEST_F(TimeManagerTest, RemoveStopsPostsAndTheFreedEntryStillMatches) {
  ASSERT_TRUE(table_->Add(handle_, 100, 1));
  Tick(1);
  // A removed entry keeps its window and message, so removing it again still succeeds. A different
  // message or window finds nothing.
  EXPECT_TRUE(table_->Remove(handle_, 100));
  Tick(3);
  EXPECT_EQ(window_.posts.size(), 1u);
  EXPECT_TRUE(table_->Remove(handle_, 100));
  EXPECT_FALSE(table_->Remove(handle_, 999));
  EXPECT_FALSE(table_->Remove(handle_ + 1, 100));
}

TEST_F(TimeManagerTest, DuplicatesAreIndependentAndRemoveTakesTheLowerIndex) {
  ASSERT_TRUE(table_->Add(handle_, 101, 2));
  ASSERT_TRUE(table_->Add(handle_, 101, 3));
  EXPECT_TRUE(table_->Remove(handle_, 101));
  // The freed first entry still matches, so the second survives this too.
  EXPECT_TRUE(table_->Remove(handle_, 101));
  Tick(6);
  // The interval-3 entry posts at ticks 3 and 6, and the freed interval-2 entry posts nothing.
  EXPECT_EQ(window_.posts, (std::vector<Post>{{3, 101, 0, 3}, {6, 101, 0, 3}}));

  // A new registration reuses the freed first entry.
  ASSERT_TRUE(table_->Add(handle_, 102, 1));
  EXPECT_EQ(table_->entry(0).message, 102u);
  EXPECT_EQ(table_->entry(0).active, 1);
}

TEST_F(TimeManagerTest, FullTableRefusesUntilAnEntryIsFreed) {
  for (std::size_t i = 0; i < TimeManager::kEntryCount; ++i) {
    // Every entry is filled with a distinct message, 1000 plus its index.
    ASSERT_TRUE(table_->Add(handle_, static_cast<std::uint32_t>(1000 + i), 5)) << i;
  }
  EXPECT_FALSE(table_->Add(handle_, 100, 5));
  // Freeing the entry at index 1234 makes room, and the next Add lands in exactly that slot.
  ASSERT_TRUE(table_->Remove(handle_, 1000 + 1234));
  EXPECT_TRUE(table_->Add(handle_, 100, 5));
  EXPECT_EQ(table_->entry(1234).message, 100u);
}

// An entry with no window still counts its firing but posts nothing.
TEST_F(TimeManagerTest, EntryWithoutWindowFiresButPostsNothing) {
  ASSERT_TRUE(table_->Add(kNoWindow, 100, 1));
  Tick(1);
  EXPECT_EQ(table_->entry(0).fired, 1);
  EXPECT_TRUE(window_.posts.empty());
}

TEST_F(TimeManagerTest, LoopTimerTicksOncePerSecond) {
  ASSERT_TRUE(table_->Add(handle_, 100, 2));
  for (int second = 1; second <= 4; ++second) {
    // In each second the clock is set 1 ms before the boundary and then on it, so only the
    // boundary runs a tick. ticks_ is set to ms/1000 (0 at 999, then 1 at 1000), so with interval
    // 2 the posts arrive at ticks 2 and 4.
    for (int ms : {second * 1000 - 1, second * 1000}) {
      now_ = EventLoop::Clock::time_point() + milliseconds(ms);
      ticks_ = ms / 1000;
      loop_.RunOnce(milliseconds(0));
    }
  }
  // Each post arrives in the same round as the tick that made it.
  EXPECT_EQ(window_.posts, (std::vector<Post>{{2, 100, 0, 2}, {4, 100, 0, 2}}));
}

// A second Start empties every entry. After one second only the 101 post arrives, which shows the
// old entry is gone and there is still only one timer.
TEST_F(TimeManagerTest, StartAgainClearsTheTableAndKeepsOneTimer) {
  ASSERT_TRUE(table_->Add(handle_, 100, 1));
  ASSERT_TRUE(table_->Start());
  EXPECT_EQ(table_->entry(0).active, 0);
  EXPECT_EQ(table_->entry(0).message, 0u);
  ASSERT_TRUE(table_->Add(handle_, 101, 1));
  now_ += milliseconds(1000);
  loop_.RunOnce(milliseconds(0));
  ASSERT_EQ(window_.posts.size(), 1u);
  EXPECT_EQ(window_.posts[0].message, 101u);
}

TEST_F(TimeManagerTest, DestroyedTableLeavesNoTimerBehind) {
  ASSERT_TRUE(table_->Add(handle_, 100, 1));
  // Destroying the table removes its loop timer, so five seconds later nothing is posted.
  table_.reset();
  now_ += milliseconds(5000);
  loop_.RunOnce(milliseconds(0));
  EXPECT_TRUE(window_.posts.empty());
}

}  // namespace
}  // namespace korvex
