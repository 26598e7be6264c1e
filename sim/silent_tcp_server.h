// SPDX-License-Identifier: MIT
// A camera that accepts TCP connections on ADDRESS:7681 and never answers the WebSocket handshake.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "sim/request_log.h"

namespace VexlorSim {

// Holds every connection open, reading and discarding what arrives, until
// it is destroyed. Each accepted connection is counted in the log.
class SilentTcpServer {
public:
  // Throws std::runtime_error when ADDRESS:7681 cannot be bound.
  SilentTcpServer(const std::string &address, RequestLog &log);
  ~SilentTcpServer();

  SilentTcpServer(const SilentTcpServer &) = delete;
  SilentTcpServer &operator=(const SilentTcpServer &) = delete;

private:
  void run();

  RequestLog &log_;
  int listener_ = -1;
  int wake_ = -1;
  std::thread thread_;
  std::vector<int> connections_; // the server's thread only
};

} // namespace VexlorSim
