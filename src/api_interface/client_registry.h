// SPDX-License-Identifier: MIT
// The process-wide registries of clients and open cameras, and the handle checks.
#pragma once

#include <map>
#include <vector>

#include "common/camera_handle.h"
#include "thread/counted.h"
#include "thread/mutex.h"
#include "vexlor/vexlor.h"

class CameraServices;
class ClientContext;

// api_mutex guards both registries. It is held while handles are validated,
// arguments checked and the registries read or changed, never while a message
// is sent or awaited, and never while a thread is created or stopped (see the
// lock order in thread/thread.h).
//
// The registries are process objects (thread/process_objects.h): library
// threads may still run while the process exits, and no static destructor may
// pull the registries from under them.
extern Vexlor::Mutex &api_mutex;

// Every registered client, in registration order, each once. A client handle
// is the address of its context.
extern std::vector<ClientContext *> &client_contexts VX_GUARDED_BY(api_mutex);

// One entry per camera with at least one open handle, keyed by the camera
// handle, holding the registry's counted reference on the camera's service
// thread; the service thread counts the handles. Changed by the handle exports
// only. A request takes a reference of its own before it lets go of api_mutex.
extern std::map<VX_CAMERA_HANDLE, Vexlor::CountedRef<CameraServices>> &camera_services_map
    VX_GUARDED_BY(api_mutex);

// For the unload hook: whether no client is registered and no camera open.
// False as well while another thread holds api_mutex, which the hook never
// waits for. Thread safe.
bool no_client_or_camera() VX_EXCLUDES(api_mutex);

// Throws Vexlor::RuntimeError "Client handle 0x%08X not valid" when `client`
// is not registered (it is compared by value, never dereferenced), then, with
// `check_camera`, "Camera handle 0x%08X not valid" when `camera` is not open.
void validate_handles(VX_CLIENT_HANDLE client, bool check_camera, VX_CAMERA_HANDLE camera)
    VX_REQUIRES(api_mutex);

// The opening of every request: both handles valid and the arguments checked
// (`check` throws) under the API lock; then a counted reference on the camera's
// service thread, which the caller uses after the lock is released: a last
// release meanwhile stops the thread (the request then fails), never frees it.
template <typename Check>
Vexlor::CountedRef<CameraServices> services_of(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                               Check &&check) {
  Vexlor::MutexLock lock(api_mutex);
  validate_handles(client, true, camera);
  check();
  return camera_services_map.at(camera);
}
