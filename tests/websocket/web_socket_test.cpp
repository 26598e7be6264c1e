// SPDX-License-Identifier: MIT
// The WebSocket thread: its singleton, the camera-lost event, and many cameras at once.
#include <condition_variable>
#include <future>
#include <initializer_list>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "callback/callback_request.h"
#include "camera_services/stream.h"
#include "errors/exception.h"
#include "sim/sim_camera.h"
#include "support/descriptor_limit.h"
#include "support/host_read.h"
#include "thread/sync_message.h"
#include "websocket/download_message.h"
#include "websocket/protocol_names.h"
#include "websocket/web_socket_message.h"
#include "ws_test_support.h"

namespace {

using namespace VexlorWsTest;
using VexlorSim::SimCamera;

class WebSocketThread : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(log_.opened()); }
  void TearDown() override { WebSocket::shutdown_instance(); }

  // A load that `camera` takes and never answers: it waits on its connection.
  static std::future<Reply> unanswered_load(SimCamera &camera) {
    VexlorSim::ControlFaults faults;
    faults.never_reply = true;
    camera.set_faults(faults);
    auto awaited = std::async(std::launch::async, [&camera] { return load(camera.address(), "0x1000"); });
    EXPECT_TRUE(camera.wait_for_requests(1, patience));
    return awaited;
  }

  VexlorTestSupport::LogCapture log_;
};

TEST_F(WebSocketThread, InstanceIsCreatedOnFirstUseAndAgainAfterItsDeletion) {
  WebSocket::shutdown_instance();
  EXPECT_EQ(count_lines(log_, "Shutdown/delete WebSocket"), 0u);

  {
    const WebSocket::Ref first = WebSocket::get_instance();
    EXPECT_EQ(WebSocket::get_instance().get(), first.get());
  }
  EXPECT_EQ(count_lines(log_, "Create/start WebSocket"), 1u);
  WebSocket::shutdown_instance();
  WebSocket::shutdown_instance();
  EXPECT_EQ(count_lines(log_, "Shutdown/delete WebSocket"), 1u);

  SimCamera camera("127.0.0.2");
  camera.set_register("0x1000", 11);
  const Reply reply = load("127.0.0.2", "0x1000");
  EXPECT_EQ(reply.status, 1);
  EXPECT_EQ(field(reply.response, "0x1000"), "11");
  EXPECT_EQ(count_lines(log_, "Create/start WebSocket"), 2u);
}

TEST_F(WebSocketThread, DeletionCompletesTheRequestsThatWaitOnConnections) {
  SimCamera camera("127.0.0.2");
  auto awaited = unanswered_load(camera);
  WebSocket::shutdown_instance();
  EXPECT_EQ(awaited.get().status, 2);
  EXPECT_TRUE(camera.wait_for_open_connections(0, patience));
}

TEST_F(WebSocketThread, CameraLostClosesEveryConnectionToTheCameraThenTravelsOn) {
  SimCamera lost("127.0.0.2");
  SimCamera kept("127.0.0.3");
  ASSERT_EQ(load("127.0.0.2", "0x1000").status, 1);
  ASSERT_EQ(load("127.0.0.3", "0x1000").status, 1);

  Collector discovery;
  Collector callbacks;
  auto *event = new CallbackRequest;
  event->event = VX_EVENT_CAMERA_LOST;
  event->address = "127.0.0.2";
  event->owner = &discovery;
  event->route.push_back(&callbacks);
  WebSocket::get_instance()->post(event);

  EXPECT_EQ(callbacks.wait_for(1).size(), 1u);
  EXPECT_TRUE(lost.wait_for_open_connections(0, patience));
  EXPECT_EQ(kept.open_connections(), 1u);
  EXPECT_EQ(count_lines(log_, "Request to shut down non-existent"), 4u);
  // The next request for the lost camera connects again.
  EXPECT_EQ(load("127.0.0.2", "0x1000").status, 1);
  EXPECT_EQ(lost.accepted_connections(), 2u);
}

