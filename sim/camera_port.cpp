// SPDX-License-Identifier: MIT
// Binding a TCP socket to a camera's port on one address.
#include "sim/camera_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "sim/sim_types.h"

namespace VexlorSim {

int bind_camera_port(const std::string &address) {
  sockaddr_in where;
  std::memset(&where, 0, sizeof where);
  where.sin_family = AF_INET;
  where.sin_port = htons(kCameraPort);
  if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1)
    throw std::runtime_error("not an IPv4 address: " + address);
  int bound = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  int on = 1;
  if (bound < 0 || setsockopt(bound, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      bind(bound, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0) {
    std::string reason = std::strerror(errno);
    if (bound >= 0)
      close(bound);
    throw std::runtime_error("cannot serve " + address + ":" + std::to_string(kCameraPort) +
                             ": " + reason);
  }
  return bound;
}

} // namespace VexlorSim
