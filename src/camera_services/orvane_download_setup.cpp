// SPDX-License-Identifier: MIT
// The camera series' download set-up: format, JPEG quality and the frames to download.
#include "camera_services/orvane_operations.h"

namespace {

using D = VX_DOWNLOAD_SETTINGS;

constexpr uint32_t SET = VX_FLAG_SET;
constexpr uint32_t STATE_RECORDED = 8; // 0xE854: a recording can be downloaded

uint32_t D::*const item_flags[] = {&D::format_flags, &D::jpeg_quality_flags, &D::start_frame_flags,
                                   &D::end_frame_flags};

const ItemCheck<D> item_checks[] = {
    {&D::format_flags,
     {"0xC294", nullptr},
     "Did not receive expected status for download format (0xC294)",
     {&D::format}},
    {&D::jpeg_quality_flags,
     {"0xC0AC", nullptr},
     "Did not receive expected status for JPEG quality (0xC0AC)",
     {&D::jpeg_quality, &D::jpeg_quality_min, &D::jpeg_quality_max}},
    {&D::start_frame_flags,
     {"0xC2B4", nullptr},
     "Did not receive expected status for starting frame number (0xC2B4)",
     {&D::start_frame, &D::start_frame_max}},
    {&D::end_frame_flags,
     {"0xC2B8", nullptr},
     "Did not receive expected status for ending frame number (0xC2B8)",
     {&D::end_frame, &D::end_frame_max}},
};

// The 0xC294 code of a VX_FORMAT_* value; false for a value of no format.
bool format_code(uint32_t format, uint32_t &code) {
  switch (format) {
  case VX_FORMAT_1: code = 1; return true;
  case VX_FORMAT_2: code = 3; return true;
  case VX_FORMAT_3: code = 2; return true;
  case VX_FORMAT_DNG: code = 4; return true;
  case VX_FORMAT_5: code = 0x80000003u; return true;
  default: return false;
  }
}

} // namespace

void OrvaneOperations::setup_download(VX_DOWNLOAD_SETTINGS *settings, const std::string &address) {
  LoadChanges changes;
  D &s = *settings;
  D read_back = initialised(VX_download_settings_init, "VX_download_settings_init");
  keep_only_set(s, item_flags);
  load_registers(download_registers_, address, &download_sn_);
  {
    Vexlor::MutexLock lock(database_lock_);
    reread(changes, Group::download, false);
  }
  const RegisterMap &regs = download_registers_;
  plain_stores_.clear();

  uint32_t format = 0;
  if (s.format_flags & SET)
    checked([&] {
      if (s.format == VX_FORMAT_DNG && !sensor_->is_color())
        refuse(s.format_flags, "DNG support for color sensors only");
      if (!format_code(s.format, format))
        refuse(s.format_flags, "Format is not one of VX_FORMAT_*");
      plain_stores_.queue("0xC294", format);
    });
  if (s.jpeg_quality_flags & SET)
    checked([&] {
      if (s.jpeg_quality < 1 || s.jpeg_quality > 100)
        refuse(s.jpeg_quality_flags, "JPEG quality not within constraints");
      plain_stores_.queue("0xC0AC", s.jpeg_quality);
    });

  uint32_t max_start = 0;
  uint32_t max_end = 0;
  if (value(regs, "0xE854") == STATE_RECORDED) {
    max_start = s.start_frame_max = value(regs, "0xC140") - 2;
    max_end = s.end_frame_max = value(regs, "0xC140") - 1;
  }
  if (s.start_frame_flags & SET)
    checked([&] {
      if (s.start_frame > max_start)
        refuse(s.start_frame_flags, "Starting frame number exceeds maximum (%u > %u)",
               s.start_frame, max_start);
      if (s.start_frame > s.end_frame)
        refuse(s.start_frame_flags, "Starting frame number exceeds end frame (%u >= %u)",
               s.start_frame, s.end_frame);
      plain_stores_.queue("0xC2B4", s.start_frame);
    });
  if (s.end_frame_flags & SET)
    checked([&] {
      if (s.end_frame > max_end)
        refuse(s.end_frame_flags, "Ending frame number exceeds maximum (%u > %u)", s.end_frame,
               max_end);
      plain_stores_.queue("0xC2B8", s.end_frame);
    });

  if (plain_stores_.count() > 0) {
    const StoreResults results = store_registers(plain_stores_.stores, address);
    // A format the camera refused must never reach the download start.
    const auto confirmed = results.find("0xC294");
    if (format != 0 && confirmed != results.end() && confirmed->second == 0)
      download_format_code_ = format;
    read_download(changes, &read_back, address);
    check_download_status(s, read_back, results);
  }
  summarize_overall(s, item_flags);
}

void OrvaneOperations::check_download_status(VX_DOWNLOAD_SETTINGS &settings,
                                             const VX_DOWNLOAD_SETTINGS &read_back,
                                             const StoreResults &results) {
  settings.overall_flags = confirm_items(settings, read_back, results, item_checks);
}
