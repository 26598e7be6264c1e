// SPDX-License-Identifier: MIT
// Playback set-ups through the exports: the control word, the double store and the flags.
#include <functional>
#include <string>
#include <vector>

#include "api_interface/setup_fixture.h"

namespace VexlorCameraTests {
namespace {

using VexlorSim::SimCamera;
using VexlorSim::StoreBehaviour;

// A recording of 100 frames with the trigger at 50, paused at frame 40.
void recording(SimCamera &camera) {
  const Store registers[] = {{"0xE854", 8}, {"0xC140", 100}, {"0xC180", 50},
                             {"0xB800", 0}, {"0xC0F8", 40}};
  for (const Store &r : registers)
    camera.set_register(r.first, r.second);
}

// The record a read of that camera gives.
VX_PLAYBACK_SETTINGS as_read() {
  VX_PLAYBACK_SETTINGS r;
  VX_playback_settings_init(&r, sizeof r);
  r.command = VX_PLAY_PAUSE, r.command_supported = 7;
  r.cut_in_max = 98, r.cut_out_max = 99;
  r.current_frame = 40, r.current_frame_max = 99;
  r.trigger_frame = 50;
  return r;
}

struct Flags {
  uint32_t command, rate, cut_in, cut_out, current, trigger, overall;
};

struct PlaybackCase {
  const char *name;
  std::function<void(SimCamera &)> camera; // after `recording`
  std::function<void(VX_PLAYBACK_SETTINGS &)> request; // on `as_read`
  std::vector<Store> first, second; // the store requests; first empty: nothing is sent
  Flags flags;
  const char *logged;
  bool subscribed = false; // another client subscribes before the set-up
};

const char *const control_missing =
    "Did not receive expected status for playback control (0xB800 or 0xB81C)";
const char *const not_paused = "Settings exception: Cannot set current frame unless paused";

void playing(SimCamera &camera) { camera.set_register("0xB800", 1); }

const PlaybackCase cases[] = {
    // Only the low 12 bits of the rate reach the camera.
    {"rate 0x1234 with command 0x1", nullptr,
     [](VX_PLAYBACK_SETTINGS &r) {
       r.command = VX_PLAY_RUN, r.rate = 0x1234, r.command_flags = r.rate_flags = SET;
     },
     {{"0xB81C", 40}, {"0xB800", 0x02340001}}, {}, {SET, SET | CHG, 0, 0, 0, 0, SET | CHG},
     nullptr},
    // 0xB81C takes the record's current frame and the word its rate, neither Set.
    {"command 0x2 carries the record's frame and rate", nullptr,
     [](VX_PLAYBACK_SETTINGS &r) {
       r.command = VX_PLAY_RUN_ALT, r.command_flags = SET, r.rate = 5, r.current_frame = 70;
     },
     {{"0xB81C", 70}, {"0xB800", 0x00050003}}, {}, {SET, 0, 0, 0, CHG, 0, SET | CHG}, nullptr},
    {"command 0x3 sends nothing, not even a cut", nullptr,
     [](VX_PLAYBACK_SETTINGS &r) {
       r.command = 0x3, r.command_flags = r.cut_in_flags = SET;
     },
     {}, {}, {SET | ERR, 0, SET | ERR, 0, 0, 0, SET | ERR},
     "Settings exception: Command is not one of VX_PLAY_*"},
    // No cache holds the stores before their notice, which comes after the set-up.
    {"subscribed: the read-back asks the camera", nullptr,
     [](VX_PLAYBACK_SETTINGS &r) { r.command = VX_PLAY_RUN, r.command_flags = SET; },
     {{"0xB81C", 40}, {"0xB800", 1}}, {}, {SET, 0, 0, 0, 0, 0, SET}, nullptr, true},
    {"rate alone beside command 0", nullptr,
     [](VX_PLAYBACK_SETTINGS &r) { r.command = 0, r.rate = 3, r.rate_flags = SET; }, {}, {},
     {ERR, SET | ERR, 0, 0, 0, 0, SET | ERR}, "Settings exception: Command is not one of VX_PLAY_*"},
    {"current frame with command 0x1", nullptr,
     [](VX_PLAYBACK_SETTINGS &r) {
       r.command = VX_PLAY_RUN, r.current_frame = 10, r.command_flags = r.current_frame_flags = SET;
     },
     {}, {}, {SET | ERR, 0, 0, 0, SET | ERR, 0, SET | ERR}, not_paused},
    {"current frame alone while playing", playing,
     [](VX_PLAYBACK_SETTINGS &r) {
       r.command = VX_PLAY_RUN, r.current_frame = 10, r.current_frame_flags = SET;
     },
     {}, {}, {0, 0, 0, 0, SET | ERR, 0, SET | ERR}, not_paused},
    {"current frame with pause while playing", playing,
     [](VX_PLAYBACK_SETTINGS &r) {
       r.current_frame = 10, r.command_flags = r.current_frame_flags = SET;
     },
     {{"0xB81C", 10}, {"0xB800", 0}, {"0xC0F8", 10}}, {}, {SET, 0, 0, 0, SET, 0, SET}, nullptr},
    {"current frame 50 while the camera holds 40", nullptr,
     [](VX_PLAYBACK_SETTINGS &r) { r.current_frame = 50, r.current_frame_flags = SET; },
     {{"0xC0F8", 50}}, {}, {0, 0, 0, 0, SET, 0, SET}, nullptr},
    {"current frame 40 while the camera holds it", nullptr,
     [](VX_PLAYBACK_SETTINGS &r) { r.current_frame_flags = SET; }, {{"0xC0F8", 39}},
     {{"0xC0F8", 40}}, {0, 0, 0, 0, SET, 0, SET}, nullptr},
    {"current frame 0 while the camera holds it", [](SimCamera &c) { c.set_register("0xC0F8", 0); },
     [](VX_PLAYBACK_SETTINGS &r) { r.current_frame = 0, r.current_frame_flags = SET; },
     {{"0xC0F8", 1}}, {{"0xC0F8", 0}}, {0, 0, 0, 0, SET, 0, SET}, nullptr},
    // The final store decides: a refusal of the first alone is no failure...
    {"first of the double store refused",
     [](SimCamera &c) {
       c.queue_store_behaviours("0xC0F8", {StoreBehaviour::Refuse, StoreBehaviour::Accept});
     },
     [](VX_PLAYBACK_SETTINGS &r) { r.current_frame_flags = SET; }, {{"0xC0F8", 39}},
     {{"0xC0F8", 40}}, {0, 0, 0, 0, SET, 0, SET}, nullptr},
    // ...and a refusal of the second leaves the camera at the first.
    {"second of the double store refused",
     [](SimCamera &c) {
       c.queue_store_behaviours("0xC0F8", {StoreBehaviour::Accept, StoreBehaviour::Refuse});
     },
     [](VX_PLAYBACK_SETTINGS &r) { r.current_frame_flags = SET; }, {{"0xC0F8", 39}},
     {{"0xC0F8", 40}}, {0, 0, 0, 0, SET | ERR | CHG, 0, SET | ERR | CHG}, nullptr},
    {"cuts go out unchecked and unsigned", nullptr,
     [](VX_PLAYBACK_SETTINGS &r) {
       r.cut_in = 0x80000000u, r.cut_out = 10, r.cut_in_flags = r.cut_out_flags = SET;
     },
     {{"0xB814", 0x80000000u}, {"0xB818", 10}}, {}, {0, 0, SET, SET, 0, 0, SET}, nullptr},
    {"0xB81C missing from the reply",
     [](SimCamera &c) { c.set_store_behaviour("0xB81C", StoreBehaviour::Omit); },
     [](VX_PLAYBACK_SETTINGS &r) { r.command_flags = SET; }, {{"0xB81C", 40}, {"0xB800", 0}}, {},
     {SET | ERR, 0, 0, 0, 0, 0, SET | ERR}, control_missing},
    {"0xB800 refused, 0xB81C taken",
     [](SimCamera &c) { c.set_store_behaviour("0xB800", StoreBehaviour::Refuse); },
     [](VX_PLAYBACK_SETTINGS &r) {
       r.command = VX_PLAY_RUN, r.rate = 2, r.command_flags = r.rate_flags = SET;
     },
     {{"0xB81C", 40}, {"0xB800", 0x00020001}}, {},
     {SET | ERR | CHG, SET | ERR | CHG, 0, 0, 0, 0, SET | ERR | CHG}, nullptr},
    {"cut-in refused", [](SimCamera &c) { c.set_store_behaviour("0xB814", StoreBehaviour::Refuse); },
     [](VX_PLAYBACK_SETTINGS &r) { r.cut_in = 7, r.cut_in_flags = SET; }, {{"0xB814", 7}}, {},
     {0, 0, SET | ERR | CHG, 0, 0, 0, SET | ERR | CHG}, nullptr},
    // The trigger frame's Set means nothing and its Chg stays out of the overall word.
    {"trigger frame differs", nullptr,
     [](VX_PLAYBACK_SETTINGS &r) {
       r.trigger_frame = 7, r.trigger_frame_flags = SET, r.cut_out_flags = SET;
     },
     {{"0xB818", 0}}, {}, {0, 0, 0, SET, 0, CHG, SET}, nullptr},
    // Outside state 8 the read-back holds a paused camera with nothing to play.
    {"camera not in state 8", [](SimCamera &c) { c.set_register("0xE854", 1); },
     [](VX_PLAYBACK_SETTINGS &r) { r.command = VX_PLAY_RUN, r.command_flags = SET; },
     {{"0xB81C", 40}, {"0xB800", 1}}, {}, {SET | CHG, 0, CHG, CHG, CHG, CHG, SET | CHG}, nullptr},
};

class PlaybackSetup : public SetupTest {};

TEST_F(PlaybackSetup, ChecksStoresAndConfirmsEachItem) {
  for (const PlaybackCase &c : cases) {
    SCOPED_TRACE(c.name);
    SimCamera &camera = start();
    recording(camera);
    if (c.camera)
      c.camera(camera);
    if (c.subscribed) {
      subscribe();
      camera.clear_log();
    }
    VX_PLAYBACK_SETTINGS request = as_read();
    c.request(request);
    VX_PLAYBACK_SETTINGS result;
    const std::size_t before = log().size();
    ASSERT_EQ(VX_setup_playback_syn(client_, camera_, &request, &result), 0) << log();

    const Flags got{result.command_flags, result.rate_flags,          result.cut_in_flags,
                    result.cut_out_flags, result.current_frame_flags, result.trigger_frame_flags,
                    result.overall_flags};
    EXPECT_EQ(got.command, c.flags.command);
    EXPECT_EQ(got.rate, c.flags.rate);
    EXPECT_EQ(got.cut_in, c.flags.cut_in);
    EXPECT_EQ(got.cut_out, c.flags.cut_out);
    EXPECT_EQ(got.current, c.flags.current);
    EXPECT_EQ(got.trigger, c.flags.trigger);
    EXPECT_EQ(got.overall, c.flags.overall);
    expect_logged_since(before, c.logged);

    // Load; the stores and the read-back only when the checks passed.
    std::vector<Json::Value> expected = {load_request(playback_names)};
    if (!c.first.empty()) {
      expected.push_back(store_request(c.first));
      if (!c.second.empty())
        expected.push_back(store_request(c.second));
      expected.push_back(load_request(playback_names));
    } else {
      // A request abandoned by a check keeps the values it asked for.
      EXPECT_EQ(result.current_frame, request.current_frame);
      EXPECT_EQ(result.command, request.command);
    }
    EXPECT_EQ(exchanges(), texts(expected));
  }
}

} // namespace
} // namespace VexlorCameraTests
