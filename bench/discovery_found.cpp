// SPDX-License-Identifier: MIT
// How long a camera takes to be reported found, against a bare datagram and the host's own open.
//
// From the responder's first acknowledgement to the callback's camera-found
// event, over many fresh starts of discovery (a client without a callback
// keeps the WebSocket thread), on one veth pair into a child namespace. The
// baseline, in the same run: one bare datagram over that pair, plus the
// host's own VX_get_handle_by_name on the same camera. Then 64 cameras at
// once, beside the floor that the limit of ten events out sets.
//
// Run it inside the network wrapper: tools/isolated build/default/bench/discovery_found [starts]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "errors/logger.h"
#include "percentiles.h"
#include "sim/discovery_responder.h"
#include "sim/network_namespace.h"
#include "sim/sim_camera.h"
#include "support/child_network.h"
#include "vexlor/vexlor.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds patience{60};

double microseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::micro>(duration).count();
}

using VexlorBench::Percentiles;

// Every start counts (each is a fresh one); the figures run to seconds.
Percentiles summarise(const char *name, const std::vector<double> &samples) {
  VexlorBench::SummaryForm form;
  form.drop_warm_up = false;
  form.name_width = 44;
  form.figure_width = 9;
  return VexlorBench::summarise(name, samples, form);
}

// The times of the camera-found events a callback receives.
class FoundEvents {
public:
  static int callback(int event, VX_CLIENT_HANDLE, VX_CAMERA_HANDLE, void *, void *user_data) {
    if (event == VX_EVENT_CAMERA_FOUND)
      static_cast<FoundEvents *>(user_data)->add(Clock::now());
    return 0;
  }

  void reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    times_.clear();
  }

  // The first `count` times, or fewer when they did not come in time.
  std::vector<Clock::time_point> wait_for(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, patience, [&] { return times_.size() >= count; });
    return times_;
  }

private:
  void add(Clock::time_point time) {
    std::lock_guard<std::mutex> lock(mutex_);
    times_.push_back(time);
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Clock::time_point> times_;
};

int udp_socket(const std::string &address, uint16_t port, sockaddr_in &bound) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  bound = {};
  bound.sin_family = AF_INET;
  bound.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &bound.sin_addr);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&bound), sizeof bound) != 0) {
    std::perror("bind");
    std::exit(1);
  }
  return fd;
}

// One datagram from the camera's address across the pair to the host's, sent and received on this thread.
std::vector<double> bare_datagrams(const std::string &camera_namespace, int count) {
  sockaddr_in host_address{}, camera_address{};
  const int host = udp_socket("10.1.1.1", 40001, host_address);
  int camera = -1;
  VexlorSim::run_in_network_namespace(camera_namespace,
                                      [&] { camera = udp_socket("10.1.1.10", 40002, camera_address); });
  std::vector<double> samples;
  char datagram[256] = {};
  for (int round = 0; round < count; ++round) {
    const auto sent = Clock::now();
    sendto(camera, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr *>(&host_address),
           sizeof host_address);
    if (recv(host, datagram, sizeof datagram, 0) != static_cast<ssize_t>(sizeof datagram)) {
      std::perror("recv");
      std::exit(1);
    }
    samples.push_back(microseconds(Clock::now() - sent));
  }
  close(camera);
  close(host);
  return samples;
}

} // namespace

int main(int argc, char **argv) {
  const int starts = argc > 1 ? std::atoi(argv[1]) : 40;
  if (starts < 1) {
    std::fprintf(stderr, "usage: discovery_found [starts]\n");
    return 2;
  }
  VexlorTestSupport::ChildNamespace cameras;
  if (!cameras.ok() || !cameras.link("vxa", {"10.1.1.1/24"}, "vxa1", {"10.1.1.2/24", "10.1.1.10/24"})) {
    std::fprintf(stderr, "discovery_found: cannot set up the child namespace (run it in tools/isolated)\n");
    return 1;
  }
  VexlorSim::CameraOptions options;
  options.log_requests = false;
  options.network_namespace = cameras.path();
  VexlorSim::SimCamera camera("10.1.1.10", options);
  VexlorSim::DiscoveryResponder responder("10.1.1.255", cameras.path());
  responder.add_camera("10.1.1.10", VexlorSim::DiscoveryAnswer());
  logger_console(0);

  VX_CLIENT_HANDLE host = nullptr;
  if (VX_register(&host, nullptr, nullptr) != 0)
    return 1;

  // Round by round, so that the load of the machine weighs on both alike:
  // the baseline (a bare datagram, the host opening the same camera), then a
  // fresh start of discovery.
  FoundEvents found;
  std::vector<double> datagrams, opens, latencies;
  for (int round = 0; round < starts; ++round) {
    datagrams.push_back(bare_datagrams(cameras.path(), 1).front());
    VX_CAMERA_HANDLE handle = nullptr;
    const auto open_start = Clock::now();
    if (VX_get_handle_by_name(host, &handle, "10.1.1.10") != 0)
      return 1;
    opens.push_back(microseconds(Clock::now() - open_start));
    VX_release_handle(host, handle);

    found.reset();
    responder.clear_logs();
    VX_CLIENT_HANDLE client = nullptr;
    if (VX_register(&client, FoundEvents::callback, &found) != 0)
      return 1;
    const auto times = found.wait_for(1);
    const auto answers = responder.answers();
    VX_unregister(client);
    if (times.empty() || answers.empty()) {
      std::fprintf(stderr, "discovery_found: no camera-found event in round %d\n", round);
      return 1;
    }
    latencies.push_back(microseconds(times.front() - answers.front().time));
  }
  const Percentiles datagram = summarise("bare datagram over the veth pair", datagrams);
  const Percentiles open = summarise("VX_get_handle_by_name (host)", opens);
  const Percentiles found_latency = summarise("acknowledgement to camera-found event", latencies);
  const double baseline = datagram.p50_us + open.p50_us;
  std::printf("baseline p50 (datagram + open)               %9.1f us\n", baseline);
  std::printf("ratio found / baseline (p50): %.2f (target at most 1.5); found p99 %.1f us\n",
              found_latency.p50_us / baseline, found_latency.p99_us);

  // 64 cameras answering at once: at most ten events out, about six periods.
  std::vector<std::unique_ptr<VexlorSim::SimCamera>> many;
  for (int index = 0; index < 64; ++index) {
    const std::string address = "10.1.1." + std::to_string(100 + index);
    if (!cameras.in_namespace("addr add " + address + "/24 dev vxa1"))
      return 1;
    many.push_back(std::make_unique<VexlorSim::SimCamera>(address, options));
    responder.add_camera(address, VexlorSim::DiscoveryAnswer());
  }
  found.reset();
  const auto start = Clock::now();
  VX_CLIENT_HANDLE client = nullptr;
  if (VX_register(&client, FoundEvents::callback, &found) != 0)
    return 1;
  const auto times = found.wait_for(65);
  VX_unregister(client);
  if (times.size() < 65) {
    std::fprintf(stderr, "discovery_found: only %zu of 65 cameras found\n", times.size());
    return 1;
  }
  // The first ten come with the first command, ten more with each later one.
  const int periods = (65 + 9) / 10 - 1;
  std::printf("65 cameras found in %.2f s (floor from ten events out: %d periods, %.1f s)\n",
              std::chrono::duration<double>(times.back() - start).count(), periods, periods * 2.0);
  VX_unregister(host);
  return 0;
}
