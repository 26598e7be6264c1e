/* SPDX-License-Identifier: MIT */
/* Public interface of the camera client library: records, constants and exported functions. */
#ifndef VEXLOR_VEXLOR_H
#define VEXLOR_VEXLOR_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VX_API __attribute__((visibility("default")))

/* The 64-bit words of VX_READ_STREAM are 8-byte aligned on every build,
 * 32-bit x86 included, where the ABI would align them to 4 bytes. */
#ifdef __cplusplus
#define VX_ALIGN8 alignas(8)
#else
#define VX_ALIGN8 __attribute__((aligned(8)))
#endif

/* Handles are pointer-sized opaque values. A client handle is what VX_register
 * gave out. A camera handle is the camera's IPv4 address in network byte order,
 * zero-extended into the pointer; it is never 0. */
typedef void *VX_CLIENT_HANDLE;
typedef void *VX_CAMERA_HANDLE;

/* Version of every record: a record handed to a request must carry 1.0. */
#define VX_API_VERSION_MAJOR 1
#define VX_API_VERSION_MINOR 0

/* Bits of every flag word (item, group and overall). */
#define VX_FLAG_SET 0x2u /* request: write this item; result: echoed */
#define VX_FLAG_ERR 0x4u /* refused by the checks, or not confirmed by the camera */
#define VX_FLAG_CHG 0x8u /* differs from the input record (or, in an event, from the previous state) */

/* Pixel storage of a recording (bit_mode, bit_mode_supported). */
#define VX_BIT_MODE_BYTE_1 0x1u     /* one byte a pixel */
#define VX_BIT_MODE_BYTE_2 0x2u     /* one byte a pixel */
#define VX_BIT_MODE_BYTE_3 0x4u     /* one byte a pixel */
#define VX_BIT_MODE_BYTE_4 0x8u     /* one byte a pixel */
#define VX_BIT_MODE_BYTE_5 0x10u    /* one byte a pixel */
#define VX_BIT_MODE_PACK32_1 0x20u  /* three pixels in each 32-bit word */
#define VX_BIT_MODE_PACK32_2 0x40u  /* three pixels in each 32-bit word */
#define VX_BIT_MODE_PACK32_3 0x80u  /* three pixels in each 32-bit word */
#define VX_BIT_MODE_PACK64 0x100u   /* five pixels in each 64-bit word */

/* Download file formats (format, format_supported). */
#define VX_FORMAT_1 0x1u
#define VX_FORMAT_2 0x2u
#define VX_FORMAT_3 0x4u
#define VX_FORMAT_DNG 0x8u /* colour sensors only */
#define VX_FORMAT_5 0x10u

/* Playback commands (command, command_supported). */
#define VX_PLAY_RUN 0x1u
#define VX_PLAY_RUN_ALT 0x2u /* runs with the camera's second playback control bit set */
#define VX_PLAY_PAUSE 0x4u

/* Camera commands (state with Set, allowed). */
#define VX_CMD_1 0x1u
#define VX_CMD_2 0x2u
#define VX_CMD_3 0x4u

/* Camera states reported in VX_COMMAND.state. */
#define VX_STATE_1 0x1u
#define VX_STATE_2 0x2u
#define VX_STATE_3 0x4u
#define VX_STATE_RECORDED 0x8u /* the camera holds a recording: playback and download work here */

/* Event codes passed to the callback. */
#define VX_EVENT_CAMERA_FOUND 1      /* data: VX_CAMERA_INFORMATION */
#define VX_EVENT_CAMERA_LOST 2       /* data: NULL */
#define VX_EVENT_CAPTURE_SETTINGS 3  /* data: VX_CAPTURE_SETTINGS */
#define VX_EVENT_COMMAND 4           /* data: VX_COMMAND */
#define VX_EVENT_DOWNLOAD_SETTINGS 5 /* data: VX_DOWNLOAD_SETTINGS */
#define VX_EVENT_PLAYBACK_SETTINGS 6 /* data: VX_PLAYBACK_SETTINGS */
#define VX_EVENT_DOWNLOAD_DATA 7     /* data: the host's VX_READ_STREAM; NULL for a stop */
#define VX_EVENT_LIVEVIEW_DATA 8     /* data: the host's VX_READ_STREAM */
#define VX_EVENT_PLAYBACK_DATA 9     /* data: the host's VX_READ_STREAM */
#define VX_EVENT_PROGRESS 10         /* data: VX_PROGRESS */

