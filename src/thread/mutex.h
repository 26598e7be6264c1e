// SPDX-License-Identifier: MIT
// Mutex and lock types annotated for Clang's thread-safety analysis.
#pragma once

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define VX_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VX_THREAD_ANNOTATION(x)
#endif

#define VX_CAPABILITY(x) VX_THREAD_ANNOTATION(capability(x))
#define VX_SCOPED_CAPABILITY VX_THREAD_ANNOTATION(scoped_lockable)
#define VX_GUARDED_BY(x) VX_THREAD_ANNOTATION(guarded_by(x))
#define VX_PT_GUARDED_BY(x) VX_THREAD_ANNOTATION(pt_guarded_by(x))
#define VX_REQUIRES(...) VX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define VX_EXCLUDES(...) VX_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define VX_ACQUIRE(...) VX_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define VX_TRY_ACQUIRE(...) VX_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define VX_RELEASE(...) VX_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define VX_NO_THREAD_SAFETY_ANALYSIS VX_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace Vexlor {

class VX_CAPABILITY("mutex") Mutex {
public:
  void lock() VX_ACQUIRE() { mutex_.lock(); }
  void unlock() VX_RELEASE() { mutex_.unlock(); }
  bool try_lock() VX_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

  std::mutex &native() { return mutex_; }

private:
  std::mutex mutex_;
};

// Holds a Mutex for its scope; a ConditionVariable may release it while waiting.
class VX_SCOPED_CAPABILITY MutexLock {
public:
  explicit MutexLock(Mutex &mutex) VX_ACQUIRE(mutex) : lock_(mutex.native()) {}
  ~MutexLock() VX_RELEASE() {}

  MutexLock(const MutexLock &) = delete;
  MutexLock &operator=(const MutexLock &) = delete;

  std::unique_lock<std::mutex> &native() { return lock_; }

private:
  std::unique_lock<std::mutex> lock_;
};

class ConditionVariable {
public:
  void notify_one() { cv_.notify_one(); }
  void notify_all() { cv_.notify_all(); }

  void wait(MutexLock &lock) { cv_.wait(lock.native()); }

  template <typename Predicate> void wait(MutexLock &lock, Predicate done) {
    cv_.wait(lock.native(), done);
  }

  template <typename Duration, typename Predicate>
  bool wait_for(MutexLock &lock, Duration timeout, Predicate done) {
    return cv_.wait_for(lock.native(), timeout, done);
  }

  template <typename TimePoint, typename Predicate>
  bool wait_until(MutexLock &lock, TimePoint deadline, Predicate done) {
    return cv_.wait_until(lock.native(), deadline, done);
  }

private:
  std::condition_variable cv_;
};

} // namespace Vexlor
