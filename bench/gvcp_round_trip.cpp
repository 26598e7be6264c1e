// SPDX-License-Identifier: MIT
// A synchronous JSON load through the library against a bare libwebsockets client doing the same load.
//
// Run it inside the network wrapper: tools/isolated build/bench/gvcp_round_trip [loads]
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
#include "websocket/gvcp_message.h"
#include "websocket/web_socket.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<double> library_loads(const std::string &address, const Json::Value &request, size_t count) {
  std::vector<double> round_trips;
  for (size_t i = 0; i < count; ++i) {
    GvcpMessage<Vexlor::SyncMessage> message(request, address);
    const auto start = Clock::now();
    message.send(WebSocket::get_instance().get());
    if (message.status != 1)
      return {};
    round_trips.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return round_trips;
}

} // namespace

int main(int argc, char **argv) {
  const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 0) : 5000;
  if (count < 10) {
    std::fprintf(stderr, "usage: gvcp_round_trip [loads, at least 10]\n");
    return 2;
  }
  const std::string address = "127.0.0.2";
  VexlorSim::CameraOptions options;
  options.log_requests = false;
  VexlorSim::SimCamera camera(address, options);

  Json::Value request;
  request["action"] = "load";
  request["fields"].append("0xC064");
  request["fields"].append("0xC7B0");

  const std::vector<double> bare =
      VexlorBench::bare_rounds(address, {Json::FastWriter().write(request)}, count);
  const std::vector<double> library = library_loads(address, request, count);
  WebSocket::shutdown_instance();
  if (bare.empty() || library.empty()) {
    std::fprintf(stderr, "gvcp_round_trip: a load failed\n");
    return 1;
  }
  const VexlorBench::Percentiles bare_result = VexlorBench::summarise("bare libwebsockets client", bare);
  const VexlorBench::Percentiles library_result =
      VexlorBench::summarise("GvcpMessage through the library", library);
  std::printf("library / bare: p50 %.2f, p99 %.2f (target: at most 1.5)\n",
              library_result.p50_us / bare_result.p50_us, library_result.p99_us / bare_result.p99_us);
  return 0;
}
