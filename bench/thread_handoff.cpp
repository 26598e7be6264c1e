// SPDX-License-Identifier: MIT
// Latency and rate of message hand-over between threads, against a bare mutex and condition variable.
//
// Run it inside the network wrapper: tools/isolated build/bench/thread_handoff [messages]
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "thread/message.h"
#include "thread/sync_message.h"
#include "thread/thread.h"

namespace {

using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::micro>(duration).count();
}

void print_result(const char *name, std::vector<double> latencies, double seconds, size_t count) {
  std::sort(latencies.begin(), latencies.end());
  auto at = [&](double fraction) {
    return latencies[std::min(latencies.size() - 1, static_cast<size_t>(fraction * latencies.size()))];
  };
  printf("%-38s p50 %8.2f  p90 %8.2f  p99 %8.2f  max %9.2f us   %10.0f msg/s\n", name, at(0.5),
         at(0.9), at(0.99), latencies.back(), count / seconds);
}

// Something that is told when a message has arrived, one at a time or in a flood.
class Arrivals {
public:
  void arrived() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    changed_.notify_one();
  }
  void wait_for(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return count_ >= count; });
  }
  void reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    count_ = 0;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t count_ = 0;
};

struct Probe : Vexlor::Message {
  Clock::time_point sent;
};

// --- The library's threads ---------------------------------------------------

// Takes probes: records their latency and deletes them. Forwards anything else.
class Receiver : public Vexlor::Thread {
public:
  Receiver(std::vector<double> &latencies, Arrivals &arrivals)
      : latencies_(latencies), arrivals_(arrivals) {}
  ~Receiver() override { halt_and_join(); }
  void handle_message(Vexlor::Message *message) override {
    if (auto *probe = dynamic_cast<Probe *>(message)) {
      if (latencies_.size() < latencies_.capacity())
        latencies_.push_back(microseconds(Clock::now() - probe->sent));
      delete probe;
      arrivals_.arrived();
      return;
    }
    message->forward();
  }

private:
  std::vector<double> &latencies_;
  Arrivals &arrivals_;
};

void library_posted(size_t count) {
  std::vector<double> latencies;
  latencies.reserve(count);
  Arrivals arrivals;
  Receiver receiver(latencies, arrivals);
  for (size_t i = 1; i <= count; ++i) {
    auto *probe = new Probe;
    probe->sent = Clock::now();
    receiver.post(probe);
    arrivals.wait_for(i);
  }
  arrivals.reset();
  const auto begin = Clock::now();
  for (size_t i = 0; i < count; ++i) {
    auto *probe = new Probe;
    probe->sent = begin;
    receiver.post(probe);
  }
  arrivals.wait_for(count);
  print_result("posted hop, Vexlor::Thread", latencies,
               std::chrono::duration<double>(Clock::now() - begin).count(), count);
}

void library_round_trip(size_t count) {
  std::vector<double> latencies;
  latencies.reserve(count);
  std::vector<double> none;
  Arrivals arrivals;
  Receiver first(none, arrivals);
  Receiver second(none, arrivals);
  const auto begin = Clock::now();
  for (size_t i = 0; i < count; ++i) {
    Vexlor::SyncMessage message;
    message.route.push_back(&second);
    const auto sent = Clock::now();
    message.send(&first);
    latencies.push_back(microseconds(Clock::now() - sent));
  }
  print_result("sync round trip via 2, Vexlor::Thread", latencies,
               std::chrono::duration<double>(Clock::now() - begin).count(), count);
}

// --- The same with a bare mutex and condition variable ----------------------

// A thread with a mailbox; `handle` runs on it for every item.
template <typename Item> class Mailbox {
public:
  template <typename Handle> explicit Mailbox(Handle handle) : worker_([this, handle] { loop(handle); }) {}
  ~Mailbox() {
    put(nullptr);
    worker_.join();
  }
  void put(Item *item) {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool was_empty = items_.empty();
    items_.push_back(item);
    if (was_empty)
      changed_.notify_one();
  }

private:
  template <typename Handle> void loop(Handle handle) {
    for (;;) {
      Item *item;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !items_.empty(); });
        item = items_.front();
        items_.pop_front();
      }
      if (item == nullptr)
        return;
      handle(item);
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item *> items_;
  std::thread worker_;
};

struct BareProbe {
  Clock::time_point sent;
};

void bare_posted(size_t count) {
  std::vector<double> latencies;
  latencies.reserve(count);
  Arrivals arrivals;
  Mailbox<BareProbe> receiver([&](BareProbe *probe) {
    if (latencies.size() < latencies.capacity())
      latencies.push_back(microseconds(Clock::now() - probe->sent));
    delete probe;
    arrivals.arrived();
  });
  for (size_t i = 1; i <= count; ++i) {
    receiver.put(new BareProbe{Clock::now()});
    arrivals.wait_for(i);
  }
  arrivals.reset();
  const auto begin = Clock::now();
  for (size_t i = 0; i < count; ++i)
    receiver.put(new BareProbe{begin});
  arrivals.wait_for(count);
  print_result("posted hop, mutex + condition_variable", latencies,
               std::chrono::duration<double>(Clock::now() - begin).count(), count);
}

// A request that wakes its sender when it comes back.
struct Ticket {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
};

void bare_round_trip(size_t count) {
  std::vector<double> latencies;
  latencies.reserve(count);
  Mailbox<Ticket> second([](Ticket *ticket) {
    std::lock_guard<std::mutex> lock(ticket->mutex);
    ticket->done = true;
    ticket->done_cv.notify_one();
  });
  Mailbox<Ticket> first([&](Ticket *ticket) { second.put(ticket); });
  const auto begin = Clock::now();
  for (size_t i = 0; i < count; ++i) {
    Ticket ticket;
    const auto sent = Clock::now();
    first.put(&ticket);
    std::unique_lock<std::mutex> lock(ticket.mutex);
    ticket.done_cv.wait(lock, [&] { return ticket.done; });
    latencies.push_back(microseconds(Clock::now() - sent));
  }
  print_result("sync round trip via 2, mutex + cv", latencies,
               std::chrono::duration<double>(Clock::now() - begin).count(), count);
}

} // namespace

int main(int argc, char **argv) {
  const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50000;
  if (count == 0) {
    fprintf(stderr, "usage: thread_handoff [messages > 0]\n");
    return 2;
  }
  printf("%zu messages each; posted-hop latency one at a time, rate in a flood\n", count);
  bare_posted(count);
  library_posted(count);
  bare_round_trip(count);
  library_round_trip(count);
  return 0;
}
