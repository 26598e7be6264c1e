// SPDX-License-Identifier: MIT
// The open service thread of a camera handle, for in-process tests.
#pragma once

#include "api_interface/client_registry.h"
#include "camera_services/camera_services.h"
#include "thread/mutex.h"
#include "vexlor/vexlor.h"

namespace VexlorTestSupport {

// A counted reference taken under the API lock, so it stays usable after the
// handle is released.
inline CameraServices::Ref services_of(VX_CAMERA_HANDLE camera) {
  Vexlor::MutexLock lock(api_mutex);
  return camera_services_map.at(camera);
}

} // namespace VexlorTestSupport
