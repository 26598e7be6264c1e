// SPDX-License-Identifier: MIT
// Capture set-ups through the exports: each check at its bounds, the store shapes, the camera's answers.
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api_interface/setup_fixture.h"

namespace VexlorCameraTests {
namespace {

using VexlorSim::ControlFaults;
using VexlorSim::SensorType;
using VexlorSim::SimCamera;
using VexlorSim::StoreBehaviour;
using C = VX_CAPTURE_SETTINGS;

// The simulated Lince camera: 1920 x 1080 of at most 2560 x 2048 (minimum 64 x
// 16, even), one byte a pixel, so frames of 2,073,600 bytes or 129,602 qw; at
// 500 fps of at most 634 (1 x 1 read-out), exposure 1000 us of 2 to 1999; a
// session of 63 units of 2^24 qw, all of the memory 0x40000000 - 0x01000000
// qw, holding 8155 frames; the trigger at 50 %.
struct Item {
  uint32_t C::*value;
  uint32_t C::*flags;
};
const Item bit_mode{&C::bit_mode, &C::bit_mode_flags};
const Item width{&C::roi_width, &C::roi_width_flags};
const Item height{&C::roi_height, &C::roi_height_flags};
const Item rate{&C::frame_rate, &C::frame_rate_flags};
const Item length{&C::record_length, &C::record_length_flags};
const Item trigger{&C::trigger_position, &C::trigger_position_flags};
const Item exposure{&C::exposure, &C::exposure_flags};

using Asked = std::vector<std::pair<Item, uint32_t>>;     // items Set, with their values
using Expected = std::vector<std::pair<uint32_t C::*, uint32_t>>; // words of the result

enum class Ending { Normally, AfterTheLoad };

struct CaptureCase {
  const char *name;
  Asked asked;
  std::vector<Store> stores; // empty: nothing is sent
  Expected expected;
  const char *logged = nullptr;
  std::function<void(SimCamera &)> camera = nullptr;
  SensorType sensor = SensorType::AL5M;
  Ending ending = Ending::Normally;
  bool subscribed = false; // another client subscribes before the set-up
};

const char *const bad_mode = "Settings exception: Bit mode is not one of VX_BIT_MODE_*";
const char *const bad_width = "Settings exception: ROI width not within constraints";
const char *const bad_height = "Settings exception: ROI height not within constraints";
const char *const bad_exposure = "Settings exception: Exposure time not within constraints";

std::vector<Store> bracket(std::vector<Store> inner) {
  inner.insert(inner.begin(), {"0xC24C", 1});
  inner.push_back({"0xC24C", 0});
  return inner;
}

const CaptureCase cases[] = {
    // Geometry.
    {"bit mode 0x100", {{bit_mode, 0x100}}, bracket({{"0xC020", 0x30}}),
     {{&C::bit_mode_flags, SET}, {&C::bit_mode, 0x100}}},
    {"bit mode 0", {{bit_mode, 0}}, {}, {{&C::bit_mode_flags, SET | ERR | CHG}, {&C::bit_mode, 1}},
     bad_mode},
    {"bit mode 0x3", {{bit_mode, 0x3}}, {}, {{&C::bit_mode_flags, SET | ERR | CHG}}, bad_mode},
    {"Lupa: bit mode outside its mask is sent and refused", {{bit_mode, 0x100}},
     bracket({{"0xC020", 0x30}}), {{&C::bit_mode_flags, SET | ERR | CHG}, {&C::bit_mode, 1}},
     nullptr, nullptr, SensorType::L13M},
    {"width at the minimum", {{width, 64}}, bracket({{"0xD300", 64}}),
     {{&C::roi_width_flags, SET}, {&C::roi_width, 64}}},
    // The camera lowers the rate to the new ceiling: Chg alone on an item not asked for.
    {"width at the maximum", {{width, 2560}}, bracket({{"0xD300", 2560}}),
     {{&C::roi_width_flags, SET}, {&C::frame_rate_flags, CHG}, {&C::frame_rate, 478},
      {&C::frame_rate_max, 478}}},
    {"width below the minimum", {{width, 62}}, {}, {{&C::roi_width_flags, SET | ERR | CHG}},
     bad_width},
    {"width above the maximum", {{width, 2562}}, {}, {{&C::roi_width_flags, SET | ERR | CHG}},
     bad_width},
    {"odd width", {{width, 65}}, {}, {{&C::roi_width_flags, SET | ERR | CHG}}, bad_width},
    {"height at the minimum", {{height, 16}}, bracket({{"0xD304", 16}}),
     {{&C::roi_height_flags, SET}}},
    {"height at the maximum", {{height, 2048}}, bracket({{"0xD304", 2048}}),
     {{&C::roi_height_flags, SET}, {&C::frame_rate, 337}}},
    {"height below the minimum", {{height, 14}}, {}, {{&C::roi_height_flags, SET | ERR | CHG}},
     bad_height},
    {"height above the maximum", {{height, 2050}}, {}, {{&C::roi_height_flags, SET | ERR | CHG}},
     bad_height},
    {"odd height", {{height, 17}}, {}, {{&C::roi_height_flags, SET | ERR | CHG}}, bad_height},
    // In 32 bits this height made the Lince cycle count 50 x 2^32, that is 0.
    {"width 2100 with height 1301505226", {{width, 2100}, {height, 1301505226}, {rate, 500}},
     bracket({{"0xD300", 2100}}),
     {{&C::roi_width_flags, SET}, {&C::roi_height_flags, SET | ERR | CHG},
      {&C::frame_rate_flags, SET | ERR | CHG}},
     "Settings exception: Frame rate not within constraints\n  max: 0\n  min: 24\n  mod: 1"},
    // Timing: the rate.
    {"rate at the ceiling", {{rate, 634}}, bracket({{"0xE824", 634}}), {{&C::frame_rate_flags, SET}}},
    {"rate above the ceiling", {{rate, 635}}, {}, {{&C::frame_rate_flags, SET | ERR | CHG}},
     "Settings exception: Frame rate not within constraints\n  max: 634\n  min: 24\n  mod: 1"},
    {"rate at the minimum", {{rate, 24}}, bracket({{"0xE824", 24}}), {{&C::frame_rate_flags, SET}}},
    {"rate below the minimum", {{rate, 23}}, {}, {{&C::frame_rate_flags, SET | ERR | CHG}},
     "Settings exception: Frame rate not within constraints\n  max: 634\n  min: 24\n  mod: 1"},
    // The width asked for in the same request sets the ceiling.
    {"rate above the ceiling of a new width", {{width, 2560}, {rate, 479}},
     bracket({{"0xD300", 2560}}), {{&C::roi_width_flags, SET}, {&C::frame_rate_flags, SET | ERR | CHG}},
     "Settings exception: Frame rate not within constraints\n  max: 478\n  min: 24\n  mod: 1"},
    // Timing: the session length.
    {"zero length", {{length, 0}}, {}, {{&C::record_length_flags, SET | ERR | CHG}},
     "Settings exception: Zero record length"},
    {"the longest session the memory holds", {{length, 8155}}, {{"0xA030", 63}},
     {{&C::record_length_flags, SET}, {&C::record_length, 8155}}},
    {"one frame more", {{length, 8156}}, {}, {{&C::record_length_flags, SET | ERR | CHG}},
     "Settings exception: Length 1073741824qw (8156 frames @ 2073600) exceeds image memory "
     "capacity ( 1073741824qw - 16777216qw)"},
    {"a length that rounds up comes back replaced", {{length, 100}}, {{"0xA030", 1}},
     {{&C::record_length_flags, SET | CHG}, {&C::record_length, 129}}},
    // In 32 bits 33140 frames wrapped to 47,080 qw, a session of one unit.
    {"a length just past 32 bits", {{length, 33140}}, {},
     {{&C::record_length_flags, SET | ERR | CHG}},
     "Settings exception: Length 4294967295qw (33140 frames @ 2073600) exceeds image memory "
     "capacity ( 1073741824qw - 16777216qw)"},
    {"a length past 32 bits", {{length, 0xFFFFFFFF}}, {},
     {{&C::record_length_flags, SET | ERR | CHG}},
     "Settings exception: Length 4294967295qw (4294967295 frames @ 2073600) exceeds image memory "
     "capacity ( 1073741824qw - 16777216qw)"},
    // Timing: the trigger, against the session as it stands or as asked for.
    {"trigger at the frame count", {{trigger, 8155}}, {{"0xC080", 0x80000000u | 8155}},
     {{&C::trigger_position_flags, SET}, {&C::trigger_position, 8155}}},
    {"trigger past the frame count", {{trigger, 8156}}, {},
     {{&C::trigger_position_flags, SET | ERR | CHG}},
     "Settings exception: Trigger not within constraints (8156 > 8155)"},
    {"trigger at the frame count of a new length", {{length, 100}, {trigger, 129}},
     {{"0xA030", 1}, {"0xC080", 0x80000000u | 129}},
     {{&C::trigger_position_flags, SET}, {&C::trigger_position, 129}}},
    {"trigger past the frame count of a new length", {{length, 100}, {trigger, 130}},
     {{"0xA030", 1}}, {{&C::trigger_position_flags, SET | ERR | CHG}},
     "Settings exception: Trigger not within constraints (130 > 129)"},
    // Exposure, against the rate the camera holds.
    {"exposure at the minimum", {{exposure, 2}}, bracket({{"0xE82C", 2}}),
     {{&C::exposure_flags, SET}}},
    {"exposure below the minimum", {{exposure, 1}}, {}, {{&C::exposure_flags, SET | ERR | CHG}},
     bad_exposure},
    {"exposure at the maximum", {{exposure, 1999}}, bracket({{"0xE82C", 1999}}),
     {{&C::exposure_flags, SET}}},
    {"exposure above the maximum", {{exposure, 2000}}, {}, {{&C::exposure_flags, SET | ERR | CHG}},
     bad_exposure},
    // The library checks against 500 fps; the camera, at 600 fps by then, refuses.
    {"exposure with a faster rate", {{rate, 600}, {exposure, 1999}},
     bracket({{"0xE824", 600}, {"0xE82C", 1999}}),
     {{&C::frame_rate_flags, SET}, {&C::exposure_flags, SET | ERR | CHG}, {&C::exposure, 1000}}},
    {"exposure with a slower rate", {{rate, 400}, {exposure, 2400}}, bracket({{"0xE824", 400}}),
     {{&C::frame_rate_flags, SET}, {&C::exposure_flags, SET | ERR | CHG}}, bad_exposure},
    {"a camera rate of 0 is the slowest", {{exposure, 41665}}, bracket({{"0xE82C", 41665}}),
     {{&C::exposure_flags, SET | CHG}, {&C::exposure_max, 41665}, {&C::frame_rate, 24}},
     "Camera returned 0 FPS; force to 24 FPS", [](SimCamera &c) { c.set_register("0xE824", 0); }},
    {"a camera rate of 0, one more", {{exposure, 41666}}, {},
     {{&C::exposure_flags, SET | ERR | CHG}, {&C::exposure_max, 41665}}, bad_exposure,
     [](SimCamera &c) { c.set_register("0xE824", 0); }},
    // Store shapes.
    {"all seven",
     {{bit_mode, VX_BIT_MODE_BYTE_1}, {width, 1280}, {height, 1024}, {rate, 500}, {exposure, 1000},
      {length, 1000}, {trigger, 500}},
     {{"0xC24C", 1}, {"0xC020", 0x10}, {"0xD300", 1280}, {"0xD304", 1024}, {"0xE824", 500},
      {"0xE82C", 1000}, {"0xC24C", 0}, {"0xA030", 8}, {"0xC080", 0x80000000u | 500}},
     // 1000 frames of the old ROI round up to 8 units, which hold 1638 of the
     // new one; the new ROI's ceiling is 991 fps.
     {{&C::bit_mode_flags, SET}, {&C::roi_width_flags, SET}, {&C::roi_height_flags, SET},
      {&C::frame_rate_flags, SET | CHG}, {&C::frame_rate_max, 991}, {&C::exposure_flags, SET},
      {&C::trigger_position_flags, SET},
      {&C::record_length_flags, SET | CHG}, {&C::record_length, 1638},
      {&C::overall_flags, SET | CHG}}},
    {"nothing accepted", {{bit_mode, 0}, {width, 65}}, {},
     {{&C::bit_mode_flags, SET | ERR | CHG}, {&C::roi_width_flags, SET | ERR | CHG},
      {&C::geometry_group_flags, SET | ERR | CHG}, {&C::timing_group_flags, 0},
      {&C::overall_flags, SET | ERR | CHG}},
     "Did not receive expected status for roi_width (0xD300)"},
    // The camera's answers.
    {"camera refuses", {{exposure, 1500}}, bracket({{"0xE82C", 1500}}),
     {{&C::exposure_flags, SET | ERR | CHG}, {&C::exposure, 1000},
      {&C::exposure_group_flags, SET | ERR | CHG}, {&C::overall_flags, SET | ERR | CHG}},
     nullptr, [](SimCamera &c) { c.set_store_behaviour("0xE82C", StoreBehaviour::Refuse); }},
    {"camera omits", {{exposure, 1500}}, bracket({{"0xE82C", 1500}}),
     {{&C::exposure_flags, SET | ERR | CHG}},
     "Did not receive expected status for exposure (0xE82C)",
     [](SimCamera &c) { c.set_store_behaviour("0xE82C", StoreBehaviour::Omit); }},
    {"camera keeps its value", {{exposure, 1500}}, bracket({{"0xE82C", 1500}}),
     {{&C::exposure_flags, SET | CHG}, {&C::exposure, 1000}}, nullptr,
     [](SimCamera &c) { c.set_store_behaviour("0xE82C", StoreBehaviour::AcceptKeepOld); }},
    {"camera refuses the bracket", {{exposure, 1500}}, bracket({{"0xE82C", 1500}}),
     {{&C::exposure_flags, SET}, {&C::exposure, 1500}}, nullptr,
     [](SimCamera &c) { c.queue_store_behaviours("0xC24C", {StoreBehaviour::Refuse}); }},
    // No cache holds the store before its notice, which comes after the set-up.
    {"subscribed: the read-back asks the camera", {{exposure, 500}}, bracket({{"0xE82C", 500}}),
     {{&C::exposure_flags, SET}, {&C::exposure, 500}, {&C::exposure_group_flags, SET},
      {&C::overall_flags, SET}},
     nullptr, nullptr, SensorType::AL5M, Ending::Normally, true},
    // Failures that end the set-up: every item asked for gets Err.
    {"Lince read-out mode 0", {{rate, 500}, {exposure, 1500}}, {},
     {{&C::frame_rate_flags, SET | ERR}, {&C::exposure_flags, SET | ERR},
      {&C::overall_flags, SET | ERR}},
     "Got 0 for binning/sub-sampling factor", [](SimCamera &c) { c.set_register("0xE84C", 0); },
     SensorType::AL5M, Ending::AfterTheLoad},
    {"connection closing on the load", {{exposure, 1500}}, {},
     {{&C::exposure_flags, SET | ERR}, {&C::overall_flags, SET | ERR}},
     "during CaptureSettings processing:",
     [](SimCamera &c) {
       ControlFaults faults;
       faults.close_on_request = 1;
       c.set_faults(faults);
     },
     SensorType::AL5M, Ending::AfterTheLoad},
    {"connection closing on the store", {{exposure, 1500}}, bracket({{"0xE82C", 1500}}),
     {{&C::exposure_flags, SET | ERR | CHG}, {&C::exposure, 1000},
      {&C::overall_flags, SET | ERR | CHG}},
     "Did not receive expected status for exposure (0xE82C)",
     [](SimCamera &c) {
       ControlFaults faults;
       faults.close_on_request = 2;
       c.set_faults(faults);
     }},
};

class CaptureSetup : public SetupTest {
protected:
  C read_capture() {
    C record;
    VX_capture_settings_init(&record, sizeof record);
    EXPECT_EQ(VX_setup_capture_syn(client_, camera_, &record, &record), 0) << log();
    return record;
  }
};

TEST_F(CaptureSetup, ChecksStoresAndConfirmsEachItem) {
  for (const CaptureCase &c : cases) {
    SCOPED_TRACE(c.name);
    SimCamera &camera = start(c.sensor);
    // The record as read before the camera is changed: only what the
    // request and the camera change shows.
    C request = read_capture();
    if (c.camera)
      c.camera(camera);
    if (c.subscribed)
      subscribe();
    camera.clear_log();
    for (const auto &item : c.asked) {
      request.*item.first.value = item.second;
      request.*item.first.flags = SET;
    }
    C result;
    const std::size_t before = log().size();
    ASSERT_EQ(VX_setup_capture_syn(client_, camera_, &request, &result), 0) << log();

    for (const auto &word : c.expected)
      EXPECT_EQ(result.*word.first, word.second)
          << "at byte " << (reinterpret_cast<const char *>(&(result.*word.first)) -
                            reinterpret_cast<const char *>(&result));
    expect_logged_since(before, c.logged);

    const auto &names =
        c.sensor == SensorType::L13M ? lupa_capture_names : lince_capture_names;
    std::vector<Json::Value> expected = {load_request(names)};
    if (c.ending == Ending::Normally) {
      if (!c.stores.empty())
        expected.push_back(store_request(c.stores));
      expected.push_back(load_request(names));
    }
    EXPECT_EQ(exchanges(), texts(expected));
  }
}

// A camera whose replies do not parse ends only its own requests; another
// camera's set-ups meanwhile run as ever, and its own next set-up works.
TEST_F(CaptureSetup, AMisbehavingCameraEndsOnlyItsOwnRequests) {
  SimCamera &broken = start_at(SensorType::AL5M, "127.0.2.1");
  SimCamera healthy("127.0.2.2");
  VX_CAMERA_HANDLE other = open("127.0.2.2");
  ControlFaults faults;
  faults.invalid_json = true;
  broken.set_faults(faults);

  auto set_exposure = [&](VX_CAMERA_HANDLE camera, uint32_t value) {
    C record;
    VX_capture_settings_init(&record, sizeof record);
    record.exposure = value, record.exposure_flags = SET;
    EXPECT_EQ(VX_setup_capture_syn(client_, camera, &record, &record), 0);
    return record.exposure_flags;
  };
  std::thread neighbour([&] {
    for (uint32_t value = 100; value < 120; ++value)
      EXPECT_EQ(set_exposure(other, value) & ERR, 0u);
  });
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(set_exposure(camera_, 1500) & (SET | ERR), SET | ERR);
  neighbour.join();
  EXPECT_EQ(healthy.register_value("0xE82C"), 119u);

  broken.clear_faults();
  EXPECT_EQ(set_exposure(camera_, 1500), SET | CHG); // Chg: the limits read back
  EXPECT_EQ(broken.register_value("0xE82C"), 1500u);
  EXPECT_EQ(VX_release_handle(client_, other), 0);
}

} // namespace
} // namespace VexlorCameraTests
