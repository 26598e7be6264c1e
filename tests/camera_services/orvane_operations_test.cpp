// SPDX-License-Identifier: MIT
// The camera series' caches: memory formulas, sequence numbers, readers and merges, in-process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <json/json.h>

#include "callback/callback_request.h"
#include "camera_services/camera_notice.h"
#include "camera_services/orvane_operations.h"
#include "errors/exception.h"
#include "support/log_capture.h"

namespace {

constexpr uint32_t CHG = VX_FLAG_CHG;

std::unique_ptr<OrvaneOperations> database(uint32_t sensor = SensorOperations::LINCE_MONO) {
  return std::make_unique<OrvaneOperations>(SensorOperations::create(sensor), 0x0200007F,
                                            "127.0.0.2");
}

// A Lince camera at 1280 x 1024, one byte a pixel (frames of 1,310,720 bytes,
// 81,922 qw), with a session of 1001 frames.
void fill_capture(RegisterMap &regs) {
  const RegisterMap values = {
      {"0xA020", 2560},       {"0xA024", 2048},       {"0xC054", 64},     {"0xC058", 16},
      {"0xD300", 1280},       {"0xD304", 1024},       {"0xC020", 16},     {"0xE84C", 0x0101},
      {"0xE830", 100000},     {"0xE824", 500},        {"0xE82C", 1000},   {"0xE83C", 2},
      {"0xC0F0", 1},          {"0xC080", 50},         {"0xC014", 0x40000000},
      {"0xC018", 0x01000000}, {"0xC01C", 0x1000},     {"0xC010", 0x1000 + 1001 * 81922},
  };
  for (const auto &value : values)
    regs[value.first] = value.second;
}

TEST(OrvaneOperationsTest, ConstructionFillsTheCachesAndRefusesANullSensor) {
  auto lince = database(SensorOperations::LINCE_MONO);
  auto lupa = database(SensorOperations::LUPA_COLOR);
  EXPECT_EQ(lince->capture_registers().size(), 22u);
  EXPECT_EQ(lince->capture_registers().count("0xE81C"), 0u);
  EXPECT_EQ(lupa->capture_registers().size(), 23u);
  EXPECT_EQ(lupa->capture_registers().count("0xE81C"), 1u);
  EXPECT_EQ(lince->download_registers().size(), 6u);
  EXPECT_EQ(lince->playback_registers().size(), 9u);
  EXPECT_EQ(lince->progress_registers().size(), 8u);
  EXPECT_EQ(lince->command_registers().size(), 2u);
  EXPECT_EQ(lince->info_strings().size(), 6u);
  EXPECT_EQ(lince->supported_formats(), 0x17u);
  EXPECT_EQ(lupa->supported_formats(), 0x1Fu);

  try {
    OrvaneOperations broken(nullptr, 1, "127.0.0.2");
    FAIL() << "no exception";
  } catch (const Vexlor::Exception &e) {
    EXPECT_NE(e.str().find("Null SensorOperations pointer!"), std::string::npos);
  }
}

TEST(OrvaneOperationsTest, MemoryFormulasConvertLengthsAndFrameCounts) {
  enum Formula { FRAME_QW, FRAMES_FOR_LENGTH, LENGTH_FOR_FRAMES };
  struct Case {
    const char *what;
    uint32_t width, height, overhead, krn, memory;
    Formula formula;
    uint32_t input, expected;
  };
  const Case cases[] = {
      {"one-byte frame", 4, 1, 0, 0, 0, FRAME_QW, 0, 4},
      {"32-byte frame", 4, 8, 0, 0, 0, FRAME_QW, 0, 4},
      {"33-byte frame rounds up", 4, 9, 0, 0, 0, FRAME_QW, 0, 6},
      {"1,310,720-byte frame", 1280, 1024, 0, 0, 0, FRAME_QW, 0, 81922},
      {"just short of one frame", 1280, 1024, 0, 0, 0, FRAMES_FOR_LENGTH, 81921, 0},
      {"exactly two frames", 1280, 1024, 0, 0, 0, FRAMES_FOR_LENGTH, 163844, 2},
      {"KRN mode ignores the length", 1280, 1024, 0, 0x80000000, 0x100000, FRAMES_FOR_LENGTH, 0,
       384},
      {"KRN mode, any length", 1280, 1024, 0, 0x80000000, 0x100000, FRAMES_FOR_LENGTH,
       0xFFFFFFFF, 384},
      {"KRN bit 31 only", 1280, 1024, 0, 0x7FFFFFFF, 0x100000, FRAMES_FOR_LENGTH, 163844, 2},
      {"no frames, no overhead", 1280, 1024, 0, 0, 0, LENGTH_FOR_FRAMES, 0, 0},
      {"overhead rounds up", 1280, 1024, 0x1000, 0, 0, LENGTH_FOR_FRAMES, 0, 0x1000000},
      {"a whole unit stays", 1280, 1024, 0x2000000, 0, 0, LENGTH_FOR_FRAMES, 0, 0x2000000},
      {"1001 frames", 1280, 1024, 0x1000, 0, 0, LENGTH_FOR_FRAMES, 1001, 0x5000000},
      // Lengths past 32 bits: as 32-bit arithmetic these wrapped to short
      // sessions, the last one to a length of 0.
      {"product past 32 bits", 1280, 1024, 0x1000, 0, 0, LENGTH_FOR_FRAMES, 0xFFFFFFFF, 0xFFFFFFFF},
      {"product just past 32 bits", 1280, 1024, 0, 0, 0, LENGTH_FOR_FRAMES, 52429, 0xFFFFFFFF},
      {"rounding past 32 bits", 1280, 1024, 0xFF000001, 0, 0, LENGTH_FOR_FRAMES, 0, 0xFFFFFFFF},
      {"the top unit", 1280, 1024, 0xFE000001, 0, 0, LENGTH_FOR_FRAMES, 0, 0xFF000000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto db = database();
    RegisterMap &regs = db->capture_registers();
    regs["0xD300"] = c.width;
    regs["0xD304"] = c.height;
    regs["0xC020"] = 16;
    regs["0xC01C"] = c.overhead;
    regs["0xC7B0"] = c.krn;
    regs["0xC7B4"] = c.memory;
    const uint32_t result = c.formula == FRAME_QW            ? db->frame_qw()
                            : c.formula == FRAMES_FOR_LENGTH ? db->frames_for_length(c.input)
                                                             : db->length_for_frames(c.input);
    EXPECT_EQ(result, c.expected);
  }
}

TEST(OrvaneOperationsTest, KrnCapacityOfAFrameOfNoPagesThrows) {
  auto db = database();
  RegisterMap &regs = db->capture_registers();
  // Four bytes a line times 2^30 lines: 2^32 bytes, 0 in 32 bits.
  regs["0xD300"] = 4;
  regs["0xD304"] = 0x40000000;
  regs["0xC020"] = 16;
  regs["0xC7B0"] = 0x80000000;
  regs["0xC7B4"] = 0x100000;
  try {
    db->frames_for_length(100);
    FAIL() << "no exception";
  } catch (const Vexlor::LogicError &e) {
    EXPECT_NE(e.str().find("Computed 0-length frame"), std::string::npos);
  }
}

TEST(OrvaneOperationsTest, SequenceNumbersCompareAcrossTheWrap) {
  struct Case {
    uint8_t a, b;
    bool after, current;
  };
  const Case cases[] = {
      {250, 3, false, false},  {3, 250, true, true},     {250, 200, true, true},
      {200, 250, false, false}, {10, 137, false, false}, {137, 10, true, true},
      {10, 138, true, true},   {138, 10, false, false},  {7, 7, false, true},
      {5, 250, true, true},    {250, 5, false, false},   {0, 255, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.a} << " vs " << int{c.b});
    EXPECT_EQ(OrvaneOperations::sequence_after(c.a, c.b), c.after);
    EXPECT_EQ(OrvaneOperations::sequence_current(c.a, c.b), c.current);
  }
}

TEST(OrvaneOperationsTest, CaptureReaderBuildsTheRecordFromTheCache) {
  auto db = database();
  fill_capture(db->capture_registers());
  db->read_capture_settings();
  const VX_CAPTURE_SETTINGS &s = db->cached_capture();
  EXPECT_EQ(s.bit_mode, VX_BIT_MODE_BYTE_1);
  EXPECT_EQ(s.bit_mode_supported, 0x1FFu);
  EXPECT_EQ(s.roi_width, 1280u);
  EXPECT_EQ(s.roi_width_min, 64u);
  EXPECT_EQ(s.roi_width_max, 2560u);
  EXPECT_EQ(s.roi_width_step, 2u);
  EXPECT_EQ(s.roi_height, 1024u);
  EXPECT_EQ(s.roi_height_min, 16u);
  EXPECT_EQ(s.roi_height_max, 2048u);
  EXPECT_EQ(s.roi_height_step, 2u);
  EXPECT_EQ(s.record_length, 1001u);
  EXPECT_EQ(s.record_length_max, 12902u);
  EXPECT_EQ(s.trigger_position, 500u);
  EXPECT_EQ(s.frame_rate, 500u);
  EXPECT_EQ(s.frame_rate_min, 24u);
  EXPECT_EQ(s.frame_rate_max, 991u);
  EXPECT_EQ(s.frame_rate_step, 1u);
  EXPECT_EQ(s.exposure, 1000u);
  EXPECT_EQ(s.exposure_min, 2u);
  EXPECT_EQ(s.exposure_max, 1999u);
  EXPECT_EQ(s.exposure_step, 1u);
  EXPECT_EQ(s.overall_flags | s.geometry_group_flags | s.timing_group_flags |
                s.exposure_group_flags | s.bit_mode_flags | s.frame_rate_flags,
            0u);
  // The Lince reader asks for no register the cache did not hold.
  EXPECT_EQ(db->capture_registers().count("0xE81C"), 0u);
}

TEST(OrvaneOperationsTest, CaptureReaderMapsBitModeCodesAndKeepsTheModeForUnknownOnes) {
  struct Case {
    uint32_t code, mode;
  };
  // Each reading follows one of code 33 (mode 0x40), which unknown codes keep.
  const Case cases[] = {{0, 0x1},   {16, 0x1},  {17, 0x2},  {1, 0x4},    {18, 0x4},
                        {19, 0x8},  {2, 0x10},  {20, 0x10}, {3, 0x20},   {32, 0x20},
                        {33, 0x40}, {35, 0x80}, {48, 0x100}, {34, 0x40}, {21, 0x40}};
  auto db = database();
  fill_capture(db->capture_registers());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    db->capture_registers()["0xC020"] = 33;
    db->read_capture_settings();
    db->capture_registers()["0xC020"] = c.code;
    db->read_capture_settings();
    EXPECT_EQ(db->cached_capture().bit_mode, c.mode);
  }
}

