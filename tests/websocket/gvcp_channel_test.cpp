// SPDX-License-Identifier: MIT
// The JSON control channel end to end against simulated cameras.
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "errors/trace.h"
#include "sim/camera_server.h"
#include "sim/sim_camera.h"
#include "websocket/gvcp_listener_message.h"
#include "websocket/web_socket_message.h"
#include "ws_test_support.h"

namespace {

using namespace VexlorWsTest;
using VexlorSim::ControlFaults;
using VexlorSim::SimCamera;

const std::string camera_a = "127.0.0.2";
const std::string camera_b = "127.0.0.3";

class GvcpChannel : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(log_.opened());
    saved_trace_ = trace_mask.load();
    trace_mask.store(TRACE_WEBSOCKET | TRACE_GVCP | 1);
    a_ = std::make_unique<SimCamera>(camera_a);
    a_->set_register("0x1000", 11);
    a_->set_register("0x1001", 22);
  }
  void TearDown() override {
    WebSocket::shutdown_instance();
    trace_mask.store(saved_trace_);
  }

  // Shuts the camera's control session down synchronously; returns the status.
  static int shut_down(const std::string &address) {
    WebSocketMessage<Vexlor::SyncMessage> request(0, address, "vx-gvcp-protocol");
    request.send(WebSocket::get_instance().get());
    return request.status;
  }

  VexlorTestSupport::LogCapture log_;
  int saved_trace_ = 0;
  std::unique_ptr<SimCamera> a_;
};

TEST_F(GvcpChannel, RepliesMatchTheirRequestsInOrder) {
  // Both requests reach a camera that has no connection yet: they wait for
  // the connection and are then answered one after the other, each with its own reply.
  auto first = std::async(std::launch::async, [] { return load(camera_a, "0x1000"); });
  auto second = std::async(std::launch::async, [] { return load(camera_a, "0x1001"); });
  const Reply reply_first = first.get();
  const Reply reply_second = second.get();
  EXPECT_EQ(reply_first.status, 1);
  EXPECT_EQ(field(reply_first.response, "0x1000"), "11");
  EXPECT_EQ(reply_second.status, 1);
  EXPECT_EQ(field(reply_second.response, "0x1001"), "22");

  EXPECT_EQ(gvcp_exchange(camera_a, store_request("0x1000", 5)).status, 1);
  const Reply after_store = load(camera_a, "0x1000");
  EXPECT_EQ(after_store.status, 1);
  EXPECT_EQ(field(after_store.response, "0x1000"), "5");

  const auto requests = a_->requests("vx-gvcp-protocol");
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[2].json["action"], "store");
  EXPECT_EQ(requests[3].json["action"], "load");
  // Compact JSON and one newline: the form the camera takes.
  EXPECT_EQ(requests[3].text, "{\"action\":\"load\",\"fields\":[\"0x1000\"]}\n");
  EXPECT_EQ(a_->accepted_connections("vx-gvcp-protocol"), 1u);
}

TEST_F(GvcpChannel, RequestsQueuedBeforeTheConnectionIsEstablishedGoOutInOrderAfterIt) {
  Collector senders;
  auto *gate = new Gate;
  gate->owner = &senders;
  WebSocket::get_instance()->post(gate);
  // The thread takes both requests one after the other once the gate opens:
  // the first makes the session, the second joins it while it still connects.
  for (const char *name : {"0x1000", "0x1001"}) {
    auto *request = new GvcpMessage<Vexlor::Message>(load_request({name}), camera_a);
    request->owner = &senders;
    WebSocket::get_instance()->post(request);
  }
  gate->open();

  const std::vector<Vexlor::Message *> done = senders.wait_for(3);
  WebSocket::shutdown_instance(); // whatever still waits comes back before `senders` goes
  ASSERT_EQ(done.size(), 3u);
  EXPECT_EQ(count_lines(log_, "Established (127.0.0.2); 2 message(s) waiting"), 1u);
  const char *const names[] = {"0x1000", "0x1001"};
  const char *const values[] = {"11", "22"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(names[i]);
    auto *reply = dynamic_cast<GvcpMessage<Vexlor::Message> *>(done[1 + i]);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->status, 1);
    EXPECT_EQ(field(reply->response(), names[i]), values[i]);
  }
  const auto requests = a_->requests("vx-gvcp-protocol");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].json["fields"][0], "0x1000");
  EXPECT_EQ(requests[1].json["fields"][0], "0x1001");
}

