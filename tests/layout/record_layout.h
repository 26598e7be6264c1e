/* SPDX-License-Identifier: MIT */
/* Pins the size and every field offset of the public records; included by a C and a C++ unit. */
#ifndef VEXLOR_TESTS_RECORD_LAYOUT_H
#define VEXLOR_TESTS_RECORD_LAYOUT_H

#include <stddef.h>

#include "vexlor/vexlor.h"

#ifdef __cplusplus
#define LAYOUT_ASSERT(condition, name) static_assert(condition, #name)
#else
/* C99 has no static assertion: a negative array size stops the build. */
#define LAYOUT_ASSERT(condition, name) typedef char layout_##name[(condition) ? 1 : -1]
#endif

#define AT(record, field, offset) \
  LAYOUT_ASSERT(offsetof(record, field) == (offset), record##_##field##_at_##offset)
#define SIZE(record, bytes) LAYOUT_ASSERT(sizeof(record) == (bytes), record##_is_##bytes##_bytes)

SIZE(VX_CAMERA_INFORMATION, 248);
AT(VX_CAMERA_INFORMATION, major, 0);
AT(VX_CAMERA_INFORMATION, minor, 2);
AT(VX_CAMERA_INFORMATION, overall_flags, 4);
AT(VX_CAMERA_INFORMATION, device_version, 8);
AT(VX_CAMERA_INFORMATION, device_version_flags, 44);
AT(VX_CAMERA_INFORMATION, manufacturer_info, 48);
AT(VX_CAMERA_INFORMATION, manufacturer_info_flags, 100);
AT(VX_CAMERA_INFORMATION, manufacturer_name, 104);
AT(VX_CAMERA_INFORMATION, manufacturer_name_flags, 140);
AT(VX_CAMERA_INFORMATION, model_name, 144);
AT(VX_CAMERA_INFORMATION, model_name_flags, 180);
AT(VX_CAMERA_INFORMATION, serial_number, 184);
AT(VX_CAMERA_INFORMATION, serial_number_flags, 220);
AT(VX_CAMERA_INFORMATION, user_defined_name, 224);
AT(VX_CAMERA_INFORMATION, user_defined_name_flags, 244);

SIZE(VX_CAPTURE_SETTINGS, 132);
AT(VX_CAPTURE_SETTINGS, major, 0);
AT(VX_CAPTURE_SETTINGS, minor, 2);
AT(VX_CAPTURE_SETTINGS, overall_flags, 4);
AT(VX_CAPTURE_SETTINGS, geometry_group_flags, 8);
AT(VX_CAPTURE_SETTINGS, bit_mode, 12);
AT(VX_CAPTURE_SETTINGS, bit_mode_flags, 16);
AT(VX_CAPTURE_SETTINGS, bit_mode_supported, 20);
AT(VX_CAPTURE_SETTINGS, roi_width, 24);
AT(VX_CAPTURE_SETTINGS, roi_width_flags, 28);
AT(VX_CAPTURE_SETTINGS, roi_width_max, 32);
AT(VX_CAPTURE_SETTINGS, roi_width_min, 36);
AT(VX_CAPTURE_SETTINGS, roi_width_step, 40);
AT(VX_CAPTURE_SETTINGS, roi_height, 44);
AT(VX_CAPTURE_SETTINGS, roi_height_flags, 48);
AT(VX_CAPTURE_SETTINGS, roi_height_max, 52);
AT(VX_CAPTURE_SETTINGS, roi_height_min, 56);
AT(VX_CAPTURE_SETTINGS, roi_height_step, 60);
AT(VX_CAPTURE_SETTINGS, timing_group_flags, 64);
AT(VX_CAPTURE_SETTINGS, record_length, 68);
AT(VX_CAPTURE_SETTINGS, record_length_flags, 72);
AT(VX_CAPTURE_SETTINGS, record_length_max, 76);
AT(VX_CAPTURE_SETTINGS, trigger_position, 80);
AT(VX_CAPTURE_SETTINGS, trigger_position_flags, 84);
AT(VX_CAPTURE_SETTINGS, frame_rate, 88);
AT(VX_CAPTURE_SETTINGS, frame_rate_flags, 92);
AT(VX_CAPTURE_SETTINGS, frame_rate_max, 96);
AT(VX_CAPTURE_SETTINGS, frame_rate_min, 100);
AT(VX_CAPTURE_SETTINGS, frame_rate_step, 104);
AT(VX_CAPTURE_SETTINGS, exposure_group_flags, 108);
AT(VX_CAPTURE_SETTINGS, exposure, 112);
AT(VX_CAPTURE_SETTINGS, exposure_flags, 116);
AT(VX_CAPTURE_SETTINGS, exposure_max, 120);
AT(VX_CAPTURE_SETTINGS, exposure_min, 124);
AT(VX_CAPTURE_SETTINGS, exposure_step, 128);

SIZE(VX_DOWNLOAD_SETTINGS, 60);
AT(VX_DOWNLOAD_SETTINGS, major, 0);
AT(VX_DOWNLOAD_SETTINGS, minor, 2);
AT(VX_DOWNLOAD_SETTINGS, overall_flags, 4);
AT(VX_DOWNLOAD_SETTINGS, start_frame, 8);
AT(VX_DOWNLOAD_SETTINGS, start_frame_flags, 12);
AT(VX_DOWNLOAD_SETTINGS, start_frame_max, 16);
AT(VX_DOWNLOAD_SETTINGS, end_frame, 20);
AT(VX_DOWNLOAD_SETTINGS, end_frame_flags, 24);
AT(VX_DOWNLOAD_SETTINGS, end_frame_max, 28);
AT(VX_DOWNLOAD_SETTINGS, jpeg_quality, 32);
AT(VX_DOWNLOAD_SETTINGS, jpeg_quality_flags, 36);
AT(VX_DOWNLOAD_SETTINGS, jpeg_quality_min, 40);
AT(VX_DOWNLOAD_SETTINGS, jpeg_quality_max, 44);
AT(VX_DOWNLOAD_SETTINGS, format, 48);
AT(VX_DOWNLOAD_SETTINGS, format_flags, 52);
AT(VX_DOWNLOAD_SETTINGS, format_supported, 56);

SIZE(VX_PLAYBACK_SETTINGS, 72);
AT(VX_PLAYBACK_SETTINGS, major, 0);
AT(VX_PLAYBACK_SETTINGS, minor, 2);
AT(VX_PLAYBACK_SETTINGS, overall_flags, 4);
AT(VX_PLAYBACK_SETTINGS, command, 8);
AT(VX_PLAYBACK_SETTINGS, command_flags, 12);
AT(VX_PLAYBACK_SETTINGS, command_supported, 16);
AT(VX_PLAYBACK_SETTINGS, current_frame, 20);
AT(VX_PLAYBACK_SETTINGS, current_frame_flags, 24);
AT(VX_PLAYBACK_SETTINGS, current_frame_max, 28);
AT(VX_PLAYBACK_SETTINGS, cut_in, 32);
AT(VX_PLAYBACK_SETTINGS, cut_in_flags, 36);
AT(VX_PLAYBACK_SETTINGS, cut_in_max, 40);
AT(VX_PLAYBACK_SETTINGS, cut_out, 44);
AT(VX_PLAYBACK_SETTINGS, cut_out_flags, 48);
AT(VX_PLAYBACK_SETTINGS, cut_out_max, 52);
AT(VX_PLAYBACK_SETTINGS, rate, 56);
AT(VX_PLAYBACK_SETTINGS, rate_flags, 60);
AT(VX_PLAYBACK_SETTINGS, trigger_frame, 64);
AT(VX_PLAYBACK_SETTINGS, trigger_frame_flags, 68);

SIZE(VX_COMMAND, 20);
AT(VX_COMMAND, major, 0);
AT(VX_COMMAND, minor, 2);
AT(VX_COMMAND, overall_flags, 4);
AT(VX_COMMAND, state, 8);
AT(VX_COMMAND, state_flags, 12);
AT(VX_COMMAND, allowed, 16);

SIZE(VX_PROGRESS, 24);
AT(VX_PROGRESS, major, 0);
AT(VX_PROGRESS, minor, 2);
AT(VX_PROGRESS, overall_flags, 4);
AT(VX_PROGRESS, reserved, 8);
AT(VX_PROGRESS, total_frames, 12);
AT(VX_PROGRESS, trigger_frames, 16);
AT(VX_PROGRESS, recorded_frames, 20);

/* The one record with a pointer: the designed layout on 32-bit builds, the
 * pointer widened and the 64-bit words kept 8-byte aligned on 64-bit ones. */
#if UINTPTR_MAX == 0xFFFFFFFFu
SIZE(VX_READ_STREAM, 48);
AT(VX_READ_STREAM, major, 0);
AT(VX_READ_STREAM, minor, 2);
AT(VX_READ_STREAM, buffer, 4);
AT(VX_READ_STREAM, size, 8);
AT(VX_READ_STREAM, flags, 16);
AT(VX_READ_STREAM, bytes, 24);
AT(VX_READ_STREAM, frame_length, 32);
AT(VX_READ_STREAM, frame_id, 40);
#else
SIZE(VX_READ_STREAM, 56);
AT(VX_READ_STREAM, major, 0);
AT(VX_READ_STREAM, minor, 2);
AT(VX_READ_STREAM, buffer, 8);
AT(VX_READ_STREAM, size, 16);
AT(VX_READ_STREAM, flags, 24);
AT(VX_READ_STREAM, bytes, 32);
AT(VX_READ_STREAM, frame_length, 40);
AT(VX_READ_STREAM, frame_id, 48);
#endif

/* Handles hold a whole pointer, so a camera handle keeps all 32 address bits. */
LAYOUT_ASSERT(sizeof(VX_CLIENT_HANDLE) == sizeof(void *), client_handle_is_pointer_sized);
LAYOUT_ASSERT(sizeof(VX_CAMERA_HANDLE) == sizeof(void *), camera_handle_is_pointer_sized);

#endif
