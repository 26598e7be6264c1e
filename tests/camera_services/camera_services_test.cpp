// SPDX-License-Identifier: MIT
// The camera service thread in-process: answers to unknown messages, and events that outlive the last handle.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "api_interface/client_registry.h"
#include "callback/callback_request.h"
#include "callback/callback_subsystem.h"
#include "camera_services/camera_services.h"
#include "camera_services/stream.h"
#include "sim/sim_camera.h"
#include "support/descriptor_limit.h"
#include "support/host_read.h"
#include "support/log_capture.h"
#include "support/services_of.h"
#include "thread/mutex.h"
#include "thread/recording_thread.h"
#include "thread/sync_message.h"
#include "thread/thread.h"
#include "vexlor/vexlor.h"
#include "websocket/protocol_names.h"
#include "websocket/web_socket.h"
#include "websocket/ws_test_support.h"

namespace {

using namespace std::chrono_literals;

using VexlorTestSupport::services_of;

// One camera opened by a client without a callback, the library's log captured.
class ServiceThreadOfOpenCamera : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(log.opened());
    ASSERT_EQ(VX_register(&client, nullptr, nullptr), 0);
    ASSERT_EQ(VX_get_handle_by_name(client, &camera, "127.0.0.2"), 0);
  }
  void TearDown() override {
    EXPECT_EQ(VX_release_handle(client, camera), 0);
    EXPECT_EQ(VX_unregister(client), 0);
  }

  VexlorTestSupport::LogCapture log;
  VexlorSim::SimCamera sim{"127.0.0.2"};
  VX_CLIENT_HANDLE client = nullptr;
  VX_CAMERA_HANDLE camera = nullptr;
};

TEST_F(ServiceThreadOfOpenCamera, AnswersAMessageItDoesNotKnowWithStatus2) {
  Vexlor::SyncMessage unknown;
  unknown.send(services_of(camera).get());
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(log.text().find("Unrecognized message type\n"), std::string::npos) << log.text();
}

// A synchronous download read whose session cannot be made (no descriptor
// left for its socket) is answered once, aborted.
TEST_F(ServiceThreadOfOpenCamera, DownloadReadThatFindsNoSessionComesBackAborted) {
  const CameraServices::Ref services = services_of(camera);
  VexlorTestSupport::HostRead host;
  VX_READ_STREAM &record = host.record;
  // First one that gets its session (the camera has no recording, so its start
  // fails), so that the path has met every type before descriptors run out.
  EXPECT_EQ(VX_download_syn(client, camera, &record), 0);
  EXPECT_EQ(sim.accepted_connections(ProtocolNames::DOWNLOAD), 1u);

  VexlorWsTest::warm_up_failed_download_session();
  {
    // Addressed where no session is open yet.
    Stream<Vexlor::SyncMessage> read(ProtocolNames::DOWNLOAD, &record, true, false, services.get(), "127.0.0.3",
                                     nullptr, handle_to_address(camera));
    read.set_result(0, 0, 0, 0);
    read.route.push_back(services.get());
    VexlorTestSupport::DescriptorLimit none(0);
    ASSERT_TRUE(none.set());
    read.send(services.get()); // a second answer would throw "Sync fault" on the service thread
    EXPECT_EQ(read.status, 2);
    read.copy_out(&record);
  }
  EXPECT_EQ(record.flags, STREAM_ABORTED);
  EXPECT_EQ(record.bytes, 0u);
  EXPECT_NE(log.text().find("Exception processing stream request for 127.0.0.3"), std::string::npos) << log.text();
  EXPECT_EQ(log.text().find("Sync fault"), std::string::npos) << log.text();
}

// Passes each message on along its route, from its own thread, and tells
// the test once the first one has been posted to its next hop.
class Relay : public Vexlor::Thread {
public:
  ~Relay() override { halt_and_join(); }
  void handle_message(Vexlor::Message *message) override {
    const bool halt = message->type == Vexlor::Message::HALT;
    message->forward();
    if (!halt)
      passed.open();
  }

  VexlorThreadTest::Latch passed;
};

