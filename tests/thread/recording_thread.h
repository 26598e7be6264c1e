// SPDX-License-Identifier: MIT
// A journal of visits and a message thread that writes into it, for the thread tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "errors/exception.h"
#include "thread/message.h"
#include "thread/sync_message.h"
#include "thread/thread.h"

namespace VexlorThreadTest {

// How long a test waits for something that should happen at once.
constexpr std::chrono::seconds patience{20};

// Entries written by several threads, read by the test.
class Journal {
public:
  void add(std::string entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(std::move(entry));
    changed_.notify_all();
  }

  // Waits (bounded) until at least `count` entries are there; returns them.
  // A shorter bound serves a wait that must run out, for an entry that must
  // not come.
  std::vector<std::string> wait_for(size_t count,
                                    std::chrono::milliseconds bound = patience) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, bound, [&] { return entries_.size() >= count; });
    return entries_;
  }

  std::vector<std::string> entries() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> entries_;
};

// A one-shot gate that a handler can wait at until the test opens it.
class Latch {
public:
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    opened_.wait_for(lock, patience, [&] { return open_; });
  }

private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// An ordinary message with a name, counting its own deletion.
class NamedMessage : public Vexlor::Message {
public:
  explicit NamedMessage(std::string name, int *deleted = nullptr)
      : name(std::move(name)), deleted_(deleted) {}
  ~NamedMessage() override {
    if (deleted_ != nullptr)
      ++*deleted_;
  }
  std::string name;

private:
  int *deleted_;
};

class NamedSyncMessage : public Vexlor::SyncMessage {
public:
  explicit NamedSyncMessage(std::string name) : name(std::move(name)) {}
  std::string name;
};

inline std::string name_of(Vexlor::Message *message) {
  if (message->type == Vexlor::Message::HALT)
    return "HALT";
  if (auto *named = dynamic_cast<NamedMessage *>(message))
    return named->name;
  if (auto *named = dynamic_cast<NamedSyncMessage *>(message))
    return named->name;
  return "?";
}

// The last entry of an exception's text (after its location), e.g. "Sync fault".
inline std::string what_of(const Vexlor::Exception &exception) {
  const std::string text = exception.str();
  const size_t colon = text.rfind(": ");
  return colon == std::string::npos ? text : text.substr(colon + 2);
}

// Writes "<thread>:<message>" for every message it handles, then runs the
// test's hook if one is set, then ends the message the way a library thread
// does: a message back at its owner is deleted, any other is marked handled
// and forwarded. A failed forward is written as "<thread>!<text>" (and the
// ordinary message deleted, since nobody else will).
class RecordingThread : public Vexlor::Thread {
public:
  using Hook = std::function<void(Vexlor::Message *)>;

  RecordingThread(std::string name, Journal &journal, bool deferred_start = false, Hook hook = {})
      : Vexlor::Thread(deferred_start), name_(std::move(name)), journal_(journal),
        hook_(std::move(hook)) {}
  ~RecordingThread() override { halt_and_join(); }

  void handle_message(Vexlor::Message *message) override {
    journal_.add(name_ + ":" + name_of(message));
    if (hook_)
      hook_(message);
    const bool sync = dynamic_cast<Vexlor::SyncMessage *>(message) != nullptr;
    if (!sync && message->route.empty() && message->owner == this) {
      delete message;
      return;
    }
    if (message->type != Vexlor::Message::HALT)
      message->status = 1;
    try {
      message->forward();
    } catch (const Vexlor::Exception &exception) {
      journal_.add(name_ + "!" + what_of(exception));
      if (!sync)
        delete message;
    }
  }

  using Vexlor::Thread::take_message;

private:
  std::string name_;
  Journal &journal_;
  Hook hook_;
};

} // namespace VexlorThreadTest