// A message that the thread cannot pass on: its failure reaches the loop.
TEST_F(WebSocketThread, ExceptionReachingTheLoopEndsItForGood) {
  SimCamera camera("127.0.0.2");
  auto awaited = unanswered_load(camera);

  Collector owner;
  auto *failing = new Unforwardable;
  failing->owner = &owner;
  WebSocket::get_instance()->post(failing);
  ASSERT_TRUE(wait_for_lines(log_, "Exception in WebSocket thread. Vexlor exception:"));
  EXPECT_TRUE(WebSocket::get_instance()->halted());

  // Later requests are refused at once; the one waiting on its connection is
  // answered when the instance goes.
  try {
    load("127.0.0.2", "0x1001");
    ADD_FAILURE() << "a request to the ended thread was taken";
  } catch (const Vexlor::RuntimeError &refusal) {
    EXPECT_NE(refusal.str().find("Message received after HALT"), std::string::npos);
  }
  WebSocket::shutdown_instance();
  EXPECT_EQ(awaited.get().status, 2);
  delete failing; // the loop that took it ended without passing it on
}

// A session asked to shut down while its connection is still being made (here
// to a camera that never answers the handshake) is dropped at once: its reads
// come back as on a shut-down, not at the handshake's time-out as a failure.
TEST_F(WebSocketThread, AShutDownAskedForWhileConnectingDropsTheConnectionAtOnce) {
  VexlorSim::CameraOptions silent;
  silent.silent_tcp = true;
  SimCamera camera("127.0.0.2", silent);
  Collector reads;
  Collector shutdowns;
  VexlorTestSupport::HostRead host(0x20000);
  VX_READ_STREAM &record = host.record;
  const WebSocket::Ref web_socket = WebSocket::get_instance();
  // Both are handled in one turn of the loop, before the connection can open.
  auto *gate = new Gate;
  gate->owner = &reads;
  auto *read = new Stream<Vexlor::Message>(ProtocolNames::LIVEVIEW, &record, false, false, nullptr,
                                           "127.0.0.2", nullptr, 0x0200007F);
  read->owner = &reads;
  auto *shutdown = new WebSocketMessage<Vexlor::Message>(0, "127.0.0.2", ProtocolNames::LIVEVIEW);
  shutdown->owner = &shutdowns;
  for (Vexlor::Message *message : std::initializer_list<Vexlor::Message *>{gate, read, shutdown})
    web_socket->post(message);
  gate->open();

  const std::vector<Vexlor::Message *> done = shutdowns.wait_for(1);
  ASSERT_EQ(done.size(), 1u) << "the session never closed";
  EXPECT_EQ(done[0]->status, 1);
  const std::vector<Vexlor::Message *> handed = reads.wait_for(2);
  ASSERT_EQ(handed.size(), 2u);
  VX_READ_STREAM result;
  dynamic_cast<_Stream *>(handed[1])->copy_out(&result);
  EXPECT_EQ(result.flags, static_cast<std::uint32_t>(STREAM_CLOSED));
  EXPECT_EQ(handed[1]->status, 2);
  EXPECT_EQ(count_lines(log_, "Streaming connection to 127.0.0.2"), 0u);
  EXPECT_TRUE(camera.wait_for_open_connections(0, patience));
}

TEST_F(WebSocketThread, ReadRefusedAfterTheLoopFailedTravelsOnUnhandled) {
  Collector owner;
  auto *failing = new Unforwardable;
  failing->owner = &owner;
  WebSocket::get_instance()->post(failing);
  ASSERT_TRUE(wait_for_lines(log_, "Exception in WebSocket thread. Vexlor exception:"));
  VexlorTestSupport::HostRead host(0x100000);
  VX_READ_STREAM &record = host.record;
  auto *read = new Stream<Vexlor::Message>(ProtocolNames::LIVEVIEW, &record, false, false, nullptr,
                                           "127.0.0.2", nullptr, 0x0200007F);
  read->owner = &owner;
  WebSocket::get_instance()->post(read);
  // Not dropped: status 0 tells the callback thread that no session held it.
  const std::vector<Vexlor::Message *> done = owner.wait_for(1);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0], read);
  EXPECT_EQ(read->status, 0);
  WebSocket::shutdown_instance();
  delete failing; // the loop that took it ended without passing it on
}

