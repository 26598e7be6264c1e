// SPDX-License-Identifier: MIT
// Settings reads through the library against the bare JSON exchange they make, and the cost of a camera handle.
//
// Run it inside the network wrapper: tools/isolated build/default/bench/camera_reads [reads]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "percentiles.h"
#include "sim/sim_camera.h"
#include "thread/sync_message.h"
#include "vexlor/vexlor.h"
#include "websocket/gvcp_message.h"
#include "websocket/web_socket.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Result {
  double p50_us;
  double p99_us;
  double per_second;
};

// Runs `call` `count` times after a short warm-up; exits on the first failure.
Result measure(const char *name, size_t count, const std::function<bool()> &call) {
  for (size_t i = 0; i < count / 10 + 1; ++i)
    if (!call()) {
      std::fprintf(stderr, "camera_reads: %s failed\n", name);
      std::exit(1);
    }
  std::vector<double> latencies;
  latencies.reserve(count);
  const auto begin = Clock::now();
  for (size_t i = 0; i < count; ++i) {
    const auto start = Clock::now();
    if (!call()) {
      std::fprintf(stderr, "camera_reads: %s failed\n", name);
      std::exit(1);
    }
    latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  const VexlorBench::Percentiles figures = VexlorBench::percentiles(std::move(latencies));
  const Result result{figures.p50_us, figures.p99_us, count / seconds};
  std::printf("%-44s p50 %8.1f  p99 %8.1f us   %9.0f /s\n", name, result.p50_us, result.p99_us,
              result.per_second);
  return result;
}

// One load request on the camera's control channel, as the reads send it.
bool exchange(const Json::Value &request, const std::string &address) {
  GvcpMessage<Vexlor::SyncMessage> message(request, address);
  message.send(WebSocket::get_instance().get());
  return message.status == 1;
}

Json::Value load(std::initializer_list<const char *> names) {
  Json::Value request(Json::objectValue);
  request["action"] = "load";
  for (const char *name : names)
    request["fields"].append(name);
  return request;
}

} // namespace

int main(int argc, char **argv) {
  const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 0) : 2000;
  if (count == 0) {
    std::fprintf(stderr, "usage: camera_reads [reads]\n");
    return 2;
  }
  const std::string address = "127.0.0.2";
  VexlorSim::CameraOptions options;
  options.log_requests = false;
  VexlorSim::SimCamera camera(address, options);
  VX_CLIENT_HANDLE client = nullptr;
  VX_CAMERA_HANDLE handle = nullptr;
  if (VX_register(&client, nullptr, nullptr) != 0 ||
      VX_get_handle_by_name(client, &handle, address.c_str()) != 0)
    return 1;

  // The registers the two reads load.
  const Json::Value info_load =
      load({"0x0048", "0x0068", "0x0088", "0x00A8", "0x00D8", "0x00E8"});
  const Json::Value capture_load =
      load({"0xA020", "0xA024", "0xA030", "0xC010", "0xC014", "0xC018", "0xC01C", "0xC020",
            "0xC054", "0xC058", "0xC080", "0xC0F0", "0xC7B0", "0xC7B4", "0xD300", "0xD304",
            "0xE824", "0xE82C", "0xE830", "0xE838", "0xE83C", "0xE84C"});

  const Result info_bare =
      measure("camera information, bare JSON load", count, [&] { return exchange(info_load, address); });
  const Result info = measure("VX_get_camera_information_syn", count, [&] {
    VX_CAMERA_INFORMATION out;
    return VX_get_camera_information_syn(client, handle, &out) == 0 &&
           (out.overall_flags & VX_FLAG_ERR) == 0;
  });
  const Result capture_bare = measure("capture settings, bare JSON load", count,
                                      [&] { return exchange(capture_load, address); });
  const Result capture = measure("VX_setup_capture_syn (read)", count, [&] {
    VX_CAPTURE_SETTINGS record;
    VX_capture_settings_init(&record, sizeof record);
    return VX_setup_capture_syn(client, handle, &record, &record) == 0 &&
           (record.overall_flags & VX_FLAG_ERR) == 0;
  });
  std::printf("library / bare JSON, reads per second: information %.2f, capture %.2f\n",
              info.per_second / info_bare.per_second, capture.per_second / capture_bare.per_second);

  // Each open of an unopened camera probes it; the release stops its service thread.
  if (VX_release_handle(client, handle) != 0)
    return 1;
  measure("VX_get_handle_by_name + VX_release_handle", count / 4 + 1, [&] {
    VX_CAMERA_HANDLE opened = nullptr;
    return VX_get_handle_by_name(client, &opened, address.c_str()) == 0 &&
           VX_release_handle(client, opened) == 0;
  });
  return VX_unregister(client);
}
