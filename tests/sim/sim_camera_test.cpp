// SPDX-License-Identifier: MIT
// The camera simulator against a bare WebSocket client: control channel, faults, notices, log.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "sim/sim_camera.h"
#include "ws_test_client.h"

using namespace std::chrono_literals;
using VexlorSim::ControlFaults;
using VexlorSim::SimCamera;
using VexlorSim::StoreBehaviour;

namespace {

constexpr auto kBound = 10s;

Json::Value parse(const std::string &text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, nullptr))
    throw std::runtime_error("not JSON: " + text);
  return value;
}

class SimCameraTest : public ::testing::Test {
protected:
  SimCamera camera_{"127.0.0.2"};
  WsTestClient client_{"127.0.0.2", VexlorSim::kGvcpProtocol};

  // Sends a request and returns the reply's text; `nth` counts the client's messages from 1.
  std::string exchange(const std::string &request, std::size_t nth) {
    client_.send(request);
    EXPECT_TRUE(client_.wait_for_messages(nth, kBound)) << request;
    auto messages = client_.messages();
    return messages.size() >= nth ? messages[nth - 1] : std::string();
  }
};

TEST_F(SimCameraTest, LoadAnswersInTheOrderAskedWithStringValuesAndCountingSn) {
  camera_.set_register_text("0xC020", "0x10");
  camera_.set_next_sn(255);
  Json::Value first = parse(exchange(
      R"({"action":"load","fields":["0xD300","0xC064","0x0048","0xC020"]})" "\n", 1));
  Json::Value second = parse(exchange(R"({"action":"load","fields":["0xC7B0"]})" "\n", 2));

  EXPECT_EQ(first["pkginfo"]["status_info"], "Complete");
  ASSERT_EQ(first["fields"].size(), 4u);
  EXPECT_EQ(first["fields"][0]["0xD300"], "1920");
  EXPECT_EQ(first["fields"][1]["0xC064"], std::to_string(0x414C3543));
  EXPECT_EQ(first["fields"][2]["0x0048"], "Vexlor");
  EXPECT_EQ(first["fields"][3]["0xC020"], "0x10");
  EXPECT_EQ(first["sn"].asUInt(), 255u);
  EXPECT_EQ(second["sn"].asUInt(), 256u);

  auto log = camera_.requests(VexlorSim::kGvcpProtocol);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[0].valid);
  EXPECT_EQ(log[0].json["action"], "load");
  EXPECT_EQ(log[0].json["fields"][3], "0xC020");
  EXPECT_EQ(log[0].connection, log[1].connection);
}

TEST_F(SimCameraTest, StoreFollowsEachRegistersBehaviour) {
  struct Case {
    const char *name;
    StoreBehaviour behaviour;
    const char *status; // nullptr: left out of the reply
    std::uint32_t kept;
  };
  const Case cases[] = {
      {"0xE824", StoreBehaviour::Accept, "Complete", 400},
      {"0xE82C", StoreBehaviour::Refuse, "Error", 1000},
      {"0xD300", StoreBehaviour::Omit, nullptr, 1920},
      {"0xD304", StoreBehaviour::AcceptKeepOld, "Complete", 1080},
  };
  for (const auto &entry : cases)
    camera_.set_store_behaviour(entry.name, entry.behaviour);
  Json::Value reply = parse(exchange(
      R"({"action":"store","fields":[{"0xE824":400},{"0xE82C":5},{"0xD300":640},{"0xD304":480},{"0x9999":1},{"0xC020":-1}]})"
      "\n",
      1));

  Json::Value statuses;
  for (const auto &element : reply["fields"])
    for (const auto &name : element.getMemberNames())
      statuses[name] = element[name];
  for (const auto &entry : cases) {
    SCOPED_TRACE(entry.name);
    if (entry.status)
      EXPECT_EQ(statuses[entry.name], entry.status);
    else
      EXPECT_FALSE(statuses.isMember(entry.name));
    EXPECT_EQ(camera_.register_value(entry.name), entry.kept);
  }
  EXPECT_EQ(statuses["0x9999"], "Error"); // not a register of this camera
  EXPECT_EQ(statuses["0xC020"], "Error"); // not a non-negative integer
  EXPECT_EQ(camera_.register_value("0xC020"), 16u);
}

TEST_F(SimCameraTest, SessionLengthStoreUpdatesTheCurrentLength) {
  parse(exchange(R"({"action":"store","fields":[{"0xA030":2}]})" "\n", 1));
  EXPECT_EQ(camera_.register_value("0xC010"), 0x02000000u);
}

