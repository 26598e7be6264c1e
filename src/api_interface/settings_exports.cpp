// SPDX-License-Identifier: MIT
// Synchronous settings requests and subscriptions of the host.
#include "api_interface/client_context.h"
#include "api_interface/client_registry.h"
#include "api_interface/export_frame.h"
#include "callback/callback_subsystem.h"
#include "camera_services/camera_services.h"
#include "camera_services/subscription.h"
#include "errors/exception.h"
#include "thread/sync_message.h"
#include "vexlor/internal/sdk/camera_information.h"
#include "vexlor/internal/sdk/capture_settings.h"
#include "vexlor/internal/sdk/command.h"
#include "vexlor/internal/sdk/download_settings.h"
#include "vexlor/internal/sdk/playback_settings.h"
#include "vexlor/vexlor.h"

namespace {

// A settings request: `in` to the camera's service thread and the result to
// `out`. The outcome of every item is in the flag words: the status is not read.
template <template <typename> class Message, typename Record>
void setup(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, const Record *in, Record *out) {
  const CameraServices::Ref services = services_of(client, camera, [in, out] {
    require(in);
    require(out);
  });
  Message<Vexlor::SyncMessage> message(in, services.get());
  message.send(services.get());
  message.copy_result(in, out);
}

// Sends a subscription message; true when the service thread handled it.
bool send_subscription(const CameraServices::Ref &services, VX_CLIENT_HANDLE client,
                       VX_CAMERA_HANDLE camera, bool on) {
  SubscriptionMessage<Vexlor::SyncMessage> message(services.get(), client, camera, on);
  message.send(services.get());
  return message.status == 1;
}

} // namespace

extern "C" int VX_get_camera_information_syn(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                             VX_CAMERA_INFORMATION *out) {
  return export_frame(__FILE__, __LINE__,
                      {"Could not get info strings. Vexlor exception:\n  %s",
                       "Could not get info strings. std::exception:\n  %s"},
                      [&] {
    const CameraServices::Ref services = services_of(client, camera, [out] { require(out); });
    VX_CAMERA_INFORMATION request;
    VX_camera_information_init(&request, sizeof request);
    CameraInformation<Vexlor::SyncMessage> message(&request, services.get());
    message.send(services.get());
    if (message.status != 1) {
      Vexlor::RuntimeError error;
      error.add(__FILE__, __LINE__, "CameraServices returns not OK (%d)", message.status);
      throw error;
    }
    message.copy_result(&request, out);
  });
}

extern "C" int VX_setup_capture_syn(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                    const VX_CAPTURE_SETTINGS *in, VX_CAPTURE_SETTINGS *out) {
  return export_frame(__FILE__, __LINE__,
                      {"Could not setup capture. Vexlor exception:\n%s",
                       "Could not setup capture. std::exception:\n%s"},
                      [&] { setup<CaptureSettings>(client, camera, in, out); });
}

extern "C" int VX_setup_download_syn(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                     const VX_DOWNLOAD_SETTINGS *in, VX_DOWNLOAD_SETTINGS *out) {
  return export_frame(__FILE__, __LINE__, PLAIN_EXPORT_FAILURE,
                      [&] { setup<DownloadSettings>(client, camera, in, out); });
}

extern "C" int VX_setup_playback_syn(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                                     const VX_PLAYBACK_SETTINGS *in, VX_PLAYBACK_SETTINGS *out) {
  return export_frame(__FILE__, __LINE__, PLAIN_EXPORT_FAILURE,
                      [&] { setup<PlaybackSettings>(client, camera, in, out); });
}

extern "C" int VX_command_syn(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                              const VX_COMMAND *in, VX_COMMAND *out) {
  return export_frame(__FILE__, __LINE__, PLAIN_EXPORT_FAILURE,
                      [&] { setup<Command>(client, camera, in, out); });
}

extern "C" int VX_subscribe(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera) {
  return export_frame(__FILE__, __LINE__, PLAIN_EXPORT_FAILURE, [&] {
    const CameraServices::Ref services = services_of(client, camera, [client] {
      if (!static_cast<ClientContext *>(client)->has_callback())
        throw_runtime_error(__FILE__, __LINE__,
                            "Cannot subscribe; client has no callback function registered");
    });
    // Recorded first, so that the state events the subscription sends reach this client too.
    const CallbackSubsystem::Ref callbacks = CallbackSubsystem::get_instance();
    const bool added = callbacks->subscribe(client, camera, true);
    try {
      if (send_subscription(services, client, camera, true))
        return;
      throw_runtime_error(__FILE__, __LINE__, "Could not complete \"subscribe\" request");
    } catch (...) {
      // A failed subscription leaves nothing behind, also one that never
      // reached the service thread because that thread had stopped.
      if (added) {
        try {
          callbacks->subscribe(client, camera, false);
        } catch (const Vexlor::Exception &) {
          // The client has left the registry meanwhile: nothing is left to undo.
        }
      }
      throw;
    }
  });
}

extern "C" int VX_unsubscribe(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera) {
  return export_frame(__FILE__, __LINE__, PLAIN_EXPORT_FAILURE, [&] {
    const CameraServices::Ref services = services_of(client, camera, [] {});
    if (!send_subscription(services, client, camera, false))
      throw_runtime_error(__FILE__, __LINE__, "Could not complete \"unsubscribe\" request");
    // Found, never made: with no callback thread no client has a callback, and
    // making one would start discovery only to fail.
    const CallbackSubsystem::Ref callbacks = CallbackSubsystem::find_instance();
    if (!callbacks)
      throw_runtime_error(__FILE__, __LINE__, "No callback registered for client; cannot unsubscribe camera");
    callbacks->subscribe(client, camera, false);
  });
}
