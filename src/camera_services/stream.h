// SPDX-License-Identifier: MIT
// Stream requests: one host read buffer (or a stop, or a live-view switch) on its way to a streaming channel and back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "callback/callback_subsystem.h"
#include "camera_services/camera_services.h"
#include "vexlor/vexlor.h"

class ClientContext;

// The payload of every stream request. The request works on its own copy of
// the host's record: the streaming session writes the completion words into
// `copy`, and the callback thread (or the synchronous caller) copies it back
// into the host's record once the read has come to the end of its route.
//
// Touched by one thread at a time: whichever thread of its route holds it.
class _Stream {
public:
  // `protocol` names the streaming channel and must outlive the request (one of
  // ProtocolNames). `address` is the camera's dotted address, the key of its
  // connections (CameraServices::connection_address). Throws
  // Vexlor::RuntimeError "Wrong API version" when the host's record is not
  // version 1.0.
  _Stream(const char *protocol, VX_READ_STREAM *record, bool enable, bool stop,
          CameraServices *services, std::string address, ClientContext *client, std::uint32_t camera);
  virtual ~_Stream() = default;

  const std::string &address() const { return address_; }
  std::string_view protocol() const { return protocol_; }
  CameraServices *services() const { return services_.get(); }
  ClientContext *client() const { return client_; }
  std::uint32_t camera() const { return camera_; }
  VX_READ_STREAM *record() const { return record_; }
  bool enable() const { return enable_; }
  bool stop() const { return stop_; }

  void *buffer() const { return copy_.buffer; }
  // The usable size of the buffer: a larger buffer is used up to 0xFFFFFFFF bytes.
  std::uint32_t size() const;

  void copy_out(VX_READ_STREAM *destination) const;
  void set_result(std::uint32_t frame_length, std::uint32_t frame_id, std::uint32_t flags,
                  std::uint32_t bytes);

  // The callback thread when it owns the read: set where the read is posted,
  // so that the owner lives as long as the read.
  CallbackSubsystem::Ref route_hold;
  // The registration of the client that posted the read there, set with
  // route_hold: the read is reported to that registration only, and dropped
  // unreported, its record untouched, once it has gone.
  std::uint64_t registration = 0;

private:
  VX_READ_STREAM *record_;
  VX_READ_STREAM copy_;
  std::string address_;
  const char *protocol_;
  CameraServices::Ref services_; // the read keeps the camera's service thread for its whole route
  ClientContext *client_;
  std::uint32_t camera_;
  bool enable_;
  bool stop_;
};

// T is Vexlor::Message for the posted reads, stops and switches, and
// Vexlor::SyncMessage for the synchronous download read.
template <typename T> class Stream : public T, public _Stream {
public:
  Stream(const char *protocol, VX_READ_STREAM *record, bool enable, bool stop, CameraServices *services,
         std::string address, ClientContext *client, std::uint32_t camera)
      : T(), _Stream(protocol, record, enable, stop, services, std::move(address), client, camera) {}
};