TEST_F(SimCameraTest, ReplyShapingFaults) {
  const std::string load = R"({"action":"load","fields":["0xC064","0xC7B0"]})" "\n";
  struct Case {
    const char *what;
    ControlFaults faults;
    void (*check)(const std::vector<WsTestClient::Piece> &pieces, const std::string &whole);
  };
  auto faults = [](auto change) {
    ControlFaults value;
    change(value);
    return value;
  };
  const Case cases[] = {
      {"invalid JSON", faults([](ControlFaults &f) { f.invalid_json = true; }),
       [](const auto &, const std::string &whole) { EXPECT_THROW(parse(whole), std::runtime_error); }},
      {"oversize", faults([](ControlFaults &f) { f.oversize_bytes = 2048; }),
       [](const auto &, const std::string &whole) {
         EXPECT_GE(whole.size(), 2048u);
         EXPECT_EQ(parse(whole)["fields"].size(), 2u);
       }},
      {"split", faults([](ControlFaults &f) { f.split = true; }),
       [](const auto &pieces, const std::string &whole) {
         EXPECT_EQ(pieces.size(), 2u);
         EXPECT_EQ(parse(whole)["fields"].size(), 2u);
       }},
      {"reversed, numeric, no sn", faults([](ControlFaults &f) {
         f.reverse_order = true;
         f.numeric_values = true;
         f.omit_sn = true;
         f.status_info = "Busy";
       }),
       [](const auto &, const std::string &whole) {
         Json::Value reply = parse(whole);
         EXPECT_EQ(reply["pkginfo"]["status_info"], "Busy");
         EXPECT_EQ(reply["fields"][0]["0xC7B0"].asUInt(), 0u);
         EXPECT_EQ(reply["fields"][1]["0xC064"].asUInt(), 0x414C3543u);
         EXPECT_FALSE(reply.isMember("sn"));
       }},
      {"one element short", faults([](ControlFaults &f) { f.element_delta = -1; }),
       [](const auto &, const std::string &whole) {
         Json::Value reply = parse(whole);
         ASSERT_EQ(reply["fields"].size(), 1u);
         EXPECT_TRUE(reply["fields"][0].isMember("0xC064"));
       }},
      {"one element extra", faults([](ControlFaults &f) { f.element_delta = 1; }),
       [](const auto &, const std::string &whole) { EXPECT_EQ(parse(whole)["fields"].size(), 3u); }},
  };
  for (const auto &entry : cases) {
    SCOPED_TRACE(entry.what);
    SimCamera camera("127.0.0.3");
    camera.set_faults(entry.faults);
    WsTestClient client("127.0.0.3", VexlorSim::kGvcpProtocol);
    client.send(load);
    ASSERT_TRUE(client.wait_for_messages(1, kBound));
    entry.check(client.pieces(), client.messages()[0]);
  }
}

TEST_F(SimCameraTest, FaultsLapseAfterTheirCountAndUnsolicitedTextFollowsTheReply) {
  ControlFaults faults;
  faults.invalid_json = true;
  faults.trailing_text = "unsolicited";
  faults.count = 1;
  camera_.set_faults(faults);
  const std::string load = R"({"action":"load","fields":["0xC064"]})" "\n";
  client_.send(load);
  client_.send(load);
  ASSERT_TRUE(client_.wait_for_messages(3, kBound));
  auto messages = client_.messages();
  EXPECT_THROW(parse(messages[0]), std::runtime_error);
  EXPECT_EQ(messages[1], "unsolicited");
  EXPECT_EQ(parse(messages[2])["fields"][0]["0xC064"], std::to_string(0x414C3543));
}

TEST_F(SimCameraTest, DelayedReplyHoldsBackTheRepliesBehindIt) {
  ControlFaults faults;
  faults.delay = 300ms;
  faults.count = 1;
  camera_.set_faults(faults);
  const auto sent = std::chrono::steady_clock::now();
  client_.send(R"({"action":"load","fields":["0xD300"]})" "\n");
  client_.send(R"({"action":"load","fields":["0xD304"]})" "\n");
  ASSERT_TRUE(client_.wait_for_messages(2, kBound));
  EXPECT_GE(std::chrono::steady_clock::now() - sent, faults.delay);
  auto messages = client_.messages();
  EXPECT_TRUE(parse(messages[0])["fields"][0].isMember("0xD300"));
  EXPECT_TRUE(parse(messages[1])["fields"][0].isMember("0xD304"));
}

