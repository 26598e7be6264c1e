// SPDX-License-Identifier: MIT
// The camera series' register caches, the readers that turn them into records, and the merges.
#include "camera_services/orvane_operations.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <libwebsockets.h>

#include "common/copy_text.h"
#include "errors/exception.h"
#include "errors/logger.h"

namespace {

constexpr uint32_t CHG = VX_FLAG_CHG;
constexpr uint32_t KRN_MODE_BIT = 0x80000000u;   // 0xC7B0
constexpr uint32_t FRAMES_BIT = 0x80000000u;     // 0xC080: frames, not a percentage
constexpr uint32_t STATE_RECORDED = 8;           // 0xE854: a recording can be read
constexpr uint32_t SESSION_UNIT = 0x1000000;     // session lengths are whole units of this (qw)

const char *const capture_names[] = {"0xA020", "0xA024", "0xA030", "0xC010", "0xC014", "0xC018",
                                     "0xC01C", "0xC020", "0xC054", "0xC058", "0xC080", "0xC0F0",
                                     "0xC7B0", "0xC7B4", "0xD300", "0xD304", "0xE824", "0xE82C",
                                     "0xE830", "0xE838", "0xE83C", "0xE84C"};
const char *const download_names[] = {"0xC0AC", "0xC140", "0xC294", "0xC2B4", "0xC2B8", "0xE854"};
const char *const playback_names[] = {"0xB800", "0xB814", "0xB818", "0xB81C", "0xC0F8",
                                      "0xC140", "0xC180", "0xD400", "0xE854"};
const char *const progress_names[] = {"0xA050", "0xA054", "0xA058", "0xC008",
                                      "0xC080", "0xC08C", "0xC090", "0xC180"};
const char *const command_names[] = {"0xC100", "0xE854"};
const char *const info_names[] = {"0x0048", "0x0068", "0x0088", "0x00A8", "0x00D8", "0x00E8"};

template <size_t N> void add_keys(RegisterMap &map, const char *const (&names)[N]) {
  for (const char *name : names)
    map.emplace(name, 0);
}

// The VX_BIT_MODE_* value of a raw 0xC020 code; 0 for a code of no mode.
uint32_t bit_mode_of(uint32_t code) {
  switch (code) {
  case 0: case 16: return VX_BIT_MODE_BYTE_1;
  case 17: return VX_BIT_MODE_BYTE_2;
  case 1: case 18: return VX_BIT_MODE_BYTE_3;
  case 19: return VX_BIT_MODE_BYTE_4;
  case 2: case 20: return VX_BIT_MODE_BYTE_5;
  case 3: case 32: return VX_BIT_MODE_PACK32_1;
  case 33: return VX_BIT_MODE_PACK32_2;
  case 35: return VX_BIT_MODE_PACK32_3;
  case 48: return VX_BIT_MODE_PACK64;
  default: return 0;
  }
}

// The VX_FORMAT_* value of a raw 0xC294 code.
uint32_t format_of(uint32_t code) {
  switch (code) {
  case 3: return VX_FORMAT_2;
  case 2: return VX_FORMAT_3;
  case 4: return VX_FORMAT_DNG;
  case 0x80000003u: return VX_FORMAT_5;
  default: return VX_FORMAT_1;
  }
}

bool known_state(uint32_t state) {
  return state == 0 || state == 1 || state == 2 || state == 4 || state == 16 || state == 32 ||
         state == 64;
}

// The user-defined name register holds the name in base 64 framed by 4
// leading and 7 trailing characters.
std::string user_defined_name(const std::string &framed) {
  std::string encoded = framed.substr(0, 64);
  encoded.erase(0, std::min<size_t>(4, encoded.size()));
  if (encoded.size() > 7)
    encoded.resize(encoded.size() - 7);
  if (encoded.empty())
    return {};
  // Room for everything the text can decode to; the record keeps the first 16
  // bytes. (The decoder stops while fewer than four bytes of room are left, so
  // a buffer of the record's 17 bytes would lose the end of a 16-byte name.)
  std::vector<char> decoded(encoded.size() + 4, '\0');
  const int room = static_cast<int>(decoded.size()) - 1; // the last byte stays a terminator
  if (lws_b64_decode_string(encoded.c_str(), decoded.data(), room) < 0)
    logger_print(__FILE__, __LINE__, "Could not decode base-64 user-defined name string from camera");
  return decoded.data();
}

// Merges one item: when any of `fields` differs, copies them all from `cached`
// and sets Chg in the item's flag word. Returns whether it did.
template <typename Record, size_t N>
bool merge_item(Record &other, const Record &cached, uint32_t Record::*flags,
                uint32_t Record::*const (&fields)[N]) {
  bool differs = false;
  for (uint32_t Record::*field : fields)
    differs = differs || other.*field != cached.*field;
  if (!differs)
    return false;
  for (uint32_t Record::*field : fields)
    other.*field = cached.*field;
  other.*flags |= CHG;
  return true;
}

} // namespace