// A synchronous download read queued before the service thread's HALT is
// still handled; when its hand-over fails after that HALT (the WebSocket
// thread's loop ends first), it is answered once, straight to its sender,
// never posted back to the halted thread.
TEST_F(ServiceThreadOfOpenCamera, DownloadReadNotHandedOverAfterTheHaltIsAnsweredOnce) {
  const CameraServices::Ref services = services_of(camera);
  VexlorWsTest::Collector owner;
  auto *gate = new VexlorWsTest::Gate;
  gate->owner = &owner;
  auto *failing = new VexlorWsTest::Unforwardable;
  failing->owner = &owner;
  WebSocket::get_instance()->post(gate);
  WebSocket::get_instance()->post(failing); // ends the loop before it meets the hand-over

  VexlorTestSupport::HostRead host;
  Stream<Vexlor::SyncMessage> read(ProtocolNames::DOWNLOAD, &host.record, true, false, services.get(),
                                   "127.0.0.2", nullptr, handle_to_address(camera));
  read.set_result(0, 0, 0, 0);
  read.route.push_back(services.get()); // the way back from the session
  read.route.push_back(services.get()); // from the relay
  Relay relay;
  std::thread reader([&] { read.send(&relay); });
  relay.passed.wait(); // in the service thread's queue
  std::thread stopper([&] { services->stop(); });
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!services->halted() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms); // polling, bounded above
  EXPECT_TRUE(services->halted());
  gate->open();
  reader.join();
  stopper.join(); // every message queued before the HALT has been handled
  WebSocket::shutdown_instance();
  delete failing; // the loop that took it ended without passing it on

  EXPECT_EQ(read.status, 2);
  VX_READ_STREAM result;
  read.copy_out(&result);
  EXPECT_EQ(result.flags, STREAM_ABORTED);
  EXPECT_EQ(log.text().find("Sync fault"), std::string::npos) << log.text();
}

// A host whose callback releases the camera's last handle when the camera's
// first event arrives, on the callback thread.
struct ReleasingHost {
  Vexlor::Mutex lock;
  Vexlor::ConditionVariable done;
  bool released VX_GUARDED_BY(lock) = false;
  int release_result VX_GUARDED_BY(lock) = -1;

  static int on_event(int event, VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, void *,
                      void *user_data) {
    auto *host = static_cast<ReleasingHost *>(user_data);
    if (event != VX_EVENT_CAPTURE_SETTINGS)
      return 0;
    const int result = VX_release_handle(client, camera);
    Vexlor::MutexLock hold(host->lock);
    host->released = true;
    host->release_result = result;
    host->done.notify_all();
    return 0;
  }
};

// The service thread's events come back to it after delivery; the release in
// the callback must neither wait for the event being delivered nor leave it
// to return to freed memory (the sanitizer builds check the latter).
TEST(CameraServicesThread, HostCallbackReleasesTheLastHandleWhileItsEventIsOut) {
  VexlorSim::SimCamera sim("127.0.0.2");
  ReleasingHost host;
  VX_CLIENT_HANDLE client = nullptr;
  ASSERT_EQ(VX_register(&client, ReleasingHost::on_event, &host), 0);
  VX_CAMERA_HANDLE camera = nullptr;
  ASSERT_EQ(VX_get_handle_by_name(client, &camera, "127.0.0.2"), 0);
  CallbackSubsystem::get_instance()->subscribe(client, camera, true);

  auto *event = new CallbackRequest;
  event->event = VX_EVENT_CAPTURE_SETTINGS;
  event->camera = handle_to_address(camera);
  event->data = std::malloc(sizeof(VX_CAPTURE_SETTINGS));
  VX_capture_settings_init(static_cast<VX_CAPTURE_SETTINGS *>(event->data),
                           sizeof(VX_CAPTURE_SETTINGS));
  services_of(camera)->post_event(event);

  {
    Vexlor::MutexLock hold(host.lock);
    EXPECT_TRUE(host.done.wait_for(hold, 30s, [&]() VX_REQUIRES(host.lock) {
      return host.released;
    })) << "the release inside the callback did not return";
    EXPECT_EQ(host.release_result, 0);
  }
  EXPECT_EQ(VX_release_handle(client, camera), 1) << "the handle is gone";
  // Unregistering stops the callback thread once the event has come back.
  EXPECT_EQ(VX_unregister(client), 0);
}

} // namespace
