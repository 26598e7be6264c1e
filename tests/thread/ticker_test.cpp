// SPDX-License-Identifier: MIT
// The ticker: period rounding, ticks at start, re-arming, stopping, failures of tick and timer.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "errors/exception.h"
#include "errors/trace.h"
#include "support/descriptor_limit.h"
#include "support/error_path_warm_up.h"
#include "support/log_capture.h"
#include "support/process_counts.h"
#include "thread/ticker.h"

namespace {

using Vexlor::Ticker;
using VexlorTestSupport::DescriptorLimit;
using VexlorTestSupport::LogCapture;
using VexlorTestSupport::open_descriptor_count;

constexpr std::chrono::seconds patience{20};
constexpr unsigned an_hour_us = 3600u * 1000000u;

// Counts its ticks; a test may hook into them.
class CountingTicker : public Ticker {
public:
  explicit CountingTicker(unsigned period_us, std::function<void(int)> hook = {})
      : Ticker(period_us), hook_(std::move(hook)) {}
  // Before the members that tick uses go.
  ~CountingTicker() override { stop(); }

  void tick() override {
    int count;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      count = ++ticks_;
      ticked_.notify_all();
    }
    if (hook_)
      hook_(count);
  }

  int ticks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ticks_;
  }

  // Waits (bounded) for `count` ticks in all; returns the count reached.
  int wait_for(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    ticked_.wait_for(lock, patience, [&] { return ticks_ >= count; });
    return ticks_;
  }

private:
  std::mutex mutex_;
  std::condition_variable ticked_;
  int ticks_ = 0;
  std::function<void(int)> hook_;
};

// The ticker's "Start timer" trace lines, in order.
std::vector<std::string> arm_lines(const LogCapture &log) {
  std::vector<std::string> arms;
  for (const std::string &line : log.lines()) {
    const size_t at = line.find("Start timer: ");
    if (at != std::string::npos)
      arms.push_back(line.substr(at));
  }
  return arms;
}

TEST(TickerPeriod, RoundsUpToWholeMilliseconds) {
  const struct {
    unsigned us, ms;
  } cases[] = {{2000000, 2000}, {1500, 2}, {1000, 1}, {999, 1}, {1001, 2},
               {1, 1},          {0, 0},    {4294967295u, 4294968}};
  for (const auto &c : cases)
    EXPECT_EQ(Ticker::period_ms(c.us), c.ms) << c.us << " us";
}

TEST(TickerStart, TicksAtOnce) {
  CountingTicker ticker(an_hour_us);
  ticker.start();
  EXPECT_EQ(ticker.wait_for(1), 1);
  ticker.stop();
  EXPECT_EQ(ticker.ticks(), 1) << "an hour's period ticked twice";
}

TEST(TickerStart, RepeatsAtItsPeriod) {
  // Stopped from its own fifth tick, so that the count is exact however late
  // the test thread gets to look at it.
  CountingTicker *self = nullptr;
  CountingTicker ticker(1000, [&](int count) {
    if (count == 5)
      self->stop();
  });
  self = &ticker;
  ticker.start();
  ticker.wait_for(5);
  ticker.stop();
  EXPECT_EQ(ticker.ticks(), 5);
}

TEST(TickerStop, EndsTheLoopCleanlyAndNoTickFollows) {
  CountingTicker ticker(1000);
  ticker.start();
  ticker.stop(); // a tick may slip in before the stop is taken
  const int ticks = ticker.ticks();
  ticker.stop(); // a second stop returns as well
  EXPECT_EQ(ticker.ticks(), ticks);

  CountingTicker never_started(1000); // its destructor must return
}

TEST(TickerStop, ReturnsOnlyOnceTheLoopHasEnded) {
  LogCapture log;
  ASSERT_TRUE(log.opened());
  // A tick that holds the ticker thread until the test lets it go: the loop
  // cannot end before, and its last trace line, "Stop timer", marks its end.
  std::mutex mutex;
  std::condition_variable changed;
  bool in_tick = false, released = false;
  CountingTicker ticker(an_hour_us, [&](int) {
    std::unique_lock<std::mutex> lock(mutex);
    in_tick = true;
    changed.notify_all();
    changed.wait_for(lock, patience, [&] { return released; });
  });
  ticker.set_flags(TRACE_TICKER); // threshold 0: the ticker's lines are written
  ticker.start();
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, patience, [&] { return in_tick; }));
  }
  const auto loop_ended = [&] { return log.text().find(": Stop timer\n") != std::string::npos; };
  auto stopping = std::async(std::launch::async, [&] {
    ticker.stop();
    return loop_ended();
  });
  // The wait must run out: a stop that does not wait for the loop returns at once.
  EXPECT_EQ(stopping.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_FALSE(loop_ended());
  {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }
  EXPECT_TRUE(stopping.get()) << "stop returned before the loop had ended";
  EXPECT_EQ(ticker.ticks(), 1);
}