OrvaneOperations::OrvaneOperations(std::unique_ptr<SensorOperations> sensor, uint32_t handle,
                                   const std::string &address)
    : handle_(handle), address_(address), sensor_(std::move(sensor)) {
  if (!sensor_) {
    Vexlor::Exception error;
    error.add(__FILE__, __LINE__, "Null SensorOperations pointer!");
    throw error;
  }
  add_keys(capture_registers_, capture_names);
  add_keys(download_registers_, download_names);
  add_keys(playback_registers_, playback_names);
  add_keys(progress_registers_, progress_names);
  add_keys(command_registers_, command_names);
  for (const char *name : info_names)
    info_strings_.emplace(name, std::string());
  supported_formats_ = VX_FORMAT_1 | VX_FORMAT_2 | VX_FORMAT_3 | VX_FORMAT_5;
  if (sensor_->is_color())
    supported_formats_ |= VX_FORMAT_DNG;
  for (const std::string &name : sensor_->get_registers())
    capture_registers_.emplace(name, 0);
}

uint32_t OrvaneOperations::value(const RegisterMap &regs, const char *name) {
  const auto found = regs.find(name);
  return found == regs.end() ? 0 : found->second;
}

template <typename Record, typename Reload>
bool OrvaneOperations::get_cached(bool &valid, const Record &cached, Record *out, bool fresh,
                                  Reload &&reload) {
  Vexlor::MutexLock lock(database_lock_);
  bool current = true;
  if (fresh || !valid || !listening_)
    current = reload();
  valid = current && listening_;
  *out = cached;
  return current;
}

void OrvaneOperations::get_capture_settings(VX_CAPTURE_SETTINGS *settings,
                                            const std::string &address) {
  LoadChanges changes;
  read_capture(changes, settings, address, false);
}

void OrvaneOperations::read_capture(LoadChanges &changes, VX_CAPTURE_SETTINGS *settings,
                                    const std::string &address, bool fresh) {
  get_cached(capture_valid_, cached_capture_, settings, fresh, [&]() VX_REQUIRES(database_lock_) {
    load_registers(capture_registers_, address, &capture_sn_);
    reread(changes, Group::capture, true);
    return true;
  });
}

void OrvaneOperations::get_camera_information(VX_CAMERA_INFORMATION *information,
                                              const std::string &address) {
  const bool current = get_cached(info_valid_, cached_info_, information, false, [&] {
    const bool complete = load_strings(info_strings_, address, &info_sn_);
    parse_camera_information();
    return complete;
  });
  // Strings the camera did not confirm are handed out as they stood, never as current ones.
  if (!current)
    information->overall_flags |= VX_FLAG_ERR;
}

void OrvaneOperations::get_download_settings(VX_DOWNLOAD_SETTINGS *settings,
                                             const std::string &address) {
  LoadChanges changes;
  read_download(changes, settings, address);
}

void OrvaneOperations::read_download(LoadChanges &changes, VX_DOWNLOAD_SETTINGS *settings,
                                     const std::string &address) {
  load_registers(download_registers_, address, &download_sn_);
  Vexlor::MutexLock lock(database_lock_);
  reread(changes, Group::download, true);
  *settings = cached_download_;
}

void OrvaneOperations::get_playback_settings(VX_PLAYBACK_SETTINGS *settings,
                                             const std::string &address) {
  LoadChanges changes;
  read_playback(changes, settings, address, false);
}

void OrvaneOperations::read_playback(LoadChanges &changes, VX_PLAYBACK_SETTINGS *settings,
                                     const std::string &address, bool fresh) {
  get_cached(playback_valid_, cached_playback_, settings, fresh, [&]() VX_REQUIRES(database_lock_) {
    load_registers(playback_registers_, address, &playback_sn_);
    reread(changes, Group::playback, true);
    return true;
  });
}

void OrvaneOperations::get_command(VX_COMMAND *command, const std::string &address) {
  LoadChanges changes;
  read_command(changes, command, address);
}

