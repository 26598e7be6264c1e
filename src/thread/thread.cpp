// SPDX-License-Identifier: MIT
// The message loop, its gate, HALT handling and the refusal of late messages.
#include "thread/thread.h"


#include "errors/exception.h"
#include "errors/logger.h"
#include "thread/sync_message.h"
#include "thread/unhandled_exception.h"

namespace Vexlor {

// Runs when the worker leaves thread_main, however it leaves.
class Thread::WorkerExit {
public:
  explicit WorkerExit(Thread &thread) : thread_(thread) {}
  ~WorkerExit() { thread_.finish(); }

  WorkerExit(const WorkerExit &) = delete;
  WorkerExit &operator=(const WorkerExit &) = delete;

private:
  Thread &thread_;
};

Thread::Thread(bool deferred_start)
    : deferred_start_(deferred_start), worker_(&Thread::thread_main, this),
      worker_id_(worker_.get_id()) {}

Thread::~Thread() {
  if (!worker_.joinable())
    return;
  // Only a worker that never passed its gate can be stopped from here: the
  // subclass is gone, so no handler may run any more.
  {
    MutexLock lock(queue_lock_);
    abandoned_ = true;
    halted_ = true;
    gate_open_ = true;
    queue_cv_.notify_one();
  }
  worker_.join();
}

void Thread::thread_main(Thread *self) {
  WorkerExit exit(*self);
  if (!self->wait_for_start())
    return;
  try {
    self->run();
  } catch (...) {
    report_root_exception();
  }
}

bool Thread::wait_for_start() {
  MutexLock lock(queue_lock_);
  while (!gate_open_)
    queue_cv_.wait(lock);
  return !abandoned_;
}

void Thread::start() {
  MutexLock lock(queue_lock_);
  gate_open_ = true;
  queue_cv_.notify_one();
}

void Thread::post(Message *message) {
  {
    MutexLock lock(queue_lock_);
    if (!halted_) {
      const bool halt = message->type == Message::HALT;
      bool wake = queue_.empty();
      queue_.push_back(message);
      if (halt)
        halted_ = true;
      // An immediate-start thread passes its gate with its first message: by
      // then its constructor has finished.
      if (!gate_open_ && (halt || !deferred_start_)) {
        gate_open_ = true;
        wake = true;
      }
      if (wake)
        queue_cv_.notify_one();
      return;
    }
  }
  refuse(message);
}

void Thread::join() {
  if (worker_.joinable())
    worker_.join();
}

void Thread::run() {
  for (;;) {
    Message *message;
    {
      MutexLock lock(queue_lock_);
      while (queue_.empty() && !halted_)
        queue_cv_.wait(lock);
      if (queue_.empty() || abandoned_)
        return;
      message = queue_.front();
      queue_.pop_front();
    }
    try {
      handle_message(message);
    } catch (...) {
      report_root_exception();
    }
  }
}

void Thread::halt_and_join() {
  if (!halted()) {
    SyncMessage halt;
    halt.type = Message::HALT;
    try {
      halt.send(this);
    } catch (const RuntimeError &) {
      // Another HALT came first, or the worker has ended: either way it ends.
    }
  }
  join();
}

Message *Thread::take_message() {
  MutexLock lock(queue_lock_);
  if (queue_.empty())
    return nullptr;
  Message *message = queue_.front();
  queue_.pop_front();
  return message;
}

void Thread::report_root_exception() { log_unhandled_exception("Thread"); }

// The worker is leaving: refuse from now on, and let go of whatever is still
// queued (nothing, after a HALT handled by the loop).
void Thread::finish() {
  std::deque<Message *> left;
  {
    MutexLock lock(queue_lock_);
    halted_ = true;
    left.swap(queue_);
  }
  for (Message *message : left) {
    try {
      if (auto *sync = dynamic_cast<SyncMessage *>(message))
        sync->fail();
      else
        dispose(message);
    } catch (...) {
      report_root_exception();
    }
  }
}

// A message posted after the HALT. A synchronous one is thrown back, since its
// sender is still at hand; an ordinary one is passed on or deleted here.
void Thread::refuse(Message *message) {
  if (dynamic_cast<SyncMessage *>(message) != nullptr) {
    RuntimeError refusal;
    refusal.add(__FILE__, __LINE__, "Message received after HALT");
    throw refusal;
  }
  logger_print(__FILE__, __LINE__, "Message received after HALT");
  dispose(message);
}

// The end of an ordinary message that this thread will never handle: it goes
// on to its owner (along what is left of its route) when it has one other than
// this thread; otherwise this thread is the last to hold it and deletes it.
void Thread::dispose(Message *message) {
  if (message->owner != nullptr && message->owner != this)
    message->forward();
  else
    delete message;
}

} // namespace Vexlor
