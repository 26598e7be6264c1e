// SPDX-License-Identifier: MIT
// The operating system's text for an error number.
#pragma once

#include <string>

// The system's message for `error_number`, as strerror_r gives it. Thread safe.
std::string vx_strerror(int error_number);
