// SPDX-License-Identifier: MIT
// Discovery tests' fixture: a child namespace's subnet with the discovery
// responder and simulated cameras, and a callback client recording its events.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api_interface/library_fixture.h"
#include "sim/discovery_responder.h"
#include "sim/sim_camera.h"
#include "support/child_network.h"
#include "support/occurrences.h"
#include "support/temp_log_file.h"
#include "vexlor/vexlor.h"

namespace DiscoveryTests {

using VexlorCameraTests::handle_of;
using VexlorCameraTests::probes;
using VexlorSim::DiscoveryAnswer;
using VexlorSim::DiscoveryResponder;
using VexlorSim::SimCamera;
using VexlorTestSupport::ChildNamespace;
using VexlorTestSupport::occurrences;

constexpr std::chrono::seconds patience{60};

struct Event {
  int event;
  VX_CAMERA_HANDLE camera;
  bool has_data;
  VX_CAMERA_INFORMATION info;
};

// Keeps every event a callback receives; a test may hook into the callback.
class EventRecorder {
public:
  static int callback(int event, VX_CLIENT_HANDLE, VX_CAMERA_HANDLE camera, void *data,
                      void *user_data) {
    static_cast<EventRecorder *>(user_data)->record(event, camera, data);
    return 0;
  }

  std::function<void(const Event &)> hook; // set before the callback can run

  // Waits until `done` holds for the events so far; returns them.
  std::vector<Event> wait(const std::function<bool(const std::vector<Event> &)> &done) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, patience, [&] { return done(events_); });
    return events_;
  }

  std::vector<Event> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

private:
  void record(int event, VX_CAMERA_HANDLE camera, void *data) {
    Event recorded{event, camera, data != nullptr, {}};
    if (event == VX_EVENT_CAMERA_FOUND && data != nullptr)
      std::memcpy(&recorded.info, data, sizeof recorded.info);
    if (hook)
      hook(recorded);
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(recorded);
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

inline std::size_t count_of(const std::vector<Event> &events, int event, VX_CAMERA_HANDLE camera) {
  return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [&](const Event &e) {
    return e.event == event && e.camera == camera;
  }));
}

inline std::function<bool(const std::vector<Event> &)> has(int event, VX_CAMERA_HANDLE camera,
                                                    std::size_t count = 1) {
  return [=](const std::vector<Event> &events) { return count_of(events, event, camera) >= count; };
}

// Waits, bounded, until `done` holds: for effects that nothing signals.
inline bool eventually(const std::function<bool()> &done) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Subnet 10.1.1.0/24 across the veth pair vxa (10.1.1.1, the test's side)
// and vxa1 (the cameras' namespace), with the responder on its broadcast.
class Discovery : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(cameras_.ok());
    ASSERT_TRUE(cameras_.link("vxa", {"10.1.1.1/24"}, "vxa1", {"10.1.1.2/24"}));
    responder_ = std::make_unique<DiscoveryResponder>("10.1.1.255", cameras_.path());
    ASSERT_FALSE(log_.path().empty());
    ASSERT_EQ(VX_logger_file(log_.path().c_str()), 0);
  }

  void TearDown() override {
    if (client_ != nullptr) {
      EXPECT_EQ(VX_unregister(client_), 0);
    }
    cameras_on_.clear();
    VX_logger_file(nullptr);
  }

  static std::string address(int host) { return "10.1.1." + std::to_string(host); }

  // A camera at 10.1.1.HOST answering discovery with `answer`, and with a
  // simulated endpoint unless `endpoint` is false.
  SimCamera *add_camera(int host, const DiscoveryAnswer &answer, bool endpoint = true,
                        VexlorSim::CameraOptions options = {}, uint16_t source_port = 3956) {
    EXPECT_TRUE(cameras_.in_namespace("addr add " + address(host) + "/24 dev vxa1"));
    SimCamera *camera = nullptr;
    if (endpoint) {
      options.network_namespace = cameras_.path();
      cameras_on_.push_back(std::make_unique<SimCamera>(address(host), options));
      camera = cameras_on_.back().get();
    }
    responder_->add_camera(address(host), answer, source_port);
    return camera;
  }

  void register_callback_client() {
    ASSERT_EQ(VX_register(&client_, EventRecorder::callback, &events_), 0) << log_.text();
  }

  std::string log() const { return log_.text(); }

  ChildNamespace cameras_;
  std::unique_ptr<DiscoveryResponder> responder_;
  std::vector<std::unique_ptr<SimCamera>> cameras_on_;
  VexlorTestSupport::TempLogFile log_;
  EventRecorder events_;
  VX_CLIENT_HANDLE client_ = nullptr;
};

} // namespace DiscoveryTests