TEST(OrvaneOperationsTest, CaptureReaderTriggerPositionRoundsAndSaturates) {
  struct Case {
    const char *what;
    uint32_t session_frames; // record_length
    uint32_t trigger;        // 0xC080
    uint32_t position;
  };
  const Case cases[] = {
      {"frames", 1001, 0x80000000 | 100, 100},
      {"half of 1001 frames", 1001, 50, 500},
      {"all of 1001 frames", 1001, 100, 1000},
      {"no frames: the product uses 2^32 - 1", 0, 50, 2147483648u},
      {"no frames, 100 percent", 0, 100, 0xFFFFFFFF},
      // Percentages above 100 once converted an out-of-range double.
      {"no frames, 101 percent", 0, 101, 0xFFFFFFFF},
      {"largest percentage", 1001, 0x7FFFFFFF, 0xFFFFFFFF},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto db = database();
    RegisterMap &regs = db->capture_registers();
    fill_capture(regs);
    regs["0xC010"] = 0x1000 + c.session_frames * 81922;
    regs["0xC080"] = c.trigger;
    db->read_capture_settings();
    EXPECT_EQ(db->cached_capture().record_length, c.session_frames);
    EXPECT_EQ(db->cached_capture().trigger_position, c.position);
  }
}

TEST(OrvaneOperationsTest, CaptureReaderForcesAZeroFrameRateToTheMinimum) {
  VexlorTestSupport::LogCapture log;
  ASSERT_TRUE(log.opened());
  auto db = database();
  fill_capture(db->capture_registers());
  db->capture_registers()["0xE824"] = 0;
  db->capture_registers()["0xC0F0"] = 66;
  db->read_capture_settings();
  EXPECT_EQ(db->cached_capture().frame_rate, 24u);
  EXPECT_EQ(db->cached_capture().exposure_max, 41666u - 66u);
  EXPECT_NE(log.text().find("Camera returned 0 FPS; force to 24 FPS"), std::string::npos);
}

