// SPDX-License-Identifier: MIT
// Stream reads: live view, playback and download reads, stops and live-view switches.
#include <cinttypes>
#include <cstdint>
#include <memory>

#include "api_interface/client_context.h"
#include "api_interface/client_registry.h"
#include "api_interface/export_frame.h"
#include "callback/callback_subsystem.h"
#include "camera_services/camera_services.h"
#include "camera_services/stream.h"
#include "common/camera_handle.h"
#include "errors/exception.h"
#include "thread/message.h"
#include "thread/sync_message.h"
#include "vexlor/vexlor.h"
#include "websocket/protocol_names.h"
#include "websocket/web_socket.h"

namespace {

// The host record of every stop request and live-view switch: requests that
// read nothing. Initialised once, before any export can run, and never written
// again: concurrent requests share it.
VX_READ_STREAM no_read_record = [] {
  VX_READ_STREAM record;
  VX_read_stream_init(&record, sizeof record);
  return record;
}();

struct Channel {
  const char *protocol;
  bool stop_reported; // a stop comes back to the callback thread, as a read does
};

const Channel download_channel{ProtocolNames::DOWNLOAD, true};
const Channel live_channel{ProtocolNames::LIVEVIEW, false};
const Channel playback_channel{ProtocolNames::PLAYBACK, false};

void check_buffer(const VX_READ_STREAM *record) {
  if (record->buffer == nullptr || record->size < VX_STREAM_BUFFER_MIN)
    throw_runtime_error(__FILE__, __LINE__,
                        "Received data buffer not valid in API call (NULL pointer, or size too small)");
}

// A posted read is reported through the client's callback for the camera it
// has subscribed to, and only then can the host learn that its buffer is
// free again: any other read is refused. Only a client with a callback has an
// entry in the callback thread, so its subscription there is all to check.
void check_reported(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, bool subscribed) {
  if (subscribed)
    return;
  Vexlor::RuntimeError error;
  error.add(__FILE__, __LINE__,
            "Client 0x%08" PRIXPTR " has no callback or has not subscribed to camera 0x%08" PRIXPTR
            "; its read could never be reported",
            reinterpret_cast<uintptr_t>(client), reinterpret_cast<uintptr_t>(camera));
  throw error;
}

void post_read(const Channel &channel, VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
               VX_READ_STREAM *record) {
  const bool stop = record == nullptr;
  // Found, never made: a read needs the thread that its client's
  // registration started, and a stop with nobody to report to needs none.
  CallbackSubsystem::Ref callbacks;
  std::uint64_t registration = 0;
  const CameraServices::Ref services = services_of(client, camera, [&] {
    callbacks = CallbackSubsystem::find_instance();
    bool subscribed = false;
    if (callbacks)
      registration = callbacks->registration_of(client, camera, subscribed);
    if (!stop) {
      check_buffer(record);
      check_reported(client, camera, subscribed);
    }
  });
  auto request = std::make_unique<Stream<Vexlor::Message>>(
      channel.protocol, stop ? &no_read_record : record, channel.stop_reported, stop, services.get(),
      services->connection_address(), static_cast<ClientContext *>(client), handle_to_address(camera));
  request->set_result(0, 0, 0, 0);
  // The callback thread is the owner rather than a route entry, so that a
  // read the WebSocket thread refuses still travels on and is reported; the
  // read holds it like a route entry. Posted reads and stops go straight
  // back from the WebSocket thread, never past the camera's service thread,
  // which a silent camera may hold up. Live-view and playback stops end at
  // the WebSocket thread.
  if (callbacks && (!stop || channel.stop_reported)) {
    request->owner = callbacks.get();
    request->route_hold = std::move(callbacks);
    request->registration = registration;
  }
  WebSocket::get_instance()->post(request.release());
}

} // namespace

extern "C" int VX_download(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, VX_READ_STREAM *record) {
  return export_frame(__FILE__, __LINE__, PLAIN_EXPORT_FAILURE,
                      [&] { post_read(download_channel, client, camera, record); });
}

extern "C" int VX_live(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, VX_READ_STREAM *record) {
  return export_frame(__FILE__, __LINE__, PLAIN_EXPORT_FAILURE,
                      [&] { post_read(live_channel, client, camera, record); });
}

extern "C" int VX_play(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, VX_READ_STREAM *record) {
  return export_frame(__FILE__, __LINE__, PLAIN_EXPORT_FAILURE,
                      [&] { post_read(playback_channel, client, camera, record); });
}

extern "C" int VX_live_enable(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, int on) {
  return export_frame(__FILE__, __LINE__, PLAIN_EXPORT_FAILURE, [&] {
    const CameraServices::Ref services = services_of(client, camera, [] {});
    WebSocket::get_instance()->post(new Stream<Vexlor::Message>(
        ProtocolNames::LIVEVIEW, &no_read_record, on != 0, false, services.get(),
        services->connection_address(), static_cast<ClientContext *>(client), handle_to_address(camera)));
  });
}

extern "C" int VX_download_syn(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, VX_READ_STREAM *record) {
  return export_frame(__FILE__, __LINE__, PLAIN_EXPORT_FAILURE, [&] {
    const CameraServices::Ref services = services_of(client, camera, [record] {
      require(record);
      check_buffer(record);
    });
    Stream<Vexlor::SyncMessage> request(ProtocolNames::DOWNLOAD, record, true, false, services.get(),
                                        services->connection_address(), static_cast<ClientContext *>(client),
                                        handle_to_address(camera));
    request.set_result(0, 0, 0, 0);
    request.route.push_back(services.get());
    request.send(services.get());
    request.copy_out(record);
  });
}
