// SPDX-License-Identifier: MIT
// The CS_VX_ twins: the exports for C# hosts, with their argument trace.
#include <cinttypes>
#include <cstdint>

#include "errors/logger.h"
#include "errors/trace.h"
#include "vexlor/vexlor.h"

// Handles and record addresses print as every handle of the log does.
#define CS_POINTER "0x%08" PRIXPTR

namespace {

uintptr_t shown(const void *pointer) { return reinterpret_cast<uintptr_t>(pointer); }

const char *shown(const char *text) { return text != nullptr ? text : "(null)"; }

// Calls `plain` with a handle of the twin's own and copies it to `result` only
// on success. A NULL `result` is passed on, so that the plain function refuses
// it before it registers or opens anything.
template <typename Handle, typename Plain>
int with_local_result(Handle *result, Plain &&plain) {
  Handle local = nullptr;
  const int status = plain(result != nullptr ? &local : nullptr);
  if (status == 0)
    *result = local;
  return status;
}

// "Err | Set | Chg" and its terminator, with room to spare.
constexpr uint32_t FLAG_TEXT_BUFFER = 32;

} // namespace

#define TRACE_INIT(record, size)                                                                \
  VX_TRACE(TRACE_CSHARP, "%s: s=" CS_POINTER ", size=%d\n", __func__, shown(record), size)
#define TRACE_INIT_SIZED(record, size)                                                          \
  VX_TRACE(TRACE_CSHARP, "%s: s=" CS_POINTER ", size=%d[%d]\n", __func__, shown(record), size, \
           static_cast<int>(sizeof *(record)))
#define TRACE_HANDLES(client, camera)                                                           \
  VX_TRACE(TRACE_CSHARP, "%s: [" CS_POINTER ", " CS_POINTER "]\n", __func__, shown(client),     \
           shown(camera))
#define TRACE_SETUP(client, camera, in, out)                                                    \
  VX_TRACE(TRACE_CSHARP,                                                                        \
           "%s: cli_h=" CS_POINTER ", cam_h=" CS_POINTER ", in=" CS_POINTER ", out=" CS_POINTER \
           "\n",                                                                                \
           __func__, shown(client), shown(camera), shown(in), shown(out))
#define TRACE_HANDLES_READ(client, camera, record)                                              \
  VX_TRACE(TRACE_CSHARP, "%s: [" CS_POINTER ", " CS_POINTER "] info=" CS_POINTER "\n", __func__,  \
           shown(client), shown(camera), shown(record))
#define TRACE_READ(client, camera, record)                                                      \
  VX_TRACE(TRACE_CSHARP, "%s: cli_h=" CS_POINTER ", cam_h=" CS_POINTER ", info=" CS_POINTER "\n", \
           __func__, shown(client), shown(camera), shown(record))

