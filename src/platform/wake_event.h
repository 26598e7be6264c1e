// SPDX-License-Identifier: MIT
// A wake-up event that one thread waits on beside other descriptors.
#pragma once

#include "platform/file_descriptor.h"

namespace Vexlor {

// An eventfd counter: any thread signals it, one thread, the waiter, polls it
// together with descriptors of its own (wait_for_input) and takes it.
// Signals merge: taking it says that at least one came since the last take.
class WakeEvent {
public:
  // Throws RuntimeError with `failure` as its first entry and the system's
  // error text as its second when no event can be made.
  explicit WakeEvent(const char *failure = "eventfd()");

  WakeEvent(const WakeEvent &) = delete;
  WakeEvent &operator=(const WakeEvent &) = delete;

  // Ends the waiter's current or next wait; throws RuntimeError with `failure`
  // and the error text when the event cannot be set. Thread safe.
  void signal(const char *failure = "write()");
  // Clears the event; false when it was not set. The waiter only.
  bool take();
  // The descriptor to poll for input. The waiter only.
  int fd() const { return fd_.get(); }

private:
  FileDescriptor fd_;
};

// Which of the two descriptors of a wait_for_input have something to report.
struct InputReady {
  bool first;
  bool second;
};

// Waits without a time-out until `first` or `second` has input (or an error or
// hang-up to report). An interrupted wait is resumed; any other failure throws
// RuntimeError "poll()" with the system's error text.
InputReady wait_for_input(int first, int second);

// Reads the 8-byte counter of an eventfd or a timerfd, clearing it; false when
// it was zero. A failure throws RuntimeError "read()" with the error text.
bool take_counter(int fd);

} // namespace Vexlor
