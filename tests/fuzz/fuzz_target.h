// SPDX-License-Identifier: MIT
// What every fuzz target shares: the entry point and a check that stops the run in every build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The libFuzzer entry point; the corpus replay calls it the same way.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

// A property an input broke. Aborts in every build type (assert does not in
// the optimised one), so that libFuzzer and the corpus replay both report it.
#define FUZZ_CHECK(condition)                                                                \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)
