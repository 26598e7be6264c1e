// SPDX-License-Identifier: MIT
// VX_unregister and its client's callbacks: a running one is waited for, none starts after it returns.
#include <chrono>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "callback/callback_holds.h"
#include "callback/callback_subsystem.h"
#include "event_poster.h"
#include "support/log_capture.h"
#include "thread/mutex.h"
#include "vexlor/vexlor.h"

namespace {

using CallbackTestSupport::EventPoster;

const uint32_t CAMERA = 0x0200007F; // 127.0.0.2

// What happened, in order: calls entering and leaving a client's callback,
// unregisters returning, and an unregister about to wait (no client). Outlives
// every client.
struct Entry {
  enum What { ENTERED, LEFT, UNREGISTERED, WAITING } what;
  int client;
};

class Journal : public CallbackTestSupport::WatchedList<Entry> {
public:
  void add(Entry::What what, int client) { WatchedList::add({what, client}); }
  // Whether `client` was unregistered and none of its calls entered after that,
  // nor left but the unregistering one itself when `from_own_call`.
  bool quiet_after_unregister(int client, bool from_own_call) {
    bool unregistered = false;
    for (const Entry &entry : items()) {
      if (entry.client != client)
        continue;
      if (entry.what == Entry::UNREGISTERED)
        unregistered = true;
      else if (unregistered && (entry.what == Entry::ENTERED || !from_own_call))
        return false;
    }
    return unregistered;
  }
};

Journal *journal = nullptr; // the running test's

bool has(const std::vector<Entry> &entries, Entry::What what, int client) {
  for (const Entry &entry : entries)
    if (entry.what == what && entry.client == client)
      return true;
  return false;
}

} // namespace

// An unregistering thread is about to wait for a running callback: the test's
// sign that opening the callback's gate now shows whether it waits.
void CallbackHolds::before_callback_wait() { journal->add(Entry::WAITING, -1); }

namespace {

// Two callback clients, 0 and 1, so that either may leave while the callback
// thread stays. The first call to enter a callback is the one the test acts
// in: it waits at the gate, or unregisters a client itself.
class UnregisterWhileDelivering : public ::testing::Test {
protected:
  // A client's user data, freed by whoever unregisters the client from
  // another thread or another client's callback once VX_unregister has
  // returned: a later use of it is a use after free.
  struct Host {
    UnregisterWhileDelivering *test;
    int index;
  };

  void SetUp() override {
    ASSERT_TRUE(log_.opened());
    journal = &journal_;
    for (int index : {0, 1}) {
      hosts_[index] = new Host{this, index};
      ASSERT_EQ(VX_register(&clients_[index], callback, hosts_[index]), 0);
    }
    callbacks_ = CallbackSubsystem::find_instance();
    ASSERT_TRUE(callbacks_);
  }

  void TearDown() override {
    callbacks_.reset();
    for (int index : {0, 1}) {
      if (clients_[index] != nullptr) {
        EXPECT_EQ(VX_unregister(clients_[index]), 0);
      }
      delete hosts_[index];
    }
    journal = nullptr;
  }

  static int callback(int, VX_CLIENT_HANDLE, VX_CAMERA_HANDLE, void *, void *user_data) {
    auto *host = static_cast<Host *>(user_data);
    host->test->journal_.add(Entry::ENTERED, host->index);
    host->test->first_call(host->index);
    // The host's memory again, after the first call's wait or unregister.
    host->test->journal_.add(Entry::LEFT, host->index);
    return 0;
  }

  // Called in every call; acts in the first only.
  void first_call(int index) {
    {
      Vexlor::MutexLock lock(lock_);
      if (first_ >= 0)
        return;
      first_ = index;
      entered_.notify_all();
    }
    if (unregister_in_callback_) {
      const int target = target_of(index);
      // A callback's own user data stays until the test ends.
      unregister(target, target != index);
      return;
    }
    Vexlor::MutexLock lock(lock_);
    entered_.wait(lock, [this]() VX_NO_THREAD_SAFETY_ANALYSIS { return gate_open_; });
  }

