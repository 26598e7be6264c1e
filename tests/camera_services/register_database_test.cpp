// SPDX-License-Identifier: MIT
// The register database against simulated cameras: probe, sharing, loads and the getters' records.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "camera_services/camera_operations.h"
#include "camera_services/orvane_operations.h"
#include "camera_services/stream.h"
#include "errors/exception.h"
#include "errors/logger.h"
#include "sim/sim_camera.h"
#include "support/log_capture.h"
#include "websocket/web_socket.h"

namespace {

using namespace std::chrono_literals;
using VexlorSim::ControlFaults;
using VexlorSim::SensorType;

const std::string address = "127.0.0.2";
constexpr uint32_t handle = 0x0200007F;

// The control-channel requests the camera received, as parsed JSON.
std::vector<Json::Value> control_requests(const VexlorSim::SimCamera &camera) {
  std::vector<Json::Value> result;
  for (const auto &request : camera.requests(VexlorSim::kGvcpProtocol)) {
    EXPECT_TRUE(request.valid) << request.text;
    result.push_back(request.json);
  }
  return result;
}

Json::Value load_of(const std::vector<std::string> &names) {
  Json::Value request(Json::objectValue);
  request["action"] = "load";
  request["fields"] = Json::Value(Json::arrayValue);
  for (const auto &name : names)
    request["fields"].append(name);
  return request;
}

const Json::Value probe_request = load_of({"0xC064", "0xC7B0"});

// The capture registers a Lince camera's load asks for, in ascending order;
// a Lupa camera's add its x offset 0xE81C.
const std::vector<std::string> lince_capture_names = {
    "0xA020", "0xA024", "0xA030", "0xC010", "0xC014", "0xC018", "0xC01C", "0xC020",
    "0xC054", "0xC058", "0xC080", "0xC0F0", "0xC7B0", "0xC7B4", "0xD300", "0xD304",
    "0xE824", "0xE82C", "0xE830", "0xE838", "0xE83C", "0xE84C"};

// `text` with its one `from` replaced by `to`; a test whose text lacks `from` fails.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from << " not in " << text;
  if (at != std::string::npos)
    text.replace(at, from.size(), to);
  return text;
}

// The opener's steps: the WebSocket thread first, which the database's
// exchanges only find, then the database.
CameraOperations *acquire(const std::string &address, uint32_t handle) {
  WebSocket::get_instance();
  return CameraOperations::acquire(address, handle);
}

std::vector<std::string> names_of(const RegisterMap &map) {
  std::vector<std::string> names;
  for (const auto &entry : map)
    names.push_back(entry.first);
  return names;
}

class RegisterDatabase : public testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(log_.opened()); }
  void TearDown() override { WebSocket::shutdown_instance(); }

  // Whether the log holds `text` after its first `from` bytes.
  bool logged(const std::string &text, size_t from = 0) const {
    return log_.text().find(text, from) != std::string::npos;
  }

  VexlorTestSupport::LogCapture log_;
};

