// SPDX-License-Identifier: MIT
// Counted references: an object's memory lives until its last holder lets go.
#pragma once

#include <atomic>
#include <utility>

#include "thread/mutex.h"

namespace Vexlor {

// The base of an object T that other threads hold through CountedRef. The
// count says only how long the memory lives; stopping the object's thread is
// a separate step of its owner (see the threading model in thread.h). The
// last release deletes the object on the releasing thread, so a Thread
// subclass is stopped and joined before its last reference can go. A T with a
// private destructor befriends Counted<T>.
template <typename T> class Counted {
public:
  Counted(const Counted &) = delete;
  Counted &operator=(const Counted &) = delete;

  // Thread safe.
  void retain() noexcept { count_.fetch_add(1, std::memory_order_relaxed); }
  void release() noexcept {
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1)
      delete static_cast<T *>(this);
  }

protected:
  Counted() = default;
  ~Counted() = default;

private:
  std::atomic<int> count_{0};
};

// One counted reference to a T (a Counted<T>), or none.
template <typename T> class CountedRef {
public:
  CountedRef() = default;
  // Takes a reference of its own on `object` (may be null).
  explicit CountedRef(T *object) : object_(object) {
    if (object_ != nullptr)
      object_->retain();
  }
  CountedRef(const CountedRef &other) : CountedRef(other.object_) {}
  CountedRef(CountedRef &&other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  CountedRef &operator=(CountedRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~CountedRef() { reset(); }

  T *get() const { return object_; }
  T *operator->() const { return object_; }
  T &operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

  void reset() {
    if (T *object = std::exchange(object_, nullptr))
      object->release();
  }

private:
  T *object_ = nullptr;
};

// The one process-wide instance of T (a Counted<T>), created on first use. The
// slot holds a reference of its own on the instance until `take`, which hands
// that reference to the caller, who stops the instance; holders of other
// references keep its memory, never its thread. A slot is a process object
// (thread/process_objects.h): threads may still ask for the instance while the
// process exits.
//
// Creation runs outside the slot's lock, so that a constructor may take other
// locks (the API lock among them); callers meanwhile wait for it to end.
template <typename T> class InstanceSlot {
public:
  // The instance; none when there is none or one is being created. Never
  // creates, never waits but for the slot's lock. Thread safe.
  CountedRef<T> find() VX_EXCLUDES(lock_) {
    MutexLock lock(lock_);
    return CountedRef<T>(instance_);
  }

  // The instance, made first by `make` (returning a new T) when there is
  // none; waits while another thread makes one. What `make` throws passes
  // through and leaves no instance. Thread safe.
  template <typename Make> CountedRef<T> get(Make &&make) VX_EXCLUDES(lock_) {
    {
      MutexLock lock(lock_);
      while (creating_)
        changed_.wait(lock);
      if (instance_ != nullptr)
        return CountedRef<T>(instance_);
      creating_ = true;
    }
    CountedRef<T> made;
    try {
      made = CountedRef<T>(make());
    } catch (...) {
      publish(nullptr);
      throw;
    }
    publish(made.get());
    return made;
  }

  // Takes the instance out, so that nobody finds it any more, and hands over
  // the slot's reference on it (empty when there is none). Thread safe.
  CountedRef<T> take() VX_EXCLUDES(lock_) {
    MutexLock lock(lock_);
    return adopt(std::exchange(instance_, nullptr));
  }

  // As take, but only when the lock is free and no instance is being made:
  // for a caller that must not wait (the unload hook). Returns false, taking
  // nothing, otherwise.
  bool try_take(CountedRef<T> &taken) VX_EXCLUDES(lock_) {
    if (!lock_.try_lock())
      return false;
    const bool settled = !creating_;
    if (settled)
      taken = adopt(std::exchange(instance_, nullptr));
    lock_.unlock();
    return settled;
  }

private:
  static CountedRef<T> adopt(T *object) {
    CountedRef<T> adopted(object);
    if (object != nullptr)
      object->release(); // the slot's own reference moves into `adopted`
    return adopted;
  }

  void publish(T *made) VX_EXCLUDES(lock_) {
    MutexLock lock(lock_);
    creating_ = false;
    if (made != nullptr) {
      made->retain(); // the slot's own reference
      instance_ = made;
    }
    changed_.notify_all();
  }

  Mutex lock_;
  ConditionVariable changed_; // a creation ended
  T *instance_ VX_GUARDED_BY(lock_) = nullptr;
  bool creating_ VX_GUARDED_BY(lock_) = false;
};

} // namespace Vexlor