TEST_F(SimCameraTest, CloseOnTheNthRequestLeavesItUnanswered) {
  ControlFaults faults;
  faults.close_on_request = 2;
  camera_.set_faults(faults);
  const std::string load = R"({"action":"load","fields":["0xC064"]})" "\n";
  client_.send(load);
  client_.send(load);
  ASSERT_TRUE(client_.wait_closed(kBound));
  EXPECT_EQ(client_.messages().size(), 1u);
  EXPECT_TRUE(camera_.wait_for_open_connections(0, kBound));
  EXPECT_EQ(camera_.requests().size(), 2u);
}

TEST_F(SimCameraTest, NeverReplyStillAppliesAndLogsTheRequest) {
  ControlFaults faults;
  faults.never_reply = true;
  camera_.set_faults(faults);
  client_.send(R"({"action":"store","fields":[{"0xE824":300}]})" "\n");
  ASSERT_TRUE(camera_.wait_for_requests(1, kBound));
  EXPECT_EQ(camera_.register_value("0xE824"), 300u);
  camera_.clear_faults();
  EXPECT_EQ(parse(exchange(R"({"action":"load","fields":["0xE824"]})" "\n", 1))["fields"][0]["0xE824"],
            "300");
}

// A held control channel answers the requests it was told to, then takes
// the rest (they still apply) and answers them, in order, only once released.
TEST_F(SimCameraTest, HeldControlAnswersLateAndInOrderWithTheConnectionUp) {
  camera_.hold_control(1);
  client_.send(R"({"action":"load","fields":["0xD300"]})" "\n");
  client_.send(R"({"action":"store","fields":[{"0xE824":300}]})" "\n");
  client_.send(R"({"action":"load","fields":["0xE824"]})" "\n");
  ASSERT_TRUE(camera_.wait_for_requests(3, kBound));
  EXPECT_EQ(camera_.register_value("0xE824"), 300u);
  ASSERT_TRUE(client_.wait_for_messages(1, kBound));
  EXPECT_EQ(client_.messages().size(), 1u);
  EXPECT_EQ(camera_.open_connections(VexlorSim::kGvcpProtocol), 1u);

  camera_.release_control();
  ASSERT_TRUE(client_.wait_for_messages(3, kBound));
  const auto messages = client_.messages();
  EXPECT_TRUE(parse(messages[0])["fields"][0].isMember("0xD300"));
  EXPECT_EQ(parse(messages[1])["fields"][0]["0xE824"], "Complete");
  EXPECT_EQ(parse(messages[2])["fields"][0]["0xE824"], "300");
}

TEST_F(SimCameraTest, ListenerGetsNoticesOfChangesAfterNotify) {
  WsTestClient listener("127.0.0.2", VexlorSim::kListenerProtocol);
  listener.send(R"({"action":"notify","fields":["ALL"]})" "\n");
  ASSERT_TRUE(camera_.wait_for_requests(1, kBound, VexlorSim::kListenerProtocol));
  camera_.set_next_sn(7);

  exchange(R"({"action":"store","fields":[{"0xA030":1},{"0xE82C":1000}]})" "\n", 1);
  ASSERT_TRUE(listener.wait_for_messages(1, kBound));
  Json::Value notice = parse(listener.messages()[0]);
  EXPECT_EQ(notice["pkginfo"]["status_info"], "Complete");
  ASSERT_EQ(notice["fields"].size(), 2u); // 0xE82C did not change
  EXPECT_EQ(notice["fields"][0]["0xA030"], "1");
  EXPECT_EQ(notice["fields"][1]["0xC010"], std::to_string(0x01000000));
  EXPECT_EQ(notice["sn"].asUInt(), 7u);

  camera_.send_notice({"0xE854"});
  ASSERT_TRUE(listener.wait_for_messages(2, kBound));
  EXPECT_EQ(parse(listener.messages()[1])["fields"][0]["0xE854"], "1");
}

