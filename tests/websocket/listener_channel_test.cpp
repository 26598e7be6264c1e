// SPDX-License-Identifier: MIT
// The listener channel: notices joined from their pieces, and sessions against simulated cameras.
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "errors/trace.h"
#include "sim/sim_camera.h"
#include "websocket/gvcp_listener_message.h"
#include "websocket/notice_assembler.h"
#include "websocket/released_camera_message.h"
#include "ws_test_support.h"

namespace {

using namespace VexlorWsTest;
using VexlorSim::SimCamera;

TEST(NoticeAssemblerTest, JoinsPiecesUpToTheBoundAndDropsLongerMessagesWhole) {
  using Result = NoticeAssembler::Result;
  const std::size_t max = NoticeAssembler::MAX_NOTICE;
  const struct {
    const char *what;
    std::vector<std::size_t> pieces; // bytes of each receive; the last one ends the message
    Result result;
  } cases[] = {
      {"one receive", {40}, Result::WHOLE},
      {"an empty message", {0}, Result::WHOLE},
      {"pieces of the receive size", {1024, 1024, 1024, 10}, Result::WHOLE},
      {"exactly the bound", {max - 1000, 1000}, Result::WHOLE},
      {"one byte over", {max - 1000, 1001}, Result::TOO_LONG},
      {"over in the middle", {max, 1, 1024}, Result::TOO_LONG},
  };
  NoticeAssembler assembler; // one for every case: each message starts afresh
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string message;
    Result result = Result::PARTIAL;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      const std::string piece(c.pieces[i], static_cast<char>('a' + i % 26));
      message += piece;
      result = assembler.add(piece.data(), piece.size(), i + 1 == c.pieces.size());
      if (i + 1 < c.pieces.size()) {
        EXPECT_EQ(result, Result::PARTIAL);
      }
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(assembler.length(), message.size());
    if (result == Result::WHOLE) {
      EXPECT_EQ(assembler.text(), message);
    }
  }
}

const std::string camera_a = "127.0.0.2";

Json::Value notify() {
  Json::Value request;
  request["action"] = "notify";
  request["fields"].append("ALL");
  return request;
}

// A subscription request as a camera's service thread sends it, with `owner` as that thread.
int subscribe(const std::string &address, Vexlor::Thread &owner) {
  GvcpListenerMessage<Vexlor::SyncMessage> request(notify(), address, false);
  request.owner = &owner;
  request.send(WebSocket::get_instance().get());
  return request.status;
}

_GvcpListenerMessage &listener_message(Vexlor::Message *message) {
  return *dynamic_cast<_GvcpListenerMessage *>(message);
}

class ListenerChannel : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(log_.opened());
    saved_trace_ = trace_mask.load();
    trace_mask.store(TRACE_GVCP_LISTENER | 1);
  }
  void TearDown() override {
    WebSocket::shutdown_instance();
    trace_mask.store(saved_trace_);
  }

  VexlorTestSupport::LogCapture log_;
  int saved_trace_ = 0;
  SimCamera camera_{camera_a};
  Collector first_, second_;
};

