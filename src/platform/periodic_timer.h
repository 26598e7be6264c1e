// SPDX-License-Identifier: MIT
// A periodic timer and a wake-up call that one thread waits on together.
#pragma once

#include "platform/file_descriptor.h"
#include "platform/wake_event.h"

namespace Vexlor {

// What ended a wait; both may have happened.
struct TimerWait {
  bool expired; // the timer expired at least once (missed expiries are not counted)
  bool woken;   // wake was called at least once
};

// A monotonic periodic timer (timerfd) and a wake-up event (eventfd), polled
// together by one thread, the waiter. Failures of the system calls throw
// RuntimeError naming the call, with the system's error text.
class PeriodicTimer {
public:
  PeriodicTimer();
  ~PeriodicTimer();

  PeriodicTimer(const PeriodicTimer &) = delete;
  PeriodicTimer &operator=(const PeriodicTimer &) = delete;

  // Expires at once, then every `period_ms` milliseconds; with 0 only once.
  // Re-arming restarts the period. The waiter only.
  void arm(unsigned period_ms);
  // No further expiries. The waiter only.
  void disarm();
  // Ends the waiter's current or next wait. Thread safe.
  void wake();
  // Waits until the timer expires or wake is called, and takes both events.
  // The waiter only.
  TimerWait wait();

private:
  FileDescriptor timer_; // first: a timer that cannot be made is reported before the event
  WakeEvent wake_;
};

} // namespace Vexlor
