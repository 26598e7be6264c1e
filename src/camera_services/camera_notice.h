// SPDX-License-Identifier: MIT
// A camera notice from the listener channel, checked whole before any of it is used.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

// What a notice says: whether it is complete, its sequence number if it has
// one, and the register values it reports, in its order.
struct CameraNotice {
  bool complete = false; // "status_info" of "pkginfo" is "Complete"
  bool has_sn = false;
  uint8_t sn = 0; // the low 8 bits of "sn"
  std::vector<std::pair<std::string, uint32_t>> fields;

  // Reads a parsed notice of the camera `address`. A malformed one (not an
  // object; "status_info" missing or not text; "sn" negative or not a whole
  // number; "fields" not an array; an element without exactly one member; a
  // value that is not text) throws Vexlor::RuntimeError naming the camera and
  // the fault. A notice without "fields" reports no register. Thread safe.
  static CameraNotice check(const Json::Value &json, const std::string &address);
};
