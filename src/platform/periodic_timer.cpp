// SPDX-License-Identifier: MIT
// The periodic timer on timerfd (CLOCK_MONOTONIC) with an eventfd for wake-ups.
#include "platform/periodic_timer.h"

#include <cerrno>
#include <sys/timerfd.h>

#include "errors/exception.h"

namespace Vexlor {

namespace {

void set_timer(int fd, const itimerspec &setting, int line) {
  if (timerfd_settime(fd, 0, &setting, nullptr) != 0)
    throw_errno(__FILE__, line, "timerfd_settime()", errno);
}

int new_timer() {
  const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (fd < 0)
    throw_errno(__FILE__, __LINE__, "timerfd_create()", errno);
  return fd;
}

} // namespace

PeriodicTimer::PeriodicTimer() : timer_(new_timer()) {}

PeriodicTimer::~PeriodicTimer() = default;

void PeriodicTimer::arm(unsigned period_ms) {
  itimerspec setting{};
  // An it_value of zero would disarm: the first expiry comes after 1 ns.
  setting.it_value.tv_nsec = 1;
  setting.it_interval.tv_sec = period_ms / 1000;
  setting.it_interval.tv_nsec = static_cast<long>(period_ms % 1000) * 1000000;
  set_timer(timer_.get(), setting, __LINE__);
}

void PeriodicTimer::disarm() { set_timer(timer_.get(), itimerspec{}, __LINE__); }

void PeriodicTimer::wake() { wake_.signal(); }

TimerWait PeriodicTimer::wait() {
  wait_for_input(timer_.get(), wake_.fd());
  // The wake-up first: a wake that comes after it has been taken is seen by
  // the next wait, never lost.
  const bool woken = wake_.take();
  const bool expired = take_counter(timer_.get());
  return {expired, woken};
}

} // namespace Vexlor
