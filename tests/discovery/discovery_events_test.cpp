// SPDX-License-Identifier: MIT
// Discovery through the shared library: cameras on child namespaces' subnets
// found, refused, postponed, throttled and lost; its start, stop and failures.
#include <gtest/gtest.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <future>
#include <map>

#include "discovery/discovery_fixture.h"
#include "support/descriptor_limit.h"
#include "support/process_counts.h"
#include "vexlor/vexlor.h"

namespace {

using namespace DiscoveryTests;
using VexlorTestSupport::thread_count;

// UDP sockets of the test's own namespace: the library's, never the
// simulator's, which live in the child namespaces.
std::size_t udp_sockets() {
  std::ifstream table("/proc/self/net/udp");
  std::string line;
  std::size_t count = 0;
  std::getline(table, line); // the heading
  while (std::getline(table, line))
    ++count;
  return count;
}

// Whether a command read of `camera` failed: 1, or 0 with Err when its exchange failed.
bool command_failed(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera) {
  VX_COMMAND command;
  VX_command_init(&command, sizeof command);
  return VX_command_syn(client, camera, &command, &command) != 0 || (command.overall_flags & VX_FLAG_ERR) != 0;
}

TEST_F(Discovery, CommandsGoOutWhileACallbackClientIsRegisteredAndStopWithIt) {
  ASSERT_EQ(udp_sockets(), 0u);
  register_callback_client();
  ASSERT_TRUE(responder_->wait_for_commands(2, patience));
  EXPECT_EQ(udp_sockets(), 1u);
  ASSERT_EQ(VX_unregister(client_), 0);
  client_ = nullptr;
  // With the socket closed no command can follow.
  EXPECT_EQ(udp_sockets(), 0u);
  const auto commands = responder_->commands();
  ASSERT_GE(commands.size(), 2u);
  EXPECT_EQ(commands[0].bytes, (std::vector<uint8_t>{0x42, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01}));
  EXPECT_EQ(commands[1].bytes[7], 2);
}

TEST_F(Discovery, AFoundCameraIsReportedWithItsAcknowledgementsTextsAndProbedOnce) {
  DiscoveryAnswer full;
  full.manufacturer_name = "vexlor";
  full.model_name = std::string(32, 'M');
  full.device_version = "2.3.6." + std::string(26, '9');
  full.manufacturer_info = std::string(48, 'I');
  full.serial_number = std::string(16, 'S');
  full.user_defined_name = std::string(16, 'U');
  DiscoveryAnswer shortest = full;
  shortest.size = 196;
  shortest.serial_number = "cut off";
  SimCamera *first = add_camera(10, full);
  SimCamera *second = add_camera(11, shortest);
  register_callback_client();
  const auto found = events_.wait([](const std::vector<Event> &events) {
    return count_of(events, 1, handle_of(10, 1, 1, 10)) == 1 &&
           count_of(events, 1, handle_of(10, 1, 1, 11)) == 1;
  });
  ASSERT_EQ(found.size(), 2u) << log();
  for (const Event &event : found) {
    EXPECT_TRUE(event.has_data);
    EXPECT_EQ(event.info.major, 1);
    EXPECT_EQ(event.info.minor, 0);
    for (uint32_t flags : {event.info.overall_flags, event.info.device_version_flags,
                           event.info.manufacturer_info_flags, event.info.manufacturer_name_flags,
                           event.info.model_name_flags, event.info.serial_number_flags,
                           event.info.user_defined_name_flags})
      EXPECT_EQ(flags, 0u);
    EXPECT_EQ(std::string(event.info.manufacturer_name), "vexlor");
    EXPECT_EQ(std::string(event.info.model_name), std::string(32, 'M'));
    EXPECT_EQ(std::string(event.info.device_version), full.device_version);
  }
  const Event &whole = found[0].camera == handle_of(10, 1, 1, 10) ? found[0] : found[1];
  const Event &cut = found[0].camera == handle_of(10, 1, 1, 10) ? found[1] : found[0];
  EXPECT_EQ(std::string(whole.info.manufacturer_info), std::string(48, 'I'));
  EXPECT_EQ(std::string(whole.info.serial_number), std::string(16, 'S'));
  EXPECT_EQ(std::string(whole.info.user_defined_name), std::string(16, 'U'));
  EXPECT_EQ(std::string(cut.info.manufacturer_info), std::string(20, 'I'));
  EXPECT_EQ(std::string(cut.info.serial_number), "");
  EXPECT_EQ(std::string(cut.info.user_defined_name), "");
  // Known cameras are not probed again.
  const std::size_t commands = responder_->commands().size();
  ASSERT_TRUE(responder_->wait_for_commands(commands + 2, patience));
  EXPECT_EQ(probes(*first), 1u);
  EXPECT_EQ(probes(*second), 1u);
}

TEST_F(Discovery, CamerasOnEveryEthernetAdapterAreFound) {
  ChildNamespace other;
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(other.link("vxb", {"10.2.1.1/24"}, "vxb1", {"10.2.1.10/24"}));
  DiscoveryResponder other_responder("10.2.1.255", other.path());
  VexlorSim::CameraOptions options;
  options.network_namespace = other.path();
  SimCamera other_camera("10.2.1.10", options);
  DiscoveryAnswer answer;
  other_responder.add_camera("10.2.1.10", answer);
  add_camera(10, answer);
  register_callback_client();
  const auto found = events_.wait([](const std::vector<Event> &events) {
    return count_of(events, 1, handle_of(10, 1, 1, 10)) == 1 &&
           count_of(events, 1, handle_of(10, 2, 1, 10)) == 1;
  });
  EXPECT_EQ(found.size(), 2u) << log();
}

// One camera per row; the rows accepted are found, the others never reach
// the endpoint. A camera that starts answering only once the others have had
// several commands shows that their acknowledgements have all been handled.
TEST_F(Discovery, OnlyCamerasOfTheMakerWithSupportedFirmwareAreOpened) {
  struct Row {
    const char *what;
    std::function<void(DiscoveryAnswer &)> change;
    bool accepted;
    uint16_t source_port;
  };
  const std::vector<Row> rows = {
      {"another maker", [](DiscoveryAnswer &a) { a.manufacturer_name = "Othermaker"; }, false, 3956},
      {"version 2.3.5", [](DiscoveryAnswer &a) { a.device_version = "2.3.5"; }, false, 3956},
      {"195 bytes", [](DiscoveryAnswer &a) { a.size = 195; }, false, 3956},
      {"status 0x8001", [](DiscoveryAnswer &a) { a.status = 0x8001; }, false, 3956},
      {"code 0x0005", [](DiscoveryAnswer &a) { a.code = 0x0005; }, false, 3956},
      {"maker in mixed case", [](DiscoveryAnswer &a) { a.manufacturer_name = "VeXLoR"; }, true, 3956},
      {"version 2.10.1", [](DiscoveryAnswer &a) { a.device_version = "2.10.1"; }, true, 3956},
      {"2000 bytes", [](DiscoveryAnswer &a) { a.size = 2000; }, true, 3956},
      {"a foreign id", [](DiscoveryAnswer &a) { a.id = 0xBEEF; }, true, 3956},
      {"another source port", [](DiscoveryAnswer &) {}, true, 40000},
  };
  std::vector<SimCamera *> cameras;
  for (std::size_t index = 0; index < rows.size(); ++index) {
    DiscoveryAnswer answer;
    rows[index].change(answer);
    cameras.push_back(add_camera(static_cast<int>(10 + index), answer, true, {},
                                 rows[index].source_port));
  }
  register_callback_client();
  ASSERT_TRUE(responder_->wait_for_commands(3, patience));
  SimCamera *late = add_camera(99, DiscoveryAnswer());
  const auto events = events_.wait(has(1, handle_of(10, 1, 1, 99)));
  ASSERT_EQ(count_of(events, 1, handle_of(10, 1, 1, 99)), 1u) << log();
  EXPECT_EQ(probes(*late), 1u);

  const std::string text = log();
  for (std::size_t index = 0; index < rows.size(); ++index) {
    SCOPED_TRACE(rows[index].what);
    const auto camera = handle_of(10, 1, 1, static_cast<unsigned>(10 + index));
    EXPECT_EQ(count_of(events, 1, camera), rows[index].accepted ? 1u : 0u);
    EXPECT_EQ(cameras[index]->accepted_connections(), rows[index].accepted ? 1u : 0u);
  }
  EXPECT_EQ(occurrences(text, "DiscoveryProtocol::handle_discovery_message: 10.1.1.10 is not a Vexlor camera"), 1u)
      << text;
  EXPECT_EQ(occurrences(text, "DiscoveryProtocol::handle_discovery_message: Camera 10.1.1.11 is the wrong version 2.3.5"), 1u)
      << text;
  for (const char *silent : {"10.1.1.12", "10.1.1.13", "10.1.1.14"})
    EXPECT_EQ(occurrences(text, silent), 0u) << silent << "\n" << text;
}

TEST_F(Discovery, ACameraWithoutEndpointIsTriedAgainAtItsFifthAcknowledgementAfterAFailure) {
  DiscoveryAnswer answer;
  answer.copies = 12;
  add_camera(10, answer, false);
  // Answers after the twelve copies: once it is found, they have all been handled.
  add_camera(11, DiscoveryAnswer());
  register_callback_client();
  events_.wait(has(1, handle_of(10, 1, 1, 11)));
  const std::string text = log();
  EXPECT_EQ(occurrences(text, "Could not get handle for camera 10.1.1.10 (conditionally add to no-fly list)"), 3u)
      << text;
}

TEST_F(Discovery, ASilentCameraIsLostAtItsThirdSilentCommandAndFoundAgainWhenItAnswers) {
  SimCamera *camera = add_camera(10, DiscoveryAnswer());
  const VX_CAMERA_HANDLE handle = handle_of(10, 1, 1, 10);
  std::size_t commands_at_loss = 0;
  events_.hook = [&](const Event &event) {
    if (event.event == VX_EVENT_CAMERA_LOST)
      commands_at_loss = responder_->commands().size();
  };
  register_callback_client();
  events_.wait(has(1, handle));
  ASSERT_EQ(camera->open_connections(VexlorSim::kGvcpProtocol), 1u);
  DiscoveryAnswer silent;
  silent.silent = true;
  const std::size_t answered = responder_->set_answer(address(10), silent);

  const auto lost = events_.wait(has(2, handle));
  ASSERT_EQ(count_of(lost, 2, handle), 1u) << log();
  EXPECT_FALSE(lost.back().has_data);
  EXPECT_GE(commands_at_loss, answered + 2);
  EXPECT_LE(commands_at_loss, answered + 4);
  EXPECT_TRUE(camera->wait_for_open_connections(0, patience, VexlorSim::kGvcpProtocol));
  // Once the event is back, discovery's handle is released: the host never opened one.
  VX_CAMERA_INFORMATION information;
  VX_camera_information_init(&information, sizeof information);
  EXPECT_TRUE(eventually([&] { return VX_get_camera_information_syn(client_, handle, &information) == 1; }));
  char invalid[64];
  std::snprintf(invalid, sizeof invalid, "Camera handle 0x%08" PRIXPTR " not valid",
                reinterpret_cast<uintptr_t>(handle));
  EXPECT_NE(log().find(invalid), std::string::npos) << log();

  responder_->set_answer(address(10), DiscoveryAnswer());
  const auto found_again = events_.wait(has(1, handle, 2));
  EXPECT_EQ(count_of(found_again, 1, handle), 2u) << log();
  EXPECT_EQ(probes(*camera), 2u);
}

TEST_F(Discovery, NewCamerasWaitWhileTenEventsAreOutAndAllAreFoundOnce) {
  constexpr int cameras = 64;
  std::vector<SimCamera *> endpoints;
  for (int index = 0; index < cameras; ++index) {
    DiscoveryAnswer answer;
    answer.serial_number = "SN" + std::to_string(index);
    VexlorSim::CameraOptions options;
    options.log_requests = true;
    endpoints.push_back(add_camera(10 + index, answer, true, options));
  }
  std::mutex held_mutex;
  std::condition_variable released_cv;
  bool released = false;
  events_.hook = [&](const Event &) {
    std::unique_lock<std::mutex> lock(held_mutex);
    released_cv.wait_for(lock, patience, [&] { return released; });
  };
  register_callback_client();
  ASSERT_TRUE(responder_->wait_for_commands(4, patience));
  std::size_t probed = 0;
  for (SimCamera *endpoint : endpoints)
    probed += probes(*endpoint);
  EXPECT_EQ(probed, 10u);
  EXPECT_NE(log().find("discovery (too many callback requests out)"), std::string::npos);
  {
    std::lock_guard<std::mutex> lock(held_mutex);
    released = true;
  }
  released_cv.notify_all();

  const auto found = events_.wait([&](const std::vector<Event> &events) {
    return std::count_if(events.begin(), events.end(), [](const Event &e) { return e.event == 1; }) >=
           cameras;
  });
  std::map<VX_CAMERA_HANDLE, std::string> serials;
  for (const Event &event : found) {
    EXPECT_EQ(event.event, VX_EVENT_CAMERA_FOUND);
    EXPECT_TRUE(serials.emplace(event.camera, event.info.serial_number).second);
  }
  ASSERT_EQ(serials.size(), static_cast<std::size_t>(cameras)) << log();
  for (int index = 0; index < cameras; ++index)
    EXPECT_EQ(serials[handle_of(10, 1, 1, static_cast<unsigned>(10 + index))],
              "SN" + std::to_string(index));
}

TEST_F(Discovery, StoppingReleasesDiscoverysHandlesAndARestartFindsTheCamerasAgain) {
  add_camera(10, DiscoveryAnswer());
  DiscoveryAnswer foreign;
  foreign.manufacturer_name = "Othermaker";
  add_camera(11, foreign, false);
  const VX_CAMERA_HANDLE handle = handle_of(10, 1, 1, 10);
  VX_CLIENT_HANDLE plain = nullptr;
  ASSERT_EQ(VX_register(&plain, nullptr, nullptr), 0);
  register_callback_client();
  events_.wait(has(1, handle));
  VX_CAMERA_HANDLE opened = nullptr;
  ASSERT_EQ(VX_get_handle_by_name(plain, &opened, "10.1.1.10"), 0);
  ASSERT_EQ(opened, handle);
  ASSERT_EQ(VX_unregister(client_), 0);
  client_ = nullptr;
  // Discovery's own handle went with it; the plain client's is the last.
  EXPECT_EQ(VX_release_handle(plain, handle), 0);
  EXPECT_EQ(VX_release_handle(plain, handle), 1);

  register_callback_client();
  events_.wait(has(1, handle, 2));
  EXPECT_EQ(count_of(events_.events(), 1, handle), 2u);
  EXPECT_TRUE(eventually([&] { return occurrences(log(), "10.1.1.11 is not a Vexlor camera") == 2; }))
      << log();
  EXPECT_EQ(VX_unregister(plain), 0);
}

TEST_F(Discovery, StoppingDoesNotWaitForACameraThatNeverAnswersItsProbe) {
  VexlorSim::CameraOptions mute;
  SimCamera *camera = add_camera(10, DiscoveryAnswer(), true, mute);
  VexlorSim::ControlFaults faults;
  faults.never_reply = true;
  camera->set_faults(faults);
  register_callback_client();
  ASSERT_TRUE(camera->wait_for_requests(1, patience, VexlorSim::kGvcpProtocol));
  auto leaving = std::async(std::launch::async, [this] { return VX_unregister(client_); });
  if (leaving.wait_for(patience) != std::future_status::ready) {
    ADD_FAILURE() << "VX_unregister is held by the probe\n" << log();
    std::_Exit(1);
  }
  EXPECT_EQ(leaving.get(), 0);
  client_ = nullptr;
  EXPECT_NE(log().find("Could not get handle for camera 10.1.1.10"), std::string::npos) << log();
}

// A host request on the handle of a camera-found event, to a camera that takes
// requests and never answers (its connection stays up), while the last
// client with a callback leaves: discovery's release of its handle closes the
// camera's control connection rather than wait, and the request fails.
TEST_F(Discovery, TheLastCallbackClientLeavesWhileAHostRequestWaitsOnAFoundCamera) {
  SimCamera *camera = add_camera(10, DiscoveryAnswer());
  const VX_CAMERA_HANDLE handle = handle_of(10, 1, 1, 10);
  VX_CLIENT_HANDLE plain = nullptr;
  ASSERT_EQ(VX_register(&plain, nullptr, nullptr), 0);
  register_callback_client();
  events_.wait(has(1, handle));
  const std::size_t asked = camera->requests(VexlorSim::kGvcpProtocol).size();
  VexlorSim::ControlFaults faults;
  faults.never_reply = true;
  camera->set_faults(faults);
  auto request = std::async(std::launch::async, [&] { return command_failed(plain, handle); });
  ASSERT_TRUE(camera->wait_for_requests(asked + 1, patience, VexlorSim::kGvcpProtocol));
  auto leaving = std::async(std::launch::async, [this] { return VX_unregister(client_); });
  if (leaving.wait_for(patience) != std::future_status::ready) {
    ADD_FAILURE() << "VX_unregister waits on the camera\n" << log();
    std::_Exit(1);
  }
  EXPECT_EQ(leaving.get(), 0);
  client_ = nullptr;
  ASSERT_EQ(request.wait_for(patience), std::future_status::ready);
  EXPECT_TRUE(request.get());
  EXPECT_EQ(VX_unregister(plain), 0);
}

// The same camera goes silent and is lost while a host keeps asking it: after
// the camera-lost close the host's next request waits on a new connection,
// and discovery's release after the event closes that one too, so that
// discovery goes on and finds the next camera.
TEST_F(Discovery, ALostCameraThatNeverAnswersAHostLeavesDiscoveryFindingCameras) {
  SimCamera *camera = add_camera(10, DiscoveryAnswer());
  const VX_CAMERA_HANDLE lost = handle_of(10, 1, 1, 10);
  VX_CLIENT_HANDLE plain = nullptr;
  ASSERT_EQ(VX_register(&plain, nullptr, nullptr), 0);
  std::atomic<std::size_t> asked{0};
  // Discovery releases its handle once the lost event is back: by then the
  // host's next request waits on a new connection.
  events_.hook = [&](const Event &event) {
    if (event.event == VX_EVENT_CAMERA_LOST)
      camera->wait_for_requests(asked + 2, patience, VexlorSim::kGvcpProtocol);
  };
  register_callback_client();
  events_.wait(has(1, lost));
  asked = camera->requests(VexlorSim::kGvcpProtocol).size();
  VexlorSim::ControlFaults faults;
  faults.never_reply = true;
  camera->set_faults(faults);
  // Asks until the handle is gone (a failed exchange only marks Err).
  std::thread host([&] {
    for (;;) {
      VX_COMMAND command;
      VX_command_init(&command, sizeof command);
      if (VX_command_syn(plain, lost, &command, &command) != 0)
        return;
    }
  });
  ASSERT_TRUE(camera->wait_for_requests(asked + 1, patience, VexlorSim::kGvcpProtocol));
  DiscoveryAnswer silent;
  silent.silent = true;
  responder_->set_answer(address(10), silent);
  events_.wait(has(2, lost));
  add_camera(11, DiscoveryAnswer());
  const auto found = events_.wait(has(1, handle_of(10, 1, 1, 11)));
  if (count_of(found, 1, handle_of(10, 1, 1, 11)) != 1) {
    ADD_FAILURE() << "discovery is held by the lost camera\n" << log();
    std::_Exit(1);
  }
  host.join();
  EXPECT_EQ(VX_unregister(plain), 0);
}

// A device that answers discovery as the maker's camera with supported
// firmware and accepts the connection, but never answers its probe, holds
// discovery only for the bound of its open: the camera after it is found, and
// the device is postponed as one that failed its probe, its acknowledgements
// that came meanwhile not counted. A host's open that waited on discovery's
// probe of it probes again itself and keeps waiting.
TEST_F(Discovery, AMuteDeviceHoldsDiscoveryOnlyForTheBoundOfItsOpen) {
  DiscoveryAnswer many;
  many.copies = 20;
  SimCamera *mute = add_camera(10, many);
  VexlorSim::ControlFaults faults;
  faults.never_reply = true;
  mute->set_faults(faults);
  add_camera(11, DiscoveryAnswer());
  const char failed_open[] = "Could not get handle for camera 10.1.1.10 (conditionally add to no-fly list)";
  std::size_t failed_opens_at_found = 0;
  events_.hook = [&](const Event &event) {
    if (event.event == VX_EVENT_CAMERA_FOUND)
      failed_opens_at_found = occurrences(log(), failed_open);
  };
  VX_CLIENT_HANDLE plain = nullptr;
  ASSERT_EQ(VX_register(&plain, nullptr, nullptr), 0);
  register_callback_client();
  ASSERT_TRUE(mute->wait_for_requests(1, patience, VexlorSim::kGvcpProtocol));
  auto host_open = std::async(std::launch::async, [plain] {
    VX_CAMERA_HANDLE handle = nullptr;
    return VX_get_handle_by_name(plain, &handle, "10.1.1.10");
  });

  const auto found = events_.wait(has(1, handle_of(10, 1, 1, 11)));
  EXPECT_EQ(count_of(found, 1, handle_of(10, 1, 1, 11)), 1u) << log();
  EXPECT_EQ(count_of(found, 1, handle_of(10, 1, 1, 10)), 0u);
  EXPECT_EQ(failed_opens_at_found, 1u) << log();
  EXPECT_TRUE(mute->wait_for_requests(2, patience, VexlorSim::kGvcpProtocol)) << log();
  EXPECT_EQ(host_open.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "discovery's bound ended the host's open";
  cameras_on_.front().reset(); // its connection closes: the host's probe fails
  EXPECT_EQ(host_open.get(), 1);
  EXPECT_EQ(VX_unregister(plain), 0);
}

// Discovery waiting on a probe that a host's open started: its stop ends that
// wait and leaves the probe alone, so the host's open of a working camera succeeds.
TEST_F(Discovery, StoppingLeavesAHostsProbeThatDiscoveryWaitsOnAlone) {
  SimCamera *camera = add_camera(10, DiscoveryAnswer());
  camera->hold_control();
  VX_CLIENT_HANDLE plain = nullptr;
  ASSERT_EQ(VX_register(&plain, nullptr, nullptr), 0);
  VX_CAMERA_HANDLE opened = nullptr;
  auto host_open = std::async(std::launch::async, [plain, &opened] {
    return VX_get_handle_by_name(plain, &opened, "10.1.1.10");
  });
  ASSERT_TRUE(camera->wait_for_requests(1, patience, VexlorSim::kGvcpProtocol));
  // The camera service lines show discovery's open once it is about to wait.
  VX_trace(1);
  register_callback_client();
  EXPECT_TRUE(eventually([&] { return occurrences(log(), "Start creating") >= 1; })) << log();
  ASSERT_EQ(VX_unregister(client_), 0);
  client_ = nullptr;
  VX_trace(0);
  camera->release_control();
  EXPECT_EQ(host_open.get(), 0) << log();
  EXPECT_EQ(probes(*camera), 1u);
  EXPECT_EQ(VX_release_handle(plain, opened), 0);
  EXPECT_EQ(VX_unregister(plain), 0);
}

TEST_F(Discovery, RepeatedStartsAndStopsLeaveNoThreadOrDescriptor) {
  add_camera(10, DiscoveryAnswer());
  std::thread([] {}).join();
  const int threads = thread_count();
  const int descriptors = VexlorTestSupport::open_descriptor_count();
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    VX_CLIENT_HANDLE client = nullptr;
    ASSERT_EQ(VX_register(&client, EventRecorder::callback, &events_), 0);
    ASSERT_EQ(VX_unregister(client), 0);
  }
  // The last reference on a stopped thread may go a moment after the stop,
  // on another thread, and its descriptors with it.
  EXPECT_TRUE(eventually([&] { return thread_count() == threads; })) << thread_count();
  EXPECT_TRUE(eventually([&] { return VexlorTestSupport::open_descriptor_count() == descriptors; }))
      << VexlorTestSupport::open_descriptor_count();
  EXPECT_EQ(udp_sockets(), 0u);
}

TEST_F(Discovery, ASignalEventThatCannotBeMadeFailsTheRegistrationAndLeavesNothing) {
  // Once with descriptors to spare, so that what the process sets up on first
  // use is there before the limit (the undefined-behaviour sanitizer's type
  // checks among it, the failure's own last: a registration without a place
  // for its handle fails the same way).
  register_callback_client();
  ASSERT_EQ(VX_unregister(client_), 0);
  client_ = nullptr;
  std::thread([] {}).join();
  EXPECT_EQ(VX_register(nullptr, nullptr, nullptr), 1);
  const int threads = thread_count();
  const int descriptors = VexlorTestSupport::open_descriptor_count();
  {
    VexlorTestSupport::DescriptorLimit limit(0);
    ASSERT_TRUE(limit.set());
    VX_CLIENT_HANDLE refused = nullptr;
    EXPECT_EQ(VX_register(&refused, EventRecorder::callback, &events_), 1);
  }
  EXPECT_TRUE(eventually([&] { return thread_count() == threads; })) << thread_count();
  EXPECT_EQ(VexlorTestSupport::open_descriptor_count(), descriptors);
  const std::string text = log();
  EXPECT_NE(text.find(": Could not create signal event\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Errno indicates \"Too many open files\""), std::string::npos) << text;
  register_callback_client();
  EXPECT_TRUE(responder_->wait_for_commands(1, patience));
}

} // namespace
