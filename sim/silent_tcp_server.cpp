// SPDX-License-Identifier: MIT
// A camera that accepts TCP connections on ADDRESS:7681 and never answers the WebSocket handshake.
#include "sim/silent_tcp_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <stdexcept>

#include "sim/camera_port.h"

namespace VexlorSim {

SilentTcpServer::SilentTcpServer(const std::string &address, RequestLog &log) : log_(log) {
  listener_ = bind_camera_port(address);
  if (listen(listener_, 16) != 0) {
    close(listener_);
    throw std::runtime_error("listen() failed on " + address);
  }
  wake_ = eventfd(0, EFD_CLOEXEC);
  if (wake_ < 0) {
    close(listener_);
    throw std::runtime_error("eventfd() failed");
  }
  thread_ = std::thread(&SilentTcpServer::run, this);
}

SilentTcpServer::~SilentTcpServer() {
  std::uint64_t one = 1;
  if (write(wake_, &one, sizeof one) != static_cast<ssize_t>(sizeof one))
    std::terminate(); // the thread could never be stopped
  thread_.join();
  for (int connection : connections_)
    close(connection);
  close(listener_);
  close(wake_);
}

void SilentTcpServer::run() {
  for (;;) {
    std::vector<pollfd> watched{{wake_, POLLIN, 0}, {listener_, POLLIN, 0}};
    for (int connection : connections_)
      watched.push_back({connection, POLLIN, 0});
    if (poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    if (watched[0].revents != 0)
      return;
    if (watched[1].revents & POLLIN) {
      int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (connection >= 0) {
        connections_.push_back(connection);
        log_.connection_opened({});
      }
    }
    // Drain what the clients send (their handshakes); a peer that hangs up is closed.
    for (std::size_t index = 2; index < watched.size(); ++index) {
      if (watched[index].revents == 0)
        continue;
      char discard[4096];
      ssize_t got = read(watched[index].fd, discard, sizeof discard);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
        close(watched[index].fd);
        connections_.erase(std::find(connections_.begin(), connections_.end(), watched[index].fd));
        log_.connection_closed({});
      }
    }
  }
}

} // namespace VexlorSim
