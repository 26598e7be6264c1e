// SPDX-License-Identifier: MIT
// The camera series' capture set-up: geometry, timing and exposure, checked against the
// sensor's limits and the camera's memory.
#include "camera_services/orvane_operations.h"

#include <exception>

#include "errors/exception.h"

namespace {

using C = VX_CAPTURE_SETTINGS;

constexpr uint32_t SET = VX_FLAG_SET;
constexpr uint32_t ERR = VX_FLAG_ERR;
constexpr uint32_t CHG = VX_FLAG_CHG;
constexpr uint32_t FRAMES_BIT = 0x80000000u; // 0xC080: a position in frames, not a percentage

uint32_t C::*const item_flags[] = {&C::bit_mode_flags,      &C::roi_width_flags,
                                   &C::roi_height_flags,    &C::record_length_flags,
                                   &C::trigger_position_flags, &C::frame_rate_flags,
                                   &C::exposure_flags};

const ItemCheck<C> geometry_checks[] = {
    {&C::bit_mode_flags,
     {"0xC020", nullptr},
     "Did not receive expected status for bit mode (0xC020)",
     {&C::bit_mode}},
    {&C::roi_width_flags,
     {"0xD300", nullptr},
     "Did not receive expected status for roi_width (0xD300)",
     {&C::roi_width, &C::roi_width_max, &C::roi_width_min, &C::roi_width_step}},
    {&C::roi_height_flags,
     {"0xD304", nullptr},
     "Did not receive expected status for roi_height (0xD304)",
     {&C::roi_height, &C::roi_height_max, &C::roi_height_min, &C::roi_height_step}},
};

const ItemCheck<C> timing_checks[] = {
    {&C::record_length_flags,
     {"0xA030", nullptr},
     "Did not receive expected status for session length (0xA030)",
     {&C::record_length, &C::record_length_max}},
    {&C::frame_rate_flags,
     {"0xE824", nullptr},
     "Did not receive expected status for frame rate (0xE824)",
     {&C::frame_rate, &C::frame_rate_max, &C::frame_rate_min, &C::frame_rate_step}},
    {&C::trigger_position_flags,
     {"0xC080", nullptr},
     "Did not receive expected status for trigger position (0xC080)",
     {&C::trigger_position}},
};

const ItemCheck<C> exposure_checks[] = {
    {&C::exposure_flags,
     {"0xE82C", nullptr},
     "Did not receive expected status for exposure (0xE82C)",
     {&C::exposure, &C::exposure_max, &C::exposure_min, &C::exposure_step}},
};

// The 0xC020 code of a VX_BIT_MODE_* value; false for a value of no mode.
bool bit_mode_code(uint32_t mode, uint32_t &code) {
  switch (mode) {
  case VX_BIT_MODE_BYTE_1: code = 0x10; return true;
  case VX_BIT_MODE_BYTE_2: code = 0x11; return true;
  case VX_BIT_MODE_BYTE_3: code = 0x12; return true;
  case VX_BIT_MODE_BYTE_4: code = 0x13; return true;
  case VX_BIT_MODE_BYTE_5: code = 0x14; return true;
  case VX_BIT_MODE_PACK32_1: code = 0x20; return true;
  case VX_BIT_MODE_PACK32_2: code = 0x21; return true;
  case VX_BIT_MODE_PACK32_3: code = 0x23; return true;
  case VX_BIT_MODE_PACK64: code = 0x30; return true;
  default: return false;
  }
}

bool within(uint32_t value, uint32_t least, uint32_t most, uint32_t step) {
  return value >= least && value <= most && value % step == 0;
}

} // namespace

void OrvaneOperations::setup_capture(VX_CAPTURE_SETTINGS *settings, const std::string &address) {
  LoadChanges changes;
  C &s = *settings;
  C read_back = initialised(VX_capture_settings_init, "VX_capture_settings_init");
  keep_only_set(s, item_flags);
  load_registers(capture_registers_, address, &capture_sn_);
  {
    Vexlor::MutexLock lock(database_lock_);
    try {
      reread(changes, Group::capture, false);
    } catch (const Vexlor::Exception &) {
      // A record the reader refuses is not current: the read-back asks the
      // camera and reports the failure, as it does with no subscriber.
      capture_valid_ = false;
    } catch (const std::exception &) {
      capture_valid_ = false;
    }
  }
  plain_stores_.clear();
  bracketed_stores_.clear();
  bracketed_stores_.queue("0xC24C", 1);

  if (s.geometry_group_flags & SET)
    queue_geometry_settings(s);
  if (s.timing_group_flags & SET)
    queue_timing_settings(s);
  if (s.exposure_group_flags & SET)
    queue_exposure_setting(s);

  StoreResults results;
  const bool sent = plain_stores_.count() > 0 || bracketed_stores_.count() > 1;
  if (sent) {
    // The camera applies the bracketed writes together when 0xC24C returns to 0.
    Json::Value fields = plain_stores_.stores;
    if (bracketed_stores_.count() > 1) {
      bracketed_stores_.queue("0xC24C", 0);
      fields = bracketed_stores_.stores;
      for (const Json::Value &store : plain_stores_.stores)
        fields.append(store);
    }
    results = store_registers(fields, address);
  }
  read_capture(changes, &read_back, address, sent);
  check_capture_status(s, read_back, results);
}

