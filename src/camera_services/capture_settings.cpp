// SPDX-License-Identifier: MIT
// The capture settings request.
#include "vexlor/internal/sdk/capture_settings.h"

#include "camera_services/camera_services.h"
#include "thread/sync_message.h"

namespace {

constexpr uint32_t SET = VX_FLAG_SET;
constexpr uint32_t ERR = VX_FLAG_ERR;
constexpr uint32_t CHG = VX_FLAG_CHG;

// One item: its flag word, its group's flag word, and the value and companions
// compared with the request.
struct Item {
  uint32_t VX_CAPTURE_SETTINGS::*flags;
  uint32_t VX_CAPTURE_SETTINGS::*group;
  uint32_t VX_CAPTURE_SETTINGS::*words[4];
  std::size_t count;
};

using C = VX_CAPTURE_SETTINGS;

uint32_t C::*const group_words[] = {&C::geometry_group_flags, &C::timing_group_flags,
                                    &C::exposure_group_flags};

const Item items[] = {
    {&C::bit_mode_flags, &C::geometry_group_flags, {&C::bit_mode, &C::bit_mode_supported}, 2},
    {&C::roi_width_flags,
     &C::geometry_group_flags,
     {&C::roi_width, &C::roi_width_max, &C::roi_width_min, &C::roi_width_step},
     4},
    {&C::roi_height_flags,
     &C::geometry_group_flags,
     {&C::roi_height, &C::roi_height_max, &C::roi_height_min, &C::roi_height_step},
     4},
    {&C::record_length_flags,
     &C::timing_group_flags,
     {&C::record_length, &C::record_length_max},
     2},
    {&C::trigger_position_flags, &C::timing_group_flags, {&C::trigger_position}, 1},
    {&C::frame_rate_flags,
     &C::timing_group_flags,
     {&C::frame_rate, &C::frame_rate_max, &C::frame_rate_min, &C::frame_rate_step},
     4},
    {&C::exposure_flags,
     &C::exposure_group_flags,
     {&C::exposure, &C::exposure_max, &C::exposure_min, &C::exposure_step},
     4},
};

const _Settings::FailureTexts get_texts{
    "Vexlor Exception during CaptureSettings processing: %s",
    "std::exception during CaptureSettings processing: %s"};
const _Settings::FailureTexts set_texts{
    "Vexlor Exception during CaptureSettings processing:\n%s",
    "std::exception during CaptureSettings processing:\n%s"};

} // namespace

template <typename MessageType> bool CaptureSettings<MessageType>::is_set() const {
  for (const Item &item : items)
    if (copy_.*item.flags & SET)
      return true;
  return false;
}

template <typename MessageType> void CaptureSettings<MessageType>::get() {
  run(get_texts, [this] { services_->get_capture_settings(&copy_); });
}

template <typename MessageType> void CaptureSettings<MessageType>::set() {
  // The group and overall words ask for what their items ask for, and nothing else.
  for (uint32_t C::*group : group_words)
    copy_.*group = 0;
  copy_.overall_flags = 0;
  for (const Item &item : items) {
    copy_.*item.group |= copy_.*item.flags & SET;
    copy_.overall_flags |= copy_.*item.flags & SET;
  }
  if (run(set_texts, [this] { services_->setup_capture(&copy_); }))
    summarize_flags();
}

template <typename MessageType> void CaptureSettings<MessageType>::summarize_flags() {
  for (uint32_t C::*group : group_words)
    copy_.*group &= ~(ERR | CHG);
  copy_.overall_flags &= ~(ERR | CHG);
  for (const Item &item : items) {
    copy_.*item.group |= copy_.*item.flags & (ERR | CHG);
    copy_.overall_flags |= copy_.*item.flags & (ERR | CHG);
  }
}

template <typename MessageType> void CaptureSettings<MessageType>::mark_incomplete() {
  for (const Item &item : items)
    if (copy_.*item.flags & SET)
      copy_.*item.flags |= ERR;
  summarize_flags();
  copy_.overall_flags |= ERR;
}

template <typename MessageType>
void CaptureSettings<MessageType>::copy_result(const VX_CAPTURE_SETTINGS *request,
                                               VX_CAPTURE_SETTINGS *out) {
  if (out == nullptr)
    return;
  for (const Item &item : items) {
    bool changed = false;
    for (std::size_t i = 0; i < item.count; ++i)
      changed |= copy_.*item.words[i] != request->*item.words[i];
    if (changed) {
      copy_.*item.flags |= CHG;
      copy_.*item.group |= CHG;
      copy_.overall_flags |= CHG;
    }
  }
  if ((copy_.geometry_group_flags | copy_.timing_group_flags) & CHG)
    copy_.overall_flags |= CHG;
  Settings<VX_CAPTURE_SETTINGS>::copy_result(request, out);
}

template class CaptureSettings<Vexlor::SyncMessage>;
