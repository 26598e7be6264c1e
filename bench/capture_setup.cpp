// SPDX-License-Identifier: MIT
// A capture set-up of all seven items through the library against the same three exchanges
// through the library's transport alone and through a bare libwebsockets client.
//
// Run it inside the network wrapper: tools/isolated build/default/bench/capture_setup [set-ups]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <json/json.h>

#include "bare_client.h"
#include "percentiles.h"
#include "sim/sim_camera.h"
#include "thread/sync_message.h"
#include "vexlor/vexlor.h"
#include "websocket/gvcp_message.h"
#include "websocket/web_socket.h"

namespace {

using Clock = std::chrono::steady_clock;
using VexlorBench::Percentiles;

double since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// All seven items as the simulated camera holds them, so that every store is
// accepted and each set-up sends the same nine-element request.
VX_CAPTURE_SETTINGS all_seven() {
  VX_CAPTURE_SETTINGS r;
  VX_capture_settings_init(&r, sizeof r);
  r.bit_mode = VX_BIT_MODE_BYTE_1, r.bit_mode_flags = VX_FLAG_SET;
  r.roi_width = 1920, r.roi_width_flags = VX_FLAG_SET;
  r.roi_height = 1080, r.roi_height_flags = VX_FLAG_SET;
  r.frame_rate = 500, r.frame_rate_flags = VX_FLAG_SET;
  r.record_length = 8155, r.record_length_flags = VX_FLAG_SET;
  r.trigger_position = 4000, r.trigger_position_flags = VX_FLAG_SET;
  r.exposure = 1000, r.exposure_flags = VX_FLAG_SET;
  return r;
}

// The set-ups are logged by the camera: its log is emptied between rounds,
// outside the timed part.
std::vector<double> library_setups(VexlorSim::SimCamera &camera, VX_CLIENT_HANDLE client,
                                   VX_CAMERA_HANDLE handle, std::size_t count) {
  std::vector<double> times;
  const VX_CAPTURE_SETTINGS request = all_seven();
  for (std::size_t i = 0; i < count; ++i) {
    camera.clear_log();
    VX_CAPTURE_SETTINGS result;
    const auto start = Clock::now();
    if (VX_setup_capture_syn(client, handle, &request, &result) != 0 ||
        (result.overall_flags & VX_FLAG_ERR) != 0)
      return {};
    times.push_back(since(start));
  }
  return times;
}

std::vector<double> transport_rounds(VexlorSim::SimCamera &camera,
                                     const std::vector<Json::Value> &requests,
                                     const std::string &address, std::size_t count) {
  std::vector<double> times;
  for (std::size_t i = 0; i < count; ++i) {
    camera.clear_log();
    const auto start = Clock::now();
    for (const Json::Value &request : requests) {
      GvcpMessage<Vexlor::SyncMessage> message(request, address);
      const WebSocket::Ref web_socket = WebSocket::get_instance();
      message.send(web_socket.get());
      if (message.status != 1)
        return {};
    }
    times.push_back(since(start));
  }
  return times;
}

} // namespace

int main(int argc, char **argv) {
  const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 0) : 3000;
  if (count < 10) {
    std::fprintf(stderr, "usage: capture_setup [set-ups, at least 10]\n");
    return 2;
  }
  const std::string address = "127.0.0.2";
  VexlorSim::SimCamera camera(address);
  VX_CLIENT_HANDLE client = nullptr;
  VX_CAMERA_HANDLE handle = nullptr;
  if (VX_register(&client, nullptr, nullptr) != 0 ||
      VX_get_handle_by_name(client, &handle, address.c_str()) != 0)
    return 1;

  // One set-up gives the three texts it exchanges: load, store, load.
  camera.clear_log();
  if (library_setups(camera, client, handle, 1).empty())
    return 1;
  const auto logged = camera.requests(VexlorSim::kGvcpProtocol);
  if (logged.size() != 3 || logged[1].json["fields"].size() != 9) {
    std::fprintf(stderr, "capture_setup: the set-up did not load, store nine and load\n");
    return 1;
  }
  std::vector<Json::Value> requests;
  std::vector<std::string> texts;
  for (const auto &request : logged) {
    requests.push_back(request.json);
    texts.push_back(request.text);
  }

  // Blocks of 100 of each in turn, so that the machine's load falls on all
  // three alike; a bare connection serves one block.
  std::vector<double> setups, transport, bare;
  for (std::size_t done = 0; done < count; done += 100) {
    const std::size_t block = std::min<std::size_t>(100, count - done);
    const auto setup_block = library_setups(camera, client, handle, block);
    const auto transport_block = transport_rounds(camera, requests, address, block);
    camera.clear_log();
    const auto bare_block = VexlorBench::bare_rounds(address, texts, block);
    if (setup_block.empty() || transport_block.empty() || bare_block.empty()) {
      std::fprintf(stderr, "capture_setup: an exchange failed\n");
      return 1;
    }
    setups.insert(setups.end(), setup_block.begin(), setup_block.end());
    transport.insert(transport.end(), transport_block.begin(), transport_block.end());
    bare.insert(bare.end(), bare_block.begin(), bare_block.end());
  }
  if (VX_release_handle(client, handle) != 0 || VX_unregister(client) != 0)
    return 1;
  const Percentiles bare_result = VexlorBench::summarise("bare libwebsockets client, 3 texts", bare);
  const Percentiles transport_result =
      VexlorBench::summarise("library transport, 3 GvcpMessages", transport);
  const Percentiles setup_result = VexlorBench::summarise("VX_setup_capture_syn, 7 items", setups);
  std::printf("set-up / transport: p50 %.2f, p99 %.2f (target: at most 1.2)\n",
              setup_result.p50_us / transport_result.p50_us,
              setup_result.p99_us / transport_result.p99_us);
  std::printf("set-up / bare client: p50 %.2f, p99 %.2f\n", setup_result.p50_us / bare_result.p50_us,
              setup_result.p99_us / bare_result.p99_us);
  return 0;
}
