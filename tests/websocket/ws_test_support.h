// SPDX-License-Identifier: MIT
// Helpers of the WebSocket tests: control exchanges, a collecting thread, a gate, waiting on log lines.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "errors/exception.h"
#include "support/error_path_warm_up.h"
#include "support/log_capture.h"
#include "thread/message.h"
#include "thread/sync_message.h"
#include "thread/thread.h"
#include "websocket/channel_sessions.h"
#include "websocket/gvcp_message.h"
#include "websocket/web_socket.h"

namespace VexlorWsTest {

// How long a test waits for something that should happen soon.
constexpr std::chrono::seconds patience{20};

struct Reply {
  int status;
  Json::Value response;
};

// One synchronous control request, as the register database sends it.
inline Reply gvcp_exchange(const std::string &address, const Json::Value &request) {
  GvcpMessage<Vexlor::SyncMessage> message(request, address);
  message.send(WebSocket::get_instance().get());
  return {message.status, message.response()};
}

inline Json::Value load_request(const std::vector<std::string> &names) {
  Json::Value request;
  request["action"] = "load";
  request["fields"] = Json::Value(Json::arrayValue);
  for (const std::string &name : names)
    request["fields"].append(name);
  return request;
}

inline Json::Value store_request(const std::string &name, unsigned value) {
  Json::Value request;
  request["action"] = "store";
  Json::Value element;
  element[name] = value;
  request["fields"].append(element);
  return request;
}

// The text value of register `name` in a load reply, or "" when it is not there.
inline std::string field(const Json::Value &response, const std::string &name) {
  for (const Json::Value &element : response["fields"])
    if (element.isObject() && element.isMember(name))
      return element[name].asString();
  return "";
}

inline Reply load(const std::string &address, const std::string &name) {
  return gvcp_exchange(address, load_request({name}));
}

// A thread that keeps every message it receives, for the test to look at.
class Collector : public Vexlor::Thread {
public:
  ~Collector() override {
    halt_and_join();
    for (Vexlor::Message *message : messages_)
      delete message;
  }

  void handle_message(Vexlor::Message *message) override {
    if (message->type == Vexlor::Message::HALT) {
      message->forward();
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(message);
    changed_.notify_all();
  }

  // Waits until at least `count` messages have come; returns them (the
  // collector still owns them).
  std::vector<Vexlor::Message *> wait_for(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, patience, [&] { return messages_.size() >= count; });
    return messages_;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Vexlor::Message *> messages_;
};

// Holds the WebSocket thread while it passes this message on, until the test
// opens it: messages posted meanwhile are all waiting when the thread goes on.
class Gate : public Vexlor::Message {
public:
  void forward() override {
    opened_.wait();
    Vexlor::Message::forward();
  }
  void open() { opening_.set_value(); }

private:
  std::promise<void> opening_;
  std::future<void> opened_ = opening_.get_future();
};

// A message whose forward throws: the WebSocket thread's loop that meets it ends.
class Unforwardable : public Vexlor::Message {
public:
  void forward() override { throw Vexlor::LogicError(__FILE__, __LINE__, "Cannot be forwarded"); }
};

// Does once, with descriptors to spare, what a download session that cannot
// connect does, so that a test leaving no descriptor to spare meets every
// type of that path (the undefined-behaviour sanitizer opens a pipe the first
// time it checks one).
inline void warm_up_failed_download_session() {
  VexlorTestSupport::warm_up_error_path();
  auto session = std::make_unique<DownloadSession>(nullptr, "127.0.0.9");
  session->stop_thread();
  session.reset();
  // A connect that fails at once throws a ConnectFailure, which the thread
  // reads as a Vexlor::Exception.
  try {
    ConnectFailure failure("prepared");
    failure.add(__FILE__, __LINE__, "prepared");
    throw failure;
  } catch (const Vexlor::Exception &exception) {
    (void)exception.str();
    (void)dynamic_cast<const ConnectFailure &>(exception).cause();
  }
}

inline size_t count_lines(const VexlorTestSupport::LogCapture &log, const std::string &text) {
  const std::vector<std::string> lines = log.lines();
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string &line) {
    return line.find(text) != std::string::npos;
  }));
}

// Waits until the log holds at least `count` lines containing `text`.
inline bool wait_for_lines(const VexlorTestSupport::LogCapture &log, const std::string &text,
                           size_t count = 1) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (count_lines(log, text) < count) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2)); // polling the file, bounded above
  }
  return true;
}

} // namespace VexlorWsTest