TEST_F(RegisterDatabase, ProbeAcceptsKnownSensorsAndRefusesTheRestUntilTheCameraIsFixed) {
  struct Case {
    const char *what;
    SensorType sensor;
    std::function<void(VexlorSim::SimCamera &)> change; // null: the camera's defaults
    bool refused;
    std::vector<std::string> log_lines; // of a refused probe
  };
  const auto faults = [](auto change) {
    return [change](VexlorSim::SimCamera &camera) {
      ControlFaults f;
      change(f);
      camera.set_faults(f);
    };
  };
  const std::string vexlor_line = "Vexlor Exception during camera operations for " + address + ":";
  const std::string standard_line = "std::exception during camera operations for " + address + ":";
  const Case cases[] = {
      {"Lince colour", SensorType::AL5C, nullptr, false, {}},
      {"Lince monochrome", SensorType::AL5M, nullptr, false, {}},
      {"Lupa colour", SensorType::L13C, nullptr, false, {}},
      {"Lupa monochrome", SensorType::L13M, nullptr, false, {}},
      {"KRN bit 31 clear", SensorType::AL5C,
       [](VexlorSim::SimCamera &camera) { camera.set_register("0xC7B0", 0x7FFFFFFF); }, false, {}},
      {"unknown sensor", SensorType::AL5C,
       [](VexlorSim::SimCamera &camera) { camera.set_register("0xC064", 0x12345678); }, true,
       {"No camera data available for " + address}},
      {"KRN mode", SensorType::L13M,
       [](VexlorSim::SimCamera &camera) { camera.set_register("0xC7B0", 0x80000000); }, true,
       {vexlor_line, "Camera " + address + " is in KRN mode; it will not operate with this SDK"}},
      {"fields reversed", SensorType::AL5C, faults([](ControlFaults &f) { f.reverse_order = true; }), true,
       {standard_line}},
      {"numeric values", SensorType::AL5C, faults([](ControlFaults &f) { f.numeric_values = true; }), true,
       {standard_line}},
      {"one field", SensorType::AL5C, faults([](ControlFaults &f) { f.element_delta = -1; }), true,
       {standard_line}},
      {"busy", SensorType::AL5C, faults([](ControlFaults &f) { f.status_info = "Busy"; }), true, {}},
      {"no reply: the camera closes", SensorType::AL5C,
       faults([](ControlFaults &f) { f.close_on_request = 1; }), true,
       {vexlor_line, "Could not retrieve sensor type from camera " + address}},
      {"a reply that does not parse", SensorType::AL5C,
       faults([](ControlFaults &f) { f.invalid_json = true; }), true,
       {vexlor_line, "Could not retrieve sensor type from camera " + address}},
      // Replies a lenient reader would take for a sound one.
      {"a later member hides the KRN bit", SensorType::AL5C,
       [&](VexlorSim::SimCamera &camera) {
         camera.set_register("0xC7B0", 0x80000000);
         faults([](ControlFaults &f) {
           f.rewrite = [](const std::string &text) {
             return replaced(text, R"("0xC7B0":"2147483648")", R"("0xC7B0":"2147483648","0xC7B0":"0")");
           };
         })(camera);
       },
       true, {vexlor_line, "Could not retrieve sensor type from camera " + address}},
      {"busy, then complete", SensorType::AL5C, faults([](ControlFaults &f) {
         f.rewrite = [](const std::string &text) {
           return replaced(text, R"("status_info":"Complete")",
                           R"("status_info":"Busy","status_info":"Complete")");
         };
       }),
       true, {vexlor_line, "Could not retrieve sensor type from camera " + address}},
      {"a comment", SensorType::AL5C, faults([](ControlFaults &f) {
         f.rewrite = [](const std::string &text) { return replaced(text, "],", "] /* KRN */,"); };
       }),
       true, {vexlor_line, "Could not retrieve sensor type from camera " + address}},
      {"a binary reply", SensorType::AL5C, faults([](ControlFaults &f) { f.binary = true; }), true,
       {vexlor_line, "Could not retrieve sensor type from camera " + address}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    VexlorSim::CameraOptions options;
    options.sensor = c.sensor;
    VexlorSim::SimCamera camera(address, options);
    const size_t log_start = log_.text().size();
    if (c.change)
      c.change(camera);

    CameraOperations *database = acquire(address, handle);
    if (c.refused) {
      EXPECT_EQ(database, nullptr);
      for (const auto &line : c.log_lines)
        EXPECT_TRUE(logged(line, log_start)) << line << "\n" << log_.text();
      if (c.log_lines.empty()) {
        EXPECT_FALSE(logged("camera operations for", log_start)) << log_.text();
      }
      // Nothing was registered: once the camera is sound, the next acquire probes again.
      camera.clear_faults();
      camera.set_register("0xC064", static_cast<uint32_t>(c.sensor));
      camera.set_register("0xC7B0", 0);
      database = acquire(address, handle);
      const auto requests = control_requests(camera);
      ASSERT_EQ(requests.size(), 2u);
      EXPECT_EQ(requests[1], probe_request);
    } else {
      const auto requests = control_requests(camera);
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0], probe_request);
      EXPECT_FALSE(logged("camera operations for", log_start)) << log_.text();
    }
    ASSERT_NE(database, nullptr);
    auto *series = dynamic_cast<OrvaneOperations *>(database);
    ASSERT_NE(series, nullptr);
    const bool lupa = c.sensor == SensorType::L13C || c.sensor == SensorType::L13M;
    const bool color = c.sensor == SensorType::AL5C || c.sensor == SensorType::L13C;
    EXPECT_EQ(series->capture_registers().count("0xE81C"), lupa ? 1u : 0u);
    EXPECT_EQ(series->supported_formats(), color ? 0x1Fu : 0x17u);
    EXPECT_EQ(series->handle(), handle);
    CameraOperations::release(database);
    WebSocket::shutdown_instance(); // the next case's camera starts afresh
  }
}

