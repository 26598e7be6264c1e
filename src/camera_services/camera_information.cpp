// SPDX-License-Identifier: MIT
// The camera-information request.
#include "vexlor/internal/sdk/camera_information.h"

#include "camera_services/camera_services.h"
#include "thread/sync_message.h"

namespace {

// One string item: its text and its flag word.
struct Item {
  std::size_t offset; // of the text in the record
  std::size_t size;   // of the text's array
  uint32_t VX_CAMERA_INFORMATION::*flags;
};

#define VX_INFO_ITEM(name)                                                                    \
  Item {                                                                                      \
    offsetof(VX_CAMERA_INFORMATION, name), sizeof(VX_CAMERA_INFORMATION::name),               \
        &VX_CAMERA_INFORMATION::name##_flags                                                  \
  }

const Item items[] = {VX_INFO_ITEM(device_version),    VX_INFO_ITEM(manufacturer_info),
                      VX_INFO_ITEM(manufacturer_name), VX_INFO_ITEM(model_name),
                      VX_INFO_ITEM(serial_number),     VX_INFO_ITEM(user_defined_name)};

#undef VX_INFO_ITEM

const char *text(const VX_CAMERA_INFORMATION &record, const Item &item) {
  return reinterpret_cast<const char *>(&record) + item.offset;
}

const _Settings::FailureTexts texts{"Vexlor Exception during CameraInformation processing: %s",
                                    "std::exception during CameraInformation processing: %s"};

} // namespace

template <typename MessageType> bool CameraInformation<MessageType>::is_set() const {
  for (const Item &item : items)
    if (copy_.*item.flags & VX_FLAG_SET)
      return true;
  return false;
}

template <typename MessageType> void CameraInformation<MessageType>::set() {
  copy_.overall_flags &= ~(VX_FLAG_ERR | VX_FLAG_CHG);
  for (const Item &item : items)
    copy_.overall_flags |= copy_.*item.flags & (VX_FLAG_ERR | VX_FLAG_CHG);
}

template <typename MessageType> void CameraInformation<MessageType>::get() {
  run(texts, [this] { services_->get_camera_information(&copy_); });
}

template <typename MessageType> void CameraInformation<MessageType>::mark_incomplete() {
  copy_.overall_flags |= VX_FLAG_ERR;
}

template <typename MessageType>
void CameraInformation<MessageType>::copy_result(const VX_CAMERA_INFORMATION *request,
                                                 VX_CAMERA_INFORMATION *out) {
  // The texts are compared within their arrays only: neither record need be terminated.
  for (const Item &item : items)
    if (strncmp(text(copy_, item), text(*request, item), item.size) != 0)
      copy_.*item.flags |= VX_FLAG_CHG;
  Settings<VX_CAMERA_INFORMATION>::copy_result(request, out);
}

template class CameraInformation<Vexlor::SyncMessage>;
