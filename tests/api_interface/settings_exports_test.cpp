// SPDX-License-Identifier: MIT
// Settings reads through the exports against a simulated camera: records, flags and failures.
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "api_interface/library_fixture.h"
#include "support/occurrences.h"

namespace VexlorCameraTests {
namespace {

using VexlorSim::ControlFaults;
using VexlorSim::SimCamera;

constexpr uint32_t SET = VX_FLAG_SET;
constexpr uint32_t ERR = VX_FLAG_ERR;
constexpr uint32_t CHG = VX_FLAG_CHG;

// A Lince colour sensor at 1920 x 1080 with 1 x 1 read-out (at most 634 fps)
// and a session of exactly 1000 frames in a memory of 5000 frames.
void set_capture_registers(SimCamera &camera) {
  const std::pair<const char *, uint32_t> registers[] = {
      {"0xA020", 2048}, {"0xA024", 2048}, {"0xC054", 32}, {"0xC058", 8},
      {"0xD300", 1920}, {"0xD304", 1080}, {"0xE84C", 0x0101}, {"0xE830", 1000},
      {"0xC020", 16},
      // A frame of 1920 x 1080 bytes takes 129,602 qw.
      {"0xC01C", 4096}, {"0xC010", 129602u * 1000 + 4096},
      {"0xC018", 256}, {"0xC014", 129602u * 5000 + 256 + 4096 + 1000},
      {"0xC080", 50}, // per cent of the record length
      {"0xE824", 500}, {"0xE82C", 1000}, {"0xE83C", 2}, {"0xC0F0", 10},
  };
  for (const auto &r : registers)
    camera.set_register(r.first, r.second);
}

// What a capture read of those registers gives, flag words 0.
VX_CAPTURE_SETTINGS expected_capture() {
  VX_CAPTURE_SETTINGS c;
  VX_capture_settings_init(&c, sizeof c);
  c.bit_mode = VX_BIT_MODE_BYTE_1;
  c.bit_mode_supported = 0x1FF;
  c.roi_width = 1920, c.roi_width_max = 2048, c.roi_width_min = 32, c.roi_width_step = 2;
  c.roi_height = 1080, c.roi_height_max = 2048, c.roi_height_min = 8, c.roi_height_step = 2;
  c.record_length = 1000, c.record_length_max = 5000;
  c.trigger_position = 500; // (1000 - 1) x 50 % rounded
  c.frame_rate = 500, c.frame_rate_max = 634, c.frame_rate_min = 24, c.frame_rate_step = 1;
  c.exposure = 1000, c.exposure_max = 1000000 / 500 - 10, c.exposure_min = 2;
  c.exposure_step = 1;
  return c;
}

// Compares whole records, so that a failure shows which words differ.
template <typename Record> std::vector<uint32_t> words(const Record &record) {
  static_assert(sizeof(Record) % 4 == 0, "records are made of 32-bit words");
  std::vector<uint32_t> result(sizeof(Record) / 4);
  std::memcpy(result.data(), &record, sizeof(Record));
  return result;
}

class SettingsReads : public LibraryTest {
protected:
  void SetUp() override {
    LibraryTest::SetUp();
    camera_ = open("127.0.0.2");
  }
  void TearDown() override {
    EXPECT_EQ(VX_release_handle(client_, camera_), 0);
    LibraryTest::TearDown();
  }

  VX_CAPTURE_SETTINGS read_capture(const VX_CAPTURE_SETTINGS &in) {
    VX_CAPTURE_SETTINGS out;
    std::memset(&out, 0xA5, sizeof out);
    EXPECT_EQ(VX_setup_capture_syn(client_, camera_, &in, &out), 0) << log();
    return out;
  }

