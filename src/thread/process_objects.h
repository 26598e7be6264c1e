// SPDX-License-Identifier: MIT
// Process-wide objects, kept through process exit and freed by an unload that finds the library idle.
#pragma once

#include <utility>

namespace Vexlor {

// The base of every process-wide object that make_process_object makes.
class ProcessObject {
public:
  ProcessObject(const ProcessObject &) = delete;
  ProcessObject &operator=(const ProcessObject &) = delete;

protected:
  ProcessObject() = default;
  virtual ~ProcessObject() = default;

private:
  template <typename T, typename... Arguments> friend T &make_process_object(Arguments &&...arguments);
  friend void free_process_objects();

  // Puts a made object at the head of the list. Thread safe.
  static void list(ProcessObject *made);

  ProcessObject *next_ = nullptr;
};

template <typename T> class ProcessObjectOf final : public ProcessObject {
public:
  template <typename... Arguments>
  explicit ProcessObjectOf(Arguments &&...arguments) : value(std::forward<Arguments>(arguments)...) {}

  T value;
};

// A new process-wide T: one of the registries, instance slots, parsers or the
// log sink, made as the library loads or at first use. No static destructor
// ever destroys it, since library threads may still use it while the process
// exits; only free_process_objects does. Thread safe.
template <typename T, typename... Arguments> T &make_process_object(Arguments &&...arguments) {
  auto *made = new ProcessObjectOf<T>(std::forward<Arguments>(arguments)...);
  ProcessObject::list(made);
  return made->value;
}

// Destroys every object that make_process_object made, newest first. For the
// unload hook only, once it has found the library idle (see the threading
// model in thread.h): nothing may use the objects afterwards.
void free_process_objects();

// Whether the process has begun to exit (its exit handlers have started).
// Meaningful in the unload hook, which does nothing at process exit. Thread safe.
bool process_exiting();

// Adds the exit handler behind process_exiting. The load hook calls it, which
// covers every library loaded after the program started: those exit handlers
// run before the unload hook at exit. A library that the loader brings in with
// the program sets its hook up before the program's own exit machinery, whose
// end runs the unload hook, so the library calls it again, by
// watch_process_exit_from_use, at its first client and its first WebSocket
// thread. Thread safe.
void watch_process_exit();
// As watch_process_exit, once per load. Thread safe.
void watch_process_exit_from_use();

} // namespace Vexlor
