// SPDX-License-Identifier: MIT
// Copying a text into a fixed character field of a public record.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

// Copies `text` into a record's character field, cut to fit and always terminated.
template <std::size_t N> void copy_text(char (&field)[N], const std::string &text) {
  static_assert(N > 0, "a record text has room for its NUL");
  const std::size_t length = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}