TEST_F(RegisterDatabase, OneDatabasePerAddressStringSharedByReferenceCount) {
  VexlorSim::SimCamera first(address);
  VexlorSim::SimCamera second("127.0.0.3");

  CameraOperations *a = acquire(address, handle);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(acquire(address, handle), a);
  CameraOperations *b = acquire("127.0.0.3", 0x0300007F);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(control_requests(first).size(), 1u);
  EXPECT_EQ(control_requests(second).size(), 1u);

  // Two references on the first camera: one release keeps it.
  CameraOperations::release(a);
  EXPECT_EQ(acquire(address, handle), a);
  EXPECT_EQ(control_requests(first).size(), 1u);
  CameraOperations::release(a);
  CameraOperations::release(a);

  // The last release deleted it: the next acquire probes again. A pointer
  // no longer registered is left alone.
  CameraOperations::release(a);
  CameraOperations *again = acquire(address, handle);
  ASSERT_NE(again, nullptr);
  const auto requests = control_requests(first);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1], probe_request);
  CameraOperations::release(again);
  CameraOperations::release(b);
  EXPECT_FALSE(logged("Found zero ref count"));
}

TEST_F(RegisterDatabase, AnAcquireDuringTheProbeWaitsForItAndSharesItsDatabase) {
  VexlorSim::SimCamera camera(address);
  ControlFaults slow;
  slow.delay = 2s; // holds the probe's reply while the second acquire starts
  slow.count = 1;
  camera.set_faults(slow);

  CameraOperations *first = nullptr;
  std::atomic<bool> first_returned{false};
  std::thread prober([&] {
    first = acquire(address, handle);
    first_returned = true;
  });
  EXPECT_TRUE(camera.wait_for_requests(1, 10s, VexlorSim::kGvcpProtocol));
  // The reply is still held back: the second acquire starts during the probe.
  EXPECT_FALSE(first_returned);
  CameraOperations *second = acquire(address, handle);
  EXPECT_TRUE(control_requests(camera).size() == 1 && second != nullptr)
      << "the second acquire came back before the probe had been answered";
  prober.join();

  // The second acquire waited for the probe under way and shared its
  // database instead of probing (and registering) a second one.
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(second, first);
  const auto requests = control_requests(camera);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], probe_request);
  CameraOperations::release(second);
  CameraOperations::release(first);
}

// A camera that takes the probe and never answers holds up its own acquires
// only: other addresses are acquired and released meanwhile.
TEST_F(RegisterDatabase, AMuteCameraHoldsUpOnlyTheAcquiresOfItsOwnAddress) {
  VexlorSim::SimCamera other(address);
  ControlFaults mute_faults;
  mute_faults.never_reply = true;
  auto mute = std::make_unique<VexlorSim::SimCamera>("127.0.0.3");
  mute->set_faults(mute_faults);

  std::atomic<int> mute_returned{0};
  std::vector<std::thread> mute_openers;
  for (int i = 0; i < 2; ++i)
    mute_openers.emplace_back([&] {
      EXPECT_EQ(acquire("127.0.0.3", 0x0300007F), nullptr);
      ++mute_returned;
    });
  ASSERT_TRUE(mute->wait_for_requests(1, 10s, VexlorSim::kGvcpProtocol));

  CameraOperations *database = acquire(address, handle);
  EXPECT_NE(database, nullptr);
  CameraOperations::release(database);
  EXPECT_EQ(control_requests(other).size(), 1u);
  EXPECT_EQ(mute_returned, 0) << "the mute camera's acquires wait for its probe";
  EXPECT_EQ(mute->requests(VexlorSim::kGvcpProtocol).size(), 1u) << "one probe per address";

  mute.reset(); // the probe's connection closes: it fails, and so does the one after it
  for (std::thread &opener : mute_openers)
    opener.join();
  EXPECT_EQ(mute_returned, 2);
}

