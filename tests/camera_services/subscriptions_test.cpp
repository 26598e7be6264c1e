// SPDX-License-Identifier: MIT
// Subscriptions and change events through the exports, against a simulated camera.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api_interface/library_fixture.h"
#include "support/event_log.h"
#include "support/host_read.h"
#include "support/occurrences.h"
#include "support/process_counts.h"

namespace VexlorCameraTests {
namespace {

using VexlorSim::ControlFaults;
using VexlorSim::Notice;
using VexlorSim::SimCamera;
using VexlorTestSupport::Event;
using VexlorTestSupport::EventLog;
using namespace std::chrono_literals;

constexpr uint32_t SET = VX_FLAG_SET;
constexpr uint32_t CHG = VX_FLAG_CHG;
constexpr auto patience = 20s;

const std::vector<int> STATE_EVENTS = {VX_EVENT_CAPTURE_SETTINGS, VX_EVENT_DOWNLOAD_SETTINGS,
                                       VX_EVENT_PLAYBACK_SETTINGS, VX_EVENT_COMMAND};

Notice notice(std::vector<std::pair<std::string, std::string>> fields, std::optional<uint32_t> sn = std::nullopt) {
  Notice result;
  result.fields = std::move(fields);
  result.sn = sn;
  return result;
}

std::size_t listener_requests(const SimCamera &camera) {
  return camera.requests(VexlorSim::kListenerProtocol).size();
}

class Subscriptions : public LibraryTest {
protected:
  void SetUp() override {
    LibraryTest::SetUp();
    camera_ = open("127.0.0.2");
    first_ = add_client();
    second_ = add_client();
  }
  void TearDown() override {
    for (VX_CLIENT_HANDLE client : clients_) {
      EXPECT_EQ(VX_unregister(client), 0);
    }
    if (camera_ != nullptr) {
      EXPECT_EQ(VX_release_handle(client_, camera_), 0);
    }
    LibraryTest::TearDown();
  }

  VX_CLIENT_HANDLE add_client() {
    VX_CLIENT_HANDLE client = nullptr;
    EXPECT_EQ(VX_register(&client, EventLog::callback, &events_), 0);
    clients_.push_back(client);
    return client;
  }

  // Subscribes, expecting success and the state events.
  void subscribe(VX_CLIENT_HANDLE client, std::size_t events = 4) {
    const std::size_t before = events_.wait_for(client, 0).size();
    ASSERT_EQ(VX_subscribe(client, camera_), 0) << log();
    ASSERT_GE(events_.wait_for(client, before + events).size(), before + events);
  }

  // The capture settings as a host reads them.
  VX_CAPTURE_SETTINGS read_capture() {
    VX_CAPTURE_SETTINGS capture;
    VX_capture_settings_init(&capture, sizeof capture);
    EXPECT_EQ(VX_setup_capture_syn(client_, camera_, &capture, &capture), 0) << log();
    return capture;
  }

  // Waits until the library has logged `text`.
  bool wait_for_log(const std::string &text) const {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!logged(text)) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      std::this_thread::sleep_for(2ms); // polling the log file, bounded above
    }
    return true;
  }

  // A notice that changes the download settings: every notice before it has
  // been handled once its event has come.
  void fence(VX_CLIENT_HANDLE client) {
    const unsigned quality = ++quality_;
    sim_.send_notice(notice({{"0xC0AC", std::to_string(quality)}}));
    const auto events = events_.wait_until(client, [quality](const std::vector<Event> &events) {
      return !events.empty() && events.back().code == VX_EVENT_DOWNLOAD_SETTINGS &&
             events.back().record<VX_DOWNLOAD_SETTINGS>().jpeg_quality == quality;
    });
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().record<VX_DOWNLOAD_SETTINGS>().jpeg_quality, quality);
  }

  // The events of `client` after the first `skip`, up to a fence.
  std::vector<int> codes_until_fence(VX_CLIENT_HANDLE client, std::size_t skip) {
    fence(client);
    const auto events = events_.wait_for(client, 0);
    std::vector<int> result;
    for (std::size_t i = skip; i + 1 < events.size(); ++i)
      result.push_back(events[i].code);
    return result;
  }

  SimCamera sim_{"127.0.0.2"};
  VX_CAMERA_HANDLE camera_ = nullptr;
  EventLog events_;
  std::vector<VX_CLIENT_HANDLE> clients_;
  VX_CLIENT_HANDLE first_ = nullptr, second_ = nullptr;
  unsigned quality_ = 10;
};

