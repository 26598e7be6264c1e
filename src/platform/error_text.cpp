// SPDX-License-Identifier: MIT
// System error texts through the GNU form of strerror_r.
#include "platform/error_text.h"

#include <cstring>

std::string vx_strerror(int error_number) {
  char buffer[256];
  // The GNU form returns either `buffer` or a static text of its own.
  return strerror_r(error_number, buffer, sizeof buffer);
}
