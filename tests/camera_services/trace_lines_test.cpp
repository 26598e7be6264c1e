// SPDX-License-Identifier: MIT
// The trace lines of the camera service threads and of settings processing, each under its own category.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors/trace.h"
#include "sim/sim_camera.h"
#include "support/log_capture.h"
#include "vexlor/vexlor.h"

namespace {

// One log line taken apart: "YYYYMMDD HHMMSS.uuuuuu: FILE, LINE: MESSAGE".
struct LogLine {
  std::string file;
  std::string message;
};

std::vector<LogLine> parse_lines(const VexlorTestSupport::LogCapture &log) {
  std::vector<LogLine> result;
  for (const std::string &line : log.lines()) {
    const size_t file_start = line.find(": ");
    const size_t file_end = line.find(", ", file_start);
    const size_t message_start = line.find(": ", file_end);
    if (file_start != 22 || file_end == std::string::npos || message_start == std::string::npos)
      continue; // a later line of a message that spans lines
    result.push_back({line.substr(24, file_end - 24), line.substr(message_start + 2)});
  }
  return result;
}

struct TraceLine {
  int category;
  const char *message; // its start
  const char *file;    // the source unit that writes it, as the project names it
  size_t count;        // in the scenario below, with its category on
};

const TraceLine trace_lines[] = {
    {TRACE_CAMERA_SERVICES, "Start creating    0x", "src/camera_services/camera_services.cpp", 1},
    {TRACE_CAMERA_SERVICES, "Finished creating 0x", "src/camera_services/camera_services.cpp", 1},
    {TRACE_CAMERA_SERVICES, "Handle Settings/Command message", "src/camera_services/camera_services.cpp", 2},
    {TRACE_SETTINGS, "Process Command/Settings (get)", "src/camera_services/settings.cpp", 1},
    {TRACE_SETTINGS, "Process Command/Settings (set)", "src/camera_services/settings.cpp", 1},
};

class TraceLines : public ::testing::TestWithParam<int> {
protected:
  void TearDown() override { trace_mask.store(TRACE_WORD_INITIAL); }
};

TEST_P(TraceLines, EachCategoryWritesItsOwnLinesOnly) {
  const int category = GetParam();
  VexlorTestSupport::LogCapture log;
  ASSERT_TRUE(log.opened());
  VexlorSim::SimCamera sim("127.0.0.2");
  trace_mask.store(category | TRACE_LEVEL_GLOBAL);

  // Open a camera, read its information and ask for one write.
  VX_CLIENT_HANDLE client = nullptr;
  ASSERT_EQ(VX_register(&client, nullptr, nullptr), 0);
  VX_CAMERA_HANDLE camera = nullptr;
  ASSERT_EQ(VX_get_handle_by_name(client, &camera, "127.0.0.2"), 0);
  VX_CAMERA_INFORMATION info;
  EXPECT_EQ(VX_get_camera_information_syn(client, camera, &info), 0);
  VX_COMMAND command;
  VX_command_init(&command, sizeof command);
  command.state = VX_CMD_1;
  command.state_flags = VX_FLAG_SET;
  EXPECT_EQ(VX_command_syn(client, camera, &command, &command), 0);
  EXPECT_EQ(VX_release_handle(client, camera), 0);
  EXPECT_EQ(VX_unregister(client), 0);
  trace_mask.store(TRACE_WORD_INITIAL);

  const std::vector<LogLine> lines = parse_lines(log);
  for (const TraceLine &expected : trace_lines) {
    SCOPED_TRACE(expected.message);
    size_t count = 0;
    for (const LogLine &line : lines) {
      if (line.message.rfind(expected.message, 0) != 0)
        continue;
      ++count;
      EXPECT_EQ(line.file, expected.file);
    }
    EXPECT_EQ(count, expected.category == category ? expected.count : 0u) << log.text();
  }
}

INSTANTIATE_TEST_SUITE_P(Categories, TraceLines,
                         ::testing::Values(TRACE_CAMERA_SERVICES, TRACE_SETTINGS),
                         [](const ::testing::TestParamInfo<int> &info) {
                           return info.param == TRACE_CAMERA_SERVICES ? "CameraServices" : "Settings";
                         });

} // namespace
