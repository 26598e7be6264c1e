// SPDX-License-Identifier: MIT
// The record initialisers and the flag-word printer, through the exports.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vexlor/vexlor.h"

namespace {

// One initialiser, driven through a byte buffer with room on both sides, so
// that a write outside the record or into a refused record shows.
struct Initialiser {
  const char *name;
  size_t size; // sizeof the record in this build
  int (*init)(void *record, int size);
};

template <typename Record, int (*Init)(Record *, int)>
Initialiser initialiser(const char *name) {
  return {name, sizeof(Record),
          [](void *record, int size) { return Init(static_cast<Record *>(record), size); }};
}

void PrintTo(const Initialiser &c, std::ostream *os) { *os << c.name; }

class RecordInit : public ::testing::TestWithParam<Initialiser> {
protected:
  static constexpr size_t GUARD = 16;
  static constexpr unsigned char FILL = 0xA5;

  RecordInit() : bytes_(GetParam().size + 2 * GUARD, FILL) {}

  void *record() { return bytes_.data() + GUARD; }
  int init(int size) { return GetParam().init(record(), size); }
  bool untouched() const {
    for (unsigned char b : bytes_)
      if (b != FILL)
        return false;
    return true;
  }

  std::vector<unsigned char> bytes_;
};

TEST_P(RecordInit, ExactSizeClearsAllButVersionOneZero) {
  ASSERT_EQ(init(static_cast<int>(GetParam().size)), 0);
  std::vector<unsigned char> expected(GetParam().size, 0);
  const uint16_t version[2] = {1, 0};
  std::memcpy(expected.data(), version, sizeof version);
  EXPECT_EQ(std::memcmp(record(), expected.data(), expected.size()), 0);
  for (size_t i = 0; i < GUARD; ++i) {
    EXPECT_EQ(bytes_[i], FILL) << "before the record, byte " << i;
    EXPECT_EQ(bytes_[GUARD + GetParam().size + i], FILL) << "after the record, byte " << i;
  }
}

TEST_P(RecordInit, WrongSizeOrNullIsRefusedAndRecordUntouched) {
  const int size = static_cast<int>(GetParam().size);
  for (int wrong : {size - 1, size + 1, 0, -size}) {
    EXPECT_EQ(init(wrong), 1) << "size " << wrong;
    EXPECT_TRUE(untouched()) << "size " << wrong;
  }
  EXPECT_EQ(GetParam().init(nullptr, size), 1);
}

INSTANTIATE_TEST_SUITE_P(
    EveryRecord, RecordInit,
    ::testing::Values(
        initialiser<VX_CAMERA_INFORMATION, VX_camera_information_init>("camera_information"),
        initialiser<VX_CAPTURE_SETTINGS, VX_capture_settings_init>("capture_settings"),
        initialiser<VX_DOWNLOAD_SETTINGS, VX_download_settings_init>("download_settings"),
        initialiser<VX_PLAYBACK_SETTINGS, VX_playback_settings_init>("playback_settings"),
        initialiser<VX_COMMAND, VX_command_init>("command"),
        initialiser<VX_READ_STREAM, VX_read_stream_init>("read_stream")),
    [](const auto &info) { return std::string(info.param.name); });

struct FlagText {
  uint32_t flags;
  uint32_t size;
  const char *text; // nullptr: nothing may be written at all
};

void PrintTo(const FlagText &c, std::ostream *os) {
  *os << "flags 0x" << std::hex << c.flags << std::dec << " into " << c.size << " bytes";
}

class StrFlags : public ::testing::TestWithParam<FlagText> {};

TEST_P(StrFlags, WritesTextWithinTheBuffer) {
  const FlagText &c = GetParam();
  // The buffer as the host declares it, followed by a guard byte.
  std::vector<char> buffer(c.size + 1, '#');
  VX_str_flags(c.flags, buffer.data(), c.size);
  if (c.text == nullptr) {
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(c.size + 1, '#'));
    return;
  }
  EXPECT_STREQ(buffer.data(), c.text);
  EXPECT_EQ(buffer[c.size], '#') << "guard byte after the buffer overwritten";
  if (std::strlen(c.text) + 1 < c.size) {
    EXPECT_EQ(buffer[std::strlen(c.text) + 1], '#') << "written past the terminator";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StrFlags,
    ::testing::Values(FlagText{0x6, 16, "Err | Set | ---"}, FlagText{0x8, 16, "--- | --- | Chg"},
                      FlagText{0x1, 16, "--- | --- | ---"}, FlagText{0xE, 16, "Err | Set | Chg"},
                      FlagText{0xFFFFFFF1, 16, "--- | --- | ---"},
                      FlagText{0xE, 32, "Err | Set | Chg"}, FlagText{0xE, 15, ""},
                      FlagText{0xE, 1, ""}, FlagText{0xE, 0, nullptr}));

// Whatever size the host claims, a NULL buffer is not written: a write there
// would end the process, so the call runs in a child that must return from
// every call and exit normally, having printed nothing.
TEST(StrFlagsNullDeathTest, NullBufferIsIgnoredWhateverTheSize) {
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO); // what the library prints reaches the matcher
        for (const uint32_t size : {0u, 1u, 15u, 16u, 32u, 0xFFFFFFFFu})
          VX_str_flags(0xE, nullptr, size);
        std::fflush(stdout);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
}

} // namespace
