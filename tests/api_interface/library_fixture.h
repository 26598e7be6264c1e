// SPDX-License-Identifier: MIT
// Black-box fixture: a registered client of the shared library, its log file and simulated cameras.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "sim/sim_camera.h"
#include "support/temp_log_file.h"
#include "vexlor/vexlor.h"

namespace VexlorCameraTests {

// The camera handle of a dotted IPv4 address: its four bytes in network order.
inline VX_CAMERA_HANDLE handle_of(unsigned a, unsigned b, unsigned c, unsigned d) {
  const uint32_t network_order = a | b << 8 | c << 16 | d << 24;
  return reinterpret_cast<VX_CAMERA_HANDLE>(static_cast<uintptr_t>(network_order));
}

// The probes a camera has answered: loads of the sensor type and the KRN word.
inline std::size_t probes(const VexlorSim::SimCamera &camera) {
  Json::Value probe(Json::arrayValue);
  probe.append("0xC064");
  probe.append("0xC7B0");
  const auto requests = camera.requests(VexlorSim::kGvcpProtocol);
  return std::count_if(requests.begin(), requests.end(), [&](const VexlorSim::LoggedRequest &r) {
    return r.json["action"] == "load" && r.json["fields"] == probe;
  });
}

// Registers one client, without a callback unless a fixture gives one, and
// sends the library's log to a file of its own; a test opens the cameras it needs.
class LibraryTest : public ::testing::Test {
protected:
  explicit LibraryTest(VX_CALLBACK callback = nullptr, void *user = nullptr) : callback_(callback), user_(user) {}

  void SetUp() override {
    ASSERT_FALSE(log_.path().empty());
    ASSERT_EQ(VX_logger_file(log_.path().c_str()), 0);
    ASSERT_EQ(VX_register(&client_, callback_, user_), 0);
  }

  void TearDown() override {
    EXPECT_EQ(VX_unregister(client_), 0);
    VX_logger_file(nullptr);
  }

  // Opens `name`, expecting success.
  VX_CAMERA_HANDLE open(const std::string &name) {
    VX_CAMERA_HANDLE camera = nullptr;
    EXPECT_EQ(VX_get_handle_by_name(client_, &camera, name.c_str()), 0) << log();
    return camera;
  }

  // Everything the library has logged so far.
  std::string log() const { return log_.text(); }
  bool logged(const std::string &text) const { return log().find(text) != std::string::npos; }

  VexlorTestSupport::TempLogFile log_;
  VX_CLIENT_HANDLE client_ = nullptr;

private:
  VX_CALLBACK callback_;
  void *user_;
};

} // namespace VexlorCameraTests