TEST(OrvaneOperationsTest, CaptureReaderFailsOnAnEmptyRoiAfterTheGeometry) {
  auto db = database();
  fill_capture(db->capture_registers());
  db->capture_registers()["0xD304"] = 0;
  db->capture_registers()["0xC020"] = 48;
  EXPECT_THROW(db->read_capture_settings(), Vexlor::LogicError);
  EXPECT_EQ(db->cached_capture().bit_mode, VX_BIT_MODE_PACK64);
  EXPECT_EQ(db->cached_capture().roi_width, 1280u);
  EXPECT_EQ(db->cached_capture().frame_rate, 0u);
}

TEST(OrvaneOperationsTest, LupaCaptureReaderUsesTheXOffset) {
  auto db = database(SensorOperations::LUPA_MONO);
  fill_capture(db->capture_registers());
  db->capture_registers()["0xE81C"] = 100;
  db->capture_registers()["0xD300"] = 200;
  db->capture_registers()["0xD304"] = 100;
  db->read_capture_settings();
  EXPECT_EQ(db->cached_capture().frame_rate_max, 18181u);
  EXPECT_EQ(db->cached_capture().bit_mode_supported, 0x27u);
}

TEST(OrvaneOperationsTest, DownloadReaderFollowsStateAndFormat) {
  struct Case {
    uint32_t state, code;
    uint32_t format, start, start_max, end, end_max;
  };
  // Starts from a state-8 reading of 0xC2B4 = 5, 0xC2B8 = 90, 0xC140 = 100.
  const Case cases[] = {
      {8, 1, 0x1, 5, 98, 90, 99},          {8, 0, 0x1, 5, 98, 90, 99},
      {8, 3, 0x2, 5, 98, 90, 99},          {8, 2, 0x4, 5, 98, 90, 99},
      {8, 4, 0x8, 5, 98, 90, 99},          {8, 0x80000003, 0x10, 5, 98, 90, 99},
      {8, 77, 0x1, 5, 98, 90, 99},         {4, 1, 0x1, 0, 0, 0, 0},
      {1, 1, 0x1, 0, 0, 0, 0},             {64, 1, 0x1, 0, 0, 0, 0},
      {3, 1, 0x1, 5, 98, 90, 99}, // a state of no meaning keeps the frames
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " code " << c.code);
    auto db = database(SensorOperations::LINCE_COLOR);
    RegisterMap &regs = db->download_registers();
    regs = {{"0xC0AC", 85}, {"0xC140", 100}, {"0xC294", 1},
            {"0xC2B4", 5},  {"0xC2B8", 90},  {"0xE854", 8}};
    db->read_download_settings();
    regs["0xE854"] = c.state;
    regs["0xC294"] = c.code;
    db->read_download_settings();
    const VX_DOWNLOAD_SETTINGS &s = db->cached_download();
    EXPECT_EQ(s.format, c.format);
    EXPECT_EQ(s.format_supported, 0x1Fu);
    EXPECT_EQ(s.start_frame, c.start);
    EXPECT_EQ(s.start_frame_max, c.start_max);
    EXPECT_EQ(s.end_frame, c.end);
    EXPECT_EQ(s.end_frame_max, c.end_max);
    EXPECT_EQ(s.jpeg_quality, 85u);
    EXPECT_EQ(s.jpeg_quality_min, 1u);
    EXPECT_EQ(s.jpeg_quality_max, 100u);
  }
}

