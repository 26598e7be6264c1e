// SPDX-License-Identifier: MIT
// The twins' calling convention and argument bytes, as a standard-call host declares them.
#include <cstddef>

#include "vexlor/vexlor.h"

namespace {

// What the callee pops under the standard calling convention: each argument
// takes whole 4-byte stack slots. Meaningful on 32-bit x86 only.
template <typename... Arguments> constexpr std::size_t stack_bytes() {
  return (std::size_t{0} + ... + ((sizeof(Arguments) + 3) / 4 * 4));
}

// Declares the pointer type a host uses for one twin, checks that the twin
// converts to it (a plain C function does not on 32-bit x86), and that its
// arguments take the bytes its decorated name would carry.
#define TWIN(name, bytes, result, ...)                                                           \
  constexpr bool name##_converts(result (VX_STDCALL *)(__VA_ARGS__)) { return true; }           \
  static_assert(name##_converts(&name), #name " is not a standard-call function");               \
  static_assert(sizeof(void *) != 4 || stack_bytes<__VA_ARGS__>() == (bytes),                    \
                #name " takes the wrong number of argument bytes");

#define TWIN0(name, result)                                                                      \
  constexpr bool name##_converts(result (VX_STDCALL *)(void)) { return true; }                  \
  static_assert(name##_converts(&name), #name " is not a standard-call function");

TWIN0(CS_VX_VersionMaj, int)
TWIN0(CS_VX_VersionMin, int)
TWIN(CS_VX_trace, 4, void, int)
TWIN(CS_VX_str_flags, 4, const char *, uint32_t)
TWIN(CS_VX_logger_file, 4, int, const char *)
TWIN(CS_VX_register, 12, int, VX_CLIENT_HANDLE *, VX_CALLBACK, void *)
TWIN(CS_VX_unregister, 4, int, VX_CLIENT_HANDLE)
TWIN(CS_VX_get_handle_by_name, 12, int, VX_CLIENT_HANDLE, VX_CAMERA_HANDLE *, const char *)
TWIN(CS_VX_release_handle, 8, int, VX_CLIENT_HANDLE, VX_CAMERA_HANDLE)
TWIN(CS_VX_camera_information_init, 8, int, VX_CAMERA_INFORMATION *, int)
TWIN(CS_VX_get_camera_information_syn, 12, int, VX_CLIENT_HANDLE, VX_CAMERA_HANDLE,
     VX_CAMERA_INFORMATION *)
TWIN(CS_VX_command_init, 8, int, VX_COMMAND *, int)
TWIN(CS_VX_command_syn, 16, int, VX_CLIENT_HANDLE, VX_CAMERA_HANDLE, const VX_COMMAND *,
     VX_COMMAND *)
TWIN(CS_VX_capture_settings_init, 8, int, VX_CAPTURE_SETTINGS *, int)
TWIN(CS_VX_setup_capture_syn, 16, int, VX_CLIENT_HANDLE, VX_CAMERA_HANDLE,
     const VX_CAPTURE_SETTINGS *, VX_CAPTURE_SETTINGS *)
TWIN(CS_VX_subscribe, 8, int, VX_CLIENT_HANDLE, VX_CAMERA_HANDLE)
TWIN(CS_VX_unsubscribe, 8, int, VX_CLIENT_HANDLE, VX_CAMERA_HANDLE)
TWIN(CS_VX_read_stream_init, 8, int, VX_READ_STREAM *, int)
TWIN(CS_VX_download, 12, int, VX_CLIENT_HANDLE, VX_CAMERA_HANDLE, VX_READ_STREAM *)
TWIN(CS_VX_download_syn, 12, int, VX_CLIENT_HANDLE, VX_CAMERA_HANDLE, VX_READ_STREAM *)
TWIN(CS_VX_live, 12, int, VX_CLIENT_HANDLE, VX_CAMERA_HANDLE, VX_READ_STREAM *)
TWIN(CS_VX_live_enable, 12, int, VX_CLIENT_HANDLE, VX_CAMERA_HANDLE, int)
TWIN(CS_VX_play, 12, int, VX_CLIENT_HANDLE, VX_CAMERA_HANDLE, VX_READ_STREAM *)
TWIN(CS_VX_download_settings_init, 8, int, VX_DOWNLOAD_SETTINGS *, int)
TWIN(CS_VX_setup_download_syn, 16, int, VX_CLIENT_HANDLE, VX_CAMERA_HANDLE,
     const VX_DOWNLOAD_SETTINGS *, VX_DOWNLOAD_SETTINGS *)
TWIN(CS_VX_playback_settings_init, 8, int, VX_PLAYBACK_SETTINGS *, int)
TWIN(CS_VX_setup_playback_syn, 16, int, VX_CLIENT_HANDLE, VX_CAMERA_HANDLE,
     const VX_PLAYBACK_SETTINGS *, VX_PLAYBACK_SETTINGS *)

} // namespace

int main() { return 0; }