TEST_F(RegisterDatabase, ProbeTracesItsExchangeUnderTheJsonCategory) {
  VexlorSim::SimCamera camera(address);
  trace_mask.store(TRACE_JSON | TRACE_LEVEL_GLOBAL);
  CameraOperations *database = acquire(address, handle);
  trace_mask.store(TRACE_WORD_INITIAL);
  ASSERT_NE(database, nullptr);
  EXPECT_TRUE(logged("Send JSON to " + address + ":\n{")) << log_.text();
  EXPECT_TRUE(logged("\"action\" : \"load\"")) << log_.text();
  EXPECT_TRUE(logged("Got JSON from " + address + ":\n{")) << log_.text();
  EXPECT_TRUE(logged("fields:\n[")) << log_.text();
  CameraOperations::release(database);

  // Off by default.
  const size_t before = log_.text().size();
  database = acquire(address, handle);
  EXPECT_FALSE(logged("Send JSON", before));
  CameraOperations::release(database);
}

// A database on a simulated camera, and the camera.
class LoadedDatabase : public RegisterDatabase {
protected:
  void start(SensorType sensor) {
    VexlorSim::CameraOptions options;
    options.sensor = sensor;
    camera_ = std::make_unique<VexlorSim::SimCamera>(address, options);
    database_ = dynamic_cast<OrvaneOperations *>(acquire(address, handle));
    ASSERT_NE(database_, nullptr);
    camera_->clear_log();
  }
  void TearDown() override {
    if (database_ != nullptr)
      CameraOperations::release(database_);
    RegisterDatabase::TearDown();
  }

  std::unique_ptr<VexlorSim::SimCamera> camera_;
  OrvaneOperations *database_ = nullptr;
};

TEST_F(LoadedDatabase, CaptureSettingsOfALinceCameraMatchTheHandComputedRecord) {
  start(SensorType::AL5C);
  camera_->set_next_sn(300);
  VX_CAPTURE_SETTINGS s;
  std::memset(&s, 0xA5, sizeof s);
  database_->get_capture_settings(&s, address);

  // 1920 x 1080 one byte a pixel: 2,073,600 bytes, 129,602 qw a frame.
  EXPECT_EQ(s.major, 1);
  EXPECT_EQ(s.bit_mode, VX_BIT_MODE_BYTE_1);
  EXPECT_EQ(s.bit_mode_supported, 0x1FFu);
  EXPECT_EQ(s.roi_width, 1920u);
  EXPECT_EQ(s.roi_width_max, 2560u);
  EXPECT_EQ(s.roi_width_min, 64u);
  EXPECT_EQ(s.roi_height, 1080u);
  EXPECT_EQ(s.roi_height_max, 2048u);
  EXPECT_EQ(s.roi_height_min, 16u);
  EXPECT_EQ(s.record_length, (0x3F000000u - 0x1000u) / 129602u);
  EXPECT_EQ(s.record_length_max, (0x40000000u - 0x01001000u) / 129602u);
  EXPECT_EQ(s.trigger_position, static_cast<uint32_t>((s.record_length - 1) * 0.5 + 0.5));
  EXPECT_EQ(s.frame_rate, 500u);
  EXPECT_EQ(s.frame_rate_max, 634u);
  EXPECT_EQ(s.frame_rate_min, 24u);
  EXPECT_EQ(s.exposure, 1000u);
  EXPECT_EQ(s.exposure_min, 2u);
  EXPECT_EQ(s.exposure_max, 1999u);
  EXPECT_EQ(s.overall_flags, 0u);
  EXPECT_EQ(database_->capture_sn(), 44);

  // The load asked for the capture cache's names in order; without a
  // subscription every read asks again.
  database_->get_capture_settings(&s, address);
  const auto requests = control_requests(*camera_);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], load_of(lince_capture_names));
  EXPECT_EQ(requests[1], requests[0]);
}

TEST_F(LoadedDatabase, CaptureSettingsOfALupaCameraUseItsKernels) {
  start(SensorType::L13M);
  camera_->set_register("0xE81C", 100);
  camera_->set_register("0xD300", 200);
  camera_->set_register("0xD304", 100);
  VX_CAPTURE_SETTINGS s;
  database_->get_capture_settings(&s, address);
  EXPECT_EQ(s.bit_mode_supported, 0x27u);
  EXPECT_EQ(s.frame_rate_max, 18181u);
  const auto requests = control_requests(*camera_);
  ASSERT_EQ(requests.size(), 1u);
  std::vector<std::string> names = lince_capture_names;
  names.insert(std::lower_bound(names.begin(), names.end(), "0xE81C"), "0xE81C");
  EXPECT_EQ(requests[0], load_of(names));
}

