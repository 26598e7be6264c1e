// SPDX-License-Identifier: MIT
// Discovery in-process, with the WebSocket thread held by the test: the
// events of one camera reach the host in the order they happened, and a
// release of a camera still under way does not hold discovery's stop.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "discovery/discovery_fixture.h"
#include "errors/trace.h"
#include "support/services_of.h"
#include "thread/message.h"
#include "vexlor/vexlor.h"
#include "websocket/web_socket.h"

namespace {

using namespace DiscoveryTests;

// Holds the WebSocket thread where it passes on a message it does not know,
// from `hold` until `release`.
class WebSocketHold {
public:
  void hold() {
    const WebSocket::Ref web_socket = WebSocket::find_instance();
    ASSERT_TRUE(web_socket);
    auto *message = new Held(*this);
    message->owner = web_socket.get(); // never reached: the message ends itself
    web_socket->post(message);
    std::unique_lock<std::mutex> lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, patience, [this] { return reached_; }));
  }

  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  ~WebSocketHold() { release(); }

private:
  class Held : public Vexlor::Message {
  public:
    explicit Held(WebSocketHold &gate) : gate_(gate) {}
    void forward() override {
      {
        std::unique_lock<std::mutex> lock(gate_.mutex_);
        gate_.reached_ = true;
        gate_.changed_.notify_all();
        gate_.changed_.wait(lock, [this] { return gate_.released_; });
      }
      delete this;
    }

  private:
    WebSocketHold &gate_;
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool released_ = false;
};

std::vector<int> events_of(const std::vector<Event> &events, VX_CAMERA_HANDLE camera) {
  std::vector<int> kinds;
  for (const Event &event : events)
    if (event.camera == camera)
      kinds.push_back(event.event);
  return kinds;
}

// The camera is lost while the WebSocket thread, which its lost event goes
// through, is held, and answers again: it is found again only after the host
// has been told it was lost, and only once.
TEST_F(Discovery, ACameraBackBeforeItsLostEventArrivedIsFoundAgainAfterIt) {
  add_camera(10, DiscoveryAnswer());
  const VX_CAMERA_HANDLE handle = handle_of(10, 1, 1, 10);
  register_callback_client();
  events_.wait(has(1, handle));
  WebSocketHold web_socket;
  web_socket.hold();
  DiscoveryAnswer silent;
  silent.silent = true;
  const std::size_t answered = responder_->set_answer(address(10), silent);
  // Lost at the tick of the third silent command, which discovery takes
  // before any answer to the fourth.
  ASSERT_TRUE(responder_->wait_for_commands(answered + 4, patience));
  responder_->set_answer(address(10), DiscoveryAnswer());
  ASSERT_TRUE(eventually([&] {
    return count_of(events_.events(), 1, handle) > 1 ||
           occurrences(log(), "Ignoring camera 10.1.1.10 discovery (its camera-lost event is still out)") > 0;
  }));
  web_socket.release();

  const auto events = events_.wait([&](const std::vector<Event> &so_far) {
    return count_of(so_far, 1, handle) >= 2 && count_of(so_far, 2, handle) >= 1;
  });
  EXPECT_EQ(events_of(events, handle), (std::vector<int>{1, 2, 1})) << log();
}

// A host's last release of a camera is under way (its service thread still
// runs a request that waits on the held WebSocket thread) when discovery opens
// the camera: discovery's stop ends that open's wait and leaves the release
// alone, which returns once the request has.
TEST_F(Discovery, StoppingEndsAWaitOnAReleaseUnderWayAndLeavesTheReleaseAlone) {
  add_camera(10, DiscoveryAnswer());
  VX_CLIENT_HANDLE plain = nullptr;
  ASSERT_EQ(VX_register(&plain, nullptr, nullptr), 0);
  VX_CAMERA_HANDLE camera = nullptr;
  ASSERT_EQ(VX_get_handle_by_name(plain, &camera, "10.1.1.10"), 0);
  const CameraServices::Ref services = VexlorTestSupport::services_of(camera);
  trace_mask.store(TRACE_CAMERA_SERVICES | TRACE_SETTINGS | TRACE_LEVEL_GLOBAL);
  WebSocketHold web_socket;
  web_socket.hold();
  auto request = std::async(std::launch::async, [plain, camera] {
    VX_CAMERA_INFORMATION information;
    VX_camera_information_init(&information, sizeof information);
    return VX_get_camera_information_syn(plain, camera, &information);
  });
  ASSERT_TRUE(eventually([&] { return occurrences(log(), "Process Command/Settings (get)") > 0; }));
  auto release = std::async(std::launch::async, [plain, camera] { return VX_release_handle(plain, camera); });
  ASSERT_TRUE(eventually([&] { return services->halted(); }));

  register_callback_client();
  ASSERT_TRUE(eventually([&] {
    return occurrences(log(), "Open of camera 10.1.1.10 waits for its release under way") > 0;
  }));
  auto leaving = std::async(std::launch::async, [this] { return VX_unregister(client_); });
  EXPECT_EQ(leaving.wait_for(patience), std::future_status::ready) << "held by the release under way";
  EXPECT_EQ(release.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  trace_mask.store(TRACE_WORD_INITIAL);
  web_socket.release();
  EXPECT_EQ(leaving.get(), 0);
  client_ = nullptr;
  EXPECT_EQ(release.get(), 0);
  request.get();
  EXPECT_NE(log().find("Gave up waiting for the release under way of camera 10.1.1.10"), std::string::npos)
      << log();
  EXPECT_EQ(VX_unregister(plain), 0);
}

} // namespace
