// SPDX-License-Identifier: MIT
// Counts where a part occurs in a text (log lines written more than once).
#pragma once

#include <cstddef>
#include <string>

namespace VexlorTestSupport {

// Overlapping occurrences count too: "aa" occurs twice in "aaa".
inline std::size_t occurrences(const std::string &text, const std::string &part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

} // namespace VexlorTestSupport