  // The client to unregister: the one in the first call, or the other one,
  // whose call is still to come.
  int target_of(int first) const { return target_is_running_ ? first : 1 - first; }

  void unregister(int index, bool free_host) {
    EXPECT_EQ(VX_unregister(clients_[index]), 0);
    journal_.add(Entry::UNREGISTERED, index);
    clients_[index] = nullptr;
    if (free_host) {
      delete hosts_[index];
      hosts_[index] = nullptr;
    }
  }

  int wait_for_first_call() {
    Vexlor::MutexLock lock(lock_);
    EXPECT_TRUE(entered_.wait_for(lock, std::chrono::seconds(20),
                                  [this]() VX_NO_THREAD_SAFETY_ANALYSIS { return first_ >= 0; }));
    return first_;
  }

  void open_gate() {
    Vexlor::MutexLock lock(lock_);
    gate_open_ = true;
    entered_.notify_all();
  }

  VexlorTestSupport::LogCapture log_;
  Journal journal_;
  EventPoster poster_;
  Host *hosts_[2] = {};
  VX_CLIENT_HANDLE clients_[2] = {};
  CallbackSubsystem::Ref callbacks_;
  bool unregister_in_callback_ = false;
  bool target_is_running_ = false;

  Vexlor::Mutex lock_;
  Vexlor::ConditionVariable entered_;
  int first_ VX_GUARDED_BY(lock_) = -1;
  bool gate_open_ VX_GUARDED_BY(lock_) = false;
};

struct Leaving {
  const char *name;
  bool in_callback;    // unregistered from the first call's callback, else from a host thread
  bool target_running; // the client of that first call leaves, else the other one
};

void PrintTo(const Leaving &c, std::ostream *os) { *os << c.name; }

class UnregisterCases : public UnregisterWhileDelivering,
                        public ::testing::WithParamInterface<Leaving> {};

TEST_P(UnregisterCases, NoCallOfTheClientRunsOnceItsUnregisterHasReturned) {
  unregister_in_callback_ = GetParam().in_callback;
  target_is_running_ = GetParam().target_running;
  // An event for every client: delivered from one copy of the registry that
  // still holds both, one call after the other.
  poster_.post_event(callbacks_.get(), VX_EVENT_CAMERA_FOUND, CAMERA);
  const int first = wait_for_first_call();
  ASSERT_GE(first, 0);
  const int target = target_of(first);
  std::thread leaving;
  if (!unregister_in_callback_) {
    leaving = std::thread([this, target] { unregister(target, true); });
    // Held in the first call until the unregister has returned or waits for it.
    EXPECT_TRUE(journal_.wait([target](const std::vector<Entry> &entries) {
      return has(entries, Entry::UNREGISTERED, target) || has(entries, Entry::WAITING, -1);
    }));
    open_gate();
  }
  EXPECT_TRUE(poster_.all_returned());
  if (leaving.joinable())
    leaving.join();
  EXPECT_TRUE(journal_.quiet_after_unregister(target, unregister_in_callback_ && target_is_running_));
  const int staying = 1 - target;
  EXPECT_TRUE(has(journal_.items(), Entry::LEFT, staying)) << "the other client is still served";
}

INSTANTIATE_TEST_SUITE_P(
    Leavers, UnregisterCases,
    ::testing::Values(Leaving{"HostThreadWhileItsCallbackRuns", false, true},
                      Leaving{"HostThreadBeforeItsCallIsDue", false, false},
                      Leaving{"ItsOwnCallbackWithoutWaitingForItself", true, true},
                      Leaving{"AnotherClientsCallbackBeforeItsCallIsDue", true, false}),
    [](const ::testing::TestParamInfo<Leaving> &info) { return info.param.name; });

} // namespace