/* Completion flags in VX_READ_STREAM.flags. */
#define STREAM_FRAME_START 0x1u /* the buffer holds the start of a frame */
#define STREAM_FRAME_END 0x2u   /* the frame ended in this buffer */
#define STREAM_CLOSED 0x4u      /* the session closed while the read was queued */
#define STREAM_ABORTED 0x8u     /* the read came back without data */

/* The smallest buffer a stream read accepts. */
#define VX_STREAM_BUFFER_MIN 0x100000u

/* The host's event function, called on the library's callback thread with no
 * lock of the library held. Event data lives only during the call (for events
 * 7 to 9 it is the host's own record). The result is ignored. */
typedef int (*VX_CALLBACK)(int event, VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, void *data,
                           void *user_data);

/* Strings are NUL-terminated. */
typedef struct VX_CAMERA_INFORMATION {
  uint16_t major;
  uint16_t minor;
  uint32_t overall_flags;
  char device_version[33];
  uint32_t device_version_flags;
  char manufacturer_info[49];
  uint32_t manufacturer_info_flags;
  char manufacturer_name[33];
  uint32_t manufacturer_name_flags;
  char model_name[33];
  uint32_t model_name_flags;
  char serial_number[33];
  uint32_t serial_number_flags;
  char user_defined_name[17];
  uint32_t user_defined_name_flags;
} VX_CAMERA_INFORMATION;

typedef struct VX_CAPTURE_SETTINGS {
  uint16_t major;
  uint16_t minor;
  uint32_t overall_flags;

  uint32_t geometry_group_flags;
  uint32_t bit_mode; /* one VX_BIT_MODE_* value */
  uint32_t bit_mode_flags;
  uint32_t bit_mode_supported;
  uint32_t roi_width; /* pixels */
  uint32_t roi_width_flags;
  uint32_t roi_width_max;
  uint32_t roi_width_min;
  uint32_t roi_width_step;
  uint32_t roi_height; /* pixels */
  uint32_t roi_height_flags;
  uint32_t roi_height_max;
  uint32_t roi_height_min;
  uint32_t roi_height_step;

  uint32_t timing_group_flags;
  uint32_t record_length; /* frames */
  uint32_t record_length_flags;
  uint32_t record_length_max;
  uint32_t trigger_position; /* frames */
  uint32_t trigger_position_flags;
  uint32_t frame_rate; /* frames per second */
  uint32_t frame_rate_flags;
  uint32_t frame_rate_max;
  uint32_t frame_rate_min;
  uint32_t frame_rate_step;

  uint32_t exposure_group_flags;
  uint32_t exposure; /* microseconds */
  uint32_t exposure_flags;
  uint32_t exposure_max;
  uint32_t exposure_min;
  uint32_t exposure_step;
} VX_CAPTURE_SETTINGS;

/* Frame numbers count within the camera's recording; the maxima are 0 while
 * the camera holds none. Note the order of the JPEG quality limits. */
typedef struct VX_DOWNLOAD_SETTINGS {
  uint16_t major;
  uint16_t minor;
  uint32_t overall_flags;
  uint32_t start_frame;
  uint32_t start_frame_flags;
  uint32_t start_frame_max;
  uint32_t end_frame;
  uint32_t end_frame_flags;
  uint32_t end_frame_max;
  uint32_t jpeg_quality; /* 1 to 100 */
  uint32_t jpeg_quality_flags;
  uint32_t jpeg_quality_min;
  uint32_t jpeg_quality_max;
  uint32_t format; /* one VX_FORMAT_* value */
  uint32_t format_flags;
  uint32_t format_supported;
} VX_DOWNLOAD_SETTINGS;

typedef struct VX_PLAYBACK_SETTINGS {
  uint16_t major;
  uint16_t minor;
  uint32_t overall_flags;
  uint32_t command; /* one VX_PLAY_* value */
  uint32_t command_flags;
  uint32_t command_supported;
  uint32_t current_frame;
  uint32_t current_frame_flags;
  uint32_t current_frame_max;
  uint32_t cut_in;
  uint32_t cut_in_flags;
  uint32_t cut_in_max;
  uint32_t cut_out;
  uint32_t cut_out_flags;
  uint32_t cut_out_max;
  uint32_t rate; /* 12 bits reach the camera */
  uint32_t rate_flags;
  uint32_t trigger_frame; /* read-only */
  uint32_t trigger_frame_flags;
} VX_PLAYBACK_SETTINGS;

