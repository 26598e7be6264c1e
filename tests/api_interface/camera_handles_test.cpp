// SPDX-License-Identifier: MIT
// Camera handles through the exports: opening by name and address, counting, releasing, refusing.
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <regex>
#include <thread>
#include <vector>

#include "api_interface/library_fixture.h"
#include "support/child_network.h"
#include "support/occurrences.h"

namespace VexlorCameraTests {
namespace {

using VexlorSim::CameraOptions;
using VexlorSim::SimCamera;

class CameraHandles : public LibraryTest {};

// A read that needs the camera's service thread: 0 while the handle is open.
int read_command(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera) {
  VX_COMMAND command;
  VX_command_init(&command, sizeof command);
  return VX_command_syn(client, camera, &command, &command);
}

TEST_F(CameraHandles, HostNameAndAddressShareOneServiceThreadConnectedByAddress) {
  SimCamera camera("127.0.0.1");
  VX_trace(1);
  const VX_CAMERA_HANDLE by_name = open("localhost");
  const VX_CAMERA_HANDLE by_address = open("127.0.0.1");
  EXPECT_EQ(by_name, handle_of(127, 0, 0, 1));
  EXPECT_EQ(by_address, by_name);
  EXPECT_EQ(probes(camera), 1u);

  // The camera's connections go to, and are known by, its dotted address
  // whatever name opened it (the name still keys its register database).
  ASSERT_EQ(read_command(client_, by_address), 0);
  VX_trace(0);
  EXPECT_TRUE(logged("GVCP Tx (127.0.0.1)")) << log();
  EXPECT_FALSE(logged("GVCP Tx (localhost)")) << log();

  // The first release leaves the camera open for the second handle.
  ASSERT_EQ(VX_release_handle(client_, by_name), 0);
  EXPECT_EQ(read_command(client_, by_address), 0);
  ASSERT_EQ(VX_release_handle(client_, by_address), 0);
  EXPECT_EQ(read_command(client_, by_address), 1);
  EXPECT_EQ(VX_release_handle(client_, by_address), 1);
  EXPECT_TRUE(logged("Camera handle 0x0100007F not valid")) << log();

  // A later open starts from scratch and probes the camera again.
  const VX_CAMERA_HANDLE again = open("127.0.0.1");
  EXPECT_EQ(again, by_name);
  EXPECT_EQ(probes(camera), 2u);
  EXPECT_EQ(VX_release_handle(client_, again), 0);
}

TEST_F(CameraHandles, AnyClientReleasesAnyHandle) {
  SimCamera camera("127.0.0.2");
  VX_CLIENT_HANDLE other = nullptr;
  ASSERT_EQ(VX_register(&other, nullptr, nullptr), 0);
  const VX_CAMERA_HANDLE first = open("127.0.0.2");
  VX_CAMERA_HANDLE second = nullptr;
  ASSERT_EQ(VX_get_handle_by_name(other, &second, "127.0.0.2"), 0);
  EXPECT_EQ(second, first);
  EXPECT_EQ(VX_release_handle(other, first), 0);
  EXPECT_EQ(VX_release_handle(other, first), 0);
  EXPECT_EQ(read_command(client_, first), 1);
  EXPECT_EQ(VX_unregister(other), 0);
}

struct FailedOpen {
  const char *label;
  const char *name;
  std::function<std::unique_ptr<SimCamera>()> camera; // none: nothing serves the address
  const char *reason;                                  // logged before the handle is refused
  // A probe whose connection failed: the pattern of the entry that follows
  // "Could not retrieve sensor type" and says why (none: no such entry).
  const char *cause = nullptr;
  // Whether a second open probes again and is refused as well (a camera whose
  // fault lapses, or that never takes a request, is not asked).
  bool refused_again = true;
};

std::ostream &operator<<(std::ostream &out, const FailedOpen &c) { return out << c.label; }

class FailedOpens : public LibraryTest, public ::testing::WithParamInterface<FailedOpen> {};

TEST_P(FailedOpens, GiveNoHandleAndLogTheReason) {
  const FailedOpen &c = GetParam();
  // Nothing may leave the test's namespace: no address it connects to but
  // loopback's has a route.
  if (c.cause != nullptr && std::string(c.name).rfind("127.", 0) != 0) {
    ASSERT_FALSE(VexlorTestSupport::ip("route get '" + std::string(c.name) + "'")) << c.name;
  }
  const auto camera = c.camera ? c.camera() : nullptr;
  VX_CAMERA_HANDLE result = handle_of(1, 2, 3, 4);
  EXPECT_EQ(VX_get_handle_by_name(client_, &result, c.name), 1);
  EXPECT_EQ(result, handle_of(1, 2, 3, 4)) << "a failed open writes no handle";
  EXPECT_TRUE(logged("Could not get camera handle. Vexlor exception:\n")) << log();
  EXPECT_TRUE(logged(c.reason)) << log();
  if (c.camera != nullptr || c.cause != nullptr) {
    EXPECT_TRUE(logged("No database for camera " + std::string(c.name))) << log();
  }
  static const std::regex any_cause("\\bC(annot connect|onnection) to camera ");
  if (c.cause != nullptr) {
    const std::regex entry("Could not retrieve sensor type from camera " +
                           std::regex_replace(c.name, std::regex("\\."), "\\.") +
                           "\n  \\S+, \\d+: " + c.cause + "\n");
    EXPECT_TRUE(std::regex_search(log(), entry)) << log();
  } else {
    EXPECT_FALSE(std::regex_search(log(), any_cause)) << log();
  }
  // Nothing was kept: the same address is refused again, from the start.
  if (camera != nullptr && c.refused_again) {
    EXPECT_EQ(VX_get_handle_by_name(client_, &result, c.name), 1);
    EXPECT_EQ(probes(*camera), 2u);
  }
}

std::unique_ptr<SimCamera> camera_with(const char *address, CameraOptions options) {
  return std::make_unique<SimCamera>(address, options);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedOpens,
    ::testing::Values(
        FailedOpen{"Refused", "127.0.0.9", nullptr, "No database for camera 127.0.0.9",
                   R"(Cannot connect to camera 127\.0\.0\.9 after \d+\.\d s: Unable to connect)"},
        // The test's namespace has no route but loopback's: the connect fails at once, and
        // nothing is sent.
        FailedOpen{"Unreachable", "198.51.100.7", nullptr, "No database for camera 198.51.100.7",
                   R"(Cannot connect to camera 198\.51\.100\.7: Network is unreachable)"},
        FailedOpen{"HandshakeTimedOut", "127.0.0.5",
                   [] {
                     CameraOptions options;
                     options.silent_tcp = true;
                     return camera_with("127.0.0.5", options);
                   },
                   "No database for camera 127.0.0.5",
                   R"(Connection to camera 127\.0\.0\.5 timed out after \d+\.\d s, before its )"
                   R"(WebSocket handshake completed)",
                   false},
        FailedOpen{"ClosedBeforeTheReply", "127.0.0.6",
                   [] {
                     auto camera = std::make_unique<SimCamera>("127.0.0.6");
                     VexlorSim::ControlFaults faults;
                     faults.close_on_request = 1;
                     camera->set_faults(faults);
                     return camera;
                   },
                   "No database for camera 127.0.0.6",
                   R"(Connection to camera 127\.0\.0\.6 closed before the reply)", false},
        FailedOpen{"KrnMode", "127.0.0.3",
                   [] {
                     CameraOptions options;
                     options.krn_mode = true;
                     return camera_with("127.0.0.3", options);
                   },
                   "Camera 127.0.0.3 is in KRN mode; it will not operate with this SDK"},
        FailedOpen{"UnknownSensor", "127.0.0.4",
                   [] {
                     CameraOptions options;
                     options.sensor_id = 0x12345678;
                     return camera_with("127.0.0.4", options);
                   },
                   "No camera data available for 127.0.0.4"},
        FailedOpen{"EmptyName", "", nullptr, "NULL pointer or zero-length string in API call"},
        FailedOpen{"UnknownHost", "no-such-camera.invalid", nullptr,
                   "Cannot resolve \"no-such-camera.invalid\" to an IPv4 address: "},
        FailedOpen{"AddressZero", "0.0.0.0", nullptr,
                   "Cannot resolve \"0.0.0.0\" to an IPv4 address\n"}),
    [](const ::testing::TestParamInfo<FailedOpen> &info) { return info.param.label; });

TEST_F(CameraHandles, RefusedConnectionNamesTheFailedProbe) {
  VX_CAMERA_HANDLE result = nullptr;
  EXPECT_EQ(VX_get_handle_by_name(client_, &result, "127.0.0.9"), 1);
  EXPECT_TRUE(logged("Could not retrieve sensor type from camera 127.0.0.9")) << log();
}

TEST_F(CameraHandles, NullArgumentsAndUnknownClientAreRefused) {
  VX_CAMERA_HANDLE result = nullptr;
  EXPECT_EQ(VX_get_handle_by_name(client_, nullptr, "127.0.0.2"), 1);
  EXPECT_EQ(VX_get_handle_by_name(client_, &result, nullptr), 1);
  EXPECT_TRUE(logged("NULL pointer or zero-length string in API call")) << log();
  int unknown = 0;
  EXPECT_EQ(VX_get_handle_by_name(&unknown, &result, "127.0.0.2"), 1);
  EXPECT_TRUE(logged("not valid")) << log();
  EXPECT_EQ(result, nullptr);
}

// Every export that takes a camera handle refuses one that is not open, and
// one of an unknown client, before it sends anything.
struct HandleUse {
  const char *name;
  std::function<int(VX_CLIENT_HANDLE, VX_CAMERA_HANDLE)> call;
};

const HandleUse handle_uses[] = {
    {"VX_release_handle", VX_release_handle},
    {"VX_get_camera_information_syn",
     [](VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera) {
       VX_CAMERA_INFORMATION out;
       return VX_get_camera_information_syn(client, camera, &out);
     }},
    {"VX_setup_capture_syn",
     [](VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera) {
       VX_CAPTURE_SETTINGS record;
       VX_capture_settings_init(&record, sizeof record);
       return VX_setup_capture_syn(client, camera, &record, &record);
     }},
    {"VX_setup_download_syn",
     [](VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera) {
       VX_DOWNLOAD_SETTINGS record;
       VX_download_settings_init(&record, sizeof record);
       return VX_setup_download_syn(client, camera, &record, &record);
     }},
    {"VX_setup_playback_syn",
     [](VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera) {
       VX_PLAYBACK_SETTINGS record;
       VX_playback_settings_init(&record, sizeof record);
       return VX_setup_playback_syn(client, camera, &record, &record);
     }},
    {"VX_command_syn", read_command},
    {"VX_subscribe", VX_subscribe},
    {"VX_unsubscribe", VX_unsubscribe},
};

TEST_F(CameraHandles, EveryExportRefusesAnUnopenedCameraAndAnUnknownClient) {
  // A camera serves 127.0.0.1, but nobody has opened it.
  SimCamera camera("127.0.0.1");
  int unknown = 0;
  for (const HandleUse &use : handle_uses) {
    SCOPED_TRACE(use.name);
    VexlorTestSupport::TempLogFile log;
    VX_logger_file(nullptr);
    ASSERT_EQ(VX_logger_file(log.path().c_str()), 0);
    EXPECT_EQ(use.call(client_, handle_of(127, 0, 0, 1)), 1);
    EXPECT_NE(log.text().find("Camera handle 0x0100007F not valid"), std::string::npos)
        << log.text();
    EXPECT_EQ(use.call(&unknown, handle_of(127, 0, 0, 1)), 1);
    EXPECT_NE(log.text().find("Client handle 0x"), std::string::npos) << log.text();
  }
  EXPECT_TRUE(camera.requests().empty());
}

TEST_F(CameraHandles, SixteenCamerasOpenAtOnce) {
  std::vector<std::unique_ptr<SimCamera>> cameras;
  for (unsigned i = 0; i < 16; ++i)
    cameras.push_back(std::make_unique<SimCamera>("127.0.0." + std::to_string(2 + i)));
  std::vector<VX_CAMERA_HANDLE> handles(16);
  std::vector<int> results(16, -1);
  std::vector<std::thread> openers;
  for (unsigned i = 0; i < 16; ++i)
    openers.emplace_back([&, i] {
      results[i] = VX_get_handle_by_name(client_, &handles[i], cameras[i]->address().c_str());
    });
  for (auto &opener : openers)
    opener.join();
  for (unsigned i = 0; i < 16; ++i) {
    SCOPED_TRACE(cameras[i]->address());
    ASSERT_EQ(results[i], 0) << log();
    EXPECT_EQ(handles[i], handle_of(127, 0, 0, 2 + i));
    VX_CAMERA_INFORMATION info;
    ASSERT_EQ(VX_get_camera_information_syn(client_, handles[i], &info), 0);
    EXPECT_EQ(std::string(info.serial_number), "SIM-" + cameras[i]->address());
  }
  for (VX_CAMERA_HANDLE handle : handles)
    EXPECT_EQ(VX_release_handle(client_, handle), 0);
}

TEST_F(CameraHandles, RacingOpensOfOneNewCameraCountEveryHandle) {
  SimCamera camera("127.0.0.2");
  VexlorSim::ControlFaults slow;
  slow.delay = std::chrono::milliseconds(1000); // every opener finds no service thread yet
  slow.count = 1;
  camera.set_faults(slow);
  VX_trace(1);
  constexpr int openers = 8;
  std::vector<VX_CAMERA_HANDLE> handles(openers);
  std::vector<std::thread> threads;
  for (int i = 0; i < openers; ++i)
    threads.emplace_back(
        [&, i] { EXPECT_EQ(VX_get_handle_by_name(client_, &handles[i], "127.0.0.2"), 0); });
  for (auto &thread : threads)
    thread.join();
  VX_trace(0);
  EXPECT_EQ(probes(camera), 1u);
  // Several openers made a service thread of their own, and all but one lost.
  EXPECT_GE(VexlorTestSupport::occurrences(log(), "Finished creating"), 2u) << "no opener lost the race";
  for (int i = 0; i < openers; ++i) {
    EXPECT_EQ(handles[i], handle_of(127, 0, 0, 2));
    EXPECT_EQ(read_command(client_, handles[i]), 0) << "handle " << i << " still open";
    EXPECT_EQ(VX_release_handle(client_, handles[i]), 0);
  }
  EXPECT_EQ(VX_release_handle(client_, handles[0]), 1);
  // Every opener that lost the race let go of the register database it shared:
  // the next open probes the camera again.
  EXPECT_EQ(VX_release_handle(client_, open("127.0.0.2")), 0);
  EXPECT_EQ(probes(camera), 2u);
}

} // namespace
} // namespace VexlorCameraTests
