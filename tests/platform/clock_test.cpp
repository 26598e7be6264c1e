// SPDX-License-Identifier: MIT
// The library's wall and monotonic clocks.
#include "platform/clock.h"

#include <cstring>
#include <ctime>

#include <gtest/gtest.h>

namespace {

TEST(Clock, UnknownClockSucceedsAndLeavesTimeUnchanged) {
  for (const int clock_id : {0, 3, -1}) {
    vx_timespec time{1234, 5678};
    EXPECT_EQ(vx_clock_gettime(clock_id, &time), 0) << clock_id;
    EXPECT_EQ(time.tv_sec, 1234) << clock_id;
    EXPECT_EQ(time.tv_nsec, 5678) << clock_id;
  }
}

// Bounded by the system's own real-time clock, not time(): that reads a
// coarser clock which can lag a second behind at a second's turn.
TEST(Clock, WallClockCountsSecondsSince1970) {
  timespec before{};
  clock_gettime(CLOCK_REALTIME, &before);
  vx_timespec now{-1, -1};
  ASSERT_EQ(vx_clock_gettime(VX_CLOCK_REALTIME, &now), 0);
  timespec after{};
  clock_gettime(CLOCK_REALTIME, &after);
  EXPECT_GE(now.tv_sec, static_cast<int64_t>(before.tv_sec));
  EXPECT_LE(now.tv_sec, static_cast<int64_t>(after.tv_sec));
  EXPECT_GE(now.tv_nsec, 0);
  EXPECT_LT(now.tv_nsec, 1000000000);
}

TEST(Clock, MonotonicClockNeverGoesBack) {
  vx_timespec previous{0, 0};
  ASSERT_EQ(vx_clock_gettime(VX_CLOCK_MONOTONIC, &previous), 0);
  for (int i = 0; i < 1000; ++i) {
    vx_timespec now{0, 0};
    ASSERT_EQ(vx_clock_gettime(VX_CLOCK_MONOTONIC, &now), 0);
    ASSERT_GE(now.tv_nsec, 0);
    ASSERT_LT(now.tv_nsec, 1000000000);
    ASSERT_TRUE(now.tv_sec > previous.tv_sec ||
                (now.tv_sec == previous.tv_sec && now.tv_nsec >= previous.tv_nsec));
    previous = now;
  }
}

TEST(LocalTime, FormatFailureLeavesEmptyText) {
  char buffer[8];
  memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(vx_format_local_time(0, "%Y%m%d %H%M%S.", buffer, sizeof buffer), 0u);
  EXPECT_STREQ(buffer, "");
  char wide[32];
  EXPECT_EQ(vx_format_local_time(0, "%Y%m%d %H%M%S.", wide, sizeof wide), 16u);
}

} // namespace