TEST_F(ListenerChannel, RequestsQueuedOnOneConnectionAreWrittenAndNoticesGoToTheFirstOwner) {
  // Both wait for the connection, then go out one after the other on it; each
  // names its owner, so that the camera's log tells which was written first.
  const auto request_of = [](int owner) {
    Json::Value request = notify();
    request["owner"] = owner;
    return request;
  };
  const auto send = [&](int owner, Collector &collector) {
    GvcpListenerMessage<Vexlor::SyncMessage> request(request_of(owner), camera_a, false);
    request.owner = &collector;
    request.send(WebSocket::get_instance().get());
    return request.status;
  };
  auto one = std::async(std::launch::async, [&] { return send(1, first_); });
  auto two = std::async(std::launch::async, [&] { return send(2, second_); });
  EXPECT_EQ(one.get(), 1);
  EXPECT_EQ(two.get(), 1);
  ASSERT_TRUE(camera_.wait_for_requests(2, patience, VexlorSim::kListenerProtocol));
  EXPECT_EQ(camera_.accepted_connections(VexlorSim::kListenerProtocol), 1u);
  const auto requests = camera_.requests(VexlorSim::kListenerProtocol);
  EXPECT_EQ(requests[0].text, Json::FastWriter().write(request_of(requests[0].json["owner"].asInt())));
  Collector &written_first = requests[0].json["owner"] == 1 ? first_ : second_;
  Collector &written_second = &written_first == &first_ ? second_ : first_;

  camera_.send_notice({"0xE824"});
  camera_.send_notice({"0xE82C"});
  const auto received = written_first.wait_for(2);
  ASSERT_EQ(received.size(), 2u);
  _GvcpListenerMessage &notice = listener_message(received[0]);
  EXPECT_FALSE(notice.stop());
  EXPECT_EQ(notice.address(), camera_a);
  EXPECT_EQ(notice.json()["pkginfo"]["status_info"], "Complete");
  EXPECT_TRUE(notice.json()["fields"][0].isMember("0xE824"));
  EXPECT_TRUE(listener_message(received[1]).json()["fields"][0].isMember("0xE82C"));
  EXPECT_TRUE(wait_for_lines(log_, "GVCP Listener Rx (127.0.0.2):", 2));
  EXPECT_TRUE(written_second.wait_for(0).empty());
}

TEST_F(ListenerChannel, NoticesAreJoinedFromPiecesAndFragmentsUpToTheBound) {
  ASSERT_EQ(subscribe(camera_a, first_), 1);
  ASSERT_TRUE(camera_.wait_for_requests(1, patience, VexlorSim::kListenerProtocol));
  // A notice padded to `length` bytes.
  const auto padded = [](std::size_t length, const std::string &rate) {
    const std::string head = R"({"pkginfo":{"status_info":"Complete"},"fields":[{"0xE824":")" + rate + R"("}],"pad":")";
    return head + std::string(length - head.size() - 2, 'x') + "\"}";
  };
  camera_.send_listener_text(padded(5000, "1"));
  camera_.send_listener_text(padded(NoticeAssembler::MAX_NOTICE + 1, "2"), 4000);
  camera_.send_listener_text(padded(NoticeAssembler::MAX_NOTICE, "3"), 4000);
  const auto received = first_.wait_for(2);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(listener_message(received[0]).json()["fields"][0]["0xE824"], "1");
  EXPECT_EQ(listener_message(received[1]).json()["fields"][0]["0xE824"], "3");
  EXPECT_TRUE(wait_for_lines(log_, "Notice of 65537 bytes from 127.0.0.2 is longer than 65536 bytes; dropped"));
}

TEST_F(ListenerChannel, BadTextIsDroppedAndTheChannelGoesOn) {
  camera_.send_listener_text("{\"early\":1}"); // nobody has subscribed: no connection yet
  ASSERT_EQ(subscribe(camera_a, first_), 1);
  ASSERT_TRUE(camera_.wait_for_requests(1, patience, VexlorSim::kListenerProtocol));
  camera_.send_listener_text("{\"pkginfo\":");
  camera_.send_listener_text(std::string(1000, '['));
  camera_.send_notice({"0xE824"});
  ASSERT_EQ(first_.wait_for(1).size(), 1u);
  EXPECT_TRUE(wait_for_lines(log_, "Could not parse gvcp listener JSON, or no CameraServices thread yet (127.0.0.2)", 2));
  EXPECT_EQ(camera_.accepted_connections(VexlorSim::kListenerProtocol), 1u);
}