TEST_F(Subscriptions, FirstSubscriptionOpensTheListenerReloadsAndPostsTheState) {
  sim_.set_register("0xE854", 8);
  sim_.set_register("0xC140", 100);
  sim_.set_register("0xC180", 40);
  sim_.set_register("0xC090", 20);
  sim_.clear_log();
  ASSERT_EQ(VX_subscribe(first_, camera_), 0) << log();

  EXPECT_EQ(sim_.accepted_connections(VexlorSim::kListenerProtocol), 1u);
  const auto listener = sim_.requests(VexlorSim::kListenerProtocol);
  ASSERT_EQ(listener.size(), 1u);
  EXPECT_EQ(listener[0].text, "{\"action\":\"notify\",\"fields\":[\"ALL\"]}\n");
  const auto loads = sim_.requests(VexlorSim::kGvcpProtocol);
  ASSERT_EQ(loads.size(), 5u);
  // Capture, download, playback, command, progress: each by a register only it asks for.
  const char *marks[] = {"0xD300", "0xC294", "0xB800", "0xC100", "0xC08C"};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(marks[i]);
    EXPECT_EQ(loads[i].json["action"], "load");
    const Json::Value &fields = loads[i].json["fields"];
    EXPECT_NE(std::find(fields.begin(), fields.end(), Json::Value(marks[i])), fields.end());
  }

  const auto events = events_.wait_for(first_, 5);
  ASSERT_EQ(events.size(), 5u);
  std::vector<int> codes;
  for (const Event &event : events) {
    codes.push_back(event.code);
    EXPECT_EQ(event.camera, camera_);
  }
  EXPECT_EQ(codes, (std::vector<int>{3, 5, 6, 4, 10}));
  const auto capture = events[0].record<VX_CAPTURE_SETTINGS>();
  EXPECT_EQ(capture.frame_rate, 500u);
  EXPECT_EQ(capture.frame_rate_flags, CHG);
  EXPECT_EQ(capture.exposure, 1000u);
  EXPECT_EQ(capture.exposure_flags, CHG);
  EXPECT_EQ(capture.overall_flags, CHG);
  const auto download = events[1].record<VX_DOWNLOAD_SETTINGS>();
  EXPECT_EQ(download.end_frame_max, 99u);
  EXPECT_EQ(download.jpeg_quality, 90u);
  EXPECT_EQ(download.jpeg_quality_flags, CHG);
  EXPECT_EQ(download.start_frame, 0u);
  EXPECT_EQ(download.start_frame_flags, CHG) << "its maximum is not 0";
  EXPECT_EQ(events[2].record<VX_PLAYBACK_SETTINGS>().trigger_frame, 40u);
  const auto command = events[3].record<VX_COMMAND>();
  EXPECT_EQ(command.state, 8u);
  EXPECT_EQ(command.state_flags, CHG);
  const auto progress = events[4].record<VX_PROGRESS>();
  EXPECT_EQ(progress.trigger_frames, 40u);
  EXPECT_EQ(progress.recorded_frames, 60u);
  EXPECT_EQ(progress.overall_flags, 0u);

  // Others and the same client again: no camera traffic, the state to every subscriber.
  sim_.clear_log();
  ASSERT_EQ(VX_subscribe(second_, camera_), 0) << log();
  ASSERT_EQ(VX_subscribe(first_, camera_), 0) << log();
  EXPECT_EQ(events_.wait_for(first_, 15).size(), 15u);
  EXPECT_EQ(events_.wait_for(second_, 10).size(), 10u);
  EXPECT_TRUE(sim_.requests().empty());
}

TEST_F(Subscriptions, IdleCameraPostsNoProgress) {
  subscribe(first_);
  EXPECT_EQ(codes_until_fence(first_, 0), STATE_EVENTS);
}

