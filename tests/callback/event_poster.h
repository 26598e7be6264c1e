// SPDX-License-Identifier: MIT
// Test helpers of the callback thread: a poster that takes its events back, callbacks that record, and a list to wait on.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "callback/callback_request.h"
#include "thread/mutex.h"
#include "thread/thread.h"
#include "vexlor/vexlor.h"

namespace CallbackTestSupport {

// Posts messages as their owner and deletes them when they come back, as the
// library's own posters do; counts what is still out.
class EventPoster : public Vexlor::Thread {
public:
  ~EventPoster() override { halt_and_join(); }

  // Thread safe.
  void post_to(Vexlor::Thread *target, Vexlor::Message *message) {
    message->owner = this;
    {
      Vexlor::MutexLock lock(lock_);
      ++posted_;
    }
    target->post(message);
  }

  // Posts an event about `camera` carrying a malloc'd block of `data_size` bytes
  // (none for 0); returns the block. Thread safe.
  void *post_event(Vexlor::Thread *target, int event, uint32_t camera, size_t data_size = 0) {
    auto *request = new CallbackRequest;
    request->event = event;
    request->camera = camera;
    if (data_size != 0)
      request->data = calloc(1, data_size);
    void *data = request->data;
    post_to(target, request);
    return data;
  }

  // Waits, with a generous bound, until every message posted has come back.
  bool all_returned() { return out_below(1); }

  // Waits, with a generous bound, until fewer than `limit` messages are out.
  bool out_below(size_t limit) {
    Vexlor::MutexLock lock(lock_);
    return returned_changed_.wait_for(lock, std::chrono::seconds(20), [this, limit]() VX_NO_THREAD_SAFETY_ANALYSIS {
      return posted_ - returned_.size() < limit;
    });
  }

  // The status of every message that came back, in order.
  std::vector<int> statuses() {
    Vexlor::MutexLock lock(lock_);
    return returned_;
  }

  void handle_message(Vexlor::Message *message) override {
    if (message->type == Vexlor::Message::HALT) {
      message->forward();
      return;
    }
    {
      Vexlor::MutexLock lock(lock_);
      returned_.push_back(message->status);
    }
    returned_changed_.notify_all();
    delete message;
  }

private:
  Vexlor::Mutex lock_;
  Vexlor::ConditionVariable returned_changed_;
  size_t posted_ VX_GUARDED_BY(lock_) = 0;
  std::vector<int> returned_ VX_GUARDED_BY(lock_);
};

// A list that threads append to while a test waits for what it holds.
template <typename T> class WatchedList {
public:
  // Thread safe, as every member.
  void add(const T &item) {
    Vexlor::MutexLock lock(lock_);
    items_.push_back(item);
    changed_.notify_all();
  }
  std::vector<T> items() {
    Vexlor::MutexLock lock(lock_);
    return items_;
  }
  // Waits, with a generous bound, until `done` holds for the items so far.
  template <typename Done> bool wait(Done done) {
    Vexlor::MutexLock lock(lock_);
    return changed_.wait_for(lock, std::chrono::seconds(60),
                             [&]() VX_NO_THREAD_SAFETY_ANALYSIS { return done(items_); });
  }

private:
  Vexlor::Mutex lock_;
  Vexlor::ConditionVariable changed_;
  std::vector<T> items_ VX_GUARDED_BY(lock_);
};

// One call of a host callback.
struct Call {
  int event;
  VX_CLIENT_HANDLE client;
  VX_CAMERA_HANDLE camera;
  void *data;
};

// The user data of record_call: the calls one client received.
class Recorder {
public:
  void add(const Call &call) {
    Vexlor::MutexLock lock(lock_);
    calls_.push_back(call);
  }
  std::vector<Call> calls() {
    Vexlor::MutexLock lock(lock_);
    return calls_;
  }

private:
  Vexlor::Mutex lock_;
  std::vector<Call> calls_ VX_GUARDED_BY(lock_);
};

inline int record_call(int event, VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, void *data,
                       void *user_data) {
  static_cast<Recorder *>(user_data)->add({event, client, camera, data});
  return 0;
}

} // namespace CallbackTestSupport