TEST_F(LoadedDatabase, ABadLoadReplyFailsAndLeavesTheCacheForTheNextLoad) {
  start(SensorType::AL5M);
  VX_CAPTURE_SETTINGS s;
  database_->get_capture_settings(&s, address);
  const RegisterMap loaded = database_->capture_registers();
  camera_->set_register("0xD300", 640);

  struct Case {
    const char *what;
    ControlFaults faults;
    const char *failure; // the Vexlor exception's text; null: a standard exception
  };
  const auto with = [](auto change) {
    ControlFaults f;
    f.count = 1;
    change(f);
    return f;
  };
  const char *const bad_fields = "Bad JSON response: missing or extra fields in response";
  const char *const no_exchange = "The exchange with camera 127.0.0.2 failed";
  const Case cases[] = {
      {"an unasked name", with([](ControlFaults &f) { f.element_delta = 1; }), bad_fields},
      {"a missing name", with([](ControlFaults &f) { f.element_delta = -1; }), bad_fields},
      {"not complete", with([](ControlFaults &f) { f.status_info = "Busy"; }), bad_fields},
      {"numeric values", with([](ControlFaults &f) { f.numeric_values = true; }), nullptr},
      {"a reply that does not parse", with([](ControlFaults &f) { f.invalid_json = true; }),
       no_exchange},
      {"the camera closes", with([](ControlFaults &f) { f.close_on_request = 1; }), no_exchange},
      // A lenient reader would take the first of the two as the reply.
      {"two replies in one message",
       with([](ControlFaults &f) { f.rewrite = [](const std::string &text) { return text + text; }; }),
       no_exchange},
      {"a binary reply", with([](ControlFaults &f) { f.binary = true; }), no_exchange},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    camera_->set_faults(c.faults);
    camera_->clear_log();
    VX_CAPTURE_SETTINGS out;
    std::memset(&out, 0x5A, sizeof out);
    const VX_CAPTURE_SETTINGS untouched = out;
    try {
      database_->get_capture_settings(&out, address);
      ADD_FAILURE() << "no exception";
    } catch (const Vexlor::Exception &e) {
      ASSERT_NE(c.failure, nullptr) << e.str();
      EXPECT_NE(e.str().find(c.failure), std::string::npos) << e.str();
    } catch (const std::exception &e) {
      EXPECT_EQ(c.failure, nullptr) << e.what();
    }
    EXPECT_EQ(std::memcmp(&out, &untouched, sizeof out), 0);
    EXPECT_EQ(database_->capture_registers(), loaded);

    // The next load asks for the same names and succeeds.
    camera_->clear_faults();
    database_->get_capture_settings(&out, address);
    EXPECT_EQ(out.roi_width, 640u);
    const auto requests = control_requests(*camera_);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back(), load_of(names_of(loaded)));
    camera_->set_register("0xD300", 1920);
    database_->get_capture_settings(&out, address);
    camera_->set_register("0xD300", 640);
  }
}

TEST_F(LoadedDatabase, CameraInformationComesFromTheStringRegisters) {
  start(SensorType::L13C);
  camera_->set_register_text("0x00A8", std::string(80, 'm'));
  VX_CAMERA_INFORMATION info;
  database_->get_camera_information(&info, address);
  EXPECT_STREQ(info.manufacturer_name, "Vexlor");
  EXPECT_STREQ(info.model_name, "Orvane L13C");
  EXPECT_STREQ(info.device_version, "2.4.0");
  EXPECT_EQ(std::string(info.manufacturer_info), std::string(48, 'm'));
  EXPECT_STREQ(info.serial_number, ("SIM-" + address).c_str());
  EXPECT_STREQ(info.user_defined_name, ("Cam " + address).c_str());
  const auto requests = control_requests(*camera_);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], load_of({"0x0048", "0x0068", "0x0088", "0x00A8", "0x00D8", "0x00E8"}));

  // A lost exchange is a failure, not the old strings read again.
  ControlFaults close;
  close.close_on_request = 1;
  camera_->set_faults(close);
  VX_CAMERA_INFORMATION again;
  std::memset(&again, 0, sizeof again);
  EXPECT_THROW(database_->get_camera_information(&again, address), Vexlor::RuntimeError);
  EXPECT_EQ(again.major, 0);
}