typedef struct VX_COMMAND {
  uint16_t major;
  uint16_t minor;
  uint32_t overall_flags;
  uint32_t state; /* with Set: one VX_CMD_* to execute; read: one VX_STATE_* */
  uint32_t state_flags;
  uint32_t allowed; /* read-only mask of the VX_CMD_* values the state accepts */
} VX_COMMAND;

/* Filled by the library alone; only overall_flags carries flag bits. */
typedef struct VX_PROGRESS {
  uint16_t major;
  uint16_t minor;
  uint32_t overall_flags;
  uint32_t reserved; /* always 0 */
  uint32_t total_frames;
  uint32_t trigger_frames;
  uint32_t recorded_frames;
} VX_PROGRESS;

/* One stream read. The buffer and this record must stay valid until the read
 * has completed. 48 bytes on 32-bit builds, 56 on 64-bit ones. */
typedef struct VX_READ_STREAM {
  uint16_t major;
  uint16_t minor;
  void *buffer;
  VX_ALIGN8 uint64_t size; /* at least VX_STREAM_BUFFER_MIN */
  uint32_t flags;          /* STREAM_* */
  VX_ALIGN8 uint64_t bytes;
  VX_ALIGN8 uint64_t frame_length;
  uint32_t frame_id;
} VX_READ_STREAM;

/* Functions that return int give 0 on success and 1 on failure. A failing
 * function that takes a client handle, or VX_register, writes one entry to the
 * log; the record initialisers log nothing. Any host thread may call any
 * function at any time, with two exceptions: a camera's last handle must not
 * be released while another thread has a request on that camera in progress,
 * and a callback must not unregister the last client that has a callback
 * (that would wait for the thread the callback runs on). */

/* Registry */
VX_API int VX_register(VX_CLIENT_HANDLE *client, VX_CALLBACK callback, void *user_data);
VX_API int VX_unregister(VX_CLIENT_HANDLE client);
VX_API int VX_get_handle_by_name(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE *camera,
                                 const char *name);
VX_API int VX_release_handle(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera);

/* Records: clear the record and write version 1.0. `size` must be sizeof the record. */
VX_API int VX_camera_information_init(VX_CAMERA_INFORMATION *record, int size);
VX_API int VX_capture_settings_init(VX_CAPTURE_SETTINGS *record, int size);
VX_API int VX_download_settings_init(VX_DOWNLOAD_SETTINGS *record, int size);
VX_API int VX_playback_settings_init(VX_PLAYBACK_SETTINGS *record, int size);
VX_API int VX_command_init(VX_COMMAND *record, int size);
VX_API int VX_read_stream_init(VX_READ_STREAM *record, int size);

/* Synchronous requests; `in` and `out` may be the same record. */
VX_API int VX_get_camera_information_syn(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                         VX_CAMERA_INFORMATION *out);
VX_API int VX_setup_capture_syn(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                const VX_CAPTURE_SETTINGS *in, VX_CAPTURE_SETTINGS *out);
VX_API int VX_setup_download_syn(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                 const VX_DOWNLOAD_SETTINGS *in, VX_DOWNLOAD_SETTINGS *out);
VX_API int VX_setup_playback_syn(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                 const VX_PLAYBACK_SETTINGS *in, VX_PLAYBACK_SETTINGS *out);
VX_API int VX_command_syn(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, const VX_COMMAND *in,
                          VX_COMMAND *out);
VX_API int VX_subscribe(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera);
VX_API int VX_unsubscribe(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera);

/* Stream reads. VX_download, VX_live and VX_play queue the host's buffer (at
 * least VX_STREAM_BUFFER_MIN bytes, record version 1.0) at the camera's
 * channel and return at once; the filled read comes back through the
 * client's callback (VX_EVENT_DOWNLOAD_DATA, _LIVEVIEW_DATA, _PLAYBACK_DATA)
 * with its record, which the library writes only then. The client must have
 * a callback and have subscribed to the camera. A buffer holds data of one
 * frame only, from its start: a larger frame spans several reads. A NULL
 * record stops the stream: the queued reads come back with STREAM_CLOSED
 * (a download stop also with an event whose data is NULL). Stop a stream,
 * and wait for its reads to come back, before unsubscribing. A download
 * closes after the last frame of its range. VX_download_syn waits, with no
 * time-out, until its read has been filled or refused, and writes the
 * record; VX_live_enable switches the camera's live view on or off. */
VX_API int VX_download(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, VX_READ_STREAM *record);
VX_API int VX_download_syn(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, VX_READ_STREAM *record);
VX_API int VX_live(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, VX_READ_STREAM *record);
VX_API int VX_live_enable(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, int on);
VX_API int VX_play(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, VX_READ_STREAM *record);

