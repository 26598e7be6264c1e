// SPDX-License-Identifier: MIT
// The process-wide registries of clients and open cameras, and the handle checks.
#include "api_interface/client_registry.h"

#include <algorithm>
#include <cinttypes>

#include "camera_services/camera_services.h"
#include "errors/exception.h"
#include "thread/process_objects.h"

Vexlor::Mutex &api_mutex = Vexlor::make_process_object<Vexlor::Mutex>();
std::vector<ClientContext *> &client_contexts =
    Vexlor::make_process_object<std::vector<ClientContext *>>();
std::map<VX_CAMERA_HANDLE, Vexlor::CountedRef<CameraServices>> &camera_services_map =
    Vexlor::make_process_object<std::map<VX_CAMERA_HANDLE, Vexlor::CountedRef<CameraServices>>>();

bool no_client_or_camera() {
  if (!api_mutex.try_lock())
    return false;
  const bool idle = client_contexts.empty() && camera_services_map.empty();
  api_mutex.unlock();
  return idle;
}

void validate_handles(VX_CLIENT_HANDLE client, bool check_camera, VX_CAMERA_HANDLE camera) {
  if (std::find(client_contexts.begin(), client_contexts.end(), client) == client_contexts.end()) {
    Vexlor::RuntimeError error;
    error.add(__FILE__, __LINE__, "Client handle 0x%08" PRIXPTR " not valid",
              reinterpret_cast<uintptr_t>(client));
    throw error;
  }
  if (check_camera && camera_services_map.count(camera) == 0) {
    Vexlor::RuntimeError error;
    error.add(__FILE__, __LINE__, "Camera handle 0x%08" PRIXPTR " not valid",
              reinterpret_cast<uintptr_t>(camera));
    throw error;
  }
}