TEST_F(LoadedDatabase, DownloadPlaybackAndCommandReadTheirRegisters) {
  start(SensorType::AL5C);
  const std::pair<const char *, uint32_t> recorded[] = {
      {"0xE854", 8},   {"0xC140", 1000}, {"0xC2B4", 10},       {"0xC2B8", 900},
      {"0xC294", 4},   {"0xC0AC", 75},   {"0xB800", 0x50003}, {"0xB814", 20},
      {"0xB818", 800}, {"0xC0F8", 123},  {"0xC180", 500}};
  for (const auto &value : recorded)
    camera_->set_register(value.first, value.second);

  VX_DOWNLOAD_SETTINGS download;
  database_->get_download_settings(&download, address);
  EXPECT_EQ(download.format, VX_FORMAT_DNG);
  EXPECT_EQ(download.format_supported, 0x1Fu);
  EXPECT_EQ(download.start_frame, 10u);
  EXPECT_EQ(download.start_frame_max, 998u);
  EXPECT_EQ(download.end_frame, 900u);
  EXPECT_EQ(download.end_frame_max, 999u);
  EXPECT_EQ(download.jpeg_quality, 75u);

  VX_PLAYBACK_SETTINGS playback;
  database_->get_playback_settings(&playback, address);
  EXPECT_EQ(playback.command, VX_PLAY_RUN_ALT);
  EXPECT_EQ(playback.command_supported, 7u);
  EXPECT_EQ(playback.rate, 5u);
  EXPECT_EQ(playback.cut_in, 20u);
  EXPECT_EQ(playback.cut_out, 800u);
  EXPECT_EQ(playback.current_frame, 123u);
  EXPECT_EQ(playback.current_frame_max, 999u);
  EXPECT_EQ(playback.trigger_frame, 500u);

  VX_COMMAND command;
  database_->get_command(&command, address);
  EXPECT_EQ(command.state, 8u);
  EXPECT_EQ(command.allowed, 1u);

  const auto requests = control_requests(*camera_);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0],
            load_of({"0xC0AC", "0xC140", "0xC294", "0xC2B4", "0xC2B8", "0xE854"}));
  EXPECT_EQ(requests[1], load_of({"0xB800", "0xB814", "0xB818", "0xB81C", "0xC0F8", "0xC140",
                                  "0xC180", "0xD400", "0xE854"}));
  EXPECT_EQ(requests[2], load_of({"0xC100", "0xE854"}));
}

// The download start builds on this code: a format the camera refused must not reach it.
TEST_F(LoadedDatabase, DownloadFormatCodeFollowsOnlyFormatsTheCameraConfirmed) {
  start(SensorType::AL5C);
  EXPECT_EQ(database_->download_format_code(), 1u);
  const struct {
    uint32_t format;
    bool refused;
    uint32_t code;
  } steps[] = {
      {VX_FORMAT_5, false, 0x80000003u},
      {VX_FORMAT_3, true, 0x80000003u},
      {VX_FORMAT_DNG, false, 4},
      {0x3, false, 4}, // no format: nothing is queued
  };
  for (const auto &step : steps) {
    SCOPED_TRACE(step.format);
    camera_->set_store_behaviour("0xC294", step.refused ? VexlorSim::StoreBehaviour::Refuse
                                                        : VexlorSim::StoreBehaviour::Accept);
    VX_DOWNLOAD_SETTINGS settings;
    VX_download_settings_init(&settings, sizeof settings);
    settings.format = step.format;
    settings.format_flags = VX_FLAG_SET;
    database_->setup_download(&settings, address);
    EXPECT_EQ((settings.format_flags & VX_FLAG_ERR) != 0, step.refused || step.format == 0x3);
    EXPECT_EQ(database_->download_format_code(), step.code);
  }
}

TEST_F(LoadedDatabase, StreamReadOfAnotherChannelIsRefused) {
  start(SensorType::AL5C);
  VX_READ_STREAM record;
  VX_read_stream_init(&record, sizeof record);
  Stream<Vexlor::Message> read("vx-liveview-protocol", &record, false, false, nullptr, address, nullptr, 0);
  read.status = 1;
  try {
    database_->handle_stream(&read);
    ADD_FAILURE() << "a live-view read was taken for a download";
  } catch (const Vexlor::LogicError &error) {
    EXPECT_NE(error.str().find("Wrong protocol id: vx-liveview-protocol"), std::string::npos);
  }
  EXPECT_TRUE(control_requests(*camera_).empty());
}

TEST_F(LoadedDatabase, OperationsOfLaterVersionsFailClearly) {
  start(SensorType::AL5C);
  EXPECT_THROW(database_->handle_stream(nullptr), Vexlor::LogicError);
  EXPECT_TRUE(control_requests(*camera_).empty());
}

} // namespace
