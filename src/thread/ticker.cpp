// SPDX-License-Identifier: MIT
// The ticker thread's loop: waiting on the timer, taking orders, calling tick.
#include "thread/ticker.h"

#include "errors/logger.h"
#include "thread/unhandled_exception.h"

// The ticker's own trace sites: level 0 of the ticker category, tested
// against the object's own trace word.
#define TICKER_TRACE(...) VX_TRACE_FLAGS(get_flags(), TRACE_TICKER, 0, __VA_ARGS__)

namespace Vexlor {

namespace {

// Runs `step`, logging what it throws: the ticker thread outlives its failures.
template <typename Step> void guarded(Step step) {
  try {
    step();
  } catch (...) {
    log_unhandled_exception("Ticker");
  }
}

} // namespace

// Tells the waiters in stop that the ticker thread has ended, however it ends.
class Ticker::Finish {
public:
  explicit Finish(Ticker &ticker) : ticker_(ticker) {}
  ~Finish() {
    MutexLock lock(ticker_.command_lock_);
    ticker_.finished_ = true;
    ticker_.finished_cv_.notify_all();
  }

  Finish(const Finish &) = delete;
  Finish &operator=(const Finish &) = delete;

private:
  Ticker &ticker_;
};

Ticker::Ticker(unsigned period_us) : period_us_(period_us) {
  TICKER_TRACE("Create timer");
  worker_ = std::thread(&Ticker::ticker_main, this);
}

Ticker::~Ticker() {
  stop();
  worker_.join();
}

unsigned Ticker::period_ms(unsigned period_us) {
  return period_us / 1000 + (period_us % 1000 != 0 ? 1 : 0);
}

void Ticker::set_period(unsigned period_us) {
  MutexLock lock(command_lock_);
  period_us_ = period_us;
  TICKER_TRACE("Ticker set time %d.%06d", static_cast<int>(period_us / 1000000),
               static_cast<int>(period_us % 1000000));
  if (running_)
    order(ARM);
}

void Ticker::start() {
  MutexLock lock(command_lock_);
  running_ = true;
  order(ARM);
}

void Ticker::stop() {
  MutexLock lock(command_lock_);
  running_ = false;
  order(STOP);
  if (std::this_thread::get_id() == worker_.get_id())
    return;
  while (!finished_)
    finished_cv_.wait(lock);
}

void Ticker::order(int command) {
  command_ = command;
  timer_.wake();
}

void Ticker::ticker_main() {
  Finish finish(*this);
  for (;;) {
    guarded([this] { wait_timer_.start(); });
    TimerWait woke;
    try {
      woke = timer_.wait();
    } catch (...) {
      log_unhandled_exception("Ticker");
      break;
    }
    int command;
    unsigned period_us;
    {
      MutexLock lock(command_lock_);
      command = command_;
      command_ = NONE;
      period_us = period_us_;
    }
    if (command == STOP)
      break;
    // Only the timer ticks: a wake-up that finds no order pending is not taken
    // for an expiry. Wake-ups merge in the event counter, so they say nothing
    // about how many orders were given, only that one may be waiting.
    if (command == ARM)
      guarded([&] { arm(period_us); });
    else if (woke.expired)
      expire();
  }
  armed_ = false;
  TICKER_TRACE("Stop timer");
  guarded([this] { timer_.disarm(); });
}

void Ticker::arm(unsigned period_us) {
  const unsigned milliseconds = period_ms(period_us);
  TICKER_TRACE("Start timer: %d mSec", static_cast<int>(milliseconds));
  timer_.arm(milliseconds);
  armed_ = true;
}

void Ticker::expire() {
  guarded([this] {
    tick_timer_.lap();
    wait_timer_.stop();
  });
  if (!armed_) {
    TICKER_TRACE("(Tick)");
    return;
  }
  TICKER_TRACE("*Tick*");
  guarded([this] { tick(); });
}

} // namespace Vexlor
