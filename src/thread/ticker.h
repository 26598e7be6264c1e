// SPDX-License-Identifier: MIT
// A thread of its own that calls tick() periodically.
#pragma once

#include <thread>

#include "errors/trace.h"
#include "measure/interval_timer.h"
#include "platform/periodic_timer.h"
#include "thread/mutex.h"

namespace Vexlor {

// Calls the subclass's `tick` on the ticker thread, first at once when
// started, then once per period. The period is given in microseconds and
// rounded up to whole milliseconds. Not a message thread: orders (arm, stop)
// reach the ticker thread through a command word and a wake-up; an order
// given before the last one was taken replaces it.
//
// The ticker thread catches and logs every exception, its own and `tick`'s,
// and goes on ticking. When its wait itself fails it ends, logged; `stop`
// then returns at once.
//
// The most-derived destructor calls `stop` first, before any member that
// `tick` uses is destroyed: the Ticker's own destructor comes too late for
// that.
class Ticker : public Trace {
public:
  // Idle until `start`. Throws RuntimeError when the timer cannot be made,
  // leaving no thread behind.
  explicit Ticker(unsigned period_us);
  // Stops the ticker thread and joins it.
  ~Ticker() override;

  // Stores a new period; while running, re-arms with it and ticks at once.
  // Thread safe.
  virtual void set_period(unsigned period_us);
  // Arms the timer: a tick at once, then one per period. Thread safe.
  virtual void start();
  // Ends the ticker thread for good and waits until it has ended, so that
  // no `tick` runs after stop returns (unless called from `tick` itself,
  // which returns at once). Do not call it holding a lock that `tick` takes.
  // Thread safe.
  virtual void stop();
  // The periodic work, on the ticker thread, with no lock of the ticker held.
  virtual void tick() = 0;

  // The timer period for `period_us`: whole milliseconds, rounded up.
  static unsigned period_ms(unsigned period_us);

private:
  enum Command { NONE = 0, ARM = 1, STOP = 2 };
  class Finish;

  void ticker_main();
  void order(int command) VX_REQUIRES(command_lock_);
  void arm(unsigned period_us);
  void expire();

  // Measured on the ticker thread, for diagnosis: the intervals between
  // expiries, and the waits that ended in one.
  IntervalTimer tick_timer_;
  IntervalTimer wait_timer_;

  Mutex command_lock_;
  ConditionVariable finished_cv_;
  unsigned period_us_ VX_GUARDED_BY(command_lock_);
  bool running_ VX_GUARDED_BY(command_lock_) = false;
  int command_ VX_GUARDED_BY(command_lock_) = NONE;
  bool finished_ VX_GUARDED_BY(command_lock_) = false; // the ticker thread has ended

  bool armed_ = false; // the ticker thread's own: tick only on an armed timer
  PeriodicTimer timer_;
  std::thread worker_;
};

} // namespace Vexlor