TEST_F(GvcpChannel, OneRequestInFlightAndShutDownCompletesEveryWaitingRequest) {
  ControlFaults faults;
  faults.never_reply = true;
  a_->set_faults(faults);
  auto awaited = std::async(std::launch::async, [] { return load(camera_a, "0x1000"); });
  ASSERT_TRUE(a_->wait_for_requests(1, patience));
  auto queued = std::async(std::launch::async, [] { return load(camera_a, "0x1001"); });
  ASSERT_TRUE(wait_for_lines(log_, "Handle GvcpMessage message for 127.0.0.2", 2));

  // Two shut-down requests for the one session: each is answered.
  auto shutdown_first = std::async(std::launch::async, [] { return shut_down(camera_a); });
  auto shutdown_second = std::async(std::launch::async, [] { return shut_down(camera_a); });
  EXPECT_NE(shutdown_first.get(), 0);
  EXPECT_NE(shutdown_second.get(), 0);
  EXPECT_EQ(awaited.get().status, 2);
  EXPECT_EQ(queued.get().status, 2);
  EXPECT_TRUE(wait_for_lines(log_, "GVCP write error; flush 2 messages from Tx queue"));

  // The connection is gone: whatever was written before its close has been
  // read, and the second request was never written.
  ASSERT_TRUE(a_->wait_for_open_connections(0, patience));
  EXPECT_EQ(a_->requests("vx-gvcp-protocol").size(), 1u);

  a_->clear_faults();
  EXPECT_EQ(load(camera_a, "0x1001").status, 1);
}

// Requests that reach the camera right behind the close of its session wait
// for that session's end and go out, in order, on a new connection; one whose
// sender's stop closed the exchanges while it waited fails then, unwritten.
TEST_F(GvcpChannel, RequestsBehindASessionsCloseGoOutOnANewOneUnlessTheirSenderStopped) {
  ASSERT_EQ(load(camera_a, "0x1000").status, 1);
  Collector senders;
  const auto post = [&](Vexlor::Message *message) {
    message->owner = &senders;
    WebSocket::get_instance()->post(message);
  };
  // The first gate lines the close and the requests up in one pass; the
  // second holds the thread once they are handled, before the session's end.
  auto *lined_up = new Gate, *handled = new Gate;
  post(lined_up);
  post(new WebSocketMessage<Vexlor::Message>(0, camera_a, "vx-gvcp-protocol"));
  std::atomic<bool> stopped{false};
  auto *first = new GvcpMessage<Vexlor::Message>(load_request({"0x1000"}), camera_a);
  auto *of_stopped = new GvcpMessage<Vexlor::Message>(load_request({"0x1001"}), camera_a);
  auto *second = new GvcpMessage<Vexlor::Message>(load_request({"0x1001"}), camera_a);
  of_stopped->fail_when(&stopped);
  for (Vexlor::Message *message : std::vector<Vexlor::Message *>{first, of_stopped, second, handled})
    post(message);
  lined_up->open();
  ASSERT_TRUE(wait_for_lines(log_, "Handle GvcpMessage message for 127.0.0.2", 4));
  stopped = true;
  handled->open();

  const std::vector<Vexlor::Message *> done = senders.wait_for(6);
  WebSocket::shutdown_instance(); // whatever still waits comes back before `senders` goes
  ASSERT_EQ(done.size(), 6u);
  // The gates, the close's answer at the session's end, then the refusal.
  EXPECT_EQ(done[3], of_stopped) << "not failed at the old session's end";
  EXPECT_EQ(of_stopped->status, 2);
  EXPECT_EQ(first->status, 1);
  EXPECT_EQ(field(first->response(), "0x1000"), "11");
  EXPECT_EQ(second->status, 1);
  EXPECT_EQ(field(second->response(), "0x1001"), "22");
  EXPECT_EQ(a_->accepted_connections("vx-gvcp-protocol"), 2u);
  const auto requests = a_->requests("vx-gvcp-protocol");
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].json["fields"][0], "0x1000");
  EXPECT_EQ(requests[2].json["fields"][0], "0x1001");
}

