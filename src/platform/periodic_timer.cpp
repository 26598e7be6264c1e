// SPDX-License-Identifier: MIT
// The periodic timer on timerfd (CLOCK_MONOTONIC) with an eventfd for wake-ups.
#include "platform/periodic_timer.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "errors/exception.h"

namespace Vexlor {

namespace {

[[noreturn]] void fail(const char *call, int error_number, int line) {
  RuntimeError error;
  error.add(__FILE__, line, "%s", call);
  add_errno(error, __FILE__, line, error_number);
  throw error;
}

void set_timer(int fd, const itimerspec &setting, int line) {
  if (timerfd_settime(fd, 0, &setting, nullptr) != 0)
    fail("timerfd_settime()", errno, line);
}

// Takes an event counter; false when it was zero.
bool take(int fd, const char *call, int line) {
  uint64_t count;
  for (;;) {
    if (read(fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count))
      return true;
    if (errno == EAGAIN)
      return false;
    if (errno != EINTR)
      fail(call, errno, line);
  }
}

} // namespace

PeriodicTimer::PeriodicTimer() {
  timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (timer_fd_ < 0)
    fail("timerfd_create()", errno, __LINE__);
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) {
    const int error_number = errno;
    close(timer_fd_);
    fail("eventfd()", error_number, __LINE__);
  }
}

PeriodicTimer::~PeriodicTimer() {
  close(wake_fd_);
  close(timer_fd_);
}

void PeriodicTimer::arm(unsigned period_ms) {
  itimerspec setting{};
  // An it_value of zero would disarm: the first expiry comes after 1 ns.
  setting.it_value.tv_nsec = 1;
  setting.it_interval.tv_sec = period_ms / 1000;
  setting.it_interval.tv_nsec = static_cast<long>(period_ms % 1000) * 1000000;
  set_timer(timer_fd_, setting, __LINE__);
}

void PeriodicTimer::disarm() { set_timer(timer_fd_, itimerspec{}, __LINE__); }

void PeriodicTimer::wake() {
  const uint64_t one = 1;
  while (write(wake_fd_, &one, sizeof one) != static_cast<ssize_t>(sizeof one))
    if (errno != EINTR)
      fail("write()", errno, __LINE__);
}

TimerWait PeriodicTimer::wait() {
  pollfd fds[2] = {{timer_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  while (poll(fds, 2, -1) < 0)
    if (errno != EINTR)
      fail("poll()", errno, __LINE__);
  // The wake-up first: a wake that comes after it has been taken is seen by
  // the next wait, never lost.
  const bool woken = take(wake_fd_, "read()", __LINE__);
  const bool expired = take(timer_fd_, "read()", __LINE__);
  return {expired, woken};
}

} // namespace Vexlor
