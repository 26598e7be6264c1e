// SPDX-License-Identifier: MIT
// The one conversion between a camera handle and the camera's IPv4 address.
#pragma once

#include <arpa/inet.h>

#include <cstdint>
#include <string>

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

// The dotted form of an IPv4 address in network byte order ("127.0.0.2").
inline std::string dotted_address(uint32_t address) {
  in_addr binary{};
  binary.s_addr = address;
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &binary, text, sizeof text);
  return text;
}
