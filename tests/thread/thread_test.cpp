// SPDX-License-Identifier: MIT
// Message threads: start gate, order of handling, HALT, refusals and handler failures.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

#include "support/log_capture.h"
#include "thread/recording_thread.h"

namespace VexlorThreadTest {
namespace {

using Vexlor::Message;
using Vexlor::RuntimeError;
using Vexlor::SyncMessage;
using Strings = std::vector<std::string>;
using VexlorTestSupport::LogCapture;

// The log as written by logger_print calls: one element per call, with the
// lines that a message breaks into joined again.
Strings log_entries(const LogCapture &log) {
  static const std::regex stamp("^\\d{8} \\d{6}\\.\\d{6}: ");
  Strings entries;
  for (const std::string &line : log.lines()) {
    if (std::regex_search(line, stamp) || entries.empty())
      entries.push_back(line);
    else
      entries.back() += "\n" + line;
  }
  return entries;
}

bool ends_with(const std::string &text, const std::string &tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Halts `thread` the way a destructor does, leaving the object alive.
void halt(Vexlor::Thread &thread) {
  SyncMessage message;
  message.type = Message::HALT;
  message.send(&thread);
}

std::string refusal_of_send(SyncMessage &message, Vexlor::Thread &target) {
  try {
    message.send(&target);
  } catch (const RuntimeError &error) {
    return what_of(error);
  }
  return "no refusal";
}

// A message that ends at `thread`, its owner.
NamedMessage *homebound(const char *name, Vexlor::Thread &thread, int *deleted) {
  auto *message = new NamedMessage(name, deleted);
  message->owner = &thread;
  return message;
}

TEST(ThreadHalt, HandlesWhatCameBeforeTheHaltAndRefusesWhatCameAfter) {
  LogCapture log;
  ASSERT_TRUE(log.opened());
  Journal journal;
  Latch release;
  int deleted = 0;
  // Deferred start: A and B wait in the queue until the HALT opens the gate;
  // A's handler then holds the worker while C and D arrive.
  RecordingThread thread("T", journal, true, [&](Message *message) {
    if (name_of(message) == "A")
      release.wait();
  });
  thread.post(homebound("A", thread, &deleted));
  thread.post(homebound("B", thread, &deleted));
  std::thread controller([&] { halt(thread); });
  // A is being handled, so the HALT has been accepted.
  ASSERT_EQ(journal.wait_for(1), Strings{"T:A"});
  EXPECT_TRUE(thread.halted());

  thread.post(new NamedMessage("C", &deleted));
  EXPECT_EQ(deleted, 1) << "a message dropped after the HALT was not deleted";
  NamedSyncMessage late("D");
  EXPECT_EQ(refusal_of_send(late, thread), "Message received after HALT");

  release.open();
  controller.join(); // the HALT was answered
  thread.join();     // and the loop has ended
  EXPECT_EQ(journal.entries(), (Strings{"T:A", "T:B", "T:HALT"}));
  EXPECT_EQ(deleted, 3);
  const Strings entries = log_entries(log);
  ASSERT_EQ(entries.size(), 1u) << "only the ordinary message C is logged";
  EXPECT_TRUE(ends_with(entries[0], ": Message received after HALT")) << entries[0];
}

TEST(ThreadHalt, RefusedOrdinaryMessageGoesOnToAnotherOwnerOrIsDeleted) {
  struct Case {
    const char *owner; // "", the halted thread "H", or another thread "O"
    Strings visits;    // entries after the refusal
  };
  const Case cases[] = {{"", {}}, {"H", {}}, {"O", {"O:m"}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("owner ") + c.owner);
    LogCapture log;
    ASSERT_TRUE(log.opened());
    Journal journal;
    int deleted = 0;
    RecordingThread owner("O", journal);
    RecordingThread halted("H", journal);
    halt(halted);
    auto *message = new NamedMessage("m", &deleted);
    const std::string who = c.owner;
    message->owner = who == "H" ? static_cast<Vexlor::Thread *>(&halted)
                     : who == "O" ? static_cast<Vexlor::Thread *>(&owner)
                                  : nullptr;
    halted.post(message);
    Strings expected{"H:HALT"};
    expected.insert(expected.end(), c.visits.begin(), c.visits.end());
    EXPECT_EQ(journal.wait_for(expected.size()), expected);
    halt(owner); // after m, which the owner has deleted by then
    EXPECT_EQ(deleted, 1);
    const Strings entries = log_entries(log);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(ends_with(entries[0], ": Message received after HALT")) << entries[0];
  }
}

TEST(ThreadHalt, RefusedSynchronousMessageNeverLeavesItsSenderWaiting) {
  Journal journal;
  RecordingThread halted("H", journal);
  RecordingThread first("F", journal);
  halt(halted);

  // Straight to the halted thread: send fails at once.
  NamedSyncMessage direct("direct");
  EXPECT_EQ(refusal_of_send(direct, halted), "Message received after HALT");

  // Through a live thread whose forward meets the refusal: the sender wakes
  // with status 2, the forwarder learns of the refusal.
  NamedSyncMessage relayed("relayed");
  relayed.route.push_back(&halted);
  relayed.send(&first);
  EXPECT_EQ(relayed.status, 2);
  EXPECT_EQ(journal.wait_for(3),
            (Strings{"H:HALT", "F:relayed", "F!Message received after HALT"}));
}

TEST(ThreadHalt, WorkerThatEndsWithoutHaltAnswersItsSendersAndRefusesLaterOnes) {
  // A subclass loop that gives up at once, leaving its queue behind.
  class QuittingThread : public Vexlor::Thread {
  public:
    QuittingThread() : Vexlor::Thread(true) {}
    ~QuittingThread() override { halt_and_join(); }
    void run() override {}
    void handle_message(Message *) override { ADD_FAILURE() << "a message was handled"; }
  };
  QuittingThread thread;
  NamedSyncMessage queued("queued");
  std::string outcome;
  std::thread sender([&] {
    try {
      queued.send(&thread);
      outcome = "status " + std::to_string(queued.status);
    } catch (const RuntimeError &error) {
      outcome = what_of(error); // posted after the worker had ended
    }
  });
  thread.start();
  sender.join();
  EXPECT_TRUE(outcome == "status 2" || outcome == "Message received after HALT") << outcome;
  thread.join();
  EXPECT_TRUE(thread.halted());
  NamedSyncMessage late("late");
  EXPECT_EQ(refusal_of_send(late, thread), "Message received after HALT");
}

TEST(ThreadHandlerFailure, IsLoggedAndTheNextMessageIsStillHandled) {
  struct Case {
    const char *label;
    std::function<void()> fail;
    Strings log_tails; // how each logged entry ends
  };
  const Case cases[] = {
      {"library exception",
       [] { throw Vexlor::LogicError(__FILE__, __LINE__, "handler failed"); },
       {"handler failed\n  Unhandled Vexlor exception reached root of Thread"}},
      {"standard exception", [] { throw std::runtime_error("handler failed"); },
       {": handler failed", ":   Unhandled C++ exception reached root of Thread"}},
      {"anything else", [] { throw 7; },
       {": Unhandled exception of unknown type reached root of Thread"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    LogCapture log;
    ASSERT_TRUE(log.opened());
    Journal journal;
    int deleted = 0;
    RecordingThread thread("T", journal, false, [&](Message *message) {
      if (name_of(message) == "bad")
        c.fail();
    });
    auto *bad = homebound("bad", thread, &deleted);
    thread.post(bad);
    thread.post(homebound("good", thread, &deleted));
    halt(thread); // after "good", which the thread has deleted by then
    EXPECT_EQ(journal.entries(), (Strings{"T:bad", "T:good", "T:HALT"}));
    EXPECT_EQ(deleted, 1) << "the loop must leave the failed message alone";
    delete bad;
    const Strings entries = log_entries(log);
    ASSERT_EQ(entries.size(), c.log_tails.size());
    for (size_t i = 0; i < entries.size(); ++i)
      EXPECT_TRUE(ends_with(entries[i], c.log_tails[i])) << entries[i];
  }
}

TEST(ThreadHandlerFailure, LibraryExceptionKeepsItsOwnTextInTheLogEntry) {
  LogCapture log;
  ASSERT_TRUE(log.opened());
  Journal journal;
  Vexlor::LogicError thrown(__FILE__, __LINE__, "handler failed");
  thrown.add(__FILE__, __LINE__, "second entry");
  RecordingThread thread("T", journal, false, [&](Message *message) {
    if (name_of(message) == "bad")
      throw thrown;
  });
  int deleted = 0;
  auto *bad = homebound("bad", thread, &deleted);
  thread.post(bad);
  thread.post(homebound("good", thread, &deleted));
  halt(thread);
  delete bad;
  const Strings entries = log_entries(log);
  ASSERT_EQ(entries.size(), 1u);
  // "\n  %s": the exception's whole text on the lines after the log line's head.
  const std::string expected =
      ": \n  " + thrown.str() + "\n  Unhandled Vexlor exception reached root of Thread";
  EXPECT_TRUE(ends_with(entries[0], expected)) << entries[0];
}

TEST(ThreadStart, DeferredThreadHandlesNothingBeforeStartThenAllInOrder) {
  Journal journal;
  int deleted = 0;
  RecordingThread thread("T", journal, true);
  thread.post(homebound("A", thread, &deleted));
  thread.post(homebound("B", thread, &deleted));
  // The wait must run out: a worker past a broken gate would have handled A
  // long before it does.
  EXPECT_TRUE(journal.wait_for(1, std::chrono::milliseconds(200)).empty());
  thread.start();
  EXPECT_EQ(journal.wait_for(2), (Strings{"T:A", "T:B"}));
}

TEST(ThreadStart, LoopRunsOnlyOnTheCompletedObject) {
  // Its own run() and a member set at the very end of its constructor, which
  // first gives an early loop a fair chance to show itself. The wait must run
  // out: it waits for something that must not happen.
  class LateMember : public Vexlor::Thread {
  public:
    explicit LateMember(Journal &journal) : journal_(journal) {
      std::unique_lock<std::mutex> lock(mutex_);
      entered_.wait_for(lock, std::chrono::milliseconds(100), [&] { return ran_; });
      journal_.add("constructed");
      ready_ = "ready";
    }
    ~LateMember() override { halt_and_join(); }
    void run() override {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        journal_.add("run sees " + ready_);
        ran_ = true;
        entered_.notify_all();
      }
      Vexlor::Thread::run();
    }
    void handle_message(Message *message) override { static_cast<SyncMessage *>(message)->forward(); }

  private:
    Journal &journal_;
    std::mutex mutex_;
    std::condition_variable entered_;
    bool ran_ = false;
    std::string ready_ = "unready";
  };
  Journal journal;
  LateMember thread(journal);
  NamedSyncMessage ping("ping");
  ping.send(&thread);
  EXPECT_EQ(journal.entries(), (Strings{"constructed", "run sees ready"}));
}

TEST(ThreadStart, FailingConstructorLeavesNoThreadBehind) {
  // Throws after its worker exists and a message is queued, without ever
  // opening the gate; only the base is left to stop the worker.
  class FailsAtOnce : public Vexlor::Thread {
  public:
    explicit FailsAtOnce(int *deleted) : Vexlor::Thread(true) {
      post(new NamedMessage("queued", deleted));
      throw std::runtime_error("no context");
    }
    void handle_message(Message *) override { ADD_FAILURE() << "a message was handled"; }
  };
  // Halts and joins its not yet started worker before it throws.
  class HaltsThenFails : public RecordingThread {
  public:
    explicit HaltsThenFails(Journal &journal) : RecordingThread("F", journal, true) {
      halt_and_join();
      throw std::runtime_error("no context");
    }
  };
  int deleted = 0;
  EXPECT_THROW(FailsAtOnce{&deleted}, std::runtime_error);
  EXPECT_EQ(deleted, 1);
  Journal journal;
  EXPECT_THROW(HaltsThenFails{journal}, std::runtime_error);
  EXPECT_EQ(journal.entries(), Strings{"F:HALT"});
}

} // namespace
} // namespace VexlorThreadTest