/* Utilities */
/* 0 switches the optional trace lines off; any other value switches them all on. */
VX_API void VX_trace(int on);
/* Writes "Err | Set | Chg" with "---" for each clear bit; a buffer smaller
 * than 16 bytes receives the empty string. */
VX_API void VX_str_flags(uint32_t flags, char *out, uint32_t size);
/* Opens the log file (written from its start, not truncated); NULL closes it.
 * Fails while a log file is open. */
VX_API int VX_logger_file(const char *path);

/* Twins for hosts written in C#. Each CS_VX_ function takes the arguments of
 * its VX_ function and gives its result and log lines; with VX_trace on it
 * also logs its arguments. The twins use the standard calling convention on
 * 32-bit x86 (x86-64 has only one) and are exported under their plain names.
 * A twin that returns a handle writes it only on success; a NULL result
 * pointer fails as in the VX_ function. */
#if defined(__i386__)
#define VX_STDCALL __attribute__((stdcall))
#else
#define VX_STDCALL
#endif

/* The version every record carries: 1 and 0. */
VX_API int VX_STDCALL CS_VX_VersionMaj(void);
VX_API int VX_STDCALL CS_VX_VersionMin(void);

VX_API void VX_STDCALL CS_VX_trace(int on);
/* The text of VX_str_flags in a buffer of the calling thread, valid until the
 * same thread's next call or its end; never free it. A C# host declares the
 * result IntPtr and reads it with Marshal.PtrToStringAnsi: a string result
 * makes the marshaller free the buffer. */
VX_API const char *VX_STDCALL CS_VX_str_flags(uint32_t flags);
VX_API int VX_STDCALL CS_VX_logger_file(const char *path);

VX_API int VX_STDCALL CS_VX_register(VX_CLIENT_HANDLE *client, VX_CALLBACK callback,
                                     void *user_data);
VX_API int VX_STDCALL CS_VX_unregister(VX_CLIENT_HANDLE client);
VX_API int VX_STDCALL CS_VX_get_handle_by_name(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE *camera,
                                               const char *name);
VX_API int VX_STDCALL CS_VX_release_handle(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera);

VX_API int VX_STDCALL CS_VX_camera_information_init(VX_CAMERA_INFORMATION *record, int size);
VX_API int VX_STDCALL CS_VX_capture_settings_init(VX_CAPTURE_SETTINGS *record, int size);
VX_API int VX_STDCALL CS_VX_download_settings_init(VX_DOWNLOAD_SETTINGS *record, int size);
VX_API int VX_STDCALL CS_VX_playback_settings_init(VX_PLAYBACK_SETTINGS *record, int size);
VX_API int VX_STDCALL CS_VX_command_init(VX_COMMAND *record, int size);
VX_API int VX_STDCALL CS_VX_read_stream_init(VX_READ_STREAM *record, int size);

VX_API int VX_STDCALL CS_VX_get_camera_information_syn(VX_CLIENT_HANDLE client,
                                                       VX_CAMERA_HANDLE camera,
                                                       VX_CAMERA_INFORMATION *out);
VX_API int VX_STDCALL CS_VX_setup_capture_syn(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                              const VX_CAPTURE_SETTINGS *in,
                                              VX_CAPTURE_SETTINGS *out);
VX_API int VX_STDCALL CS_VX_setup_download_syn(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                               const VX_DOWNLOAD_SETTINGS *in,
                                               VX_DOWNLOAD_SETTINGS *out);
VX_API int VX_STDCALL CS_VX_setup_playback_syn(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                               const VX_PLAYBACK_SETTINGS *in,
                                               VX_PLAYBACK_SETTINGS *out);
VX_API int VX_STDCALL CS_VX_command_syn(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                        const VX_COMMAND *in, VX_COMMAND *out);
VX_API int VX_STDCALL CS_VX_subscribe(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera);
VX_API int VX_STDCALL CS_VX_unsubscribe(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera);
VX_API int VX_STDCALL CS_VX_download(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                     VX_READ_STREAM *record);
VX_API int VX_STDCALL CS_VX_download_syn(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                         VX_READ_STREAM *record);
VX_API int VX_STDCALL CS_VX_live(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                 VX_READ_STREAM *record);
VX_API int VX_STDCALL CS_VX_live_enable(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, int on);
VX_API int VX_STDCALL CS_VX_play(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                 VX_READ_STREAM *record);

#ifdef __cplusplus
}
#endif

#endif /* VEXLOR_VEXLOR_H */
