// SPDX-License-Identifier: MIT
// A protocol's sessions and its shut-down requests, with sessions that open no connection.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "errors/exception.h"
#include "websocket/web_socket_message.h"
#include "websocket/ws_protocol.h"
#include "ws_test_support.h"

namespace {

using namespace VexlorWsTest;

class OfflineSession : public WsSession {
public:
  explicit OfflineSession(std::string address) : WsSession(nullptr, std::move(address)) {}
  int established() override { return 0; }
  int receive(const void *, size_t) override { return 0; }
  void shutdown() override {
    if (shutdown_fails)
      throw Vexlor::LogicError(__FILE__, __LINE__, "lws_callback_on_writable() failed");
    shutting_down_ = true;
  }

  bool shutdown_fails = false;
};

// No libwebsockets context ever sees this table slot.
lws_protocols offline_slot;

class OfflineProtocol : public WsProtocol {
public:
  OfflineProtocol() : WsProtocol(&offline_slot, "vx-offline-protocol", 1024) {}
  WsSession *make_session(lws_context *, std::string address) override {
    return new OfflineSession(std::move(address));
  }
};

struct Request {
  std::string address;
  int status;
};

class ProtocolShutdowns : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(log_.opened()); }

  void request_shutdown(const std::string &address, int code = 0) {
    auto *request = new WebSocketMessage<Vexlor::Message>(code, address, "vx-offline-protocol");
    request->owner = &collector_;
    protocol_->handle_message(request);
  }

  // The requests the collector has received so far (waiting for `count`).
  std::vector<Request> completed(size_t count) {
    std::vector<Request> result;
    for (Vexlor::Message *message : collector_.wait_for(count))
      result.push_back({dynamic_cast<_WebSocketMessage *>(message)->address(), message->status});
    return result;
  }

  VexlorTestSupport::LogCapture log_;
  Collector collector_;
  std::unique_ptr<OfflineProtocol> protocol_ = std::make_unique<OfflineProtocol>();
};

TEST_F(ProtocolShutdowns, RemovalCompletesEveryRequestForItsOwnCameraOnce) {
  WsSession *a = protocol_->get_or_make_session(nullptr, "127.0.0.2");
  WsSession *b = protocol_->get_or_make_session(nullptr, "127.0.0.3");
  EXPECT_EQ(protocol_->get_or_make_session(nullptr, "127.0.0.2"), a);
  request_shutdown("127.0.0.2");
  request_shutdown("127.0.0.2");
  request_shutdown("127.0.0.3");

  protocol_->remove_session(nullptr, a);
  EXPECT_FALSE(protocol_->has_session("127.0.0.2"));
  std::vector<Request> done = completed(2);
  ASSERT_EQ(done.size(), 2u);
  for (const Request &request : done) {
    EXPECT_EQ(request.address, "127.0.0.2");
    EXPECT_EQ(request.status, 1);
  }

  protocol_->remove_session(nullptr, b);
  done = completed(3);
  ASSERT_EQ(done.size(), 3u);
  EXPECT_EQ(done[2].address, "127.0.0.3");
  EXPECT_EQ(done[2].status, 1);

  // A session that is not (or no longer) in the map is left alone.
  protocol_->remove_session(nullptr, b);
  EXPECT_EQ(count_lines(log_, "Session not found in session list"), 1u);
}

TEST_F(ProtocolShutdowns, RequestWithoutASessionIsAnsweredAtOnce) {
  request_shutdown("127.0.0.4");
  const std::vector<Request> done = completed(1);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].status, 2);
  EXPECT_EQ(count_lines(log_, "Request to shut down non-existent vx-offline-protocol session with 127.0.0.4"),
            1u);
}

TEST_F(ProtocolShutdowns, RequestOfAnotherCodeWaitsUntilTheProtocolEnds) {
  WsSession *a = protocol_->get_or_make_session(nullptr, "127.0.0.2");
  request_shutdown("127.0.0.2", 1);
  protocol_->remove_session(nullptr, a);
  protocol_->get_or_make_session(nullptr, "127.0.0.5");
  request_shutdown("127.0.0.5");

  // Deleting the protocol deletes its session; nothing pending is left unanswered.
  protocol_.reset();
  const std::vector<Request> done = completed(2);
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].status, 1);
  EXPECT_EQ(done[1].status, 1);
}

TEST_F(ProtocolShutdowns, DeletedSessionCompletesItsQueueOldestFirst) {
  WsSession *a = protocol_->get_or_make_session(nullptr, "127.0.0.2");
  for (int i = 0; i < 3; ++i) {
    auto *message = new WebSocketMessage<Vexlor::Message>(0, "queued " + std::to_string(i), "");
    message->owner = &collector_;
    a->send(message);
  }
  protocol_->remove_session(nullptr, a);
  const std::vector<Request> done = completed(3);
  ASSERT_EQ(done.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(done[i].address, "queued " + std::to_string(i));
    EXPECT_EQ(done[i].status, 2);
  }
}

// The WebSocket thread answers a request whose shut-down failed with 2; the
// session's end must not answer it again.
TEST_F(ProtocolShutdowns, RequestWhoseShutDownFailedIsLeftToItsCaller) {
  auto *a = static_cast<OfflineSession *>(protocol_->get_or_make_session(nullptr, "127.0.0.2"));
  a->shutdown_fails = true;
  auto *request = new WebSocketMessage<Vexlor::Message>(0, "127.0.0.2", "vx-offline-protocol");
  request->owner = &collector_;
  EXPECT_THROW(protocol_->handle_message(request), Vexlor::LogicError);
  complete_message(request, 2);
  protocol_->remove_session(nullptr, a);
  // Answered at once, so after anything the removal answered.
  request_shutdown("127.0.0.4");

  const std::vector<Request> done = completed(2);
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].address, "127.0.0.2");
  EXPECT_EQ(done[0].status, 2);
  EXPECT_EQ(done[1].address, "127.0.0.4");
}

TEST_F(ProtocolShutdowns, OnlyShutDownRequestsAreTaken) {
  Vexlor::Message other;
  EXPECT_THROW(protocol_->handle_message(&other), Vexlor::LogicError);
}

} // namespace