TEST_F(Subscriptions, UnsubscriptionsCountEachClientOnce) {
  VX_CLIENT_HANDLE never = add_client();
  subscribe(first_);
  subscribe(first_);
  subscribe(second_);
  sim_.clear_log();

  // A client that never subscribed changes nothing.
  EXPECT_EQ(VX_unsubscribe(never, camera_), 0) << log();
  // One of two leaves: the channel stays and reads come from the caches.
  EXPECT_EQ(VX_unsubscribe(first_, camera_), 0) << log();
  read_capture();
  EXPECT_TRUE(sim_.requests(VexlorSim::kGvcpProtocol).empty());
  EXPECT_EQ(sim_.open_connections(VexlorSim::kListenerProtocol), 1u);
  EXPECT_FALSE(logged("Begin GVCP Listener session shutdown"));

  // The last one closes it before the call returns; reads ask the camera again.
  EXPECT_EQ(VX_unsubscribe(second_, camera_), 0) << log();
  EXPECT_TRUE(logged("Begin GVCP Listener session shutdown for 127.0.0.2")) << log();
  EXPECT_TRUE(sim_.wait_for_open_connections(0, patience, VexlorSim::kListenerProtocol));
  read_capture();
  EXPECT_EQ(sim_.requests(VexlorSim::kGvcpProtocol).size(), 1u);

  // An empty set; a client without a callback.
  EXPECT_EQ(VX_unsubscribe(first_, camera_), 0) << log();
  EXPECT_TRUE(logged("Found subscribed == 0")) << log();
  EXPECT_EQ(VX_unsubscribe(client_, camera_), 1);
  EXPECT_TRUE(logged("No callback registered for client; cannot unsubscribe camera")) << log();
  EXPECT_EQ(sim_.accepted_connections(VexlorSim::kListenerProtocol), 1u);
}

TEST_F(Subscriptions, NoticesReachTheGroupsTheyChange) {
  sim_.set_next_sn(100); // the capture load takes 100
  subscribe(first_);
  std::size_t seen = 4;
  const auto next = [&](std::size_t count) {
    const auto events = events_.wait_for(first_, seen + count);
    EXPECT_EQ(events.size(), seen + count);
    std::vector<Event> fresh(events.begin() + std::min(seen, events.size()), events.end());
    seen = events.size();
    return fresh;
  };

  // A frame-rate change moves the exposure's maximum too.
  sim_.send_notice(notice({{"0xE824", "250"}}, 100));
  auto fresh = next(1);
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh[0].code, VX_EVENT_CAPTURE_SETTINGS);
  const auto capture = fresh[0].record<VX_CAPTURE_SETTINGS>();
  EXPECT_EQ(capture.frame_rate, 250u);
  EXPECT_EQ(capture.frame_rate_flags, CHG);
  EXPECT_EQ(capture.exposure_max, 1000000u / 250 - 1);
  EXPECT_EQ(capture.exposure_flags, CHG);
  EXPECT_EQ(read_capture().frame_rate, 250u) << "read from the cache the notice updated";

  // The camera state alone: download, command, playback.
  sim_.set_register("0xC140", 50);
  sim_.send_notice(notice({{"0xE854", "8"}}));
  fresh = next(3);
  ASSERT_EQ(fresh.size(), 3u);
  EXPECT_EQ((std::vector<int>{fresh[0].code, fresh[1].code, fresh[2].code}), (std::vector<int>{5, 4, 6}));
  EXPECT_EQ(fresh[1].record<VX_COMMAND>().state, 8u);

  // Older than the capture load: only the other groups.
  sim_.send_notice(notice({{"0xE824", "300"}, {"0xC0AC", "70"}}, 50));
  fresh = next(1);
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh[0].code, VX_EVENT_DOWNLOAD_SETTINGS);
  EXPECT_EQ(fresh[0].record<VX_DOWNLOAD_SETTINGS>().jpeg_quality, 70u);

  // Three notations of one value; then notices that change nothing.
  for (const char *text : {"0x1F4", "0764", "500"})
    sim_.send_notice(notice({{"0xE82C", text}}));
  Notice busy = notice({{"0xE824", "100"}});
  busy.status_info = "Busy";
  for (const Notice &nothing : {notice({{"0xE82C", "500"}}), notice({{"0x9998", "1"}}), Notice(), busy})
    sim_.send_notice(nothing);
  sim_.send_listener_text(R"({"pkginfo":{"status_info":"Complete"}})");
  fence(first_);
  fresh = next(2);
  ASSERT_EQ(fresh.size(), 2u);
  EXPECT_EQ(fresh[0].code, VX_EVENT_CAPTURE_SETTINGS);
  EXPECT_EQ(fresh[0].record<VX_CAPTURE_SETTINGS>().exposure, 500u);
  EXPECT_EQ(fresh[1].code, VX_EVENT_DOWNLOAD_SETTINGS);
}

TEST_F(Subscriptions, SequenceNumbersCountInEightBits) {
  sim_.set_next_sn(44); // the capture load takes 44
  subscribe(first_);
  sim_.send_notice(notice({{"0xE824", "250"}}, 300)); // 300 is 44
  sim_.send_notice(notice({{"0xE824", "200"}}, 43 + 256)); // older
  EXPECT_EQ(codes_until_fence(first_, 4), (std::vector<int>{3}));
  EXPECT_EQ(read_capture().frame_rate, 250u);
}

