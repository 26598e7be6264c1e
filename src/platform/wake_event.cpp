// SPDX-License-Identifier: MIT
// The wake-up event on eventfd, and the one poll that waits on it.
#include "platform/wake_event.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "errors/exception.h"

namespace Vexlor {

WakeEvent::WakeEvent(const char *failure) : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_.get() < 0)
    throw_errno(__FILE__, __LINE__, failure, errno);
}

void WakeEvent::signal(const char *failure) {
  const uint64_t one = 1;
  while (write(fd_.get(), &one, sizeof one) != static_cast<ssize_t>(sizeof one))
    if (errno != EINTR)
      throw_errno(__FILE__, __LINE__, failure, errno);
}

bool WakeEvent::take() { return take_counter(fd_.get()); }

bool take_counter(int fd) {
  uint64_t count;
  for (;;) {
    if (read(fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count))
      return true;
    if (errno == EAGAIN)
      return false;
    if (errno != EINTR)
      throw_errno(__FILE__, __LINE__, "read()", errno);
  }
}

InputReady wait_for_input(int first, int second) {
  pollfd fds[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
  while (poll(fds, 2, -1) < 0)
    if (errno != EINTR)
      throw_errno(__FILE__, __LINE__, "poll()", errno);
  return {fds[0].revents != 0, fds[1].revents != 0};
}

} // namespace Vexlor