void OrvaneOperations::queue_geometry_settings(VX_CAPTURE_SETTINGS &s) {
  RegisterMap &regs = capture_registers_;
  if (s.bit_mode_flags & SET)
    checked([&] {
      uint32_t code = 0;
      if (!bit_mode_code(s.bit_mode, code))
        refuse(s.bit_mode_flags, "Bit mode is not one of VX_BIT_MODE_*");
      bracketed_stores_.queue("0xC020", code);
    });
  const auto queue_side = [&](uint32_t &flags, uint32_t size, uint32_t least, uint32_t most,
                              uint32_t step, const char *name, const char *refusal) {
    if (flags & SET)
      checked([&] {
        if (!within(size, least, most, step))
          refuse(flags, "%s", refusal);
        bracketed_stores_.queue(name, size);
      });
  };
  queue_side(s.roi_width_flags, s.roi_width, sensor_->min_width(regs), sensor_->max_width(regs),
             sensor_->width_step(), "0xD300", "ROI width not within constraints");
  queue_side(s.roi_height_flags, s.roi_height, sensor_->min_height(regs),
             sensor_->max_height(regs), sensor_->height_step(), "0xD304",
             "ROI height not within constraints");
}

void OrvaneOperations::queue_timing_settings(VX_CAPTURE_SETTINGS &s) {
  const RegisterMap &regs = capture_registers_;
  uint32_t frames = frames_for_length(value(regs, "0xC010") - value(regs, "0xC01C"));

  if (s.frame_rate_flags & SET) {
    // The ROI asked for in the same request counts, accepted or not.
    const uint32_t width = (s.roi_width_flags & SET) ? s.roi_width : value(regs, "0xD300");
    const uint32_t height = (s.roi_height_flags & SET) ? s.roi_height : value(regs, "0xD304");
    const uint32_t most = sensor_->max_frame_rate(width, height, value(regs, "0xE81C"), 0,
                                                  value(regs, "0xE84C"), value(regs, "0xE830"));
    const uint32_t least = sensor_->min_frame_rate();
    const uint32_t step = sensor_->frame_rate_step();
    checked([&] {
      if (!within(s.frame_rate, least, most, step))
        refuse(s.frame_rate_flags, "Frame rate not within constraints\n  max: %u\n  min: %u\n  mod: %u",
               most, least, step);
      bracketed_stores_.queue("0xE824", s.frame_rate);
    });
  }

  if (s.record_length_flags & SET)
    checked([&] {
      if (s.record_length == 0)
        refuse(s.record_length_flags, "Zero record length");
      // A length past 32 bits saturates, beyond any camera's memory.
      const uint32_t length = length_for_frames(s.record_length);
      const uint32_t memory = value(regs, "0xC014");
      const uint32_t reserved = value(regs, "0xC018");
      if (length > memory - reserved || length == 0xFFFFFFFFu)
        refuse(s.record_length_flags,
               "Length %uqw (%u frames @ %u) exceeds image memory capacity ( %uqw - %uqw)", length,
               s.record_length, sensor_->frame_bytes(capture_registers_), memory, reserved);
      plain_stores_.queue("0xA030", length >> 24);
      frames = frames_for_length(length);
      if (frames != s.record_length) {
        s.record_length = frames;
        s.record_length_flags |= CHG;
      }
    });

  if (s.trigger_position_flags & SET)
    checked([&] {
      if (s.trigger_position > frames)
        refuse(s.trigger_position_flags, "Trigger not within constraints (%u > %u)",
               s.trigger_position, frames);
      plain_stores_.queue("0xC080", s.trigger_position | FRAMES_BIT);
    });
}

void OrvaneOperations::queue_exposure_setting(VX_CAPTURE_SETTINGS &s) {
  const RegisterMap &regs = capture_registers_;
  if ((s.exposure_flags & SET) == 0)
    return;
  // Against the rate the camera holds now, not one asked for in this request;
  // a rate of 0 reads as the slowest, as the capture reader has it.
  uint32_t rate = value(regs, "0xE824");
  if (rate == 0)
    rate = sensor_->min_frame_rate();
  const uint32_t longest = 1000000 / rate - value(regs, "0xC0F0");
  checked([&] {
    if (s.exposure < value(regs, "0xE83C") || s.exposure > longest)
      refuse(s.exposure_flags, "Exposure time not within constraints");
    bracketed_stores_.queue("0xE82C", s.exposure);
  });
}

void OrvaneOperations::check_capture_status(VX_CAPTURE_SETTINGS &settings,
                                            const VX_CAPTURE_SETTINGS &read_back,
                                            const StoreResults &results) {
  settings.geometry_group_flags = confirm_items(settings, read_back, results, geometry_checks);
  settings.timing_group_flags = confirm_items(settings, read_back, results, timing_checks);
  settings.exposure_group_flags = confirm_items(settings, read_back, results, exposure_checks);
  const uint32_t groups = settings.geometry_group_flags | settings.timing_group_flags |
                          settings.exposure_group_flags;
  settings.overall_flags = (settings.overall_flags & SET) | (groups & (ERR | CHG));
}