// A hand-over whose session cannot be made (here: no descriptor left for its
// socket) keeps its read, for its sender to answer; one whose session is made
// leaves its read to the session, which hands it back when it goes.
TEST_F(WebSocketThread, DownloadHandOverThatFindsNoSessionKeepsItsRead) {
  SimCamera camera("127.0.0.2");
  VexlorTestSupport::HostRead host(0x100000);
  VX_READ_STREAM &record = host.record;
  Collector route;
  auto read_for = [&](const char *address) {
    auto *read = new Stream<Vexlor::Message>(ProtocolNames::DOWNLOAD, &record, false, false, nullptr, address,
                                             nullptr, 0x0200007F);
    read->owner = &route;
    return read;
  };
  const WebSocket::Ref web_socket = WebSocket::get_instance();
  // Taken first, so that the path has met every type before descriptors run out.
  auto *held = read_for("127.0.0.2");
  DownloadMessage<Vexlor::SyncMessage> taken(held);
  taken.send(web_socket.get());
  EXPECT_EQ(taken.stream(), nullptr);
  EXPECT_TRUE(camera.wait_for_open_connections(1, patience, ProtocolNames::DOWNLOAD));

  std::unique_ptr<Vexlor::Message> kept(read_for("127.0.0.3"));
  DownloadMessage<Vexlor::SyncMessage> refused(kept.get());
  VexlorWsTest::warm_up_failed_download_session();
  {
    VexlorTestSupport::DescriptorLimit none(0);
    ASSERT_TRUE(none.set());
    refused.send(web_socket.get());
  }
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.stream(), kept.get());
  EXPECT_EQ(count_lines(log_, "Exception processing stream request for 127.0.0.3"), 1u) << log_.text();

  WebSocket::shutdown_instance();
  const std::vector<Vexlor::Message *> back = route.wait_for(1);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], held);
}

TEST_F(WebSocketThread, MessagesQueuedWhenTheLoopFailsComeBackWithStatus2) {
  Collector owner;
  auto *gate = new Gate;
  gate->owner = &owner;
  auto *failing = new Unforwardable;
  failing->owner = &owner;
  auto *queued = new GvcpMessage<Vexlor::Message>(load_request({"0x1000"}), "127.0.0.2");
  queued->owner = &owner;
  for (Vexlor::Message *message : std::initializer_list<Vexlor::Message *>{gate, failing, queued})
    WebSocket::get_instance()->post(message);
  gate->open();

  const std::vector<Vexlor::Message *> done = owner.wait_for(2);
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[1], queued);
  EXPECT_EQ(queued->status, 2);
  EXPECT_TRUE(WebSocket::get_instance()->halted());
  WebSocket::shutdown_instance();
  delete failing; // the loop that took it ended without passing it on
}

// Deletes the WebSocket instance as soon as a message comes back to it: the
// thread that posted that message may then still be inside its post.
class Deleter : public Vexlor::Thread {
public:
  ~Deleter() override { halt_and_join(); }

  void handle_message(Vexlor::Message *message) override {
    if (message->type == Vexlor::Message::HALT) {
      message->forward();
      return;
    }
    WebSocket::shutdown_instance();
    delete message;
    std::lock_guard<std::mutex> lock(mutex_);
    ++deletions_;
    changed_.notify_all();
  }

  bool wait_for(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, patience, [&] { return deletions_ >= count; });
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int deletions_ = 0;
};

TEST_F(WebSocketThread, DeletionWaitsForAPostStillUnderWay) {
  // A post that touched the instance or its context after its message was
  // queued would race with the deletion: the thread sanitizer build shows it.
  Deleter deleter;
  constexpr int rounds = 100;
  for (int round = 1; round <= rounds; ++round) {
    auto *message = new Vexlor::Message;
    message->owner = &deleter;
    WebSocket::get_instance()->post(message);
    ASSERT_TRUE(deleter.wait_for(round));
  }
  EXPECT_EQ(count_lines(log_, "Shutdown/delete WebSocket"), static_cast<size_t>(rounds));
}

TEST_F(WebSocketThread, SixteenCamerasAreServedAtOnce) {
  constexpr int cameras = 16;
  constexpr int requests_each = 20;
  std::vector<std::unique_ptr<SimCamera>> sims;
  for (int i = 0; i < cameras; ++i) {
    sims.push_back(std::make_unique<SimCamera>("127.0.0." + std::to_string(2 + i)));
    sims.back()->set_register("0x1000", 100 + i);
  }
  std::vector<std::future<int>> clients;
  for (int i = 0; i < cameras; ++i)
    clients.push_back(std::async(std::launch::async, [i] {
      int correct = 0;
      const std::string address = "127.0.0." + std::to_string(2 + i);
      for (int n = 0; n < requests_each; ++n) {
        const Reply reply = load(address, "0x1000");
        correct += reply.status == 1 && field(reply.response, "0x1000") == std::to_string(100 + i);
      }
      return correct;
    }));
  for (int i = 0; i < cameras; ++i) {
    EXPECT_EQ(clients[i].get(), requests_each) << "camera " << i;
    EXPECT_EQ(sims[i]->accepted_connections(), 1u);
  }
}

} // namespace