TEST_F(ListenerChannel, EndOnItsOwnIsToldToTheOwnerAndAStopIsNot) {
  ASSERT_EQ(subscribe(camera_a, first_), 1);
  ASSERT_TRUE(camera_.wait_for_requests(1, patience, VexlorSim::kListenerProtocol));
  camera_.close_listeners();
  const auto received = first_.wait_for(1);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(listener_message(received[0]).stop());

  // The service thread's own stop: waited on until the session is gone, and
  // then nothing more reaches the owner.
  ASSERT_EQ(subscribe(camera_a, second_), 1);
  ASSERT_TRUE(camera_.wait_for_requests(2, patience, VexlorSim::kListenerProtocol));
  GvcpListenerMessage<Vexlor::SyncMessage> stop(Json::Value(), camera_a, true);
  stop.send(WebSocket::get_instance().get());
  EXPECT_EQ(stop.status, 1);
  EXPECT_TRUE(camera_.wait_for_open_connections(0, patience, VexlorSim::kListenerProtocol));
  // A stop without a session comes back at once.
  GvcpListenerMessage<Vexlor::SyncMessage> again(Json::Value(), camera_a, true);
  again.send(WebSocket::get_instance().get());
  EXPECT_EQ(again.status, 2);
  // Nothing came for the second owner: a subscription now opens a fresh
  // connection, and only its notice arrives.
  ASSERT_EQ(subscribe(camera_a, second_), 1);
  ASSERT_TRUE(camera_.wait_for_requests(3, patience, VexlorSim::kListenerProtocol));
  camera_.send_notice({"0xE824"});
  const auto later = second_.wait_for(1);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_FALSE(listener_message(later[0]).stop());
  EXPECT_EQ(camera_.accepted_connections(VexlorSim::kListenerProtocol), 3u);
}

// A release's close and a reopen's subscription reach the WebSocket thread
// in one pass of its loop: the subscription meets the session still closing,
// waits for its end and goes out on a new connection, whose notices reach the
// new owner; the released one hears nothing more.
TEST_F(ListenerChannel, ASubscriptionMeetingASessionStillClosingGoesOutOnANewConnection) {
  ASSERT_EQ(subscribe(camera_a, first_), 1);
  ASSERT_TRUE(camera_.wait_for_requests(1, patience, VexlorSim::kListenerProtocol));
  const WebSocket::Ref web_socket = WebSocket::get_instance();
  Collector gate_owner;
  auto *gate = new Gate;
  gate->owner = &gate_owner;
  web_socket->post(gate);
  web_socket->post(new ReleasedCameraMessage(camera_a));
  auto *request = new GvcpListenerMessage<Vexlor::Message>(notify(), camera_a, false);
  request->owner = &second_; // comes back to it once written, or failed
  web_socket->post(request);
  gate->open();

  const auto back = second_.wait_for(1);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0]->status, 1) << "written to the connection that was closing";
  ASSERT_TRUE(camera_.wait_for_requests(2, patience, VexlorSim::kListenerProtocol));
  EXPECT_EQ(camera_.accepted_connections(VexlorSim::kListenerProtocol), 2u);
  ASSERT_TRUE(camera_.wait_for_open_connections(1, patience, VexlorSim::kListenerProtocol));
  camera_.send_notice({"0xE824"});
  const auto received = second_.wait_for(2);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_FALSE(listener_message(received[1]).stop());
  EXPECT_TRUE(first_.wait_for(0).empty());
}

TEST_F(ListenerChannel, RefusedConnectionFailsTheRequest) {
  camera_.refuse_handshake(VexlorSim::kListenerProtocol);
  EXPECT_EQ(subscribe(camera_a, first_), 2);
  camera_.refuse_handshake("");
  EXPECT_EQ(subscribe(camera_a, first_), 1);
}

TEST_F(ListenerChannel, CloseBeforeANeverAnsweredHandshakeAnswersTheRequestWith2) {
  VexlorSim::CameraOptions silent;
  silent.silent_tcp = true;
  SimCamera mute("127.0.0.3", silent);
  auto waiting = std::async(std::launch::async, [&] { return subscribe("127.0.0.3", first_); });
  ASSERT_TRUE(wait_for_lines(log_, "Create (127.0.0.3)"));
  GvcpListenerMessage<Vexlor::SyncMessage> stop(Json::Value(), "127.0.0.3", true);
  stop.send(WebSocket::get_instance().get());
  EXPECT_EQ(waiting.get(), 2);
  EXPECT_EQ(stop.status, 1);
}

} // namespace