void OrvaneOperations::read_command(LoadChanges &changes, VX_COMMAND *command,
                                    const std::string &address) {
  Vexlor::MutexLock lock(database_lock_);
  load_registers(command_registers_, address, &command_sn_);
  reread(changes, Group::command, true);
  *command = cached_command_;
}

void OrvaneOperations::read_capture_settings() {
  RegisterMap &regs = capture_registers_;
  VX_CAPTURE_SETTINGS &s = cached_capture_;
  s.bit_mode_supported = sensor_->supported_bit_modes();
  s.roi_width_min = sensor_->min_width(regs);
  s.roi_width_max = sensor_->max_width(regs);
  s.roi_width_step = sensor_->width_step();
  s.roi_height_min = sensor_->min_height(regs);
  s.roi_height_max = sensor_->max_height(regs);
  s.roi_height_step = sensor_->height_step();

  if (const uint32_t mode = bit_mode_of(value(regs, "0xC020")))
    s.bit_mode = mode;
  s.roi_width = value(regs, "0xD300");
  s.roi_height = value(regs, "0xD304");

  const uint32_t overhead = value(regs, "0xC01C");
  s.record_length = frames_for_length(value(regs, "0xC010") - overhead);
  s.record_length_max =
      frames_for_length(value(regs, "0xC014") - (value(regs, "0xC018") + overhead));

  const uint32_t trigger = value(regs, "0xC080");
  if ((trigger & FRAMES_BIT) != 0) {
    s.trigger_position = trigger & ~FRAMES_BIT;
  } else {
    // A percentage above 100 can pass the top of the range: saturate there.
    const double position = (s.record_length - 1u) * (trigger / 100.0) + 0.5;
    s.trigger_position = position >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(position);
  }

  s.frame_rate = value(regs, "0xE824");
  s.frame_rate_min = sensor_->min_frame_rate();
  s.frame_rate_max =
      sensor_->max_frame_rate(value(regs, "0xD300"), value(regs, "0xD304"), value(regs, "0xE81C"),
                              0, value(regs, "0xE84C"), value(regs, "0xE830"));
  s.frame_rate_step = sensor_->frame_rate_step();
  if (s.frame_rate == 0) {
    s.frame_rate = s.frame_rate_min;
    logger_print(__FILE__, __LINE__, "Camera returned 0 FPS; force to %u FPS", s.frame_rate);
  }

  s.exposure = value(regs, "0xE82C");
  s.exposure_min = value(regs, "0xE83C");
  s.exposure_max = 1000000 / s.frame_rate - value(regs, "0xC0F0");
  s.exposure_step = 1;
}

void OrvaneOperations::parse_camera_information() {
  VX_CAMERA_INFORMATION &info = cached_info_;
  VX_camera_information_init(&info, sizeof info);
  std::string name = user_defined_name(info_strings_["0x00E8"]);
  copy_text(info.user_defined_name, name.empty() ? std::string("not known") : name);
  copy_text(info.device_version, info_strings_["0x0088"]);
  copy_text(info.manufacturer_info, info_strings_["0x00A8"]);
  copy_text(info.manufacturer_name, info_strings_["0x0048"]);
  copy_text(info.model_name, info_strings_["0x0068"]);
  copy_text(info.serial_number, info_strings_["0x00D8"]);
}

void OrvaneOperations::read_download_settings() {
  const RegisterMap &regs = download_registers_;
  VX_DOWNLOAD_SETTINGS &s = cached_download_;
  s.format_supported = supported_formats_;
  s.jpeg_quality_min = 1;
  s.jpeg_quality_max = 100;
  s.format = format_of(value(regs, "0xC294"));
  const uint32_t state = value(regs, "0xE854");
  if (state == STATE_RECORDED) {
    const uint32_t frames = value(regs, "0xC140");
    s.start_frame = value(regs, "0xC2B4");
    s.start_frame_max = frames - 2;
    s.end_frame = value(regs, "0xC2B8");
    s.end_frame_max = frames - 1;
  } else if (known_state(state)) {
    s.start_frame = s.start_frame_max = s.end_frame = s.end_frame_max = 0;
  }
  s.jpeg_quality = value(regs, "0xC0AC");
}