// Inside a 0xC24C bracket each store is checked against the ones before it;
// at the close the camera fits the rate to the new ROI. The notice names each
// register once with its final value, and not the bracket, which is back at 0.
TEST_F(SimCameraTest, BracketedCaptureStoresSettleAtTheCloseAndNotifyOnce) {
  WsTestClient listener("127.0.0.2", VexlorSim::kListenerProtocol);
  listener.send(R"({"action":"notify","fields":["ALL"]})" "\n");
  ASSERT_TRUE(camera_.wait_for_requests(1, kBound, VexlorSim::kListenerProtocol));
  camera_.queue_store_behaviours("0xE82C", {StoreBehaviour::Refuse});

  Json::Value reply = parse(exchange(
      R"({"action":"store","fields":[{"0xC24C":1},{"0xD300":2560},{"0xE82C":1500},)"
      R"({"0xE82C":1500},{"0xD300":2561},{"0xD304":1080},{"0xE824":479},{"0xC24C":0}]})" "\n",
      1));
  const char *const statuses[][2] = {{"0xC24C", "Complete"}, {"0xD300", "Complete"},
                                      {"0xE82C", "Error"},    {"0xE82C", "Complete"},
                                      {"0xD300", "Error"},    {"0xD304", "Complete"},
                                      {"0xE824", "Error"},    {"0xC24C", "Complete"}};
  ASSERT_EQ(reply["fields"].size(), 8u);
  for (Json::ArrayIndex i = 0; i < 8; ++i)
    EXPECT_EQ(reply["fields"][i][statuses[i][0]], statuses[i][1]) << i;
  // 2560 x 1080 at 1 x 1 read-out allows 478 fps.
  EXPECT_EQ(camera_.register_value("0xE824"), 478u);

  ASSERT_TRUE(listener.wait_for_messages(1, kBound));
  Json::Value notice = parse(listener.messages()[0]);
  std::map<std::string, std::string> named;
  for (const Json::Value &field : notice["fields"])
    for (const std::string &name : field.getMemberNames())
      EXPECT_TRUE(named.emplace(name, field[name].asString()).second) << name;
  const std::map<std::string, std::string> expected = {
      {"0xD300", "2560"}, {"0xE82C", "1500"}, {"0xE824", "478"}};
  EXPECT_EQ(named, expected);
}

// A listener client that has sent "notify", as the camera knows it.
class SimListenerTest : public SimCameraTest {
protected:
  void SetUp() override {
    listener_.send(R"({"action":"notify","fields":["ALL"]})" "\n");
    ASSERT_TRUE(camera_.wait_for_requests(1, kBound, VexlorSim::kListenerProtocol));
  }
  WsTestClient listener_{"127.0.0.2", VexlorSim::kListenerProtocol};
};

TEST_F(SimListenerTest, ExplicitNoticesCarryTheirTextsAndLeaveTheLoadCounterAlone) {
  camera_.set_next_sn(7);
  const auto rate = camera_.register_value("0xE824");
  VexlorSim::Notice notice;
  notice.fields = {{"0xE824", "0x3E8"}, {"0xD300", "01750"}};
  notice.status_info = "Busy";
  notice.sn = 300;
  camera_.send_notice(notice);
  notice.sn.reset();
  camera_.send_notice(notice);
  ASSERT_TRUE(listener_.wait_for_messages(2, kBound));

  const Json::Value first = parse(listener_.messages()[0]);
  EXPECT_EQ(first["pkginfo"]["status_info"], "Busy");
  ASSERT_EQ(first["fields"].size(), 2u);
  EXPECT_EQ(first["fields"][0]["0xE824"], "0x3E8");
  EXPECT_EQ(first["fields"][1]["0xD300"], "01750");
  EXPECT_EQ(first["sn"].asUInt(), 300u);
  EXPECT_FALSE(parse(listener_.messages()[1]).isMember("sn"));
  EXPECT_EQ(camera_.register_value("0xE824"), rate) << "a notice is no store";
  EXPECT_EQ(parse(exchange(R"({"action":"load","fields":["0xE824"]})" "\n", 1))["sn"].asUInt(), 7u);
}

// The change goes out as a notice first; the reply it ran ahead of carries the
// new value with a newer "sn"; the request after it finds nothing more.
TEST_F(SimListenerTest, AChangeAheadOfTheNextReplyIsNotifiedFirst) {
  camera_.set_next_sn(7);
  camera_.change_before_next_reply("0xE824", 400);
  const Json::Value reply = parse(exchange(R"({"action":"load","fields":["0xE824"]})" "\n", 1));
  EXPECT_EQ(reply["fields"][0]["0xE824"], "400");
  EXPECT_EQ(reply["sn"].asUInt(), 8u);
  ASSERT_TRUE(listener_.wait_for_messages(1, kBound));
  const Json::Value notice = parse(listener_.messages()[0]);
  ASSERT_EQ(notice["fields"].size(), 1u);
  EXPECT_EQ(notice["fields"][0]["0xE824"], "400");
  EXPECT_EQ(notice["sn"].asUInt(), 7u);

  exchange(R"({"action":"load","fields":["0xE824"]})" "\n", 2);
  camera_.send_notice({"0xE854"}); // a fence: notices go out in order
  ASSERT_TRUE(listener_.wait_for_messages(2, kBound));
  EXPECT_EQ(listener_.messages().size(), 2u);
  EXPECT_EQ(parse(listener_.messages()[1])["fields"][0]["0xE854"], "1");
}

