// SPDX-License-Identifier: MIT
// Trace-site decisions against the process-wide and per-object trace words.
#include "errors/logger.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace {

using VexlorTestSupport::LogCapture;

const int global_categories[] = {TRACE_CAMERA_SERVICES, TRACE_CLIENT_CONTEXT, TRACE_SETTINGS,
                                 TRACE_JSON,            TRACE_WEBSOCKET,      TRACE_GVCP,
                                 TRACE_GVCP_LISTENER,   TRACE_CSHARP};

struct SiteCase {
  int word;
  int site;
  bool writes;
};

void PrintTo(const SiteCase &c, std::ostream *os) {
  *os << std::hex << "word 0x" << c.word << " site 0x" << c.site;
}

class TraceDecision : public ::testing::TestWithParam<SiteCase> {};

TEST_P(TraceDecision, FollowsThresholdAndCategory) {
  EXPECT_EQ(trace_enabled(GetParam().word, GetParam().site), GetParam().writes);
}

INSTANTIATE_TEST_SUITE_P(
    , TraceDecision,
    ::testing::Values(SiteCase{0x5, TRACE_WEBSOCKET | 1, false},   // start word: bit 0x4 is no category of a site
                      SiteCase{0x15, TRACE_CAMERA_SERVICES | 1, true}, // threshold 1, own category
                      SiteCase{0x25, TRACE_CAMERA_SERVICES | 1, false}, // another category only
                      SiteCase{0x114, TRACE_WEBSOCKET | 1, true},   // threshold 0 is below level 1
                      SiteCase{0xFF6, TRACE_WEBSOCKET | 1, false},  // threshold 2 is above level 1
                      SiteCase{0xFF7, TRACE_WEBSOCKET | 3, true},   // threshold 3 at level 3
                      SiteCase{0x5, TRACE_TICKER | 0, false},       // the ticker's word stays 5
                      SiteCase{0x8, TRACE_TICKER | 0, true},        // threshold 0 with the ticker's bit
                      SiteCase{0x9, TRACE_TICKER | 0, false}));     // threshold 1 is above level 0

TEST(TraceMask, StartWordWritesNoGlobalSiteAndAllCategoriesWriteEverySite) {
  EXPECT_EQ(trace_mask.load(), 5);
  for (const int category : global_categories) {
    EXPECT_FALSE(trace_enabled(trace_mask.load(), category | TRACE_LEVEL_GLOBAL)) << category;
    EXPECT_TRUE(trace_enabled(5 | 0xFF1, category | TRACE_LEVEL_GLOBAL)) << category;
  }
}

int evaluations = 0;
int counted(int value) {
  ++evaluations;
  return value;
}

TEST(TraceSite, OffSiteEvaluatesNothingAndOnSiteWritesOneLine) {
  LogCapture log;
  ASSERT_TRUE(log.opened());
  evaluations = 0;
  trace_mask = 0xFF5 & ~TRACE_WEBSOCKET;
  VX_TRACE(TRACE_WEBSOCKET, "off %d", counted(1));
  EXPECT_EQ(evaluations, 0);
  EXPECT_EQ(log.text(), "");

  trace_mask = 0xFF5;
  const int line = __LINE__ + 1;
  VX_TRACE(TRACE_WEBSOCKET, "on %d", counted(2));
  trace_mask = 5;
  EXPECT_EQ(evaluations, 1);
  const std::string text = log.text();
  EXPECT_NE(text.find(std::string(__FILE__) + ", " + std::to_string(line) + ": on 2\n"), std::string::npos)
      << text;
}

class Traced : public Trace {};

TEST(TraceObject, OwnWordStartsAtFiveAndGatesItsSites) {
  LogCapture log;
  ASSERT_TRUE(log.opened());
  Traced object;
  EXPECT_EQ(object.get_flags(), 5);
  trace_mask = 0xFF5 | TRACE_TICKER; // the global word does not gate an object's sites
  VX_TRACE_FLAGS(object.get_flags(), TRACE_TICKER, 0, "silent");
  trace_mask = 5;
  EXPECT_EQ(log.text(), "");

  object.set_flags(TRACE_TICKER);
  EXPECT_EQ(object.get_flags(), TRACE_TICKER);
  VX_TRACE_FLAGS(object.get_flags(), TRACE_TICKER, 0, "ticked");
  EXPECT_NE(log.text().find(": ticked\n"), std::string::npos);
}

} // namespace