TEST(OrvaneOperationsTest, PlaybackReaderFollowsStateAndControl) {
  struct Case {
    uint32_t state, control, current;
    uint32_t command, supported, rate, cut_in, cut_out, current_frame;
  };
  const Case cases[] = {
      {8, 0x00000001 | (30u << 16), 40, 1, 7, 30, 10, 90, 40},
      {8, 0x00000003 | (0xFFFu << 16), 40, 2, 7, 0xFFF, 10, 90, 40},
      {8, 0x10000002, 40, 4, 7, 0, 10, 90, 40}, // rate bits 16-27 only; bit 0 clear pauses
      {8, 1, 5000, 1, 7, 0, 10, 90, 55},        // past the last frame: the trigger frame
      {8, 1, 99, 1, 7, 0, 10, 90, 99},
      {4, 1, 40, 4, 0, 0, 0, 0, 0},             // no recording: maxima stay
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " control " << c.control);
    auto db = database();
    RegisterMap &regs = db->playback_registers();
    regs = {{"0xB800", 0}, {"0xB814", 10}, {"0xB818", 90}, {"0xC0F8", 0},
            {"0xC140", 100}, {"0xC180", 55}, {"0xE854", 8}};
    db->read_playback_settings();
    regs["0xE854"] = c.state;
    regs["0xB800"] = c.control;
    regs["0xC0F8"] = c.current;
    db->read_playback_settings();
    const VX_PLAYBACK_SETTINGS &s = db->cached_playback();
    EXPECT_EQ(s.command, c.command);
    EXPECT_EQ(s.command_supported, c.supported);
    EXPECT_EQ(s.rate, c.rate);
    EXPECT_EQ(s.cut_in, c.cut_in);
    EXPECT_EQ(s.cut_out, c.cut_out);
    EXPECT_EQ(s.current_frame, c.current_frame);
    EXPECT_EQ(s.cut_in_max, 98u);
    EXPECT_EQ(s.cut_out_max, 99u);
    EXPECT_EQ(s.current_frame_max, 99u);
    EXPECT_EQ(s.trigger_frame, 55u);
  }
}

