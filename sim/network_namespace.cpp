// SPDX-License-Identifier: MIT
// Making sockets inside another network namespace of the process's host.
#include "sim/network_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <thread>

namespace VexlorSim {

namespace {

void join_namespace(const std::string &path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  const int joined = setns(fd, CLONE_NEWNET);
  const int error_number = errno;
  close(fd);
  if (joined != 0)
    throw std::runtime_error("cannot join " + path + ": " + std::strerror(error_number));
}

} // namespace

void run_in_network_namespace(const std::string &path, const std::function<void()> &work) {
  if (path.empty()) {
    work();
    return;
  }
  // A thread of its own: the namespace it joins stays with it and ends with it.
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      join_namespace(path);
      work();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  worker.join();
  if (failure)
    std::rethrow_exception(failure);
}

} // namespace VexlorSim