extern "C" {

int VX_STDCALL CS_VX_VersionMaj(void) { return VX_API_VERSION_MAJOR; }

int VX_STDCALL CS_VX_VersionMin(void) { return VX_API_VERSION_MINOR; }

void VX_STDCALL CS_VX_trace(int on) { VX_trace(on); }

// One buffer per thread: a host thread's text survives other threads' calls.
const char *VX_STDCALL CS_VX_str_flags(uint32_t flags) {
  thread_local char text[FLAG_TEXT_BUFFER];
  VX_str_flags(flags, text, sizeof text);
  VX_TRACE(TRACE_CSHARP, "%s: 0x%x returns '%s'\n", __func__, static_cast<unsigned>(flags), text);
  return text;
}

int VX_STDCALL CS_VX_logger_file(const char *path) { return VX_logger_file(path); }

int VX_STDCALL CS_VX_register(VX_CLIENT_HANDLE *client, VX_CALLBACK callback, void *user_data) {
  return with_local_result(client, [&](VX_CLIENT_HANDLE *local) {
    return VX_register(local, callback, user_data);
  });
}

int VX_STDCALL CS_VX_unregister(VX_CLIENT_HANDLE client) { return VX_unregister(client); }

int VX_STDCALL CS_VX_get_handle_by_name(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE *camera,
                                        const char *name) {
  VX_TRACE(TRACE_CSHARP, "%s: [" CS_POINTER ", %s]\n", __func__, shown(client), shown(name));
  const int status = with_local_result(camera, [&](VX_CAMERA_HANDLE *local) {
    return VX_get_handle_by_name(client, local, name);
  });
  VX_TRACE(TRACE_CSHARP, "%s: %s [" CS_POINTER ", " CS_POINTER "]\n", __func__,
           status == 0 ? "OK" : "ERROR", shown(client), shown(camera));
  return status;
}

int VX_STDCALL CS_VX_release_handle(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera) {
  TRACE_HANDLES(client, camera);
  return VX_release_handle(client, camera);
}

int VX_STDCALL CS_VX_camera_information_init(VX_CAMERA_INFORMATION *record, int size) {
  TRACE_INIT(record, size);
  return VX_camera_information_init(record, size);
}

int VX_STDCALL CS_VX_capture_settings_init(VX_CAPTURE_SETTINGS *record, int size) {
  TRACE_INIT(record, size);
  return VX_capture_settings_init(record, size);
}

int VX_STDCALL CS_VX_download_settings_init(VX_DOWNLOAD_SETTINGS *record, int size) {
  TRACE_INIT_SIZED(record, size);
  return VX_download_settings_init(record, size);
}

int VX_STDCALL CS_VX_playback_settings_init(VX_PLAYBACK_SETTINGS *record, int size) {
  TRACE_INIT_SIZED(record, size);
  return VX_playback_settings_init(record, size);
}

int VX_STDCALL CS_VX_command_init(VX_COMMAND *record, int size) {
  TRACE_INIT(record, size);
  return VX_command_init(record, size);
}

int VX_STDCALL CS_VX_read_stream_init(VX_READ_STREAM *record, int size) {
  TRACE_INIT_SIZED(record, size);
  return VX_read_stream_init(record, size);
}

int VX_STDCALL CS_VX_get_camera_information_syn(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                                VX_CAMERA_INFORMATION *out) {
  VX_TRACE(TRACE_CSHARP, "%s: cli_h=" CS_POINTER ", cam_h=" CS_POINTER ", out=" CS_POINTER "\n",
           __func__, shown(client), shown(camera), shown(out));
  return VX_get_camera_information_syn(client, camera, out);
}

int VX_STDCALL CS_VX_setup_capture_syn(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                       const VX_CAPTURE_SETTINGS *in, VX_CAPTURE_SETTINGS *out) {
  TRACE_SETUP(client, camera, in, out);
  return VX_setup_capture_syn(client, camera, in, out);
}

int VX_STDCALL CS_VX_setup_download_syn(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                        const VX_DOWNLOAD_SETTINGS *in, VX_DOWNLOAD_SETTINGS *out) {
  TRACE_SETUP(client, camera, in, out);
  return VX_setup_download_syn(client, camera, in, out);
}

int VX_STDCALL CS_VX_setup_playback_syn(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                        const VX_PLAYBACK_SETTINGS *in, VX_PLAYBACK_SETTINGS *out) {
  TRACE_SETUP(client, camera, in, out);
  return VX_setup_playback_syn(client, camera, in, out);
}

int VX_STDCALL CS_VX_command_syn(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                 const VX_COMMAND *in, VX_COMMAND *out) {
  TRACE_SETUP(client, camera, in, out);
  return VX_command_syn(client, camera, in, out);
}

int VX_STDCALL CS_VX_subscribe(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera) {
  TRACE_HANDLES(client, camera);
  return VX_subscribe(client, camera);
}

int VX_STDCALL CS_VX_unsubscribe(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera) {
  TRACE_HANDLES(client, camera);
  return VX_unsubscribe(client, camera);
}

int VX_STDCALL CS_VX_download(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, VX_READ_STREAM *record) {
  TRACE_HANDLES_READ(client, camera, record);
  return VX_download(client, camera, record);
}

int VX_STDCALL CS_VX_download_syn(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                  VX_READ_STREAM *record) {
  TRACE_READ(client, camera, record);
  return VX_download_syn(client, camera, record);
}

int VX_STDCALL CS_VX_live(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, VX_READ_STREAM *record) {
  TRACE_HANDLES_READ(client, camera, record);
  return VX_live(client, camera, record);
}

int VX_STDCALL CS_VX_live_enable(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, int on) {
  VX_TRACE(TRACE_CSHARP, "%s: [" CS_POINTER ", " CS_POINTER "] enable=%d\n", __func__,
           shown(client), shown(camera), on);
  return VX_live_enable(client, camera, on);
}

int VX_STDCALL CS_VX_play(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, VX_READ_STREAM *record) {
  TRACE_READ(client, camera, record);
  return VX_play(client, camera, record);
}

} // extern "C"
