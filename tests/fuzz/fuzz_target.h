// SPDX-License-Identifier: MIT
// What every fuzz target shares: the entry point, the guard, the split of an input into texts, and a check.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "errors/exception.h"

// The libFuzzer entry point; the corpus replay calls it the same way.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

// Runs what the library runs under a guard of its own: camera input may make
// it fail with one of the library's exceptions or a standard one, and with
// nothing else (anything else ends the run). Returns whether it succeeded.
template <typename Step> bool succeeds(Step &&step) {
  try {
    step();
    return true;
  } catch (const Vexlor::Exception &) {
  } catch (const std::exception &) {
  }
  return false;
}

// Calls `use` (text, length) with each of the NUL-separated texts of an
// input, at most `max_texts` of them, in order.
template <typename Use> void for_each_text(const uint8_t *data, size_t size, Use &&use, int max_texts = 8) {
  const char *text = reinterpret_cast<const char *>(data);
  const char *const end = text + size;
  for (int texts = 0; texts < max_texts; ++texts) {
    const char *const next = std::find(text, end, '\0');
    use(text, static_cast<size_t>(next - text));
    if (next == end)
      return;
    text = next + 1;
  }
}

// A property an input broke. Aborts in every build type (assert does not in
// the optimised one), so that libFuzzer and the corpus replay both report it.
#define FUZZ_CHECK(condition)                                                                \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)
