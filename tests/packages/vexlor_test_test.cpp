// SPDX-License-Identifier: MIT
// vexlor-test end to end against simulated cameras: reports, exit status, camera selection.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sim/sim_camera.h"
#include "support/child_process.h"

namespace {

using VexlorSim::SimCamera;

// The runner's report: the lines of standard output that are not log lines.
std::vector<std::string> report(const std::string &out) {
  static const std::regex log_line("\\d{8} \\d{6}\\.\\d{6}: .*");
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (!std::regex_match(line, log_line))
      lines.push_back(line);
  return lines;
}

std::vector<std::string> all_packages(const std::string &address) {
  std::vector<std::string> arguments;
  for (const char *name : {"handles", "information", "capture", "state"}) {
    arguments.insert(arguments.end(), {"-T", name});
    if (!address.empty())
      arguments.insert(arguments.end(), {"-a", address});
    arguments.push_back("-X");
  }
  return arguments;
}

bool requested(const SimCamera &camera) { return !camera.requests().empty(); }

struct VexlorTestProgram : public ::testing::Test {
  SimCamera default_camera_{"127.0.0.2"};
  SimCamera other_camera_{"127.0.0.3"};
};

TEST_F(VexlorTestProgram, EveryPackagePassesOnTheDefaultCamera) {
  const auto result = VexlorTestSupport::run_child(VEXLOR_TEST, all_packages(""));
  EXPECT_EQ(report(result.out),
            (std::vector<std::string>{"PASS: Camera handles", "PASS: Camera information",
                                      "PASS: Capture state",
                                      "PASS: Download, playback and command state",
                                      "** PASSED **"}))
      << result.out;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(requested(other_camera_));
}

TEST_F(VexlorTestProgram, SelectedPackagesRunOnTheNamedCameraAndTheRestAreSkipped) {
  const auto result = VexlorTestSupport::run_child(
      VEXLOR_TEST, {"-T", "state", "-a", "127.0.0.3", "-X", "-T", "information", "-a",
                    "127.0.0.3", "-X"});
  EXPECT_EQ(report(result.out),
            (std::vector<std::string>{"SKIP: Camera handles", "PASS: Camera information",
                                      "SKIP: Capture state",
                                      "PASS: Download, playback and command state",
                                      "** PASSED **"}))
      << result.out;
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(requested(other_camera_));
  EXPECT_FALSE(requested(default_camera_));
}

TEST_F(VexlorTestProgram, ListsItsPackages) {
  const auto result = VexlorTestSupport::run_child(VEXLOR_TEST, {"-l"});
  EXPECT_EQ(result.out, "  handles\n  information\n  capture\n  state\n");
  EXPECT_EQ(result.status, 0);
}

TEST_F(VexlorTestProgram, RefusesAnOptionOfItsOwnPackages) {
  const auto result = VexlorTestSupport::run_child(VEXLOR_TEST, {"-T", "capture", "-z", "-X"});
  EXPECT_EQ(report(result.out), std::vector<std::string>{}) << result.out;
  EXPECT_EQ(result.err, "capture: unknown option -z\n");
  EXPECT_EQ(result.status, 2);
}

TEST(VexlorTestProgramOnKrnCamera, FirstPackageFailsWithItsReasonAndTheRunStops) {
  VexlorSim::CameraOptions options;
  options.krn_mode = true;
  SimCamera camera("127.0.0.4", options);
  const auto result = VexlorTestSupport::run_child(VEXLOR_TEST, all_packages("127.0.0.4"));
  EXPECT_EQ(report(result.out),
            (std::vector<std::string>{"Cannot open camera 127.0.0.4", "** FAILED **"}))
      << result.out;
  EXPECT_EQ(result.status, 1);
}

} // namespace
