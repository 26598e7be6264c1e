// SPDX-License-Identifier: MIT
// The client whose registration creates the callback thread receives the cameras discovery finds first.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "api_interface/library_fixture.h"
#include "callback/callback_holds.h"
#include "event_poster.h"
#include "sim/discovery_responder.h"
#include "sim/sim_camera.h"
#include "support/child_network.h"
#include "support/log_capture.h"
#include "vexlor/vexlor.h"

namespace {

using VexlorCameraTests::handle_of;

// The cameras of the camera-found events one client received.
class FoundCameras : public CallbackTestSupport::WatchedList<VX_CAMERA_HANDLE> {
public:
  static int callback(int event, VX_CLIENT_HANDLE, VX_CAMERA_HANDLE camera, void *, void *user_data) {
    if (event == VX_EVENT_CAMERA_FOUND)
      static_cast<FoundCameras *>(user_data)->add(camera);
    return 0;
  }
  void wait_for(VX_CAMERA_HANDLE camera) {
    wait([camera](const std::vector<VX_CAMERA_HANDLE> &found) {
      return std::find(found.begin(), found.end(), camera) != found.end();
    });
  }
};

FoundCameras *held_for = nullptr; // set while a test holds the creation
VX_CAMERA_HANDLE held_until = nullptr;

} // namespace

// The creating thread stays inside the creation, as a preempted one would,
// until discovery has reported the camera (or the bound has passed).
void CallbackHolds::at_creation() {
  if (held_for != nullptr)
    held_for->wait_for(held_until);
}

namespace {

TEST(FirstCallbackClient, ReceivesTheCamerasFoundWhileItsRegistrationCreatesTheThread) {
  VexlorTestSupport::LogCapture log;
  ASSERT_TRUE(log.opened());
  VexlorTestSupport::ChildNamespace cameras;
  ASSERT_TRUE(cameras.ok());
  ASSERT_TRUE(cameras.link("vxa", {"10.1.1.1/24"}, "vxa1", {"10.1.1.10/24"}));
  VexlorSim::DiscoveryResponder responder("10.1.1.255", cameras.path());
  VexlorSim::CameraOptions options;
  options.network_namespace = cameras.path();
  VexlorSim::SimCamera camera("10.1.1.10", options);
  responder.add_camera("10.1.1.10", VexlorSim::DiscoveryAnswer());

  const VX_CAMERA_HANDLE handle = handle_of(10, 1, 1, 10);
  FoundCameras found;
  held_for = &found;
  held_until = handle;
  VX_CLIENT_HANDLE client = nullptr;
  ASSERT_EQ(VX_register(&client, FoundCameras::callback, &found), 0);
  held_for = nullptr;
  EXPECT_EQ(found.items(), std::vector<VX_CAMERA_HANDLE>{handle})
      << "reported while the registration was still creating the callback thread";
  EXPECT_EQ(VX_unregister(client), 0);
}

} // namespace
