// SPDX-License-Identifier: MIT
// The download settings request.
#include "vexlor/internal/sdk/download_settings.h"

#include "camera_services/camera_services.h"
#include "thread/sync_message.h"

namespace {

using D = VX_DOWNLOAD_SETTINGS;
uint32_t D::*const item_flags[] = {&D::start_frame_flags, &D::end_frame_flags,
                                   &D::jpeg_quality_flags, &D::format_flags};

const _Settings::FailureTexts texts{"Vexlor Exception during DownloadSettings processing: %s",
                                    "std::exception during DownloadSettings processing: %s"};

} // namespace

template <typename MessageType> bool DownloadSettings<MessageType>::is_set() const {
  return any_set(copy_, item_flags);
}

template <typename MessageType> void DownloadSettings<MessageType>::get() {
  run(texts, [this] { services_->get_download_settings(&copy_); });
}

template <typename MessageType> void DownloadSettings<MessageType>::set() {
  // The camera-series code folds the item words into the overall word itself.
  copy_.overall_flags = is_set() ? VX_FLAG_SET : 0;
  run(texts, [this] { services_->setup_download(&copy_); });
}

template <typename MessageType> void DownloadSettings<MessageType>::mark_incomplete() {
  mark_unconfirmed(copy_, item_flags);
}

template class DownloadSettings<Vexlor::SyncMessage>;