TEST_F(SimListenerTest, TextGoesOutWholeOrInFragments) {
  const std::string text(5000, 'n');
  camera_.send_listener_text(text);
  camera_.send_listener_text(text, 1000);
  ASSERT_TRUE(listener_.wait_for_messages(2, kBound));
  EXPECT_EQ(listener_.messages(), (std::vector<std::string>{text, text}));
  // Five fragments of the second message: at least five receives of it.
  std::size_t second = 0, finals = 0;
  for (const auto &piece : listener_.pieces()) {
    second += finals == 1 ? 1 : 0;
    finals += piece.final ? 1 : 0;
  }
  EXPECT_GE(second, 5u);
}

TEST_F(SimListenerTest, ListenersCloseOnRequest) {
  camera_.close_listeners();
  EXPECT_TRUE(listener_.wait_closed(kBound));
  EXPECT_TRUE(camera_.wait_for_open_connections(0, kBound, VexlorSim::kListenerProtocol));
}

TEST(SimCameraSetup, SensorOptionsSetTheProbeRegisters) {
  VexlorSim::CameraOptions lupa;
  lupa.sensor = VexlorSim::SensorType::L13M;
  lupa.krn_mode = true;
  SimCamera first("127.0.0.2", lupa);
  VexlorSim::CameraOptions unknown;
  unknown.sensor_id = 0x12345678;
  SimCamera second("127.0.0.3", unknown);

  EXPECT_EQ(first.register_value("0xC064"), 0x4C31334Du);
  EXPECT_EQ(first.register_value("0xC7B0"), 0x80000000u);
  EXPECT_EQ(first.register_value("0xA020"), 1280u);
  EXPECT_EQ(second.register_value("0xC064"), 0x12345678u);
  EXPECT_EQ(second.register_value("0xC7B0"), 0u);
}

TEST(SimCameraSetup, RefusesAddressesThatAreNotLoopback) {
  for (const char *address : {"192.168.1.10", "0.0.0.0", "localhost", "::1"}) {
    SCOPED_TRACE(address);
    EXPECT_THROW(SimCamera camera(address), std::invalid_argument);
  }
}

TEST(SimCameraSetup, SecondCameraOnTheSameAddressFails) {
  SimCamera camera("127.0.0.2");
  EXPECT_THROW(SimCamera again("127.0.0.2"), std::runtime_error);
}

TEST(SimCameraSetup, OnlyThePathSlashUpgrades) {
  SimCamera camera("127.0.0.2");
  WsTestClient client("127.0.0.2", VexlorSim::kGvcpProtocol, "/other");
  EXPECT_TRUE(client.wait_closed(kBound));
  EXPECT_EQ(camera.accepted_connections(), 0u);
}

TEST(SimCameraSetup, SilentTcpAcceptsAndNeverAnswers) {
  VexlorSim::CameraOptions silent;
  silent.silent_tcp = true;
  auto camera = std::make_unique<SimCamera>("127.0.0.2", silent);
  int peer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(peer, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(VexlorSim::kCameraPort);
  inet_pton(AF_INET, "127.0.0.2", &where.sin_addr);
  ASSERT_EQ(connect(peer, reinterpret_cast<sockaddr *>(&where), sizeof where), 0);
  const char handshake[] = "GET / HTTP/1.1\r\nHost: 127.0.0.2\r\nUpgrade: websocket\r\n\r\n";
  ASSERT_EQ(write(peer, handshake, sizeof handshake - 1), static_cast<ssize_t>(sizeof handshake - 1));
  ASSERT_TRUE(camera->wait_for_open_connections(1, kBound));

  // Stopping closes the connection (with a reset when the handshake was not
  // drained yet): the peer reaches the end without a single byte of answer.
  camera.reset();
  char answer[64];
  EXPECT_LE(read(peer, answer, sizeof answer), 0);
  close(peer);
}

} // namespace
