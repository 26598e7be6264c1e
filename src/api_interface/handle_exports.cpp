// SPDX-License-Identifier: MIT
// Camera handles: opening a camera by name or address, and releasing it.
#include "api_interface/handle_exports.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <future>
#include <map>
#include <optional>
#include <utility>

#include "api_interface/client_registry.h"
#include "api_interface/export_frame.h"
#include "camera_services/camera_services.h"
#include "camera_services/open_bound.h"
#include "errors/exception.h"
#include "errors/logger.h"
#include "thread/process_objects.h"
#include "vexlor/vexlor.h"

namespace {

[[noreturn]] void fail_resolution(const char *name, const char *reason) {
  Vexlor::RuntimeError error;
  if (reason != nullptr)
    error.add(__FILE__, __LINE__, "Cannot resolve \"%s\" to an IPv4 address: %s", name, reason);
  else
    error.add(__FILE__, __LINE__, "Cannot resolve \"%s\" to an IPv4 address", name);
  throw error;
}

// The camera's IPv4 address in network byte order, from a host name or dotted
// address: the first IPv4 entry of the system resolver's answer.
uint32_t resolve(const char *name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo *list = nullptr;
  const int result = getaddrinfo(name, nullptr, &hints, &list);
  if (result != 0)
    fail_resolution(name, gai_strerror(result));
  uint32_t address = 0;
  for (const addrinfo *entry = list; entry != nullptr; entry = entry->ai_next)
    if (entry->ai_family == AF_INET && entry->ai_addr != nullptr) {
      address = reinterpret_cast<const sockaddr_in *>(entry->ai_addr)->sin_addr.s_addr;
      break;
    }
  freeaddrinfo(list);
  if (address == 0)
    fail_resolution(name, nullptr);
  return address;
}

// Counts one more handle on an open camera; false when the camera has no entry.
bool add_reference(VX_CAMERA_HANDLE camera) VX_REQUIRES(api_mutex) {
  const auto entry = camera_services_map.find(camera);
  if (entry == camera_services_map.end())
    return false;
  entry->second->add_reference();
  return true;
}

// The last releases under way, by camera: each from the moment it takes the
// camera out of camera_services_map until its service thread has stopped and
// the close of its sessions is posted. A process object, like the registries.
std::map<VX_CAMERA_HANDLE, std::shared_future<void>> &releases_under_way VX_GUARDED_BY(api_mutex) =
    Vexlor::make_process_object<std::map<VX_CAMERA_HANDLE, std::shared_future<void>>>();

// Runs `step` under api_mutex once no last release of `camera` is under way,
// so that a camera never has two service threads taking requests. A release
// under way is waited for with the lock let go: it waits for its thread's
// queued requests, which take the lock themselves. With none under way this
// costs one look-up under the lock the caller takes anyway. With `bound`, the
// wait ends at its deadline or stop (see OpenBound): false, `step` not run.
template <typename Step>
bool after_release_under_way(VX_CAMERA_HANDLE camera, OpenBound *bound, Step &&step) {
  for (;;) {
    std::shared_future<void> release;
    {
      Vexlor::MutexLock lock(api_mutex);
      const auto found = releases_under_way.find(camera);
      if (found == releases_under_way.end()) {
        step();
        return true;
      }
      release = found->second;
    }
    VX_TRACE(TRACE_CAMERA_SERVICES, "Open of camera %s waits for its release under way",
             dotted_address(handle_to_address(camera)).c_str());
    if (bound == nullptr) {
      release.wait();
    } else if (!bound->wait(release)) {
      logger_print(__FILE__, __LINE__, "Gave up waiting for the release under way of camera %s",
                   dotted_address(handle_to_address(camera)).c_str());
      return false;
    }
  }
}

// A last release under way, from `begin` to the end of the release: then
// reopens of the camera go on.
class ReleaseUnderWay {
public:
  ReleaseUnderWay() = default;
  ReleaseUnderWay(const ReleaseUnderWay &) = delete;
  ReleaseUnderWay &operator=(const ReleaseUnderWay &) = delete;
  ~ReleaseUnderWay() {
    if (!done_)
      return;
    {
      Vexlor::MutexLock lock(api_mutex);
      releases_under_way.erase(camera_);
    }
    done_->set_value();
  }

  void begin(VX_CAMERA_HANDLE camera) VX_REQUIRES(api_mutex) {
    done_.emplace();
    releases_under_way.emplace(camera, done_->get_future().share());
    camera_ = camera;
  }

private:
  std::optional<std::promise<void>> done_;
  VX_CAMERA_HANDLE camera_ = nullptr;
};

} // namespace

int get_handle_by_name(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE *result, const char *name,
                       OpenBound *bound) {
  return export_frame(__FILE__, __LINE__,
                      {"Could not get camera handle. Vexlor exception:\n%s",
                       "Could not get camera handle. std::exception:\n%s"},
                      [&] {
    {
      Vexlor::MutexLock lock(api_mutex);
      validate_handles(client, false, nullptr);
      if (result == nullptr || name == nullptr || *name == '\0')
        throw_runtime_error(__FILE__, __LINE__, "NULL pointer or zero-length string in API call");
    }
    const VX_CAMERA_HANDLE camera = address_to_handle(resolve(name));
    bool open = false;
    if (!after_release_under_way(camera, bound,
                                 [&]() VX_REQUIRES(api_mutex) { open = add_reference(camera); }))
      throw_runtime_error(__FILE__, __LINE__, "The open's bound ended it");
    if (!open) {
      // The probe takes as long as the camera takes to answer: no lock is held
      // meanwhile, so another caller may open the same camera at the same time.
      const CameraServices::Ref created =
          CameraServices::open(name, handle_to_address(camera), bound);
      bool lost = true;
      // A release begun meanwhile (of the race's winner) is waited for too.
      const bool waited = after_release_under_way(camera, bound, [&]() VX_REQUIRES(api_mutex) {
        lost = add_reference(camera);
        if (!lost)
          camera_services_map.emplace(camera, created);
      });
      // The loser of the race goes after the lock: stopping it waits for its
      // thread and for the register database registry.
      if (lost)
        created->stop();
      if (!waited)
        throw_runtime_error(__FILE__, __LINE__, "The open's bound ended it");
    }
    *result = camera;
  });
}

extern "C" int VX_get_handle_by_name(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE *result,
                                     const char *name) {
  return get_handle_by_name(client, result, name, nullptr);
}

extern "C" int VX_release_handle(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera) {
  return export_frame(__FILE__, __LINE__, PLAIN_EXPORT_FAILURE, [&] {
    ReleaseUnderWay under_way; // ends after `released` has let go
    CameraServices::Ref released;
    {
      Vexlor::MutexLock lock(api_mutex);
      validate_handles(client, true, camera);
      const auto entry = camera_services_map.find(camera);
      if (entry->second->drop_reference() == 0) {
        try {
          under_way.begin(camera);
        } catch (...) {
          entry->second->add_reference(); // as it was: the handle stays open
          throw;
        }
        released = std::move(entry->second);
        camera_services_map.erase(entry);
      }
    }
    // Stopping the thread waits for the requests queued on it: never under the lock.
    if (released) {
      released->stop();
      released->close_released_sessions();
    }
  });
}
