// SPDX-License-Identifier: MIT
// Process-wide objects, kept through process exit and freed by an unload that finds the library idle.
#include "thread/process_objects.h"

#include <atomic>
#include <cxxabi.h>

extern "C" void *__dso_handle;

namespace Vexlor {

namespace {

// Constant-initialised, so that objects made while the library loads find it
// ready whatever order the loader runs their initialisers in.
std::atomic<ProcessObject *> newest{nullptr};

std::atomic<bool> exiting{false};
std::atomic<bool> watched_from_use{false};

void mark_exit(void *) { exiting.store(true); }

} // namespace

void ProcessObject::list(ProcessObject *made) {
  made->next_ = newest.load();
  while (!newest.compare_exchange_weak(made->next_, made)) {
  }
}

void free_process_objects() {
  ProcessObject *object = newest.exchange(nullptr);
  while (object != nullptr)
    delete std::exchange(object, object->next_);
}

bool process_exiting() { return exiting.load(); }

void watch_process_exit() {
  // Tied to this shared object, like atexit, so that unloading it drops the
  // handler; said outright, since interposed atexit forms lose the tie.
  abi::__cxa_atexit(mark_exit, nullptr, &__dso_handle);
}

void watch_process_exit_from_use() {
  if (!watched_from_use.exchange(true))
    watch_process_exit();
}

} // namespace Vexlor
