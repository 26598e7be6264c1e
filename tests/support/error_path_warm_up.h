// SPDX-License-Identifier: MIT
// Readies the failure path of a system call for a test that leaves no descriptor to spare.
#pragma once

#include <cerrno>
#include <ctime>

#include "errors/exception.h"

namespace VexlorTestSupport {

// Does once, with descriptors to spare, what a failed system call does, so
// that whatever the process sets up on first use needs no descriptor later:
// the time zone of the timestamps, and the type checks of the
// undefined-behaviour sanitizer, which open a pipe the first time they meet a
// type. In-process tests only.
inline void warm_up_error_path() {
  tzset();
  try {
    Vexlor::throw_errno(__FILE__, __LINE__, "prepared", EMFILE);
  } catch (const Vexlor::RuntimeError &) {
  }
}

} // namespace VexlorTestSupport