TEST(OrvaneOperationsTest, CommandReaderMapsTheCameraState) {
  const uint32_t table[][3] = {{0, 1, 3}, {1, 1, 3}, {2, 2, 5}, {4, 4, 0},
                               {8, 8, 1}, {3, 1, 1}, {16, 1, 1}, {0xFFFFFFFF, 1, 1}};
  auto db = database();
  for (const auto &row : table) {
    SCOPED_TRACE(row[0]);
    db->command_registers()["0xE854"] = row[0];
    db->read_command_state();
    EXPECT_EQ(db->cached_command().state, row[1]);
    EXPECT_EQ(db->cached_command().allowed, row[2]);
  }
}

TEST(OrvaneOperationsTest, ProgressCountsFromTheSecondReadingOfAStateAndAtOnceInState8) {
  auto db = database();
  fill_capture(db->capture_registers());
  db->read_capture_settings(); // record length 1001
  RegisterMap &p = db->progress_registers();
  p["0xC080"] = 50;
  p["0xC08C"] = 700;
  p["0xC090"] = 30;
  p["0xC180"] = 480;
  struct Step {
    uint32_t state;
    uint32_t total, trigger, recorded;
  };
  const Step steps[] = {
      {1, 0, 0, 0},
      {2, 0, 0, 0},       // first reading in state 2: only noted
      {2, 1001, 0, 0},    // total was 0 before this reading: trigger 0 * 50 / 100
      {2, 1001, 500, 500}, // min(trigger 500, before 700)
      {4, 1001, 500, 500}, // first reading in state 4
      {4, 1001, 500, 530}, // after + trigger
      {8, 1001, 480, 510}, // state 8 at once: trigger 0xC180, after + trigger
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.state);
    db->command_registers()["0xE854"] = step.state;
    db->read_progress();
    const VX_PROGRESS &progress = db->cached_progress();
    EXPECT_EQ(progress.total_frames, step.total);
    EXPECT_EQ(progress.trigger_frames, step.trigger);
    EXPECT_EQ(progress.recorded_frames, step.recorded);
    EXPECT_EQ(progress.reserved, 0u);
  }
  // Counters are capped at the record length.
  p["0xC090"] = 5000;
  db->read_progress();
  EXPECT_EQ(db->cached_progress().recorded_frames, 1001u);

  // The percentage product wraps in 32 bits: 1001 x 4290677 leaves 381, so
  // the trigger is 3 frames, not the record length.
  p["0xC080"] = 4290677;
  for (int reading = 0; reading < 2; ++reading) {
    db->command_registers()["0xE854"] = 2;
    db->read_progress();
  }
  EXPECT_EQ(db->cached_progress().trigger_frames, 3u);
  EXPECT_EQ(db->cached_progress().recorded_frames, 3u);
}

