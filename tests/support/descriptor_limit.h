// SPDX-License-Identifier: MIT
// Lowering the process's descriptor limit for one scope, to make descriptor allocation fail.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace VexlorTestSupport {

// Lowers the process's descriptor limit so that only `spare` more descriptors
// can be opened, for one scope.
class DescriptorLimit {
public:
  explicit DescriptorLimit(int spare) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    const int lowest_free = open("/dev/null", O_RDONLY | O_CLOEXEC);
    close(lowest_free);
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(lowest_free + spare);
    set_ = lowest_free >= 0 && setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }

  DescriptorLimit(const DescriptorLimit &) = delete;
  DescriptorLimit &operator=(const DescriptorLimit &) = delete;

  bool set() const { return set_; }

private:
  rlimit saved_{};
  bool set_ = false;
};

} // namespace VexlorTestSupport
