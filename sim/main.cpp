// SPDX-License-Identifier: MIT
// vexlor-camera-sim: serves simulated cameras on loopback addresses until SIGINT or SIGTERM.
// SIGUSR1 prints what each camera's frame streams have written so far.
#include <libwebsockets.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "sim/discovery_responder.h"
#include "sim/sim_camera.h"

namespace {

const char kUsage[] =
    "usage: vexlor-camera-sim ADDRESS... [options]\n"
    "Serves one simulated camera on port 7681 of each IPv4 loopback ADDRESS.\n"
    "  --netns PATH                  serve in the network namespace of PATH (/proc/PID/ns/net)\n"
    "                                instead, on any IPv4 ADDRESS of it\n"
    "  --discovery BROADCAST         answer the discovery commands heard on BROADCAST:3956\n"
    "                                for every ADDRESS\n"
    "  --sensor AL5C|AL5M|L13C|L13M  image sensor and its register defaults (AL5C)\n"
    "  --sensor-id ID                report this sensor type id in 0xC064 instead\n"
    "  --krn                         report KRN mode in 0xC7B0\n"
    "  --silent-tcp                  accept TCP and never answer the WebSocket handshake\n"
    "  --recorded                    start with a finished recording (state 8), ready to download\n"
    "  --frame-length BYTES          the length of every streamed frame\n"
    "  --download-range FIRST LAST   the frames a download sends (0xC2B4, 0xC2B8)\n"
    "  --verbose                     print libwebsockets' notices\n"
    "On SIGUSR1 it prints a line per camera and streaming sub-protocol:\n"
    "  vexlor-camera-sim: stream ADDRESS PROTOCOL frames N bytes N held-back 0|1\n"
    "then \"vexlor-camera-sim: end of streams\".\n";

bool parse_sensor(const char *text, VexlorSim::SensorType &sensor) {
  const std::pair<const char *, VexlorSim::SensorType> names[] = {
      {"AL5C", VexlorSim::SensorType::AL5C},
      {"AL5M", VexlorSim::SensorType::AL5M},
      {"L13C", VexlorSim::SensorType::L13C},
      {"L13M", VexlorSim::SensorType::L13M},
  };
  for (const auto &name : names)
    if (std::strcmp(text, name.first) == 0) {
      sensor = name.second;
      return true;
    }
  return false;
}

// An unsigned 32-bit number in C notation.
bool parse_number(const char *text, unsigned long &value) {
  char *end = nullptr;
  value = std::strtoul(text, &end, 0);
  return end != text && *end == '\0' && value <= 0xFFFFFFFFul;
}

void print_stream_stats(const std::vector<std::string> &addresses,
                        const std::vector<std::unique_ptr<VexlorSim::SimCamera>> &cameras) {
  for (std::size_t index = 0; index < cameras.size(); ++index)
    for (const char *protocol :
         {VexlorSim::kLiveViewProtocol, VexlorSim::kPlaybackProtocol, VexlorSim::kDownloadProtocol}) {
      const VexlorSim::StreamStats stats = cameras[index]->stream_stats(protocol);
      std::printf("vexlor-camera-sim: stream %s %s frames %llu bytes %llu held-back %d\n",
                  addresses[index].c_str(), protocol, static_cast<unsigned long long>(stats.frames),
                  static_cast<unsigned long long>(stats.bytes), stats.held_back ? 1 : 0);
    }
  std::printf("vexlor-camera-sim: end of streams\n");
  std::fflush(stdout);
}

int usage_error(const char *message) {
  std::fprintf(stderr, "vexlor-camera-sim: %s\n%s", message, kUsage);
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  VexlorSim::CameraOptions options;
  options.log_requests = false;
  std::vector<std::string> addresses;
  std::string broadcast;
  bool verbose = false;
  bool recorded = false;
  unsigned long frame_length = 0;
  bool ranged = false;
  unsigned long range[2] = {0, 0};
  for (int index = 1; index < argc; ++index) {
    std::string argument = argv[index];
    if (argument == "--help" || argument == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (argument == "--sensor" && index + 1 < argc) {
      if (!parse_sensor(argv[++index], options.sensor))
        return usage_error("unknown sensor");
    } else if (argument == "--sensor-id" && index + 1 < argc) {
      char *end = nullptr;
      unsigned long id = std::strtoul(argv[++index], &end, 0);
      if (*end != '\0' || id > 0xFFFFFFFFul)
        return usage_error("bad sensor id");
      options.sensor_id = static_cast<std::uint32_t>(id);
    } else if (argument == "--krn") {
      options.krn_mode = true;
    } else if (argument == "--silent-tcp") {
      options.silent_tcp = true;
    } else if (argument == "--recorded") {
      recorded = true;
    } else if (argument == "--frame-length" && index + 1 < argc) {
      if (!parse_number(argv[++index], frame_length) || frame_length == 0)
        return usage_error("bad frame length");
    } else if (argument == "--download-range" && index + 2 < argc) {
      if (!parse_number(argv[index + 1], range[0]) || !parse_number(argv[index + 2], range[1]))
        return usage_error("bad download range");
      index += 2;
      ranged = true;
    } else if (argument == "--netns" && index + 1 < argc) {
      options.network_namespace = argv[++index];
    } else if (argument == "--discovery" && index + 1 < argc) {
      broadcast = argv[++index];
    } else if (argument == "--verbose") {
      verbose = true;
    } else if (!argument.empty() && argument[0] == '-') {
      return usage_error(("unknown option " + argument).c_str());
    } else {
      addresses.push_back(argument);
    }
  }
  if (addresses.empty())
    return usage_error("no address");

  lws_set_log_level(verbose ? LLL_ERR | LLL_WARN | LLL_NOTICE : LLL_ERR | LLL_WARN, nullptr);

  // The cameras' threads inherit the blocked set, so only sigwait sees the signals.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::vector<std::unique_ptr<VexlorSim::SimCamera>> cameras;
  std::unique_ptr<VexlorSim::DiscoveryResponder> responder;
  try {
    for (const auto &address : addresses) {
      cameras.push_back(std::make_unique<VexlorSim::SimCamera>(address, options));
      VexlorSim::SimCamera &camera = *cameras.back();
      if (recorded)
        camera.finish_recording();
      if (frame_length != 0)
        camera.set_frame_length(static_cast<std::uint32_t>(frame_length));
      if (ranged) {
        camera.set_register("0xC2B4", static_cast<std::uint32_t>(range[0]));
        camera.set_register("0xC2B8", static_cast<std::uint32_t>(range[1]));
      }
      std::printf("vexlor-camera-sim: serving %s:%d\n", address.c_str(), VexlorSim::kCameraPort);
    }
    if (!broadcast.empty()) {
      responder =
          std::make_unique<VexlorSim::DiscoveryResponder>(broadcast, options.network_namespace);
      for (const auto &address : addresses) {
        VexlorSim::DiscoveryAnswer answer;
        answer.serial_number = address;
        responder->add_camera(address, answer);
      }
      std::printf("vexlor-camera-sim: answering discovery on %s:%d\n", broadcast.c_str(),
                  VexlorSim::kDiscoveryPort);
    }
  } catch (const std::exception &error) {
    std::fprintf(stderr, "vexlor-camera-sim: %s\n", error.what());
    return 1;
  }
  std::fflush(stdout);

  int signal = 0;
  while (sigwait(&signals, &signal) == 0 && signal == SIGUSR1)
    print_stream_stats(addresses, cameras);
  std::printf("vexlor-camera-sim: stopping on signal %d\n", signal);
  return 0;
}
