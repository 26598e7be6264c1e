// SPDX-License-Identifier: MIT
// The flag text of CS_VX_str_flags: one buffer per calling thread, reused by its next call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "vexlor/vexlor.h"

namespace {

TEST(TwinFlagText, ReusesTheCallersBufferAndMatchesThePlainText) {
  const char *first = CS_VX_str_flags(0xE);
  EXPECT_STREQ(first, "Err | Set | Chg");
  const char *second = CS_VX_str_flags(0);
  EXPECT_EQ(second, first);
  EXPECT_STREQ(first, "--- | --- | ---");

  for (uint32_t flags : {0x0u, 0x2u, 0x4u, 0x8u, 0x1u, 0xFFFFFFF1u, 0xFFFFFFFFu}) {
    char plain[32];
    VX_str_flags(flags, plain, sizeof plain);
    EXPECT_STREQ(CS_VX_str_flags(flags), plain) << "flags 0x" << std::hex << flags;
  }
}

// Two threads asking at the same time each keep their own text: a buffer
// shared by the process would hand one thread the other's words.
TEST(TwinFlagText, EachThreadKeepsItsOwnText) {
  const char *mine = CS_VX_str_flags(VX_FLAG_SET);
  const char *theirs = nullptr;
  bool theirs_intact = true;
  std::thread other([&] {
    for (int i = 0; i < 2000; ++i) {
      theirs = CS_VX_str_flags(VX_FLAG_ERR);
      theirs_intact = theirs_intact && std::strcmp(theirs, "Err | --- | ---") == 0;
    }
  });
  bool mine_intact = true;
  for (int i = 0; i < 2000; ++i)
    mine_intact = mine_intact && std::strcmp(CS_VX_str_flags(VX_FLAG_SET), "--- | Set | ---") == 0;
  other.join();
  EXPECT_TRUE(mine_intact);
  EXPECT_TRUE(theirs_intact);
  EXPECT_NE(theirs, mine);
  EXPECT_STREQ(mine, "--- | Set | ---");
}

} // namespace