TEST(OrvaneOperationsTest, CameraInformationIsBoundedAndDecodesTheUserDefinedName) {
  struct Case {
    const char *what;
    std::string framed;
    std::string name;
  };
  const Case cases[] = {
      {"framed name", "UDN:Q2FtIDE=:UDNEND", "Cam 1"},
      {"frame only", "UDN:", "not known"},
      {"empty", "", "not known"},
      {"no base-64 in the frame", "UDN:%%%%:UDNEND", "not known"},
      {"five to eleven characters keep their tail", "UDN:Q2FtIDE", "Cam 1"},
      {"long name cut to 16 bytes", "UDN:" + std::string("QUJDREVGR0hJSktMTU5PUFFSU1RVVldY") + ":UDNEND",
       "ABCDEFGHIJKLMNOP"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto db = database();
    db->info_strings()["0x00E8"] = c.framed;
    db->parse_camera_information();
    EXPECT_STREQ(db->cached_info().user_defined_name, c.name.c_str());
  }

  // Every text is cut to its field and terminated; the flags stay 0.
  auto db = database();
  const std::string long_text(200, 'x');
  for (auto &entry : db->info_strings())
    entry.second = long_text;
  db->parse_camera_information();
  const VX_CAMERA_INFORMATION &info = db->cached_info();
  EXPECT_EQ(std::string(info.device_version), std::string(32, 'x'));
  EXPECT_EQ(std::string(info.manufacturer_info), std::string(48, 'x'));
  EXPECT_EQ(std::string(info.manufacturer_name), std::string(32, 'x'));
  EXPECT_EQ(std::string(info.model_name), std::string(32, 'x'));
  EXPECT_EQ(std::string(info.serial_number), std::string(32, 'x'));
  EXPECT_EQ(info.major, 1);
  EXPECT_EQ(info.minor, 0);
  EXPECT_EQ(info.overall_flags | info.model_name_flags | info.user_defined_name_flags, 0u);
}

TEST(OrvaneOperationsTest, CaptureMergeMarksTheChangedItemItsGroupAndTheOverallWord) {
  using S = VX_CAPTURE_SETTINGS;
  struct Case {
    const char *what;
    uint32_t S::*field;
    uint32_t S::*item_flags;
    uint32_t S::*group_flags;
  };
  const Case cases[] = {
      {"bit mode", &S::bit_mode, &S::bit_mode_flags, &S::geometry_group_flags},
      {"supported modes", &S::bit_mode_supported, &S::bit_mode_flags, &S::geometry_group_flags},
      {"width step", &S::roi_width_step, &S::roi_width_flags, &S::geometry_group_flags},
      {"height max", &S::roi_height_max, &S::roi_height_flags, &S::geometry_group_flags},
      {"length max", &S::record_length_max, &S::record_length_flags, &S::timing_group_flags},
      {"trigger", &S::trigger_position, &S::trigger_position_flags, &S::timing_group_flags},
      {"rate min", &S::frame_rate_min, &S::frame_rate_flags, &S::timing_group_flags},
      {"exposure", &S::exposure, &S::exposure_flags, &S::exposure_group_flags},
      {"exposure max", &S::exposure_max, &S::exposure_flags, &S::exposure_group_flags},
  };
  auto db = database();
  fill_capture(db->capture_registers());
  db->read_capture_settings();
  const S cached = db->cached_capture();

  S same = cached;
  db->merge_capture_settings(same);
  EXPECT_EQ(std::memcmp(&same, &cached, sizeof same), 0);

  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    S other = cached;
    other.*(c.field) += 1;
    db->merge_capture_settings(other);
    EXPECT_EQ(other.*(c.field), cached.*(c.field));
    EXPECT_EQ(other.*(c.item_flags), CHG);
    EXPECT_EQ(other.*(c.group_flags), CHG);
    EXPECT_EQ(other.overall_flags, CHG);
    // Nothing else is marked.
    other.*(c.item_flags) = 0;
    other.*(c.group_flags) = 0;
    other.overall_flags = 0;
    EXPECT_EQ(std::memcmp(&other, &cached, sizeof other), 0);
  }
}

TEST(OrvaneOperationsTest, OtherMergesMarkChangedItemsAndTheOverallWord) {
  auto db = database();
  db->download_registers()["0xC0AC"] = 80;
  db->read_download_settings();
  VX_DOWNLOAD_SETTINGS download = db->cached_download();
  download.jpeg_quality_min = 0;
  db->merge_download_settings(download);
  EXPECT_EQ(download.jpeg_quality_min, 1u);
  EXPECT_EQ(download.jpeg_quality_flags, CHG);
  EXPECT_EQ(download.format_flags, 0u);
  EXPECT_EQ(download.overall_flags, CHG);

  db->read_playback_settings();
  VX_PLAYBACK_SETTINGS playback = db->cached_playback();
  playback.trigger_frame = 9;
  db->merge_playback_settings(playback);
  EXPECT_EQ(playback.trigger_frame, db->cached_playback().trigger_frame);
  EXPECT_EQ(playback.trigger_frame_flags, CHG);
  EXPECT_EQ(playback.command_flags, 0u);
  EXPECT_EQ(playback.overall_flags, CHG);

  db->command_registers()["0xE854"] = 2;
  db->read_command_state();
  VX_COMMAND command;
  VX_command_init(&command, sizeof command);
  db->merge_command(command);
  EXPECT_EQ(command.state, 2u);
  EXPECT_EQ(command.allowed, 5u);
  EXPECT_EQ(command.state_flags, CHG);
  EXPECT_EQ(command.overall_flags, CHG);

  VX_PROGRESS progress = db->cached_progress();
  db->merge_progress(progress);
  EXPECT_EQ(progress.overall_flags, 0u);
  progress.recorded_frames = 3;
  db->merge_progress(progress);
  EXPECT_EQ(progress.recorded_frames, 0u);
  EXPECT_EQ(progress.overall_flags, CHG);
}


Json::Value parse_json(const std::string &text) {
  Json::Value value;
  EXPECT_TRUE(Json::Reader().parse(text, value, false)) << text;
  return value;
}