// A request waiting for the end of the camera's closing session fails with a
// later close of that session (an open's bound, a camera-lost close), as one
// queued on the session would, and is never written.
TEST_F(GvcpChannel, ALaterCloseFailsTheRequestsWaitingForTheClosingSession) {
  ASSERT_EQ(load(camera_a, "0x1000").status, 1);
  Collector senders;
  auto *gate = new Gate;
  auto *request = new GvcpMessage<Vexlor::Message>(load_request({"0x1001"}), camera_a);
  for (Vexlor::Message *message : std::vector<Vexlor::Message *>{
           gate, new WebSocketMessage<Vexlor::Message>(0, camera_a, "vx-gvcp-protocol"), request,
           new WebSocketMessage<Vexlor::Message>(0, camera_a, "vx-gvcp-protocol")}) {
    message->owner = &senders;
    WebSocket::get_instance()->post(message);
  }
  gate->open();
  const std::vector<Vexlor::Message *> done = senders.wait_for(2);
  ASSERT_GE(done.size(), 2u);
  EXPECT_EQ(done[1], request) << "not failed by the second close";
  EXPECT_EQ(request->status, 2);
  ASSERT_EQ(senders.wait_for(4).size(), 4u); // both closes, at the session's end
  EXPECT_EQ(a_->requests("vx-gvcp-protocol").size(), 1u);
  EXPECT_EQ(load(camera_a, "0x1001").status, 1);
  WebSocket::shutdown_instance(); // whatever still waits comes back before `senders` goes
}

TEST_F(GvcpChannel, ReplyThatDoesNotParseFailsOnlyItsRequest) {
  using Rewrite = std::function<std::string(const std::string &)>;
  const struct {
    const char *what;
    bool invalid_json;
    Rewrite rewrite;
  } cases[] = {
      {"cut in half", true, nullptr},
      // What a lenient reader would read as a sound reply.
      {"two replies in one message", false, [](const std::string &text) { return text + text; }},
      {"a member named twice",
       false, [](const std::string &text) { return "{\"sn\":1," + text.substr(1); }},
      {"a comment", false, [](const std::string &text) { return text.substr(0, text.size() - 1) + "/**/}"; }},
  };
  size_t failures = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ControlFaults faults;
    faults.invalid_json = c.invalid_json;
    faults.rewrite = c.rewrite;
    faults.count = 1;
    a_->set_faults(faults);
    EXPECT_EQ(load(camera_a, "0x1000").status, 2);
    EXPECT_TRUE(wait_for_lines(log_, "GVCP Rx (127.0.0.2) ERR", ++failures));

    const Reply next = load(camera_a, "0x1001");
    EXPECT_EQ(next.status, 1);
    EXPECT_EQ(field(next.response, "0x1001"), "22");
  }
  EXPECT_EQ(a_->accepted_connections("vx-gvcp-protocol"), 1u);
}

// A camera endpoint that answers every control request with the next text of
// its script, whatever the request. Called on the server's own thread.
class ScriptedReplies : public VexlorSim::CameraServer::Handler {
public:
  explicit ScriptedReplies(std::vector<std::string> replies) : replies_(std::move(replies)) {}

  void opened(const std::string &, unsigned) override {}
  std::vector<VexlorSim::WireMessage> received(const std::string &, unsigned, bool, std::string) override {
    return {{VexlorSim::WireMessage::Kind::Text, replies_[next_++ % replies_.size()]}};
  }
  void closed(const std::string &, unsigned) override {}
  std::vector<VexlorSim::WireMessage> more(const std::string &, unsigned) override { return {}; }

private:
  const std::vector<std::string> replies_;
  std::atomic<size_t> next_{0};
};

TEST_F(GvcpChannel, ReplyNestedTooDeepForTheReaderFailsOnlyItsRequest) {
  // Fits in one receive, but the JSON reader throws on nesting this deep.
  ScriptedReplies script({std::string(1020, '['), "{\"fields\":[{\"0x1000\":\"7\"}]}"});
  VexlorSim::CameraServer server("127.0.0.70", script);
  EXPECT_EQ(load("127.0.0.70", "0x1000").status, 2);
  EXPECT_TRUE(wait_for_lines(log_, "GVCP Rx (127.0.0.70) ERR"));

  const Reply next = load("127.0.0.70", "0x1000");
  EXPECT_EQ(next.status, 1);
  EXPECT_EQ(field(next.response, "0x1000"), "7");
  EXPECT_FALSE(WebSocket::get_instance()->halted());
  EXPECT_EQ(load(camera_a, "0x1000").status, 1);
}

