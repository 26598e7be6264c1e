// SPDX-License-Identifier: MIT
// Thread-safe record of what clients sent to a simulated camera and of its connections.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "sim/sim_types.h"
#include "thread/mutex.h"

namespace VexlorSim {

// Written on the camera's service thread, read and waited on by tests; every
// member is thread safe.
class RequestLog {
public:
  void add(LoggedRequest request);
  void connection_opened(const std::string &protocol);
  void connection_closed(const std::string &protocol);
  void clear();

  // The requests in arrival order; with a protocol name, only that sub-protocol's.
  std::vector<LoggedRequest> requests(const std::string &protocol = {}) const;
  // Waits until at least `count` requests (of the sub-protocol, if named) are
  // logged, or until `bound` passes; returns whether they are.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds bound,
                         const std::string &protocol = {}) const;

  std::size_t open_connections(const std::string &protocol = {}) const;
  std::size_t accepted_connections(const std::string &protocol = {}) const;
  // Waits until exactly `count` connections (of the sub-protocol, if named) are open.
  bool wait_for_open_connections(std::size_t count, std::chrono::milliseconds bound,
                                 const std::string &protocol = {}) const;

private:
  std::size_t count_requests(const std::string &protocol) const VX_REQUIRES(mutex_);
  static std::size_t sum(const std::map<std::string, std::size_t> &counts,
                         const std::string &protocol);

  mutable Vexlor::Mutex mutex_;
  mutable Vexlor::ConditionVariable changed_;
  std::vector<LoggedRequest> requests_ VX_GUARDED_BY(mutex_);
  std::map<std::string, std::size_t> open_ VX_GUARDED_BY(mutex_);
  std::map<std::string, std::size_t> accepted_ VX_GUARDED_BY(mutex_);
};

} // namespace VexlorSim