CameraNotice check_notice(const std::string &text) {
  return CameraNotice::check(parse_json(text), "127.0.0.2");
}

TEST(CameraNoticeTest, ReadsValuesSequenceNumbersAndStatus) {
  const CameraNotice notice = check_notice(
      R"({"pkginfo":{"status_info":"Complete"},"sn":300,)"
      R"("fields":[{"0xE824":"0x3E8"},{"0xE82C":"01750"},{"0xD300":"1000"},{"0xC020":"x"}]})");
  EXPECT_TRUE(notice.complete);
  EXPECT_TRUE(notice.has_sn);
  EXPECT_EQ(notice.sn, 44u); // 300 kept in 8 bits
  const std::vector<std::pair<std::string, uint32_t>> fields = {
      {"0xE824", 1000}, {"0xE82C", 1000}, {"0xD300", 1000}, {"0xC020", 0}};
  EXPECT_EQ(notice.fields, fields);

  const CameraNotice busy = check_notice(R"({"pkginfo":{"status_info":"Busy"},"sn":3.0})");
  EXPECT_FALSE(busy.complete);
  EXPECT_EQ(busy.sn, 3u);
  EXPECT_TRUE(busy.fields.empty());
  EXPECT_FALSE(check_notice(R"({"pkginfo":{"status_info":"Complete"},"fields":[]})").has_sn);
}