void OrvaneOperations::read_playback_settings() {
  const RegisterMap &regs = playback_registers_;
  VX_PLAYBACK_SETTINGS &s = cached_playback_;
  if (value(regs, "0xE854") != STATE_RECORDED) {
    s.command = VX_PLAY_PAUSE;
    s.command_supported = 0;
    s.cut_in = s.cut_out = s.rate = s.current_frame = 0;
    return;
  }
  s.command_supported = VX_PLAY_RUN | VX_PLAY_RUN_ALT | VX_PLAY_PAUSE;
  const uint32_t control = value(regs, "0xB800");
  if ((control & 1) == 0)
    s.command = VX_PLAY_PAUSE;
  else
    s.command = (control & 2) != 0 ? VX_PLAY_RUN_ALT : VX_PLAY_RUN;
  s.rate = (control >> 16) & 0xFFF;
  const uint32_t frames = value(regs, "0xC140");
  s.cut_in = value(regs, "0xB814");
  s.cut_in_max = frames - 2;
  s.cut_out = value(regs, "0xB818");
  s.cut_out_max = frames - 1;
  s.current_frame = value(regs, "0xC0F8");
  s.current_frame_max = frames - 1;
  s.trigger_frame = value(regs, "0xC180");
  if (s.current_frame_max < s.current_frame)
    s.current_frame = s.trigger_frame;
}

void OrvaneOperations::read_command_state() {
  VX_COMMAND &c = cached_command_;
  switch (value(command_registers_, "0xE854")) {
  case 0: case 1: c.state = 1; c.allowed = 3; break;
  case 2: c.state = 2; c.allowed = 5; break;
  case 4: c.state = 4; c.allowed = 0; break;
  case 8: c.state = 8; c.allowed = 1; break;
  default: c.state = 1; c.allowed = 1; break;
  }
}

void OrvaneOperations::read_progress() {
  const uint32_t state = value(command_registers_, "0xE854");
  const RegisterMap &p = progress_registers_;
  VX_PROGRESS &progress = cached_progress_;
  const bool counting = state == 2 || state == 4 || state == STATE_RECORDED;
  if (counting && (state == last_state_ || state == STATE_RECORDED)) {
    const uint32_t before = value(p, "0xC08C");
    const uint32_t after = value(p, "0xC090");
    uint32_t trigger;
    uint32_t frames;
    if (state == STATE_RECORDED) {
      trigger = value(p, "0xC180");
      frames = after + trigger;
    } else {
      const uint32_t t = value(p, "0xC080");
      // The product wraps in 32 bits, as the camera's own arithmetic does.
      trigger = (t & FRAMES_BIT) != 0 ? t & ~FRAMES_BIT : progress.total_frames * t / 100;
      frames = state == 2 ? std::min(trigger, before) : after + trigger;
    }
    progress.reserved = 0;
    progress.total_frames = cached_capture_.record_length;
    progress.trigger_frames = std::min(trigger, progress.total_frames);
    progress.recorded_frames = std::min(frames, progress.total_frames);
  }
  last_state_ = state;
}

void OrvaneOperations::merge_capture_settings(VX_CAPTURE_SETTINGS &other) const {
  using S = VX_CAPTURE_SETTINGS;
  const S &c = cached_capture_;
  static uint32_t S::*const bit_mode[] = {&S::bit_mode, &S::bit_mode_supported};
  static uint32_t S::*const width[] = {&S::roi_width, &S::roi_width_max, &S::roi_width_min,
                                       &S::roi_width_step};
  static uint32_t S::*const height[] = {&S::roi_height, &S::roi_height_max, &S::roi_height_min,
                                        &S::roi_height_step};
  static uint32_t S::*const length[] = {&S::record_length, &S::record_length_max};
  static uint32_t S::*const trigger[] = {&S::trigger_position};
  static uint32_t S::*const rate[] = {&S::frame_rate, &S::frame_rate_max, &S::frame_rate_min,
                                      &S::frame_rate_step};
  static uint32_t S::*const exposure[] = {&S::exposure, &S::exposure_max, &S::exposure_min,
                                          &S::exposure_step};

  bool geometry = merge_item(other, c, &S::bit_mode_flags, bit_mode);
  geometry |= merge_item(other, c, &S::roi_width_flags, width);
  geometry |= merge_item(other, c, &S::roi_height_flags, height);
  if (geometry)
    other.geometry_group_flags |= CHG;
  if ((other.geometry_group_flags & CHG) != 0)
    other.overall_flags |= CHG;

  bool timing = merge_item(other, c, &S::record_length_flags, length);
  timing |= merge_item(other, c, &S::trigger_position_flags, trigger);
  timing |= merge_item(other, c, &S::frame_rate_flags, rate);
  if (timing)
    other.timing_group_flags |= CHG;
  if ((other.timing_group_flags & CHG) != 0)
    other.overall_flags |= CHG;

  if (merge_item(other, c, &S::exposure_flags, exposure)) {
    other.exposure_group_flags |= CHG;
    other.overall_flags |= CHG;
  }
}

