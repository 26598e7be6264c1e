// SPDX-License-Identifier: MIT
// Forwarding of ordinary messages along their route to their owner.
#include "thread/message.h"

#include "errors/exception.h"
#include "thread/thread.h"

namespace Vexlor {

void Message::forward() {
  if (route.empty()) {
    if (owner == nullptr)
      throw LogicError(__FILE__, __LINE__, "forward() with empty route and nullptr owner");
    owner->post(this);
    return;
  }
  Thread *next = route.back();
  route.pop_back();
  next->post(this);
}

} // namespace Vexlor