TEST_F(Subscriptions, MalformedNoticesChangeNothingAndTheNextOneWorks) {
  subscribe(first_);
  const char *malformed[] = {
      R"({"pkginfo":{"status_info":"Complete"},"fields":[{"0xE824":"250"},{"0xE82C":"5","0xC0AC":"1"}]})",
      R"({"pkginfo":{"status_info":"Complete"},"fields":[{"0xE824":"250"},{}]})",
      R"({"pkginfo":{"status_info":"Complete"},"fields":[{"0xE824":"250"},{"0xE82C":5}]})",
      R"({"pkginfo":{"status_info":7},"fields":[{"0xE824":"250"}]})",
      R"({"pkginfo":{"status_info":"Complete"},"sn":-1,"fields":[{"0xE824":"250"}]})",
      R"({"pkginfo":{"status_info":"Complete"},"sn":2.5,"fields":[{"0xE824":"250"}]})",
      R"({"pkginfo":{"status_info":"Complete"},"fields":[{"0xE824":"250"})",
  };
  for (const char *text : malformed)
    sim_.send_listener_text(text);
  EXPECT_TRUE(codes_until_fence(first_, 4).empty());
  EXPECT_EQ(read_capture().frame_rate, 500u);
  const std::string text = log();
  EXPECT_EQ(VexlorTestSupport::occurrences(text, "Malformed notice from 127.0.0.2: "), 6u) << text;
  EXPECT_TRUE(logged("Could not parse gvcp listener JSON, or no CameraServices thread yet (127.0.0.2)")) << text;
}

TEST_F(Subscriptions, ProgressFollowsTheTriggerRegisters) {
  // State 8: 0xC180 is the trigger frame of playback and progress.
  sim_.set_register("0xE854", 8);
  sim_.set_register("0xC140", 100);
  subscribe(first_, 5);
  sim_.send_notice(notice({{"0xC180", "60"}}));
  EXPECT_EQ(codes_until_fence(first_, 5), (std::vector<int>{6, 10}));
  EXPECT_EQ(events_.wait_for(first_, 0)[6].record<VX_PROGRESS>().trigger_frames, 60u);

  // While recording (state 4) 0xC080 is the capture's and progress's trigger position.
  ASSERT_EQ(VX_unsubscribe(first_, camera_), 0);
  events_.clear();
  sim_.set_register("0xE854", 4);
  subscribe(first_, 5);
  sim_.send_notice(notice({{"0xC080", "25"}}));
  EXPECT_EQ(codes_until_fence(first_, 5), (std::vector<int>{3, 10}));
}

TEST_F(Subscriptions, LongNoticesAreJoinedUpToTheBound) {
  subscribe(first_);
  // A notice padded to `length` bytes by a member nobody reads.
  const auto padded = [](std::size_t length, const std::string &rate) {
    const std::string head =
        R"({"pkginfo":{"status_info":"Complete"},"fields":[{"0xE824":")" + rate + R"("}],"pad":")";
    return head + std::string(length - head.size() - 2, 'x') + "\"}";
  };
  sim_.send_listener_text(padded(3000, "400"));
  sim_.send_listener_text(padded(0x10000 - 100, "300"), 2000);
  sim_.send_listener_text(padded(0x10000 + 100, "200"), 2000);
  EXPECT_EQ(codes_until_fence(first_, 4), (std::vector<int>{3, 3}));
  EXPECT_EQ(read_capture().frame_rate, 300u);
  EXPECT_TRUE(logged("from 127.0.0.2 is longer than 65536 bytes; dropped")) << log();
}

TEST_F(Subscriptions, CaptureChangeTheReaderRefusesStillReportsTheOtherGroups) {
  subscribe(first_);
  sim_.set_register("0xC140", 50);
  sim_.send_notice(notice({{"0xD300", "0"}, {"0xE854", "8"}}));
  EXPECT_EQ(codes_until_fence(first_, 4), (std::vector<int>{5, 4, 6}));
  EXPECT_TRUE(logged("Wrong W X H: 0 X 1080")) << log();
}

