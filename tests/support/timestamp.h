// SPDX-License-Identifier: MIT
// Checks the "YYYYMMDD HHMMSS.uuuuuu: " stamp that opens notes and log lines.
#pragma once

#include <ctime>
#include <regex>
#include <string>

namespace VexlorTestSupport {

// The local time of now in the stamp's date and time form. Read from the
// clock the stamps come from: time() reads a coarser clock that can still be
// in the last second when that one has passed into the next.
inline std::string local_stamp_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local;
  localtime_r(&now.tv_sec, &local);
  char buffer[32];
  strftime(buffer, sizeof buffer, "%Y%m%d %H%M%S", &local);
  return buffer;
}

// Replaces a leading stamp with "<T>" when its date and time lie between
// `earliest` and `latest` (both from local_stamp_now), so that the rest of a
// text can be compared exactly.
inline std::string mark_stamp(const std::string &text, const std::string &earliest,
                              const std::string &latest) {
  static const std::regex stamp("^(\\d{8} \\d{6})\\.\\d{6}: ");
  std::smatch match;
  if (!std::regex_search(text, match, stamp))
    return text;
  const std::string when = match[1];
  if (when < earliest || when > latest)
    return text;
  return "<T>" + match.suffix().str();
}

} // namespace VexlorTestSupport
