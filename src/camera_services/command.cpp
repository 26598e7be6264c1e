// SPDX-License-Identifier: MIT
// The command request.
#include "vexlor/internal/sdk/command.h"

#include "camera_services/camera_services.h"
#include "thread/sync_message.h"

namespace {

uint32_t VX_COMMAND::*const item_flags[] = {&VX_COMMAND::state_flags};

const _Settings::FailureTexts texts{"Vexlor Exception during Command processing: %s",
                                    "std::exception during Command processing: %s"};

} // namespace

template <typename MessageType> bool Command<MessageType>::is_set() const {
  return any_set(copy_, item_flags);
}

template <typename MessageType> void Command<MessageType>::get() {
  run(texts, [this] { services_->get_command(&copy_); });
}

template <typename MessageType> void Command<MessageType>::set() {
  // The camera-series code writes the overall word itself.
  copy_.overall_flags = copy_.state_flags & VX_FLAG_SET;
  run(texts, [this] { services_->command(&copy_); });
}

template <typename MessageType> void Command<MessageType>::mark_incomplete() {
  mark_unconfirmed(copy_, item_flags);
}

template <typename MessageType>
void Command<MessageType>::copy_result(const VX_COMMAND *request, VX_COMMAND *out) {
  if (out == nullptr)
    return;
  if (copy_.state != request->state || copy_.allowed != request->allowed) {
    copy_.state_flags |= VX_FLAG_CHG;
    copy_.overall_flags |= VX_FLAG_CHG;
  }
  Settings<VX_COMMAND>::copy_result(request, out);
}

template class Command<Vexlor::SyncMessage>;