TEST_F(Subscriptions, FailedSubscriptionLeavesNothingBehind) {
  struct Case {
    const char *what;
    std::function<void(SimCamera &)> break_it, mend_it;
    const char *cause; // as the camera's service thread logs it
  };
  const Case cases[] = {
      {"reload missing a field",
       [](SimCamera &sim) {
         ControlFaults faults;
         faults.count = 1;
         faults.element_delta = -1;
         sim.set_faults(faults);
       },
       [](SimCamera &sim) { sim.clear_faults(); }, "Bad JSON response: missing or extra fields in response"},
      {"listener refused", [](SimCamera &sim) { sim.refuse_handshake(VexlorSim::kListenerProtocol); },
       [](SimCamera &sim) { sim.refuse_handshake(""); },
       "The subscription request was not written to camera 127.0.0.2"},
  };
  subscribe(second_);
  ASSERT_EQ(VX_unsubscribe(second_, camera_), 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    events_.clear();
    c.break_it(sim_);
    const std::size_t from = log().size();
    EXPECT_EQ(VX_subscribe(first_, camera_), 1);
    const std::string added = log().substr(from);
    EXPECT_NE(added.find("Exception during subscription processing:\n  "), std::string::npos) << added;
    EXPECT_NE(added.find(c.cause), std::string::npos) << added;
    EXPECT_NE(added.find("Could not complete \"subscribe\" request"), std::string::npos) << added;
    c.mend_it(sim_);
    // Closed behind what it received: its request is logged by now.
    EXPECT_TRUE(sim_.wait_for_open_connections(0, patience, VexlorSim::kListenerProtocol));
    const std::size_t requests = listener_requests(sim_);
    // The client was not counted: the next subscription opens the channel
    // again with one request, and notices reach only the clients that subscribed.
    subscribe(second_);
    EXPECT_EQ(listener_requests(sim_), requests + 1);
    sim_.send_notice(notice({{"0xE824", "250"}}));
    fence(second_);
    EXPECT_TRUE(events_.wait_for(first_, 0).empty());
    // Nobody else is counted: the last one out closes the channel.
    ASSERT_EQ(VX_unsubscribe(second_, camera_), 0);
    EXPECT_TRUE(sim_.wait_for_open_connections(0, patience, VexlorSim::kListenerProtocol));
  }
}

TEST_F(Subscriptions, ResubscribingMakesAFreshConnectionEachTime) {
  subscribe(first_);
  ASSERT_EQ(VX_unsubscribe(first_, camera_), 0);
  ASSERT_TRUE(sim_.wait_for_open_connections(0, patience, VexlorSim::kListenerProtocol));
  const int descriptors = VexlorTestSupport::open_descriptor_count();
  ASSERT_GT(descriptors, 0);
  const std::size_t accepted = sim_.accepted_connections(VexlorSim::kListenerProtocol);
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(VX_subscribe(first_, camera_), 0) << log();
    ASSERT_EQ(VX_unsubscribe(first_, camera_), 0) << log();
  }
  EXPECT_EQ(sim_.accepted_connections(VexlorSim::kListenerProtocol), accepted + 20);
  EXPECT_EQ(listener_requests(sim_), 21u);
  subscribe(first_);
  events_.clear();
  sim_.send_notice(notice({{"0xE824", "250"}}));
  EXPECT_EQ(codes_until_fence(first_, 0), (std::vector<int>{3}));
  ASSERT_EQ(VX_unsubscribe(first_, camera_), 0);
  EXPECT_TRUE(sim_.wait_for_open_connections(0, patience, VexlorSim::kListenerProtocol));
  // Both ends close their sockets a little after the connection is reported
  // closed (the first count may still hold one of them): 20 rounds leave none.
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (VexlorTestSupport::open_descriptor_count() > descriptors && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(2ms); // polling, bounded above
  EXPECT_LE(VexlorTestSupport::open_descriptor_count(), descriptors);
}

TEST_F(Subscriptions, ListenerTheCameraClosesIsReopenedByTheNextSubscription) {
  subscribe(first_);
  sim_.close_listeners();
  const std::string ended = "GVCP Listener session of 127.0.0.2 ended; its subscribers get no more change "
                            "events until a client subscribes again, and reads ask the camera\n";
  ASSERT_TRUE(wait_for_log(ended));
  EXPECT_EQ(VexlorTestSupport::occurrences(log(), "GVCP Listener session of"), 1u);
  sim_.clear_log();
  read_capture();
  EXPECT_EQ(sim_.requests(VexlorSim::kGvcpProtocol).size(), 1u) << "the cache is no longer current";

  subscribe(second_); // counts no client twice: first_ is still subscribed
  EXPECT_EQ(listener_requests(sim_), 1u);
  EXPECT_EQ(sim_.requests(VexlorSim::kGvcpProtocol).size(), 6u);
  sim_.send_notice(notice({{"0xE824", "250"}}));
  // The state again, to every subscriber; then the notice's event.
  EXPECT_EQ(codes_until_fence(first_, 8), (std::vector<int>{3}));
  ASSERT_EQ(VX_unsubscribe(first_, camera_), 0);
  EXPECT_EQ(sim_.open_connections(VexlorSim::kListenerProtocol), 1u);
  ASSERT_EQ(VX_unsubscribe(second_, camera_), 0);
  EXPECT_TRUE(sim_.wait_for_open_connections(0, patience, VexlorSim::kListenerProtocol));
}

