// SPDX-License-Identifier: MIT
// Download set-ups through the exports: checks, the store request, the read-back and the flags.
#include <functional>
#include <string>
#include <vector>

#include "api_interface/setup_fixture.h"

namespace VexlorCameraTests {
namespace {

using VexlorSim::SensorType;
using VexlorSim::SimCamera;
using VexlorSim::StoreBehaviour;

// The simulated camera's defaults: format code 1, quality 90, idle (state 1)
// with no frames; `recorded` gives it a recording of 1000 frames (state 8).
void recorded(SimCamera &camera) {
  camera.set_register("0xE854", 8);
  camera.set_register("0xC140", 1000);
}

struct DownloadCase {
  const char *name;
  SensorType sensor;
  std::function<void(SimCamera &)> camera; // null: the defaults
  std::function<void(VX_DOWNLOAD_SETTINGS &)> request;
  std::vector<Store> stores; // empty: nothing is sent
  uint32_t format, quality, start, end, overall; // flag words of the result
  const char *logged;                            // null: nothing to look for
};

VX_DOWNLOAD_SETTINGS fresh() {
  VX_DOWNLOAD_SETTINGS r;
  VX_download_settings_init(&r, sizeof r);
  return r;
}

const char *const quality_refused = "Settings exception: JPEG quality not within constraints";

// The read-back of an idle camera gives quality 1 to 100 where a fresh record
// holds 0 to 0: a quality asked for therefore comes back with Chg.
const DownloadCase cases[] = {
    {"format 0x4 and quality 80", SensorType::AL5M, nullptr,
     [](VX_DOWNLOAD_SETTINGS &r) {
       r.format = VX_FORMAT_3, r.format_flags = SET;
       r.jpeg_quality = 80, r.jpeg_quality_flags = SET;
     },
     {{"0xC294", 2}, {"0xC0AC", 80}}, SET, SET | CHG, 0, 0, SET | CHG, nullptr},
    {"format 0x1", SensorType::AL5M, nullptr,
     [](VX_DOWNLOAD_SETTINGS &r) { r.format = VX_FORMAT_1, r.format_flags = SET; },
     {{"0xC294", 1}}, SET, CHG, 0, 0, SET | CHG, nullptr},
    {"format 0x2", SensorType::AL5M, nullptr,
     [](VX_DOWNLOAD_SETTINGS &r) { r.format = VX_FORMAT_2, r.format_flags = SET; },
     {{"0xC294", 3}}, SET, CHG, 0, 0, SET | CHG, nullptr},
    {"format 0x10", SensorType::AL5M, nullptr,
     [](VX_DOWNLOAD_SETTINGS &r) { r.format = VX_FORMAT_5, r.format_flags = SET; },
     {{"0xC294", 0x80000003u}}, SET, CHG, 0, 0, SET | CHG, nullptr},
    {"DNG on a colour camera", SensorType::L13C, nullptr,
     [](VX_DOWNLOAD_SETTINGS &r) { r.format = VX_FORMAT_DNG, r.format_flags = SET; },
     {{"0xC294", 4}}, SET, CHG, 0, 0, SET | CHG, nullptr},
    {"DNG on a mono camera", SensorType::AL5M, nullptr,
     [](VX_DOWNLOAD_SETTINGS &r) { r.format = VX_FORMAT_DNG, r.format_flags = SET; }, {},
     SET | ERR, 0, 0, 0, SET | ERR, "Settings exception: DNG support for color sensors only"},
    {"format 0x3 is no format", SensorType::AL5M, nullptr,
     [](VX_DOWNLOAD_SETTINGS &r) { r.format = 0x3, r.format_flags = SET; }, {}, SET | ERR, 0, 0,
     0, SET | ERR, "Settings exception: Format is not one of VX_FORMAT_*"},
    {"format 0 is no format", SensorType::AL5M, nullptr,
     [](VX_DOWNLOAD_SETTINGS &r) { r.format = 0, r.format_flags = SET; }, {}, SET | ERR, 0, 0, 0,
     SET | ERR, "Settings exception: Format is not one of VX_FORMAT_*"},
    {"quality 1", SensorType::AL5M, nullptr,
     [](VX_DOWNLOAD_SETTINGS &r) { r.jpeg_quality = 1, r.jpeg_quality_flags = SET; },
     {{"0xC0AC", 1}}, CHG, SET | CHG, 0, 0, SET | CHG, nullptr},
    {"quality 100", SensorType::AL5M, nullptr,
     [](VX_DOWNLOAD_SETTINGS &r) { r.jpeg_quality = 100, r.jpeg_quality_flags = SET; },
     {{"0xC0AC", 100}}, CHG, SET | CHG, 0, 0, SET | CHG, nullptr},
    // Nothing is sent: stale Err and Chg of a reused record do not come back.
    {"quality 0, stale flags elsewhere", SensorType::AL5M, nullptr,
     [](VX_DOWNLOAD_SETTINGS &r) {
       r.jpeg_quality = 0, r.jpeg_quality_flags = SET | CHG;
       r.format_flags = r.end_frame_flags = ERR | CHG, r.overall_flags = ERR | CHG;
     },
     {}, 0, SET | ERR, 0, 0, SET | ERR, quality_refused},
    {"quality 101", SensorType::AL5M, nullptr,
     [](VX_DOWNLOAD_SETTINGS &r) { r.jpeg_quality = 101, r.jpeg_quality_flags = SET; }, {}, 0,
     SET | ERR, 0, 0, SET | ERR, quality_refused},
    {"quality 0xFFFFFFFF", SensorType::AL5M, nullptr,
     [](VX_DOWNLOAD_SETTINGS &r) { r.jpeg_quality = 0xFFFFFFFF, r.jpeg_quality_flags = SET; }, {},
     0, SET | ERR, 0, 0, SET | ERR, quality_refused},
    // The other items still go: the refused one is confirmed as missing.
    {"refused quality beside a format", SensorType::AL5M, nullptr,
     [](VX_DOWNLOAD_SETTINGS &r) {
       r.format = VX_FORMAT_2, r.format_flags = SET;
       r.jpeg_quality = 0, r.jpeg_quality_flags = SET;
     },
     {{"0xC294", 3}}, SET, SET | ERR | CHG, 0, 0, SET | ERR | CHG,
     "Did not receive expected status for JPEG quality (0xC0AC)"},
    {"idle camera: start and end 0", SensorType::AL5M, nullptr,
     [](VX_DOWNLOAD_SETTINGS &r) { r.start_frame_flags = r.end_frame_flags = SET; },
     {{"0xC2B4", 0}, {"0xC2B8", 0}}, CHG, CHG, SET, SET, SET | CHG, nullptr},
    {"idle camera: start 1", SensorType::AL5M, nullptr,
     [](VX_DOWNLOAD_SETTINGS &r) { r.start_frame = 1, r.start_frame_flags = SET; }, {}, 0, 0,
     SET | ERR, 0, SET | ERR, "Settings exception: Starting frame number exceeds maximum (1 > 0)"},
    // In state 8 the maxima come back even when only the format is asked for.
    {"recorded: format alone gets the maxima", SensorType::AL5M, recorded,
     [](VX_DOWNLOAD_SETTINGS &r) { r.format = VX_FORMAT_1, r.format_flags = SET; },
     {{"0xC294", 1}}, SET, CHG, 0, 0, SET | CHG, nullptr},
    {"recorded: start 998, end 999", SensorType::AL5M, recorded,
     [](VX_DOWNLOAD_SETTINGS &r) {
       r.start_frame = 998, r.end_frame = 999, r.start_frame_flags = r.end_frame_flags = SET;
     },
     {{"0xC2B4", 998}, {"0xC2B8", 999}}, CHG, CHG, SET, SET, SET | CHG, nullptr},
    {"recorded: start 999", SensorType::AL5M, recorded,
     [](VX_DOWNLOAD_SETTINGS &r) {
       r.start_frame = 999, r.end_frame = 999, r.start_frame_flags = r.end_frame_flags = SET;
     },
     {{"0xC2B8", 999}}, CHG, CHG, SET | ERR | CHG, SET, SET | ERR | CHG,
     "Settings exception: Starting frame number exceeds maximum (999 > 998)"},
    {"recorded: end 1000", SensorType::AL5M, recorded,
     [](VX_DOWNLOAD_SETTINGS &r) { r.end_frame = 1000, r.end_frame_flags = SET; }, {}, 0, 0, 0,
     SET | ERR, SET | ERR, "Settings exception: Ending frame number exceeds maximum (1000 > 999)"},
    {"recorded: start equal to end", SensorType::AL5M, recorded,
     [](VX_DOWNLOAD_SETTINGS &r) { r.start_frame = 10, r.end_frame = 10, r.start_frame_flags = SET; },
     {{"0xC2B4", 10}}, CHG, CHG, SET, CHG, SET | CHG, nullptr},
    {"recorded: start above end", SensorType::AL5M, recorded,
     [](VX_DOWNLOAD_SETTINGS &r) { r.start_frame = 11, r.end_frame = 10, r.start_frame_flags = SET; },
     {}, 0, 0, SET | ERR, 0, SET | ERR,
     "Settings exception: Starting frame number exceeds end frame (11 >= 10)"},
    {"recorded: start 5 with the fresh end 0", SensorType::AL5M, recorded,
     [](VX_DOWNLOAD_SETTINGS &r) { r.start_frame = 5, r.start_frame_flags = SET; }, {}, 0, 0,
     SET | ERR, 0, SET | ERR, "Settings exception: Starting frame number exceeds end frame (5 >= 0)"},
    {"camera refuses and keeps the quality", SensorType::AL5M,
     [](SimCamera &camera) { camera.set_store_behaviour("0xC0AC", StoreBehaviour::Refuse); },
     [](VX_DOWNLOAD_SETTINGS &r) { r.jpeg_quality = 80, r.jpeg_quality_flags = SET; },
     {{"0xC0AC", 80}}, CHG, SET | ERR | CHG, 0, 0, SET | ERR | CHG, nullptr},
    {"camera omits the format", SensorType::AL5M,
     [](SimCamera &camera) { camera.set_store_behaviour("0xC294", StoreBehaviour::Omit); },
     [](VX_DOWNLOAD_SETTINGS &r) { r.format = VX_FORMAT_3, r.format_flags = SET; },
     {{"0xC294", 2}}, SET | ERR | CHG, CHG, 0, 0, SET | ERR | CHG,
     "Did not receive expected status for download format (0xC294)"},
};

class DownloadSetup : public SetupTest {};

TEST_F(DownloadSetup, ChecksStoresAndConfirmsEachItem) {
  for (const DownloadCase &c : cases) {
    SCOPED_TRACE(c.name);
    SimCamera &camera = start(c.sensor);
    if (c.camera)
      c.camera(camera);
    VX_DOWNLOAD_SETTINGS request = fresh();
    c.request(request);
    VX_DOWNLOAD_SETTINGS result;
    const std::size_t before = log().size();
    ASSERT_EQ(VX_setup_download_syn(client_, camera_, &request, &result), 0) << log();

    EXPECT_EQ(result.format_flags, c.format);
    EXPECT_EQ(result.jpeg_quality_flags, c.quality);
    EXPECT_EQ(result.start_frame_flags, c.start);
    EXPECT_EQ(result.end_frame_flags, c.end);
    EXPECT_EQ(result.overall_flags, c.overall);
    expect_logged_since(before, c.logged);

    // Load, then the store and the read-back only when something was queued.
    std::vector<Json::Value> expected = {load_request(download_names)};
    if (!c.stores.empty()) {
      expected.push_back(store_request(c.stores));
      expected.push_back(load_request(download_names));
      // Whatever was asked, the result holds the camera's values.
      VX_DOWNLOAD_SETTINGS read;
      VX_download_settings_init(&read, sizeof read);
      ASSERT_EQ(VX_setup_download_syn(client_, camera_, &read, &read), 0);
      EXPECT_EQ(result.format, read.format);
      EXPECT_EQ(result.jpeg_quality, read.jpeg_quality);
      EXPECT_EQ(result.start_frame, read.start_frame);
      EXPECT_EQ(result.end_frame, read.end_frame);
      expected.push_back(load_request(download_names));
    } else {
      // Nothing went out: the values stay as asked, the maxima follow the state.
      EXPECT_EQ(result.jpeg_quality, request.jpeg_quality);
      EXPECT_EQ(result.start_frame, request.start_frame);
    }
    EXPECT_EQ(result.start_frame_max, camera.register_value("0xE854") == 8u ? 998u : 0u);
    EXPECT_EQ(result.end_frame_max, camera.register_value("0xE854") == 8u ? 999u : 0u);
    EXPECT_EQ(exchanges(), texts(expected));
  }
}

} // namespace
} // namespace VexlorCameraTests