void OrvaneOperations::merge_download_settings(VX_DOWNLOAD_SETTINGS &other) const {
  using S = VX_DOWNLOAD_SETTINGS;
  static uint32_t S::*const format[] = {&S::format, &S::format_supported};
  static uint32_t S::*const quality[] = {&S::jpeg_quality, &S::jpeg_quality_max,
                                         &S::jpeg_quality_min};
  static uint32_t S::*const start[] = {&S::start_frame, &S::start_frame_max};
  static uint32_t S::*const end[] = {&S::end_frame, &S::end_frame_max};
  const S &c = cached_download_;
  bool changed = merge_item(other, c, &S::format_flags, format);
  changed |= merge_item(other, c, &S::jpeg_quality_flags, quality);
  changed |= merge_item(other, c, &S::start_frame_flags, start);
  changed |= merge_item(other, c, &S::end_frame_flags, end);
  if (changed)
    other.overall_flags |= CHG;
}

void OrvaneOperations::merge_playback_settings(VX_PLAYBACK_SETTINGS &other) const {
  using S = VX_PLAYBACK_SETTINGS;
  static uint32_t S::*const command[] = {&S::command, &S::command_supported};
  static uint32_t S::*const rate[] = {&S::rate};
  static uint32_t S::*const cut_in[] = {&S::cut_in, &S::cut_in_max};
  static uint32_t S::*const cut_out[] = {&S::cut_out, &S::cut_out_max};
  static uint32_t S::*const current[] = {&S::current_frame, &S::current_frame_max};
  static uint32_t S::*const trigger[] = {&S::trigger_frame};
  const S &c = cached_playback_;
  bool changed = merge_item(other, c, &S::command_flags, command);
  changed |= merge_item(other, c, &S::rate_flags, rate);
  changed |= merge_item(other, c, &S::cut_in_flags, cut_in);
  changed |= merge_item(other, c, &S::cut_out_flags, cut_out);
  changed |= merge_item(other, c, &S::current_frame_flags, current);
  changed |= merge_item(other, c, &S::trigger_frame_flags, trigger);
  if (changed)
    other.overall_flags |= CHG;
}

void OrvaneOperations::merge_progress(VX_PROGRESS &other) const {
  using S = VX_PROGRESS;
  static uint32_t S::*const counters[] = {&S::reserved, &S::total_frames, &S::trigger_frames,
                                          &S::recorded_frames};
  // The counters have no flag words: only the overall word tells.
  merge_item(other, cached_progress_, &S::overall_flags, counters);
}

void OrvaneOperations::merge_command(VX_COMMAND &other) const {
  using S = VX_COMMAND;
  static uint32_t S::*const state[] = {&S::state, &S::allowed};
  if (merge_item(other, cached_command_, &S::state_flags, state))
    other.overall_flags |= CHG;
}

uint32_t OrvaneOperations::frame_qw() {
  // 64 bits: the rounding up must not wrap for a frame near 4 GiB.
  const uint64_t bytes = sensor_->frame_bytes(capture_registers_);
  return static_cast<uint32_t>(((bytes + 31) >> 5) * 2 + 2);
}

uint32_t OrvaneOperations::frames_for_length(uint32_t length) {
  if ((value(capture_registers_, "0xC7B0") & KRN_MODE_BIT) == 0)
    return length / frame_qw();
  // KRN mode: the capacity follows from the memory figure, whatever the length.
  const uint64_t pages = (uint64_t{sensor_->frame_bytes(capture_registers_)} + 4095) >> 12;
  if (pages == 0) {
    Vexlor::LogicError error;
    error.add(__FILE__, __LINE__, "Computed 0-length frame");
    throw error;
  }
  const uint64_t capacity = uint64_t{value(capture_registers_, "0xC7B4")} * 32 / 256 / pages;
  return static_cast<uint32_t>(capacity & ~uint64_t{127});
}

uint32_t OrvaneOperations::length_for_frames(uint32_t frames) {
  // 64 bits: in 32 the product or the rounding can wrap, down to a length of 0,
  // which would pass every capacity check.
  uint64_t length = uint64_t{frames} * frame_qw() + value(capture_registers_, "0xC01C");
  if (length % SESSION_UNIT != 0)
    length = length - length % SESSION_UNIT + SESSION_UNIT;
  return length > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(length);
}

bool OrvaneOperations::sequence_after(uint8_t a, uint8_t b) {
  const int distance = std::abs(int{b} - int{a});
  return distance < 128 ? b < a : b >= a;
}
