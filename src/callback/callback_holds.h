// SPDX-License-Identifier: MIT
// Points where the library's own tests may hold a thread of the callback subsystem.
#pragma once

// Each hold is a weak, hidden function that no file of the library defines. A
// test program linking the library's archives may define it, to keep the
// thread that passes there until the test has seen what it needs. The shared
// library has no definition, so there every hold is skipped and nothing waits
// for a test; a host cannot define one either, as the symbol is hidden.
namespace CallbackHolds {

// On the thread that creates the callback thread, once the new thread and its
// discovery thread run and the instance is in its slot, before it is handed
// out.
__attribute__((weak, visibility("hidden"))) void at_creation();

// On an unregistering thread, before it looks for its client's running callback.
__attribute__((weak, visibility("hidden"))) void before_callback_wait();

// Passes `hold`: calls it when a test defines it.
inline void pass(void (*hold)()) {
  if (hold != nullptr)
    hold();
}

} // namespace CallbackHolds
