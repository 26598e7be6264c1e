// SPDX-License-Identifier: MIT
// A refused host value: its exception's text is the message alone, and the item gets Err.
#include <gtest/gtest.h>

#include "camera_services/setup_rules.h"

namespace {

TEST(SettingsExceptionTest, RefusalCarriesTheMessageAloneAndMarksTheItem) {
  uint32_t flags = VX_FLAG_SET;
  try {
    // Values of 2^31 and more print as the unsigned numbers they are.
    refuse(flags, "Trigger not within constraints (%u > %u)", 0x80000000u, 7u);
    FAIL() << "no exception";
  } catch (const Vexlor::Exception &e) {
    EXPECT_NE(dynamic_cast<const SettingsException *>(&e), nullptr);
    EXPECT_EQ(e.str(), "Trigger not within constraints (2147483648 > 7)");
  }
  EXPECT_EQ(flags, VX_FLAG_SET | VX_FLAG_ERR);
}

} // namespace
