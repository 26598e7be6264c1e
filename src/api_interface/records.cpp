// SPDX-License-Identifier: MIT
// Initialisers of the public records and the flag-word printer.
#include <cstdio>
#include <cstring>

#include "vexlor/vexlor.h"

namespace {

// Clears the whole record and writes version 1.0, or returns 1 and leaves it
// untouched when it is NULL or `size` is not the size of the record in this build.
template <typename Record> int init_record(Record *record, int size) {
  if (record == nullptr || size != static_cast<int>(sizeof(Record)))
    return 1;
  std::memset(record, 0, sizeof(Record));
  record->major = VX_API_VERSION_MAJOR;
  record->minor = VX_API_VERSION_MINOR;
  return 0;
}

// "Err | Set | Chg" and its terminator.
constexpr uint32_t FLAG_TEXT_SIZE = 16;

} // namespace

extern "C" {

int VX_camera_information_init(VX_CAMERA_INFORMATION *record, int size) {
  return init_record(record, size);
}

int VX_capture_settings_init(VX_CAPTURE_SETTINGS *record, int size) {
  return init_record(record, size);
}

int VX_download_settings_init(VX_DOWNLOAD_SETTINGS *record, int size) {
  return init_record(record, size);
}

int VX_playback_settings_init(VX_PLAYBACK_SETTINGS *record, int size) {
  return init_record(record, size);
}

int VX_command_init(VX_COMMAND *record, int size) { return init_record(record, size); }

int VX_read_stream_init(VX_READ_STREAM *record, int size) { return init_record(record, size); }

void VX_str_flags(uint32_t flags, char *out, uint32_t size) {
  if (out == nullptr || size == 0)
    return;
  if (size < FLAG_TEXT_SIZE) {
    out[0] = '\0';
    return;
  }
  std::snprintf(out, FLAG_TEXT_SIZE, "%s | %s | %s", (flags & VX_FLAG_ERR) ? "Err" : "---",
                (flags & VX_FLAG_SET) ? "Set" : "---", (flags & VX_FLAG_CHG) ? "Chg" : "---");
}

} // extern "C"
