// SPDX-License-Identifier: MIT
// Thread-safe record of what clients sent to a simulated camera and of its connections.
#include "sim/request_log.h"

#include <algorithm>

namespace VexlorSim {

void RequestLog::add(LoggedRequest request) {
  Vexlor::MutexLock lock(mutex_);
  requests_.push_back(std::move(request));
  changed_.notify_all();
}

void RequestLog::connection_opened(const std::string &protocol) {
  Vexlor::MutexLock lock(mutex_);
  ++open_[protocol];
  ++accepted_[protocol];
  changed_.notify_all();
}

void RequestLog::connection_closed(const std::string &protocol) {
  Vexlor::MutexLock lock(mutex_);
  if (open_[protocol] > 0)
    --open_[protocol];
  changed_.notify_all();
}

void RequestLog::clear() {
  Vexlor::MutexLock lock(mutex_);
  requests_.clear();
}

std::vector<LoggedRequest> RequestLog::requests(const std::string &protocol) const {
  Vexlor::MutexLock lock(mutex_);
  if (protocol.empty())
    return requests_;
  std::vector<LoggedRequest> selected;
  std::copy_if(requests_.begin(), requests_.end(), std::back_inserter(selected),
               [&](const LoggedRequest &request) { return request.protocol == protocol; });
  return selected;
}

std::size_t RequestLog::count_requests(const std::string &protocol) const {
  if (protocol.empty())
    return requests_.size();
  return static_cast<std::size_t>(
      std::count_if(requests_.begin(), requests_.end(),
                    [&](const LoggedRequest &request) { return request.protocol == protocol; }));
}

bool RequestLog::wait_for_requests(std::size_t count, std::chrono::milliseconds bound,
                                   const std::string &protocol) const {
  Vexlor::MutexLock lock(mutex_);
  return changed_.wait_for(lock, bound, [&]() VX_NO_THREAD_SAFETY_ANALYSIS {
    return count_requests(protocol) >= count;
  });
}

std::size_t RequestLog::sum(const std::map<std::string, std::size_t> &counts,
                            const std::string &protocol) {
  if (!protocol.empty()) {
    auto found = counts.find(protocol);
    return found == counts.end() ? 0 : found->second;
  }
  std::size_t total = 0;
  for (const auto &entry : counts)
    total += entry.second;
  return total;
}

std::size_t RequestLog::open_connections(const std::string &protocol) const {
  Vexlor::MutexLock lock(mutex_);
  return sum(open_, protocol);
}

std::size_t RequestLog::accepted_connections(const std::string &protocol) const {
  Vexlor::MutexLock lock(mutex_);
  return sum(accepted_, protocol);
}

bool RequestLog::wait_for_open_connections(std::size_t count, std::chrono::milliseconds bound,
                                           const std::string &protocol) const {
  Vexlor::MutexLock lock(mutex_);
  return changed_.wait_for(lock, bound, [&]() VX_NO_THREAD_SAFETY_ANALYSIS {
    return sum(open_, protocol) == count;
  });
}

} // namespace VexlorSim