TEST(CameraNoticeTest, MalformedNoticesAreRefusedWhole) {
  const struct {
    const char *text;
    const char *reason;
  } cases[] = {
      {R"([1])", "not a JSON object"},
      {R"({"fields":[]})", "\"status_info\" is missing or not text"},
      {R"({"pkginfo":{"status_info":1}})", "\"status_info\" is missing or not text"},
      {R"({"pkginfo":{"status_info":"Complete"},"sn":-1})", "\"sn\" is not a whole number"},
      {R"({"pkginfo":{"status_info":"Complete"},"sn":1.5})", "\"sn\" is not a whole number"},
      {R"({"pkginfo":{"status_info":"Complete"},"sn":"3"})", "\"sn\" is not a whole number"},
      {R"({"pkginfo":{"status_info":"Complete"},"fields":{}})", "\"fields\" is not an array"},
      {R"({"pkginfo":{"status_info":"Complete"},"fields":[{"0xE824":"1"},{"0xE824":"1","0xE82C":"2"}]})",
       "Bad JSON string from camera (multiple members)"},
      {R"({"pkginfo":{"status_info":"Complete"},"fields":[{}]})", "Bad JSON string from camera (multiple members)"},
      {R"({"pkginfo":{"status_info":"Complete"},"fields":["0xE824"]})",
       "Bad JSON string from camera (multiple members)"},
      {R"({"pkginfo":{"status_info":"Complete"},"fields":[{"0xE824":"1"},{"0xE82C":250}]})",
       "the value of \"0xE82C\" is not text"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    try {
      check_notice(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const Vexlor::Exception &e) {
      EXPECT_NE(e.str().find("Malformed notice from 127.0.0.2: "), std::string::npos) << e.str();
      EXPECT_NE(e.str().find(c.reason), std::string::npos) << e.str();
    }
  }
}

// A Lince camera as fill_capture sets it, idle (state 1), every cache read once.
std::unique_ptr<OrvaneOperations> noticed_database(uint32_t state = 1) {
  auto db = database();
  fill_capture(db->capture_registers());
  db->progress_registers()["0xC080"] = 50;
  for (RegisterMap *map : {&db->download_registers(), &db->playback_registers(), &db->command_registers()})
    (*map)["0xE854"] = state;
  db->read_capture_settings();
  db->read_download_settings();
  db->read_playback_settings();
  db->read_command_state();
  db->read_progress();
  db->read_progress(); // from the second reading of a state on, the counters follow it
  return db;
}

std::vector<int> codes(const OrvaneOperations::Events &events) {
  std::vector<int> result;
  for (const auto &event : events) {
    EXPECT_EQ(event->camera, 0x0200007Fu);
    result.push_back(event->event);
  }
  return result;
}

std::string complete_notice(const std::string &fields) {
  return R"({"pkginfo":{"status_info":"Complete"},"fields":[)" + fields + "]}";
}

TEST(NoticeApplicationTest, EachGroupThatChangedIsReportedInItsOrder) {
  const struct {
    const char *what;
    uint32_t state;
    std::string notice;
    std::vector<int> events;
  } cases[] = {
      {"frame rate", 1, complete_notice(R"({"0xE824":"250"})"), {3}},
      {"camera state alone", 1, complete_notice(R"({"0xE854":"8"})"), {5, 4, 6}},
      {"unchanged value", 1, complete_notice(R"({"0xE824":"500"})"), {}},
      {"unknown register", 1, complete_notice(R"({"0x9998":"1"})"), {}},
      {"no fields", 1, R"({"pkginfo":{"status_info":"Complete"}})", {}},
      {"not complete", 1, R"({"pkginfo":{"status_info":"Busy"},"fields":[{"0xE824":"250"}]})", {}},
      {"trigger frame in state 8", 8, complete_notice(R"({"0xC180":"60"})"), {6, 10}},
      {"trigger position while recording", 4, complete_notice(R"({"0xC080":"25"})"), {3, 10}},
      // Before any load the capture cache takes no notice with "sn".
      {"sequence number before a capture load", 1,
       R"({"pkginfo":{"status_info":"Complete"},"sn":9,"fields":[{"0xE824":"250"},{"0xE854":"8"}]})", {5, 4, 6}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    auto db = noticed_database(c.state);
    EXPECT_EQ(codes(db->apply_notice(check_notice(c.notice))), c.events);
  }
}

TEST(NoticeApplicationTest, EventCarriesTheNewRecordMarkedAgainstTheOldOne) {
  auto db = noticed_database();
  const VX_CAPTURE_SETTINGS before = db->cached_capture();
  const OrvaneOperations::Events events = db->apply_notice(check_notice(complete_notice(R"({"0xE824":"250"})")));
  ASSERT_EQ(events.size(), 1u);
  const auto &record = *static_cast<const VX_CAPTURE_SETTINGS *>(events[0]->data);
  EXPECT_EQ(record.frame_rate, 250u);
  EXPECT_EQ(record.exposure_max, 1000000u / 250 - 1);
  EXPECT_NE(record.exposure_max, before.exposure_max);
  EXPECT_EQ(record.frame_rate_flags, CHG);
  EXPECT_EQ(record.exposure_flags, CHG); // its maximum follows the frame rate
  EXPECT_EQ(record.timing_group_flags, CHG);
  EXPECT_EQ(record.exposure_group_flags, CHG);
  EXPECT_EQ(record.overall_flags, CHG);
  EXPECT_EQ(record.roi_width_flags | record.geometry_group_flags | record.record_length_flags, 0u);
  EXPECT_EQ(record.roi_width, before.roi_width);
  EXPECT_EQ(db->cached_capture().frame_rate, 250u);
}

TEST(NoticeApplicationTest, GroupWhoseReaderFailsIsLeftOutAndLogged) {
  VexlorTestSupport::LogCapture log;
  ASSERT_TRUE(log.opened());
  auto db = noticed_database();
  EXPECT_EQ(codes(db->apply_notice(check_notice(complete_notice(R"({"0xD300":"0"},{"0xE854":"8"})")))),
            (std::vector<int>{5, 4, 6}));
  EXPECT_NE(log.text().find("Could not build the VX_CAPTURE_SETTINGS of 127.0.0.2:"), std::string::npos)
      << log.text();
  EXPECT_NE(log.text().find("Wrong W X H: 0 X 1024"), std::string::npos) << log.text();
}

TEST(NoticeApplicationTest, StateEventsMarkEveryItemThatIsNotZero) {
  for (uint32_t state : {1u, 2u, 4u, 8u}) {
    SCOPED_TRACE(state);
    auto db = noticed_database(state);
    const OrvaneOperations::Events events = db->state_events();
    EXPECT_EQ(codes(events), state == 4 || state == 8 ? (std::vector<int>{3, 5, 6, 4, 10})
                                                      : (std::vector<int>{3, 5, 6, 4}));
    const auto &capture = *static_cast<const VX_CAPTURE_SETTINGS *>(events[0]->data);
    EXPECT_EQ(capture.frame_rate, 500u);
    EXPECT_EQ(capture.frame_rate_flags, CHG);
    EXPECT_EQ(capture.overall_flags, CHG);
    const auto &command = *static_cast<const VX_COMMAND *>(events[3]->data);
    EXPECT_EQ(command.state, state);
    EXPECT_EQ(command.state_flags, CHG);
    if (state == 8) {
      ASSERT_EQ(events.size(), 5u);
      EXPECT_EQ(static_cast<const VX_PROGRESS *>(events[4]->data)->overall_flags, 0u)
          << "no counter moved since the last reading";
    }
  }
}

} // namespace
