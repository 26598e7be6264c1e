// SPDX-License-Identifier: MIT
// The one conversion between a camera handle and the camera's IPv4 address.
#pragma once

#include <cstdint>

#include "vexlor/vexlor.h"

// A camera handle is the IPv4 address in network byte order, zero-extended
// into the pointer-sized handle: never sign-extended, so that an address such
// as 192.168.1.200 keeps its value on 64-bit builds.
inline VX_CAMERA_HANDLE address_to_handle(uint32_t address) {
  return reinterpret_cast<VX_CAMERA_HANDLE>(static_cast<uintptr_t>(address));
}

// The address of a handle; only meaningful for a handle made by address_to_handle.
inline uint32_t handle_to_address(VX_CAMERA_HANDLE handle) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
}