// A set-up by a client that is not subscribed: its result holds what the
// camera took, and each subscriber hears of the change once, whichever of the
// set-up's read-back and the camera's notice of the stores comes first.
TEST_F(Subscriptions, SetUpsOfAnotherClientReadBackTheCameraAndTellTheSubscribersOnce) {
  struct Case {
    const char *what;
    std::vector<std::pair<const char *, uint32_t>> registers; // the camera's, before subscribing
    std::size_t state_events;
    std::function<void()> set_up; // by client_, checking its result
    int event;
    std::function<void(const Event &)> check;
  };
  const Case cases[] = {
      {"capture: exposure 500", {}, 4,
       [this] {
         VX_CAPTURE_SETTINGS capture = read_capture();
         capture.exposure = 500, capture.exposure_flags = SET;
         ASSERT_EQ(VX_setup_capture_syn(client_, camera_, &capture, &capture), 0) << log();
         EXPECT_EQ(capture.exposure, 500u);
         EXPECT_EQ(capture.exposure_flags, SET);
         EXPECT_EQ(capture.overall_flags, SET);
       },
       VX_EVENT_CAPTURE_SETTINGS,
       [](const Event &event) {
         const auto capture = event.record<VX_CAPTURE_SETTINGS>();
         EXPECT_EQ(capture.exposure, 500u);
         EXPECT_EQ(capture.exposure_flags, CHG);
         EXPECT_EQ(capture.frame_rate_flags, 0u);
       }},
      {"download: JPEG quality 50", {}, 4,
       [this] {
         VX_DOWNLOAD_SETTINGS download;
         VX_download_settings_init(&download, sizeof download);
         download.jpeg_quality = 50, download.jpeg_quality_flags = SET;
         ASSERT_EQ(VX_setup_download_syn(client_, camera_, &download, &download), 0) << log();
         EXPECT_EQ(download.jpeg_quality, 50u);
         EXPECT_EQ(download.jpeg_quality_flags & VX_FLAG_ERR, 0u);
       },
       VX_EVENT_DOWNLOAD_SETTINGS,
       [](const Event &event) {
         const auto download = event.record<VX_DOWNLOAD_SETTINGS>();
         EXPECT_EQ(download.jpeg_quality, 50u);
         EXPECT_EQ(download.jpeg_quality_flags, CHG);
         EXPECT_EQ(download.format_flags, 0u);
       }},
      {"command: arm", {{"0xE854", 1}}, 4,
       [this] {
         VX_COMMAND command;
         VX_command_init(&command, sizeof command);
         command.state = VX_CMD_2, command.state_flags = SET;
         ASSERT_EQ(VX_command_syn(client_, camera_, &command, &command), 0) << log();
         EXPECT_EQ(command.state, 2u);
         EXPECT_EQ(command.state_flags & VX_FLAG_ERR, 0u);
       },
       VX_EVENT_COMMAND, [](const Event &event) { EXPECT_EQ(event.record<VX_COMMAND>().state, 2u); }},
      {"playback: play", {{"0xE854", 8}, {"0xC140", 100}, {"0xB800", 0}}, 5,
       [this] {
         VX_PLAYBACK_SETTINGS playback;
         VX_playback_settings_init(&playback, sizeof playback);
         ASSERT_EQ(VX_setup_playback_syn(client_, camera_, &playback, &playback), 0) << log();
         playback.command = VX_PLAY_RUN, playback.command_flags = SET;
         ASSERT_EQ(VX_setup_playback_syn(client_, camera_, &playback, &playback), 0) << log();
         EXPECT_EQ(playback.command, VX_PLAY_RUN);
         EXPECT_EQ(playback.command_flags, SET);
       },
       VX_EVENT_PLAYBACK_SETTINGS, [](const Event &event) {
         const auto playback = event.record<VX_PLAYBACK_SETTINGS>();
         EXPECT_EQ(playback.command, VX_PLAY_RUN);
         EXPECT_EQ(playback.command_flags, CHG);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    events_.clear();
    for (const auto &value : c.registers)
      sim_.set_register(value.first, value.second);
    subscribe(first_, c.state_events);
    c.set_up();
    const std::vector<int> codes = codes_until_fence(first_, c.state_events);
    EXPECT_EQ(codes, (std::vector<int>{c.event}));
    if (codes == std::vector<int>{c.event})
      c.check(events_.wait_for(first_, 0)[c.state_events]);
    ASSERT_EQ(VX_unsubscribe(first_, camera_), 0);
  }
}

// The camera changes a register just before it answers a load that a
// set-up or a read makes: the load brings the change, and the notice, queued
// behind the request on the camera's service thread, finds nothing new (for
// the capture cache it is older than the load and dropped). The subscribers
// hear of the change once all the same, and later reads hold it.
TEST_F(Subscriptions, AChangeThatALoadBringsBeforeItsNoticeIsReportedOnce) {
  struct Case {
    const char *what;
    const char *name;
    uint32_t value;
    std::function<void()> request; // by client_, checking its result
    int event;
    std::function<void(const Event &)> check;
  };
  const Case cases[] = {
      // Nothing is stored: the result comes from the cache the load refreshed.
      {"capture set-up", "0xE824", 400,
       [this] {
         VX_CAPTURE_SETTINGS capture;
         VX_capture_settings_init(&capture, sizeof capture);
         capture.exposure = 1, capture.exposure_flags = SET; // below the shortest
         ASSERT_EQ(VX_setup_capture_syn(client_, camera_, &capture, &capture), 0) << log();
         EXPECT_EQ(capture.frame_rate, 400u);
         sim_.clear_log();
         EXPECT_EQ(read_capture().frame_rate, 400u);
         EXPECT_TRUE(sim_.requests(VexlorSim::kGvcpProtocol).empty()) << "read from the cache";
       },
       VX_EVENT_CAPTURE_SETTINGS,
       [](const Event &event) {
         const auto capture = event.record<VX_CAPTURE_SETTINGS>();
         EXPECT_EQ(capture.frame_rate, 400u);
         EXPECT_EQ(capture.frame_rate_flags, CHG);
         EXPECT_EQ(capture.exposure_max, 1000000u / 400 - 1);
       }},
      {"download read", "0xC0AC", 50,
       [this] {
         VX_DOWNLOAD_SETTINGS download;
         VX_download_settings_init(&download, sizeof download);
         ASSERT_EQ(VX_setup_download_syn(client_, camera_, &download, &download), 0) << log();
         EXPECT_EQ(download.jpeg_quality, 50u);
       },
       VX_EVENT_DOWNLOAD_SETTINGS,
       [](const Event &event) { EXPECT_EQ(event.record<VX_DOWNLOAD_SETTINGS>().jpeg_quality, 50u); }},
      {"command read", "0xE854", 2,
       [this] {
         VX_COMMAND command;
         VX_command_init(&command, sizeof command);
         ASSERT_EQ(VX_command_syn(client_, camera_, &command, &command), 0) << log();
         EXPECT_EQ(command.state, 2u);
       },
       VX_EVENT_COMMAND, [](const Event &event) { EXPECT_EQ(event.record<VX_COMMAND>().state, 2u); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    events_.clear();
    sim_.set_register("0xE854", 1);
    subscribe(first_);
    sim_.change_before_next_reply(c.name, c.value);
    c.request();
    const std::vector<int> codes = codes_until_fence(first_, 4);
    EXPECT_EQ(codes, (std::vector<int>{c.event}));
    if (codes == std::vector<int>{c.event})
      c.check(events_.wait_for(first_, 0)[4]);
    ASSERT_EQ(VX_unsubscribe(first_, camera_), 0);
  }
}

// The download start loads the range it asks the camera for: a change of the
// range that the camera made just before is reported once, as by any load.
TEST_F(Subscriptions, ARangeChangeTheDownloadStartLoadsIsReportedOnce) {
  sim_.set_frame_length(1000);
  sim_.finish_recording();
  sim_.set_register("0xC2B4", 1);
  sim_.set_register("0xC2B8", 3);
  subscribe(first_, 5);
  sim_.change_before_next_reply("0xC2B8", 1);
  VexlorTestSupport::HostRead read(VX_STREAM_BUFFER_MIN);
  ASSERT_EQ(VX_download_syn(first_, camera_, &read.record), 0) << log();
  EXPECT_EQ(read.record.frame_id, 1u);
  EXPECT_NE(read.record.flags & STREAM_CLOSED, 0u) << "the last frame of the range";
  const std::vector<int> codes = codes_until_fence(first_, 5);
  ASSERT_EQ(codes, (std::vector<int>{VX_EVENT_DOWNLOAD_SETTINGS}));
  const auto download = events_.wait_for(first_, 0)[5].record<VX_DOWNLOAD_SETTINGS>();
  EXPECT_EQ(download.end_frame, 1u);
  EXPECT_EQ(download.end_frame_flags, CHG);
}

TEST_F(Subscriptions, ReleaseWhileSubscribedClosesTheListener) {
  subscribe(first_);
  // Notices keep coming while the handle goes: none may reach a stopped thread.
  std::thread notices([this] {
    for (unsigned rate = 200; rate < 260; ++rate)
      sim_.send_notice(notice({{"0xE824", std::to_string(rate)}}));
  });
  ASSERT_EQ(VX_release_handle(client_, camera_), 0);
  camera_ = nullptr;
  notices.join();
  EXPECT_TRUE(sim_.wait_for_open_connections(0, patience, VexlorSim::kListenerProtocol));
  // The camera opens afresh, with nobody subscribed, and the old
  // subscription's notices are gone with its listener.
  camera_ = open("127.0.0.2");
  sim_.send_notice(notice({{"0xE824", "300"}}));
  sim_.close_listeners();
  EXPECT_EQ(sim_.open_connections(VexlorSim::kListenerProtocol), 0u);
  EXPECT_EQ(read_capture().frame_rate, 500u);
}

// A camera opened by host name is reached by its dotted address: the
// subscription's loads go over the connection the open made, not a second
// one of that name that the camera-lost event would not close.
TEST(SubscriptionByHostName, LoadsOverTheCamerasOneControlConnection) {
  SimCamera sim("127.0.0.1");
  EventLog events;
  VX_CLIENT_HANDLE client = nullptr;
  ASSERT_EQ(VX_register(&client, EventLog::callback, &events), 0);
  VX_CAMERA_HANDLE camera = nullptr;
  ASSERT_EQ(VX_get_handle_by_name(client, &camera, "localhost"), 0);
  const std::size_t opened = sim.accepted_connections(VexlorSim::kGvcpProtocol);
  sim.clear_log();
  ASSERT_EQ(VX_subscribe(client, camera), 0);
  EXPECT_EQ(sim.requests(VexlorSim::kGvcpProtocol).size(), 5u);
  EXPECT_EQ(sim.accepted_connections(VexlorSim::kGvcpProtocol), opened);
  EXPECT_EQ(VX_release_handle(client, camera), 0);
  EXPECT_EQ(VX_unregister(client), 0);
}

// The last handle's release racing the last client's unregister, which stops
// the WebSocket thread and with it the listener session still holding the camera.
TEST(SubscriptionLifetime, ReleaseRacingTheLastUnregister) {
  SimCamera sim("127.0.0.2");
  EventLog events;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    VX_CLIENT_HANDLE last = nullptr, subscriber = nullptr;
    VX_CAMERA_HANDLE camera = nullptr;
    ASSERT_EQ(VX_register(&last, nullptr, nullptr), 0);
    ASSERT_EQ(VX_register(&subscriber, EventLog::callback, &events), 0);
    ASSERT_EQ(VX_get_handle_by_name(subscriber, &camera, "127.0.0.2"), 0);
    ASSERT_EQ(VX_subscribe(subscriber, camera), 0);
    ASSERT_EQ(VX_unregister(subscriber), 0); // its subscription stays, as unregistering sends none
    std::thread notices([&] {
      for (unsigned rate = 200; rate < 220; ++rate)
        sim.send_notice(notice({{"0xE824", std::to_string(rate)}}));
    });
    std::thread release([&] {
      if (VX_release_handle(last, camera) != 0) {
        // The unregister came first: release with a client of its own.
        VX_CLIENT_HANDLE late = nullptr;
        ASSERT_EQ(VX_register(&late, nullptr, nullptr), 0);
        EXPECT_EQ(VX_release_handle(late, camera), 0);
        EXPECT_EQ(VX_unregister(late), 0);
      }
    });
    EXPECT_EQ(VX_unregister(last), 0);
    release.join();
    notices.join();
    EXPECT_TRUE(sim.wait_for_open_connections(0, patience, VexlorSim::kListenerProtocol));
  }
}

} // namespace
} // namespace VexlorCameraTests
