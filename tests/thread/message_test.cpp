// SPDX-License-Identifier: MIT
// Messages travel their route from the back to their owner; synchronous ones back to their sender.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <thread>

#include "thread/recording_thread.h"

namespace VexlorThreadTest {
namespace {

using Vexlor::LogicError;
using Vexlor::Thread;
using Strings = std::vector<std::string>;

struct RouteCase {
  const char *label;
  Strings hops; // threads after the first hop C, in the order of visiting
  bool owner;   // owner O set
  bool sync;    // sent synchronously instead of posted
  Strings visits;
};

const char no_owner[] = "!forward() with empty route and nullptr owner";

const RouteCase route_cases[] = {
    {"empty, no owner, posted", {}, false, false, {"C:m", std::string("C") + no_owner}},
    {"empty, owner, posted", {}, true, false, {"C:m", "O:m"}},
    {"one hop, no owner, posted", {"B"}, false, false, {"C:m", "B:m", std::string("B") + no_owner}},
    {"one hop, owner, posted", {"B"}, true, false, {"C:m", "B:m", "O:m"}},
    {"two hops, no owner, posted", {"B", "A"}, false, false,
     {"C:m", "B:m", "A:m", std::string("A") + no_owner}},
    {"two hops, owner, posted", {"B", "A"}, true, false, {"C:m", "B:m", "A:m", "O:m"}},
    {"empty, no owner, sent", {}, false, true, {"C:m"}},
    {"empty, owner, sent", {}, true, true, {"C:m"}},
    {"one hop, no owner, sent", {"B"}, false, true, {"C:m", "B:m"}},
    {"one hop, owner, sent", {"B"}, true, true, {"C:m", "B:m"}},
    {"two hops, no owner, sent", {"B", "A"}, false, true, {"C:m", "B:m", "A:m"}},
    {"two hops, owner, sent", {"B", "A"}, true, true, {"C:m", "B:m", "A:m"}},
};

// Route [A, B] as pushed by a sender: the last hop first.
template <typename M> void set_route(M &message, const Strings &hops,
                                     std::map<std::string, std::unique_ptr<RecordingThread>> &threads) {
  for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop)
    message.route.push_back(threads.at(*hop).get());
}

TEST(MessageRoute, VisitsHopsFromTheBackThenTheOwnerOrWakesTheSender) {
  for (const RouteCase &c : route_cases) {
    SCOPED_TRACE(c.label);
    Journal journal;
    std::map<std::string, std::unique_ptr<RecordingThread>> threads;
    for (const char *name : {"A", "B", "C", "O"})
      threads[name] = std::make_unique<RecordingThread>(name, journal);
    Thread *owner = c.owner ? threads.at("O").get() : nullptr;

    if (c.sync) {
      NamedSyncMessage message("m");
      set_route(message, c.hops, threads);
      message.owner = owner;
      message.send(threads.at("C").get());
      EXPECT_EQ(message.status, 1);
      // Every hop wrote its entry before forwarding, and the owner never sees it.
      EXPECT_EQ(journal.entries(), c.visits);
    } else {
      auto *message = new NamedMessage("m");
      set_route(*message, c.hops, threads);
      message->owner = owner;
      threads.at("C")->post(message);
      EXPECT_EQ(journal.wait_for(c.visits.size()), c.visits);
    }
    threads.clear(); // halts and joins: nothing of the journey can still be under way
    Strings after;
    for (const std::string &entry : journal.entries())
      if (entry.find(":HALT") == std::string::npos)
        after.push_back(entry);
    EXPECT_EQ(after, c.visits) << "an entry came after the journey's end";
  }
}

TEST(MessageRoute, ForwardWithoutRouteOrOwnerThrows) {
  Vexlor::Message message;
  try {
    message.forward();
    FAIL() << "forward() did not throw";
  } catch (const LogicError &error) {
    EXPECT_EQ(what_of(error), "forward() with empty route and nullptr owner");
  }
}

TEST(MessageRoute, AHopPastTheCapacityIsRefusedAndTheRouteKeepsItsHops) {
  Journal journal;
  std::vector<std::unique_ptr<RecordingThread>> hops;
  Vexlor::Message message;
  for (std::size_t index = 0; index < Vexlor::Route::CAPACITY; ++index) {
    hops.push_back(std::make_unique<RecordingThread>(std::to_string(index), journal));
    message.route.push_back(hops.back().get());
  }
  RecordingThread extra("extra", journal);
  try {
    message.route.push_back(&extra);
    FAIL() << "push_back() past the capacity did not throw";
  } catch (const LogicError &error) {
    EXPECT_EQ(what_of(error), "Route longer than its capacity");
  }
  ASSERT_EQ(message.route.size(), Vexlor::Route::CAPACITY);
  for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
    EXPECT_EQ(message.route.back(), hop->get());
    message.route.pop_back();
  }
  EXPECT_TRUE(message.route.empty());
}

// A thread that keeps every message until the test lets it go.
class HoldingThread : public RecordingThread {
public:
  HoldingThread(Journal &journal, Latch &release)
      : RecordingThread("H", journal, false, [&release](Vexlor::Message *) { release.wait(); }) {}
};

TEST(SyncMessage, SyncFaultWhenAnsweredIdleOrSentInFlight) {
  NamedSyncMessage never_sent("idle");
  try {
    never_sent.forward();
    FAIL() << "forward() of an idle message did not throw";
  } catch (const LogicError &error) {
    EXPECT_EQ(what_of(error), "Sync fault");
  }

  Journal journal;
  Latch release;
  RecordingThread other("X", journal);
  HoldingThread holder(journal, release);
  NamedSyncMessage message("m");
  std::thread sender([&] { message.send(&holder); });
  ASSERT_EQ(journal.wait_for(1), Strings{"H:m"});
  try {
    message.send(&other);
    ADD_FAILURE() << "a second send() of a message in flight did not throw";
  } catch (const LogicError &error) {
    EXPECT_EQ(what_of(error), "Sync fault");
  }
  release.open();
  sender.join();
  EXPECT_EQ(message.status, 1);

  // Back home, the message is idle again and may travel once more.
  message.status = 0;
  message.send(&other);
  EXPECT_EQ(message.status, 1);
  EXPECT_EQ(journal.entries(), (Strings{"H:m", "X:m"}));
}

} // namespace
} // namespace VexlorThreadTest
