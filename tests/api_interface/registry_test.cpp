// SPDX-License-Identifier: MIT
// Registering and unregistering clients, the log file and the trace switch, through the exports.
#include <cinttypes>
#include <cstdio>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_log_file.h"
#include "vexlor/vexlor.h"

namespace {

using VexlorTestSupport::TempLogFile;

int ignore_event(int, VX_CLIENT_HANDLE, VX_CAMERA_HANDLE, void *, void *) { return 0; }

std::string hex_handle(const void *handle) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%08" PRIXPTR, reinterpret_cast<uintptr_t>(handle));
  return text;
}

// The start of every log line and of a note's first entry: stamp, source file and line.
const std::string LOCATED = R"(\d{8} \d{6}\.\d{6}: \S+\.cpp, \d+: )";

// What the library logs while `work` runs, through a log file of its own.
template <typename Work> std::string log_of(Work work) {
  TempLogFile log;
  EXPECT_FALSE(log.path().empty());
  EXPECT_EQ(VX_logger_file(log.path().c_str()), 0);
  work();
  EXPECT_EQ(VX_logger_file(nullptr), 0);
  return log.text();
}

// A failing export logs one line: its prefix and "Vexlor exception:", then the
// exception's text, whose first entry is located as well.
// The information request indents the text by two blanks.
std::string failure_pattern(const std::string &prefix, const std::string &message,
                            const std::string &indent = "") {
  return "^" + LOCATED + prefix + "Vexlor exception:\n" + indent + LOCATED + message + "\n$";
}

TEST(RegistryExports, RegisterWithoutOutPointerFails) {
  const std::string log = log_of([] { EXPECT_EQ(VX_register(nullptr, ignore_event, nullptr), 1); });
  EXPECT_TRUE(std::regex_match(log, std::regex(failure_pattern("Could not register new client\\. ",
                                                               "NULL pointer in API call"))))
      << log;
}

TEST(RegistryExports, UnregisterOfUnknownOrGoneHandleFails) {
  VX_CLIENT_HANDLE client = nullptr;
  ASSERT_EQ(VX_register(&client, nullptr, nullptr), 0);
  ASSERT_EQ(VX_unregister(client), 0);
  // The same handle, once gone, and a handle never given out.
  int unknown = 0;
  for (VX_CLIENT_HANDLE handle : {client, client, static_cast<VX_CLIENT_HANDLE>(&unknown)}) {
    const std::string log = log_of([handle] { EXPECT_EQ(VX_unregister(handle), 1); });
    EXPECT_TRUE(std::regex_match(
        log, std::regex(failure_pattern("Could not unregister client\\. ",
                                        "Client handle " + hex_handle(handle) + " not valid"))))
        << log;
  }
}

TEST(RegistryExports, HandlesStayValidUntilUnregistered) {
  const std::string log = log_of([] {
    VX_CLIENT_HANDLE first = nullptr, second = nullptr;
    ASSERT_EQ(VX_register(&first, nullptr, nullptr), 0);
    ASSERT_EQ(VX_register(&second, ignore_event, nullptr), 0);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(VX_unregister(first), 0);
    EXPECT_EQ(VX_unregister(second), 0);
  });
  // Only the life-cycle lines of the callback thread and of the discovery it runs.
  EXPECT_TRUE(std::regex_match(
      log, std::regex("^" + LOCATED + "Create/start CallbackSubsystem\n" + LOCATED +
                      "Create/start DiscoveryProtocol\n" + LOCATED +
                      "Shutdown/delete CallbackSubsystem\n" + LOCATED +
                      "Shutdown/delete DiscoveryProtocol\n$")))
      << log;
}

TEST(RegistryExports, TraceSwitchesClientContextLines) {
  VX_CLIENT_HANDLE traced = nullptr;
  const std::string log = log_of([&traced] {
    VX_CLIENT_HANDLE quiet = nullptr;
    VX_trace(1);
    ASSERT_EQ(VX_register(&traced, nullptr, nullptr), 0);
    ASSERT_EQ(VX_unregister(traced), 0);
    VX_trace(0);
    ASSERT_EQ(VX_register(&quiet, nullptr, nullptr), 0);
    ASSERT_EQ(VX_unregister(quiet), 0);
  });
  const std::string handle = hex_handle(traced);
  EXPECT_TRUE(std::regex_match(
      log, std::regex("^" + LOCATED + "new @ " + handle + "\n" + LOCATED + "del @ " + handle + "\n$")))
      << log;
}

// Every request export on a camera handle, with its log prefix.
struct CameraRequest {
  const char *name;
  const char *prefix; // a regular expression
  const char *indent;
  int (*call)(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera);
};

void PrintTo(const CameraRequest &c, std::ostream *os) { *os << c.name; }

VX_CAMERA_INFORMATION information;
VX_CAPTURE_SETTINGS capture;
VX_DOWNLOAD_SETTINGS download;
VX_PLAYBACK_SETTINGS playback;
VX_COMMAND command;