TEST(TickerStop, FromItsOwnTickReturns) {
  CountingTicker *self = nullptr;
  CountingTicker ticker(1000, [&](int) { self->stop(); });
  self = &ticker;
  ticker.start();
  EXPECT_EQ(ticker.wait_for(1), 1);
}

TEST(TickerPeriod, SetBeforeStartArmsWithTheNewPeriodOnlyAtStart) {
  LogCapture log;
  ASSERT_TRUE(log.opened());
  CountingTicker ticker(an_hour_us);
  ticker.set_flags(TRACE_TICKER);
  ticker.set_period(1500);
  ticker.start();
  EXPECT_GE(ticker.wait_for(1), 1);
  ticker.stop();
  EXPECT_EQ(arm_lines(log), std::vector<std::string>{"Start timer: 2 mSec"});
}

TEST(TickerPeriod, SetAfterStartReArmsAndTicksAtOnce) {
  LogCapture log;
  ASSERT_TRUE(log.opened());
  CountingTicker ticker(an_hour_us);
  ticker.set_flags(TRACE_TICKER);
  ticker.start();
  ASSERT_EQ(ticker.wait_for(1), 1);
  ticker.set_period(an_hour_us / 2);
  EXPECT_EQ(ticker.wait_for(2), 2);
  ticker.stop();
  EXPECT_EQ(ticker.ticks(), 2);
  EXPECT_EQ(arm_lines(log),
            (std::vector<std::string>{"Start timer: 3600000 mSec", "Start timer: 1800000 mSec"}));
  bool set_line = false;
  for (const std::string &line : log.lines())
    set_line = set_line || line.find(": Ticker set time 1800.000000") != std::string::npos;
  EXPECT_TRUE(set_line);
}

TEST(TickerTrace, SilentWithTheInitialWord) {
  LogCapture log;
  ASSERT_TRUE(log.opened());
  {
    CountingTicker ticker(1000);
    ticker.set_period(2000);
    ticker.start();
    ticker.wait_for(2);
  }
  EXPECT_TRUE(log.lines().empty()) << log.text();
}

TEST(TickerIndependence, StoppingOneLeavesTheOtherTicking) {
  CountingTicker first(1000);
  CountingTicker second(1000);
  first.start();
  second.start();
  ASSERT_GE(first.wait_for(3), 3);
  ASSERT_GE(second.wait_for(3), 3);
  first.stop();
  const int first_ticks = first.ticks();
  const int second_ticks = second.ticks();
  EXPECT_GE(second.wait_for(second_ticks + 3), second_ticks + 3);
  EXPECT_EQ(first.ticks(), first_ticks);
}

TEST(TickerFailure, ThrowingTickIsLoggedAndTickingGoesOn) {
  LogCapture log;
  ASSERT_TRUE(log.opened());
  CountingTicker ticker(1000, [](int count) {
    if (count == 1)
      throw std::runtime_error("tick failed");
  });
  ticker.start();
  EXPECT_GE(ticker.wait_for(3), 3);
  ticker.stop();
  const std::string text = log.text();
  EXPECT_NE(text.find(": tick failed\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  Unhandled C++ exception reached root of Ticker"), std::string::npos) << text;
}

// Does once, with descriptors to spare, what the failure below does, so that
// whatever the process sets up on first use needs no descriptor later.
void prepare_for_no_descriptors() {
  VexlorTestSupport::warm_up_error_path();
  { CountingTicker ticker(1000); }
}

TEST(TickerFailure, TimerThatCannotBeMadeNamesTheCallAndLeavesNothingOpen) {
  const struct {
    int spare;
    const char *call;
  } cases[] = {{0, "timerfd_create()"}, {1, "eventfd()"}};
  prepare_for_no_descriptors();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.call);
    const int descriptors = open_descriptor_count();
    std::string text = "no exception";
    {
      DescriptorLimit limit(c.spare);
      ASSERT_TRUE(limit.set());
      try {
        CountingTicker ticker(1000);
      } catch (const Vexlor::RuntimeError &error) {
        text = error.str();
      }
    }
    EXPECT_EQ(open_descriptor_count(), descriptors);
    EXPECT_NE(text.find(std::string(": ") + c.call + "\n  "), std::string::npos) << text;
    const std::string errno_entry = ": Errno indicates \"Too many open files\"";
    EXPECT_TRUE(text.size() > errno_entry.size() &&
                text.compare(text.size() - errno_entry.size(), errno_entry.size(), errno_entry) == 0)
        << text;
  }
}

} // namespace
