// SPDX-License-Identifier: MIT
// Sample statistics and interval timers: values, units, histogram bins and reports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "measure/interval_timer.h"
#include "measure/statistics.h"

namespace {

using Vexlor::IntervalTimer;
using Vexlor::Statistics;

// What `write` prints to a stdio stream.
std::string printed(const std::function<void(FILE *)> &write) {
  char *buffer = nullptr;
  size_t size = 0;
  FILE *stream = open_memstream(&buffer, &size);
  if (stream == nullptr)
    return "open_memstream failed";
  write(stream);
  fclose(stream);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

TEST(StatisticsReport, ThreeLapsOfTwoTwoAndTwoAndAHalfMilliseconds) {
  IntervalTimer timer;
  for (double lap : {0.002, 0.002, 0.0025})
    timer.add(lap);
  EXPECT_EQ(printed([&](FILE *out) { timer.report(out); }),
            "min/mean/max for          3:  2000.000 /  2166.667 /  2500.000 uSec\n");
  EXPECT_EQ(printed([&](FILE *out) { timer.report(out, "tick"); }),
            "                            tick: "
            "min/mean/max for          3:  2000.000 /  2166.667 /  2500.000 uSec\n");
}

TEST(StatisticsReport, EmptyObjectPrintsDashes) {
  IntervalTimer timer;
  int exponent = -1;
  EXPECT_EQ(printed([&](FILE *out) { exponent = timer.print(out); }),
            "min/mean/max for          0:     -.--- /     -.--- /     -.---");
  EXPECT_EQ(exponent, 0);
  EXPECT_EQ(timer.get_mean(), 0);
  EXPECT_EQ(printed([&](FILE *out) { timer.report(out); }),
            "min/mean/max for          0:     -.--- /     -.--- /     -.--- seconds\n");
}

TEST(StatisticsReport, UnitFollowsTheMaximum) {
  // One sample each, so min, mean and max all show it.
  const struct {
    double sample;
    const char *values;
    const char *unit;
  } cases[] = {
      {2e9, "2000000.000 / 2000000.000 / 2000000.000", " seconds(?)\n"}, // above 1e9: / 1000
      {2e6, "2000000.000 / 2000000.000 / 2000000.000", " seconds\n"},
      {2e3, " 2000.000 /  2000.000 /  2000.000", " seconds\n"},
      {5.0, " 5000.000 /  5000.000 /  5000.000", " mSec\n"},
      {1.0, "1000000.000 / 1000000.000 / 1000000.000", " uSec\n"}, // 1.0 is not above 1.0
      {2e-9, "    0.002 /     0.002 /     0.002", " uSec\n"},
      {5e-10, "    0.500 /     0.500 /     0.500", " nSec\n"},
      {1e-12, "    0.000 /     0.000 /     0.000", " seconds\n"}, // no row: as it is
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.sample);
    IntervalTimer timer;
    timer.add(c.sample);
    EXPECT_EQ(printed([&](FILE *out) { timer.report(out); }),
              std::string("min/mean/max for          1: ") + c.values + c.unit);
  }
}

TEST(StatisticsReport, RunningMean) {
  Statistics statistics;
  for (double sample : {1.0, 2.0, 6.0, -1.0})
    statistics.add(sample);
  EXPECT_EQ(statistics.get_count(), 4);
  EXPECT_DOUBLE_EQ(statistics.get_mean(), 2.0);
}

const char four_bins_header[] = "\n  < 0.000000 %d\n"
                                "    0.000000 - 1.000000 %d\n"
                                "    1.000000 - 2.000000 %d\n"
                                "    2.000000 - 3.000000 %d\n"
                                "    3.000000 - 4.000000 %d\n"
                                "  > 4.000000 %d\n";

std::string four_bins(int below, int b1, int b2, int b3, int b4, int above) {
  char text[256];
  snprintf(text, sizeof text, four_bins_header, below, b1, b2, b3, b4, above);
  return text;
}

TEST(StatisticsHistogram, SamplesFallIntoHalfOpenBinsWithTheTopClosed) {
  Statistics statistics;
  EXPECT_EQ(printed([&](FILE *out) { statistics.print_histogram(out); }), "");
  statistics.set_histogram(0, 4, 4);
  for (double sample : {-1.0, 0.0, 0.5, 3.99, 4.0, 5.0})
    statistics.add(sample);
  EXPECT_EQ(printed([&](FILE *out) { statistics.print_histogram(out); }),
            four_bins(1, 2, 0, 0, 2, 1));
}

TEST(StatisticsHistogram, NanSampleCountsInNoBin) {
  Statistics statistics;
  statistics.set_histogram(0, 4, 4);
  statistics.add(std::nan(""));
  EXPECT_EQ(statistics.get_count(), 1);
  EXPECT_EQ(printed([&](FILE *out) { statistics.print_histogram(out); }),
            four_bins(0, 0, 0, 0, 0, 0));
}

TEST(StatisticsHistogram, InfiniteLimitsKeepEverySampleInRange) {
  Statistics statistics;
  statistics.set_histogram(-INFINITY, INFINITY, 2);
  statistics.add(0);
  statistics.add(INFINITY);
  statistics.add(-INFINITY);
  const std::string text = printed([&](FILE *out) { statistics.print_histogram(out); });
  EXPECT_NE(text.find("  < -inf 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  > inf 0\n"), std::string::npos) << text;
}

TEST(StatisticsHistogram, ResetKeepsTheBinsButZeroesThem) {
  Statistics statistics;
  statistics.set_histogram(0, 4, 4);
  for (double sample : {-1.0, 1.5, 9.0})
    statistics.add(sample);
  statistics.reset();
  EXPECT_EQ(statistics.get_count(), 0);
  EXPECT_EQ(printed([&](FILE *out) { statistics.print(out); }),
            "min/mean/max for          0:     -.--- /     -.--- /     -.---");
  EXPECT_EQ(printed([&](FILE *out) { statistics.print_histogram(out); }),
            four_bins(0, 0, 0, 0, 0, 0));
  statistics.add(2.5);
  EXPECT_EQ(printed([&](FILE *out) { statistics.print_histogram(out); }),
            four_bins(0, 0, 0, 1, 0, 0));
}

TEST(StatisticsHistogram, NewHistogramStartsEmptyAndKeepsTheSamples) {
  Statistics statistics;
  statistics.set_histogram(0, 4, 4);
  statistics.add(1.5);
  statistics.set_histogram(0, 4, 4);
  EXPECT_EQ(printed([&](FILE *out) { statistics.print_histogram(out); }),
            four_bins(0, 0, 0, 0, 0, 0));
  EXPECT_EQ(statistics.get_count(), 1);
}

TEST(StatisticsConcurrency, CountAndMeanStayConsistentWhileThreadsAdd) {
  Statistics statistics;
  constexpr int per_thread = 20000;
  auto adder = [&] {
    for (int i = 0; i < per_thread; ++i)
      statistics.add(1.0);
  };
  std::thread first(adder);
  std::thread second(adder);
  int seen = 0;
  while (seen < 2 * per_thread) {
    const int count = statistics.get_count();
    ASSERT_GE(count, seen);
    seen = count;
  }
  first.join();
  second.join();
  EXPECT_EQ(statistics.get_count(), 2 * per_thread);
  EXPECT_DOUBLE_EQ(statistics.get_mean(), 1.0);
}

TEST(IntervalTimer, StopWithoutStartAndFirstLapOnlyStart) {
  IntervalTimer timer;
  timer.stop();
  EXPECT_EQ(timer.get_count(), 0);
  timer.lap();
  EXPECT_EQ(timer.get_count(), 0);
  EXPECT_EQ(timer.get_last_interval(), 0);
  timer.lap();
  timer.lap();
  EXPECT_EQ(timer.get_count(), 2);
  EXPECT_GE(timer.get_last_interval(), 0);
}

TEST(IntervalTimer, StopEndsTheMeasurementAndResetForgetsTheStart) {
  IntervalTimer timer;
  timer.start();
  timer.stop();
  EXPECT_EQ(timer.get_count(), 1);
  timer.stop(); // no longer started
  EXPECT_EQ(timer.get_count(), 1);

  timer.start();
  timer.reset();
  EXPECT_EQ(timer.get_count(), 0);
  EXPECT_EQ(timer.get_last_interval(), 0);
  timer.stop(); // reset left it not started
  EXPECT_EQ(timer.get_count(), 0);
}

} // namespace