  SimCamera sim_{"127.0.0.2"};
  VX_CAMERA_HANDLE camera_ = nullptr;
};

TEST_F(SettingsReads, CameraInformationMarksEveryNonEmptyString) {
  sim_.set_register_text("0x00A8", "");
  VX_CAMERA_INFORMATION info;
  std::memset(&info, 0x5A, sizeof info);
  ASSERT_EQ(VX_get_camera_information_syn(client_, camera_, &info), 0) << log();
  EXPECT_EQ(info.major, 1);
  EXPECT_EQ(info.minor, 0);
  EXPECT_EQ(info.overall_flags, 0u);
  const struct {
    const char *text;
    uint32_t flags;
    const char *expected;
  } items[] = {
      {info.manufacturer_name, info.manufacturer_name_flags, "Vexlor"},
      {info.model_name, info.model_name_flags, "Orvane AL5C"},
      {info.device_version, info.device_version_flags, "2.4.0"},
      {info.manufacturer_info, info.manufacturer_info_flags, ""},
      {info.serial_number, info.serial_number_flags, "SIM-127.0.0.2"},
      {info.user_defined_name, info.user_defined_name_flags, "Cam 127.0.0.2"},
  };
  for (const auto &item : items) {
    SCOPED_TRACE(item.expected);
    EXPECT_STREQ(item.text, item.expected);
    EXPECT_EQ(item.flags, *item.expected != '\0' ? CHG : 0u);
  }
}

TEST_F(SettingsReads, CameraWithoutUserDefinedNameIsNotKnown) {
  sim_.set_register_text("0x00E8", "");
  VX_CAMERA_INFORMATION info;
  ASSERT_EQ(VX_get_camera_information_syn(client_, camera_, &info), 0) << log();
  EXPECT_STREQ(info.user_defined_name, "not known");
  EXPECT_EQ(info.user_defined_name_flags, CHG);
}

TEST_F(SettingsReads, CaptureFromAFreshRecordMarksEveryNonZeroItem) {
  set_capture_registers(sim_);
  VX_CAPTURE_SETTINGS fresh;
  VX_capture_settings_init(&fresh, sizeof fresh);
  const VX_CAPTURE_SETTINGS result = read_capture(fresh);

  VX_CAPTURE_SETTINGS expected = expected_capture();
  for (uint32_t *flags :
       {&expected.overall_flags, &expected.geometry_group_flags, &expected.bit_mode_flags,
        &expected.roi_width_flags, &expected.roi_height_flags, &expected.timing_group_flags,
        &expected.record_length_flags, &expected.trigger_position_flags,
        &expected.frame_rate_flags, &expected.exposure_group_flags, &expected.exposure_flags})
    *flags = CHG;
  EXPECT_EQ(words(result), words(expected));
}

TEST_F(SettingsReads, CaptureInPlaceMarksOnlyWhatDiffersAndDropsStaleFlags) {
  set_capture_registers(sim_);
  VX_CAPTURE_SETTINGS record = expected_capture();
  record.exposure_step = 7; // one companion differs from the camera's
  record.geometry_group_flags = ERR | CHG;
  record.roi_width_flags = ERR;
  ASSERT_EQ(VX_setup_capture_syn(client_, camera_, &record, &record), 0) << log();

  VX_CAPTURE_SETTINGS expected = expected_capture();
  expected.exposure_flags = CHG;
  expected.exposure_group_flags = CHG;
  expected.overall_flags = CHG;
  EXPECT_EQ(words(record), words(expected));
}

TEST_F(SettingsReads, DownloadAndPlaybackReadsCarryNoFlags) {
  sim_.set_register("0xE854", 8); // holds a recording of 100 frames
  sim_.set_register("0xC140", 100);
  sim_.set_register("0xC2B4", 10);
  sim_.set_register("0xC2B8", 20);
  sim_.set_register("0xC0AC", 75);
  sim_.set_register("0xC294", 2);
  sim_.set_register("0xB800", 0x00050003); // running with the second control bit, rate 5
  sim_.set_register("0xB814", 3);
  sim_.set_register("0xB818", 90);
  sim_.set_register("0xC0F8", 40);
  sim_.set_register("0xC180", 50);

  VX_DOWNLOAD_SETTINGS download;
  VX_download_settings_init(&download, sizeof download);
  download.overall_flags = download.start_frame_flags = download.format_flags = ERR | CHG;
  ASSERT_EQ(VX_setup_download_syn(client_, camera_, &download, &download), 0) << log();
  VX_DOWNLOAD_SETTINGS expected_download;
  VX_download_settings_init(&expected_download, sizeof expected_download);
  expected_download.start_frame = 10, expected_download.start_frame_max = 98;
  expected_download.end_frame = 20, expected_download.end_frame_max = 99;
  expected_download.jpeg_quality = 75, expected_download.jpeg_quality_min = 1;
  expected_download.jpeg_quality_max = 100;
  expected_download.format = VX_FORMAT_3, expected_download.format_supported = 0x1F;
  EXPECT_EQ(words(download), words(expected_download));

  VX_PLAYBACK_SETTINGS playback;
  VX_playback_settings_init(&playback, sizeof playback);
  playback.overall_flags = playback.trigger_frame_flags = CHG;
  ASSERT_EQ(VX_setup_playback_syn(client_, camera_, &playback, &playback), 0) << log();
  VX_PLAYBACK_SETTINGS expected_playback;
  VX_playback_settings_init(&expected_playback, sizeof expected_playback);
  expected_playback.command = VX_PLAY_RUN_ALT, expected_playback.command_supported = 7;
  expected_playback.current_frame = 40, expected_playback.current_frame_max = 99;
  expected_playback.cut_in = 3, expected_playback.cut_in_max = 98;
  expected_playback.cut_out = 90, expected_playback.cut_out_max = 99;
  expected_playback.rate = 5, expected_playback.trigger_frame = 50;
  EXPECT_EQ(words(playback), words(expected_playback));
}

struct CommandCase {
  uint32_t camera_state; // register 0xE854
  uint32_t state;
  uint32_t allowed;
};

std::ostream &operator<<(std::ostream &out, const CommandCase &c) {
  return out << "register 0xE854 = " << c.camera_state;
}

class CommandReads : public SettingsReads, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandReads, MarkChangeAgainstTheInput) {
  const CommandCase &c = GetParam();
  sim_.set_register("0xE854", c.camera_state);
  VX_COMMAND in;
  VX_command_init(&in, sizeof in);
  VX_COMMAND out;
  // An input that matches the camera's state is left unmarked...
  in.state = c.state, in.allowed = c.allowed;
  ASSERT_EQ(VX_command_syn(client_, camera_, &in, &out), 0) << log();
  EXPECT_EQ(out.state, c.state);
  EXPECT_EQ(out.allowed, c.allowed);
  EXPECT_EQ(out.state_flags, 0u);
  EXPECT_EQ(out.overall_flags, 0u);
  // ...and one that differs in the allowed mask only is marked.
  in.allowed = c.allowed ^ 0x2;
  ASSERT_EQ(VX_command_syn(client_, camera_, &in, &out), 0) << log();
  EXPECT_EQ(out.state_flags, CHG);
  EXPECT_EQ(out.overall_flags, CHG);
}

INSTANTIATE_TEST_SUITE_P(States, CommandReads,
                         ::testing::Values(CommandCase{0, 1, 3}, CommandCase{1, 1, 3},
                                           CommandCase{2, 2, 5}, CommandCase{4, 4, 0},
                                           CommandCase{8, 8, 1}, CommandCase{3, 1, 1}));

// One request of each kind, as a host makes it, with its overall flag word.
struct Request {
  const char *name;
  bool loads_first; // a write loads its registers before it stores
  // Returns the export's result; `set` asks to write one item.
  std::function<int(VX_CLIENT_HANDLE, VX_CAMERA_HANDLE, bool set, uint32_t &overall,
                    uint32_t &item)>
      call;
};

const Request requests[] = {
    {"capture", true,
     [](VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, bool set, uint32_t &overall,
        uint32_t &item) {
       VX_CAPTURE_SETTINGS r;
       VX_capture_settings_init(&r, sizeof r);
       if (set)
         r.exposure = 1000, r.exposure_flags = SET;
       const int result = VX_setup_capture_syn(client, camera, &r, &r);
       if (set) {
         EXPECT_EQ(r.exposure_group_flags, r.exposure_flags);
         EXPECT_EQ(r.geometry_group_flags | r.timing_group_flags, 0u);
       }
       overall = r.overall_flags, item = r.exposure_flags;
       return result;
     }},
    {"download", true,
     [](VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, bool set, uint32_t &overall,
        uint32_t &item) {
       VX_DOWNLOAD_SETTINGS r;
       VX_download_settings_init(&r, sizeof r);
       if (set)
         r.jpeg_quality = 80, r.jpeg_quality_flags = SET;
       const int result = VX_setup_download_syn(client, camera, &r, &r);
       overall = r.overall_flags, item = r.jpeg_quality_flags;
       return result;
     }},
    {"playback", true,
     [](VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, bool set, uint32_t &overall,
        uint32_t &item) {
       VX_PLAYBACK_SETTINGS r;
       VX_playback_settings_init(&r, sizeof r);
       if (set)
         r.rate = 10, r.rate_flags = SET;
       const int result = VX_setup_playback_syn(client, camera, &r, &r);
       overall = r.overall_flags, item = r.rate_flags;
       return result;
     }},
    {"command", false,
     [](VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, bool set, uint32_t &overall,
        uint32_t &item) {
       VX_COMMAND r;
       VX_command_init(&r, sizeof r);
       if (set)
         r.state = VX_CMD_1, r.state_flags = SET;
       const int result = VX_command_syn(client, camera, &r, &r);
       overall = r.overall_flags, item = r.state_flags;
       return result;
     }},
};

struct Fault {
  const char *name;
  ControlFaults faults;
  bool breaks_stores; // false: only a load reply is spoilt
  const char *logged; // what a read's failure is logged with
};

ControlFaults fault(std::function<void(ControlFaults &)> change) {
  ControlFaults faults;
  faults.count = 1;
  change(faults);
  return faults;
}

const char no_exchange[] = "The exchange with camera 127.0.0.2 failed";
const char bad_fields[] = "Bad JSON response: missing or extra fields in response";

const Fault faults[] = {
    {"invalid JSON", fault([](ControlFaults &f) { f.invalid_json = true; }), true, no_exchange},
    {"connection closed", fault([](ControlFaults &f) { f.close_on_request = 1; }), true, no_exchange},
    {"missing element", fault([](ControlFaults &f) { f.element_delta = -1; }), false, bad_fields},
    {"not complete", fault([](ControlFaults &f) { f.status_info = "Busy"; }), false, bad_fields},
};

// A request that ends early never reads as a success: it still returns 0 (the
// outcome travels in the flags), with Err in the overall word and on every
// item it asked to write.
TEST_F(SettingsReads, RequestsEndingEarlyCarryErr) {
  for (const Fault &f : faults)
    for (const Request &request : requests)
      for (bool set : {false, true}) {
        if (set && !f.breaks_stores && !request.loads_first)
          continue;
        SCOPED_TRACE(std::string(f.name) + ", " + request.name + (set ? " set" : " read"));
        sim_.set_faults(f.faults);
        const size_t log_start = log().size();
        const std::size_t sent = sim_.requests(VexlorSim::kGvcpProtocol).size();
        uint32_t overall = 0, item = 0;
        EXPECT_EQ(request.call(client_, camera_, set, overall, item), 0) << log();
        // The fault met the request's first exchange.
        EXPECT_GT(sim_.requests(VexlorSim::kGvcpProtocol).size(), sent);
        if (set) {
          EXPECT_EQ(overall & (SET | ERR), SET | ERR);
          EXPECT_EQ(item & (SET | ERR), SET | ERR);
        } else {
          EXPECT_EQ(overall, ERR);
          EXPECT_EQ(item, 0u);
          const std::string logged_now = log().substr(log_start);
          EXPECT_NE(logged_now.find(f.logged), std::string::npos) << logged_now;
          EXPECT_EQ(logged_now.find("Malformed JSON"), std::string::npos) << logged_now;
        }
        // The camera answers the next request again.
        sim_.clear_faults();
        EXPECT_EQ(request.call(client_, camera_, false, overall, item), 0);
        EXPECT_EQ(overall & ERR, 0u) << log();
      }
}

TEST_F(SettingsReads, InformationEndingEarlyCarriesErr) {
  for (const Fault &f : {faults[0], faults[1]}) {
    SCOPED_TRACE(f.name);
    sim_.set_faults(f.faults);
    VX_CAMERA_INFORMATION info;
    ASSERT_EQ(VX_get_camera_information_syn(client_, camera_, &info), 0) << log();
    EXPECT_EQ(info.overall_flags, ERR);
    EXPECT_STREQ(info.serial_number, "");
    EXPECT_TRUE(logged(" during CameraInformation processing: ")) << log();
  }
}

// Strings the camera did not confirm are never handed out as current: the read
// still returns 0 and the strings as they stood, with Err in the overall word.
TEST_F(SettingsReads, InformationFromAnIncompleteReplyCarriesErr) {
  const auto without_fields = [](const std::string &text) {
    Json::Value reply;
    EXPECT_TRUE(Json::Reader().parse(text, reply, false)) << text;
    reply.removeMember("fields");
    return Json::FastWriter().write(reply);
  };
  const Fault incomplete[] = {
      faults[2], faults[3],
      {"no fields", fault([&](ControlFaults &f) { f.rewrite = without_fields; }), false, nullptr},
  };
  for (const Fault &f : incomplete) {
    SCOPED_TRACE(f.name);
    VX_CAMERA_INFORMATION info;
    ASSERT_EQ(VX_get_camera_information_syn(client_, camera_, &info), 0) << log();
    EXPECT_EQ(info.overall_flags, 0u);

    sim_.set_register_text("0x00D8", "SIM-renamed");
    sim_.set_faults(f.faults);
    ASSERT_EQ(VX_get_camera_information_syn(client_, camera_, &info), 0) << log();
    EXPECT_EQ(info.overall_flags, ERR);
    if (f.faults.element_delta == 0) {
      EXPECT_STREQ(info.serial_number, "SIM-127.0.0.2") << "the strings as they stood";
    }
    EXPECT_STREQ(info.model_name, "Orvane AL5C");

    // The next complete reply is current again.
    ASSERT_EQ(VX_get_camera_information_syn(client_, camera_, &info), 0) << log();
    EXPECT_EQ(info.overall_flags, 0u);
    EXPECT_STREQ(info.serial_number, "SIM-renamed");
    sim_.set_register_text("0x00D8", "SIM-127.0.0.2");
  }
}

// Every export that takes a record checks it before anything is sent.
TEST_F(SettingsReads, BadRecordsAreRefusedBeforeAnythingIsSent) {
  sim_.clear_log();
  VX_CAPTURE_SETTINGS capture;
  VX_capture_settings_init(&capture, sizeof capture);
  VX_DOWNLOAD_SETTINGS download;
  VX_download_settings_init(&download, sizeof download);
  VX_PLAYBACK_SETTINGS playback;
  VX_playback_settings_init(&playback, sizeof playback);
  VX_COMMAND command;
  VX_command_init(&command, sizeof command);

  EXPECT_EQ(VX_get_camera_information_syn(client_, camera_, nullptr), 1);
  EXPECT_TRUE(logged("Could not get info strings. Vexlor exception:\n  ")) << log();
  EXPECT_EQ(VX_setup_capture_syn(client_, camera_, nullptr, &capture), 1);
  EXPECT_EQ(VX_setup_capture_syn(client_, camera_, &capture, nullptr), 1);
  EXPECT_TRUE(logged("Could not setup capture. Vexlor exception:\n")) << log();
  EXPECT_EQ(VX_setup_download_syn(client_, camera_, &download, nullptr), 1);
  EXPECT_EQ(VX_setup_playback_syn(client_, camera_, nullptr, &playback), 1);
  EXPECT_EQ(VX_command_syn(client_, camera_, &command, nullptr), 1);
  EXPECT_TRUE(logged("NULL pointer in API call")) << log();

  const std::string before = log();
  capture.minor = download.minor = playback.minor = command.minor = 1;
  EXPECT_EQ(VX_setup_capture_syn(client_, camera_, &capture, &capture), 1);
  EXPECT_EQ(VX_setup_download_syn(client_, camera_, &download, &download), 1);
  EXPECT_EQ(VX_setup_playback_syn(client_, camera_, &playback, &playback), 1);
  EXPECT_EQ(VX_command_syn(client_, camera_, &command, &command), 1);
  EXPECT_EQ(VexlorTestSupport::occurrences(log().substr(before.size()), "Wrong API version"), 4u) << log();
  EXPECT_EQ(capture.minor, 1) << "a refused request writes nothing";

  EXPECT_TRUE(sim_.requests().empty());
}

// Both fail for a client without a callback, and neither starts the
// callback thread (whose discovery would broadcast) on the way.
TEST_F(SettingsReads, SubscribingAndUnsubscribingNeedACallback) {
  EXPECT_EQ(VX_subscribe(client_, camera_), 1);
  EXPECT_TRUE(logged("Cannot subscribe; client has no callback function registered")) << log();
  EXPECT_EQ(VX_unsubscribe(client_, camera_), 1);
  EXPECT_TRUE(logged("No callback registered for client; cannot unsubscribe camera")) << log();
  EXPECT_FALSE(logged("Create/start CallbackSubsystem")) << log();
}

TEST_F(SettingsReads, EightHostThreadsReadOneCamera) {
  set_capture_registers(sim_);
  VX_CAPTURE_SETTINGS expected = expected_capture();
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t)
    readers.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        VX_CAPTURE_SETTINGS capture = expected;
        ASSERT_EQ(VX_setup_capture_syn(client_, camera_, &capture, &capture), 0);
        EXPECT_EQ(words(capture), words(expected));
        VX_CAMERA_INFORMATION info;
        ASSERT_EQ(VX_get_camera_information_syn(client_, camera_, &info), 0);
        EXPECT_STREQ(info.serial_number, "SIM-127.0.0.2");
      }
    });
  for (auto &reader : readers)
    reader.join();
}

} // namespace
} // namespace VexlorCameraTests