const CameraRequest camera_requests[] = {
    {"release_handle", "", "", [](VX_CLIENT_HANDLE c, VX_CAMERA_HANDLE h) { return VX_release_handle(c, h); }},
    {"get_camera_information_syn", "Could not get info strings\\. ", "  ",
     [](VX_CLIENT_HANDLE c, VX_CAMERA_HANDLE h) { return VX_get_camera_information_syn(c, h, &information); }},
    {"setup_capture_syn", "Could not setup capture\\. ", "",
     [](VX_CLIENT_HANDLE c, VX_CAMERA_HANDLE h) { return VX_setup_capture_syn(c, h, &capture, &capture); }},
    {"setup_download_syn", "", "",
     [](VX_CLIENT_HANDLE c, VX_CAMERA_HANDLE h) { return VX_setup_download_syn(c, h, &download, &download); }},
    {"setup_playback_syn", "", "",
     [](VX_CLIENT_HANDLE c, VX_CAMERA_HANDLE h) { return VX_setup_playback_syn(c, h, &playback, &playback); }},
    {"command_syn", "", "",
     [](VX_CLIENT_HANDLE c, VX_CAMERA_HANDLE h) { return VX_command_syn(c, h, &command, &command); }},
    {"subscribe", "", "", [](VX_CLIENT_HANDLE c, VX_CAMERA_HANDLE h) { return VX_subscribe(c, h); }},
    {"unsubscribe", "", "", [](VX_CLIENT_HANDLE c, VX_CAMERA_HANDLE h) { return VX_unsubscribe(c, h); }},
};

class CameraRequestFrame : public ::testing::TestWithParam<CameraRequest> {};

// 192.168.1.200, never opened: its first byte prints last, and the handle is
// zero-extended (no run of F digits on 64-bit builds).
const VX_CAMERA_HANDLE UNOPENED = reinterpret_cast<VX_CAMERA_HANDLE>(uintptr_t{0xC801A8C0});

TEST_P(CameraRequestFrame, UnknownHandlesFailWithOneLogLine) {
  const CameraRequest &c = GetParam();
  VX_CLIENT_HANDLE client = nullptr;
  ASSERT_EQ(VX_register(&client, ignore_event, nullptr), 0);
  const std::string unknown_camera = log_of([&] { EXPECT_EQ(c.call(client, UNOPENED), 1); });
  EXPECT_TRUE(std::regex_match(
      unknown_camera, std::regex(failure_pattern(c.prefix, "Camera handle 0xC801A8C0 not valid", c.indent))))
      << unknown_camera;
  ASSERT_EQ(VX_unregister(client), 0);
  // The client is checked first.
  const std::string unknown_client = log_of([&] { EXPECT_EQ(c.call(client, UNOPENED), 1); });
  EXPECT_TRUE(std::regex_match(
      unknown_client,
      std::regex(failure_pattern(c.prefix, "Client handle " + hex_handle(client) + " not valid", c.indent))))
      << unknown_client;
}

INSTANTIATE_TEST_SUITE_P(Exports, CameraRequestFrame, ::testing::ValuesIn(camera_requests),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LoggerFile, OpeningAndClosing) {
  TempLogFile first, second;
  ASSERT_FALSE(first.path().empty());
  ASSERT_FALSE(second.path().empty());
  EXPECT_EQ(VX_logger_file(nullptr), 0) << "closing with no file open";
  EXPECT_EQ(VX_logger_file("/nonexistent-directory/vexlor.log"), 1);
  ASSERT_EQ(VX_logger_file(first.path().c_str()), 0) << "a failed open leaves nothing open";
  EXPECT_EQ(VX_logger_file(second.path().c_str()), 1) << "a second file while one is open";
  EXPECT_EQ(VX_logger_file(first.path().c_str()), 1) << "the same file again";
  EXPECT_EQ(VX_register(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(VX_logger_file(nullptr), 0);
  EXPECT_NE(first.text().find("NULL pointer in API call"), std::string::npos);
  EXPECT_EQ(second.text(), "");
}

TEST(LoggerFile, HoldsOnlyTheLinesOfThisOpen) {
  TempLogFile log;
  ASSERT_FALSE(log.path().empty());
  log.write(std::string(4096, '~') + "\nold tail\n");
  ASSERT_EQ(VX_logger_file(log.path().c_str()), 0);
  EXPECT_EQ(VX_register(nullptr, nullptr, nullptr), 1);
  ASSERT_EQ(VX_logger_file(nullptr), 0);
  const std::string content = log.text();
  EXPECT_TRUE(std::regex_search(content, std::regex("^" + LOCATED + "Could not register new client")));
  EXPECT_EQ(content.find_first_of('~'), std::string::npos) << content;
  EXPECT_EQ(content.find("old tail"), std::string::npos) << content;
}

} // namespace