TEST_F(GvcpChannel, RequestTextIsLimitedTo1024Bytes) {
  // Padding brings the written text (its newline included) to the length wanted.
  const auto padded = [](size_t length) {
    Json::Value request = load_request({"0x1000"});
    request["pad"] = "";
    const size_t bare = Json::FastWriter().write(request).size();
    request["pad"] = std::string(length - bare, 'x');
    return request;
  };
  const Reply longest = gvcp_exchange(camera_a, padded(1024));
  EXPECT_EQ(longest.status, 1);
  EXPECT_EQ(field(longest.response, "0x1000"), "11");
  ASSERT_EQ(a_->requests().size(), 1u);
  EXPECT_EQ(a_->requests()[0].text.size(), 1024u);

  EXPECT_EQ(gvcp_exchange(camera_a, padded(1025)).status, 2);
  EXPECT_EQ(count_lines(log_, "JSON too long"), 1u);

  // The refused request never reached the camera, and the channel goes on.
  EXPECT_EQ(load(camera_a, "0x1001").status, 1);
  EXPECT_EQ(a_->requests().size(), 2u);
  EXPECT_EQ(a_->accepted_connections(), 1u);
}

TEST_F(GvcpChannel, CameraClosingWhileAReplyIsAwaitedFailsTheRequest) {
  ControlFaults faults;
  faults.close_on_request = 1;
  a_->set_faults(faults);
  EXPECT_EQ(load(camera_a, "0x1000").status, 2);
  a_->clear_faults();
  // The next request opens a new connection.
  EXPECT_EQ(load(camera_a, "0x1000").status, 1);
  EXPECT_EQ(a_->accepted_connections("vx-gvcp-protocol"), 2u);
}

TEST_F(GvcpChannel, CameraBreakingTheProtocolLosesOnlyItsOwnConnection) {
  SimCamera b(camera_b);
  b.set_register("0x1000", 33);
  EXPECT_EQ(load(camera_b, "0x1000").status, 1);

  struct Case {
    const char *name;
    ControlFaults faults;
    int status; // of the request that meets the fault
  };
  std::vector<Case> cases(4);
  cases[0].name = "reply longer than one receive";
  cases[0].faults.oversize_bytes = 1500;
  cases[0].status = 2;
  cases[1].name = "reply in two fragments";
  cases[1].faults.split = true;
  cases[1].status = 2;
  cases[2].name = "unsolicited text after the reply";
  cases[2].faults.trailing_text = "{\"unsolicited\":true}";
  cases[2].status = 1;
  cases[3].name = "a binary message for a reply";
  cases[3].faults.binary = true;
  cases[3].status = 2;

  size_t connections = 0;
  for (Case &test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(load(camera_a, "0x1000").status, 1);
    ++connections;
    test.faults.count = 1;
    a_->set_faults(test.faults);
    EXPECT_EQ(load(camera_a, "0x1000").status, test.status);
    EXPECT_TRUE(a_->wait_for_open_connections(0, patience));

    // The other camera and the thread go on; the camera that broke the
    // protocol gets a new connection with its next request.
    const Reply other = load(camera_b, "0x1000");
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(field(other.response, "0x1000"), "33");
    EXPECT_FALSE(WebSocket::get_instance()->halted());
    EXPECT_EQ(b.accepted_connections(), 1u);
    EXPECT_EQ(a_->accepted_connections(), connections);
  }
  const Reply after = load(camera_a, "0x1001");
  EXPECT_EQ(after.status, 1);
  EXPECT_EQ(field(after.response, "0x1001"), "22");
  EXPECT_EQ(count_lines(log_, "Binary message from 127.0.0.2; closing its control connection"), 1u);
}

TEST_F(GvcpChannel, ConnectionThatCannotBeMadeFailsItsRequest) {
  // A refused connection fails the request; the next request tries again.
  const std::string absent = "127.0.0.60";
  EXPECT_EQ(load(absent, "0x1000").status, 2);
  SimCamera late(absent);
  late.set_register("0x1000", 44);
  EXPECT_EQ(field(load(absent, "0x1000").response, "0x1000"), "44");

  // A name that does not resolve fails at once.
  EXPECT_EQ(load("camera.invalid", "0x1000").status, 2);
  EXPECT_EQ(count_lines(log_, "lws_client_connect_via_info() failed"), 1u);
  EXPECT_EQ(count_lines(log_, "Exception processing GVCP message"), 1u);
  EXPECT_EQ(load(camera_a, "0x1000").status, 1);
}

TEST_F(GvcpChannel, HandshakeThatNeverCompletesEndsThroughTheConnectionTimeOut) {
  VexlorSim::CameraOptions options;
  options.silent_tcp = true;
  SimCamera silent("127.0.0.61", options);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(load("127.0.0.61", "0x1000").status, 2);
  EXPECT_EQ(silent.accepted_connections(), 1u);
  // Other cameras were served meanwhile: the time-out is the connection's own.
  EXPECT_EQ(load(camera_a, "0x1000").status, 1);
  RecordProperty("handshake_timeout_ms",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - started)
                                      .count()));
}

} // namespace
