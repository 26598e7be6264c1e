// SPDX-License-Identifier: MIT
// The events a host callback receives, with copies of their records, for tests to wait on.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

#include "vexlor/vexlor.h"

namespace VexlorTestSupport {

// One event as a host callback saw it, with a copy of its record.
struct Event {
  VX_CLIENT_HANDLE client;
  VX_CAMERA_HANDLE camera;
  int code;
  std::vector<unsigned char> data;

  template <typename Record> Record record() const {
    Record result;
    EXPECT_EQ(data.size(), sizeof result);
    std::memcpy(&result, data.data(), std::min(data.size(), sizeof result));
    return result;
  }
};

inline std::size_t record_size(int code) {
  switch (code) {
  case VX_EVENT_CAPTURE_SETTINGS: return sizeof(VX_CAPTURE_SETTINGS);
  case VX_EVENT_COMMAND: return sizeof(VX_COMMAND);
  case VX_EVENT_DOWNLOAD_SETTINGS: return sizeof(VX_DOWNLOAD_SETTINGS);
  case VX_EVENT_PLAYBACK_SETTINGS: return sizeof(VX_PLAYBACK_SETTINGS);
  case VX_EVENT_PROGRESS: return sizeof(VX_PROGRESS);
  default: return 0;
  }
}

// Every event of the clients registered with it (EventLog::callback, the log
// as user data), in the order delivered. Waits are bounded by `patience`.
class EventLog {
public:
  explicit EventLog(std::chrono::milliseconds patience = std::chrono::seconds(20)) : patience_(patience) {}

  static int callback(int code, VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, void *data, void *user) {
    auto *log = static_cast<EventLog *>(user);
    Event event{client, camera, code, {}};
    if (data != nullptr)
      event.data.assign(static_cast<unsigned char *>(data), static_cast<unsigned char *>(data) + record_size(code));
    std::lock_guard<std::mutex> lock(log->mutex_);
    log->events_.push_back(std::move(event));
    log->changed_.notify_all();
    return 0;
  }

  // The events of `client` once it has at least `count`, or what it has after the wait.
  std::vector<Event> wait_for(VX_CLIENT_HANDLE client, std::size_t count) {
    return wait_until(client, [count](const std::vector<Event> &events) { return events.size() >= count; });
  }
  // The events of `client` once `done` holds for them, or what it has after the wait.
  std::vector<Event> wait_until(VX_CLIENT_HANDLE client, std::function<bool(const std::vector<Event> &)> done) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, patience_, [&] { return done(of(client)); });
    return of(client);
  }
  std::vector<int> codes(VX_CLIENT_HANDLE client, std::size_t count) {
    std::vector<int> result;
    for (const Event &event : wait_for(client, count))
      result.push_back(event.code);
    return result;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }

private:
  std::vector<Event> of(VX_CLIENT_HANDLE client) const {
    std::vector<Event> result;
    std::copy_if(events_.begin(), events_.end(), std::back_inserter(result),
                 [&](const Event &event) { return event.client == client; });
    return result;
  }

  const std::chrono::milliseconds patience_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

} // namespace VexlorTestSupport
