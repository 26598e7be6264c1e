// SPDX-License-Identifier: MIT
// The playback settings request.
#include "vexlor/internal/sdk/playback_settings.h"

#include "camera_services/camera_services.h"
#include "thread/sync_message.h"

namespace {

// The trigger frame is read-only: its flag word never asks for a write.
using P = VX_PLAYBACK_SETTINGS;
uint32_t P::*const item_flags[] = {&P::command_flags, &P::current_frame_flags,
                                   &P::cut_in_flags, &P::cut_out_flags, &P::rate_flags};

const _Settings::FailureTexts texts{"Vexlor Exception during PlaybackSettings processing: %s",
                                    "std::exception during PlaybackSettings processing: %s"};

} // namespace

template <typename MessageType> bool PlaybackSettings<MessageType>::is_set() const {
  return any_set(copy_, item_flags);
}

template <typename MessageType> void PlaybackSettings<MessageType>::get() {
  run(texts, [this] { services_->get_playback_settings(&copy_); });
}

template <typename MessageType> void PlaybackSettings<MessageType>::set() {
  // The camera-series code folds the item words into the overall word itself.
  copy_.overall_flags = is_set() ? VX_FLAG_SET : 0;
  run(texts, [this] { services_->setup_playback(&copy_); });
}

template <typename MessageType> void PlaybackSettings<MessageType>::mark_incomplete() {
  mark_unconfirmed(copy_, item_flags);
}

template class PlaybackSettings<Vexlor::SyncMessage>;
