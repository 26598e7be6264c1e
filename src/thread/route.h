// SPDX-License-Identifier: MIT
// The threads a message has still to visit, held inside the message.
#pragma once

#include <array>
#include <cstddef>

#include "errors/exception.h"

namespace Vexlor {

class Thread;

// A stack of hops, the next hop on top. The longest route the library builds
// has two hops (a download read: the camera's service thread, then the
// callback thread), so the hops live in the message itself and a read costs
// no allocation for them.
class Route {
public:
  static constexpr std::size_t CAPACITY = 4;

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  Thread *back() const { return hops_[size_ - 1]; }
  void pop_back() { --size_; }
  void push_back(Thread *hop) {
    if (size_ == CAPACITY)
      throw LogicError(__FILE__, __LINE__, "Route longer than its capacity");
    hops_[size_++] = hop;
  }

private:
  std::array<Thread *, CAPACITY> hops_{};
  std::size_t size_ = 0;
};

} // namespace Vexlor
