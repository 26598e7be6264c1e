// SPDX-License-Identifier: MIT
// The register database: probe and registry, JSON loads and store replies.
#include "camera_services/camera_operations.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "camera_services/camera_reply.h"
#include "camera_services/camera_services.h"
#include "camera_services/open_bound.h"
#include "camera_services/orvane_operations.h"
#include "common/camera_handle.h"
#include "errors/exception.h"
#include "errors/logger.h"
#include "thread/process_objects.h"
#include "thread/sync_message.h"
#include "websocket/gvcp_message.h"
#include "websocket/web_socket.h"

using CameraReply::array_member;
using CameraReply::element;
using CameraReply::member;
using CameraReply::reply_fields;
using CameraReply::sequence_number;
using CameraReply::single_member;
using CameraReply::status_complete;
using CameraReply::text_of;

Vexlor::Mutex CameraOperations::registry_lock_;
Vexlor::ConditionVariable &CameraOperations::probe_ended_ =
    Vexlor::make_process_object<Vexlor::ConditionVariable>();
std::map<std::string, CameraOperations *> *const CameraOperations::registry_ =
    &Vexlor::make_process_object<std::map<std::string, CameraOperations *>>();

CameraOperations::CameraOperations() {
  VX_camera_information_init(&cached_info_, sizeof cached_info_);
  VX_capture_settings_init(&cached_capture_, sizeof cached_capture_);
  VX_download_settings_init(&cached_download_, sizeof cached_download_);
  VX_playback_settings_init(&cached_playback_, sizeof cached_playback_);
  progress_init(&cached_progress_);
  VX_command_init(&cached_command_, sizeof cached_command_);
}

CameraOperations *CameraOperations::acquire(const std::string &address, uint32_t handle,
                                             OpenBound *bound) {
  {
    Vexlor::MutexLock lock(registry_lock_);
    const auto being_probed = [&]() VX_REQUIRES(registry_lock_) {
      const auto found = registry_->find(address);
      return found != registry_->end() && found->second == nullptr;
    };
    for (;;) {
      const auto found = registry_->find(address);
      if (found == registry_->end())
        break;
      if (found->second != nullptr) {
        ++found->second->ref_count_;
        return found->second;
      }
      // Another acquire is probing this address: its result is shared (a
      // failed probe leaves no entry, and this one probes afresh).
      if (bound == nullptr) {
        probe_ended_.wait(lock);
        continue;
      }
      if (bound->ended() ||
          !probe_ended_.wait_until(lock, bound->deadline(), [&]() VX_REQUIRES(registry_lock_) {
            return bound->ended() || !being_probed();
          })) {
        logger_print(__FILE__, __LINE__, "Gave up waiting for another probe of camera %s",
                     address.c_str());
        return nullptr;
      }
    }
    registry_->emplace(address, nullptr); // being probed
  }
  CameraOperations *database = nullptr;
  try {
    database = probe(address, handle, bound);
  } catch (const Vexlor::Exception &e) {
    logger_print(__FILE__, __LINE__, "Vexlor Exception during camera operations for %s:\n%s",
                 address.c_str(), e.str().c_str());
  } catch (const std::exception &e) {
    logger_print(__FILE__, __LINE__, "std::exception during camera operations for %s:\n%s",
                 address.c_str(), e.what());
  }
  Vexlor::MutexLock lock(registry_lock_);
  if (database != nullptr) {
    database->ref_count_ = 1;
    (*registry_)[address] = database;
  } else {
    registry_->erase(address);
  }
  probe_ended_.notify_all();
  return database;
}

void CameraOperations::wake_probe_waiters() {
  Vexlor::MutexLock lock(registry_lock_);
  probe_ended_.notify_all();
}

CameraOperations *CameraOperations::probe(const std::string &address, uint32_t handle,
                                          OpenBound *bound) {
  Json::Value request(Json::objectValue);
  request["action"] = "load";
  request["fields"].append("0xC064");
  request["fields"].append("0xC7B0");
  VX_TRACE(TRACE_JSON, "Send JSON to %s:\n%s", address.c_str(), request.toStyledString().c_str());

  std::string failure;
  const Json::Value reply = bound == nullptr
                                ? exchange(request, dotted_address(handle), &failure)
                                : bounded_exchange(request, dotted_address(handle), *bound, &failure);
  if (reply.isNull()) {
    Vexlor::RuntimeError error;
    error.add(__FILE__, __LINE__, "Could not retrieve sensor type from camera %s", address.c_str());
    if (!failure.empty())
      error.add(__FILE__, __LINE__, "%s", failure.c_str());
    throw error;
  }
  return from_probe_reply(reply, address, handle);
}

CameraOperations *CameraOperations::from_probe_reply(const Json::Value &reply,
                                                     const std::string &address, uint32_t handle) {
  VX_TRACE(TRACE_JSON, "Got JSON from %s:\n%s", address.c_str(), reply.toStyledString().c_str());
  if (!status_complete(reply))
    return nullptr;

  // The camera answers in the order asked: the sensor type, then the KRN word.
  const Json::Value &fields = array_member(reply, "fields");
  const uint32_t krn = parse_register_value(text_of(member(element(fields, 1), "0xC7B0"), "0xC7B0"));
  if ((krn & 0x80000000u) != 0) {
    Vexlor::RuntimeError error;
    error.add(__FILE__, __LINE__, "Camera %s is in KRN mode; it will not operate with this SDK",
              address.c_str());
    throw error;
  }
  const uint32_t sensor_id =
      parse_register_value(text_of(member(element(fields, 0), "0xC064"), "0xC064"));
  VX_TRACE(TRACE_JSON, "fields:\n%s", fields.toStyledString().c_str());

  std::unique_ptr<SensorOperations> sensor = SensorOperations::create(sensor_id);
  if (!sensor) {
    logger_print(__FILE__, __LINE__, "No camera data available for %s", address.c_str());
    return nullptr;
  }
  return new OrvaneOperations(std::move(sensor), handle, address);
}

void CameraOperations::release(CameraOperations *database) {
  if (database == nullptr)
    return; // never matches an entry being probed
  Vexlor::MutexLock lock(registry_lock_);
  for (auto entry = registry_->begin(); entry != registry_->end(); ++entry) {
    if (entry->second != database)
      continue;
    if (database->ref_count_ == 0)
      logger_print(__FILE__, __LINE__, "Found zero ref count");
    else
      --database->ref_count_;
    if (database->ref_count_ == 0) {
      registry_->erase(entry);
      delete database;
    }
    return;
  }
}

Json::Value CameraOperations::exchange(const Json::Value &request, const std::string &address,
                                       std::string *failure) {
  GvcpMessage<Vexlor::SyncMessage> message(request, address);
  // A service thread whose stop closed the camera's control connection fails
  // its exchanges at once; the WebSocket thread fails one that reaches it after
  // the close, so that no new connection to the camera is opened.
  message.fail_when(CameraServices::exchanges_closed_here());
  if (message.closed())
    return Json::Value();
  // Found, never made: a caller may hold its database lock, under which no
  // thread is created. The opener and the service thread make sure of the
  // WebSocket thread before (CameraServices); one taken out since by the last
  // client's unregister fails the exchange. The reference keeps the thread's
  // memory while this sender uses it; a thread stopped meanwhile answers with
  // status 2 or refuses at once.
  const WebSocket::Ref web_socket = WebSocket::find_instance();
  if (!web_socket)
    return Json::Value();
  message.send(web_socket.get());
  if (message.status == 1)
    return message.response();
  if (failure != nullptr)
    *failure = message.failure();
  // A reply that did not parse may leave a partial value behind: never use it.
  return Json::Value();
}

Json::Value CameraOperations::bounded_exchange(const Json::Value &request,
                                               const std::string &address, OpenBound &bound,
                                               std::string *failure) {
  GvcpMessage<Vexlor::SyncMessage> message(request, address);
  // Found, never made, as in exchange.
  const WebSocket::Ref web_socket = WebSocket::find_instance();
  if (!web_socket)
    return Json::Value();
  if (!bound.post_probe(message, *web_socket, address)) {
    *failure = "The open was ended before its probe went out";
    return Json::Value();
  }
  if (!message.wait_until(bound.deadline())) {
    bound.expire();
    // The close fails the request at once.
    message.wait();
  }
  bound.probe_returned();
  if (message.status == 1)
    return message.response();
  *failure = bound.ended() ? "The open's bound or its opener's stop ended the probe" : message.failure();
  return Json::Value();
}

Json::Value CameraOperations::load_exchange(const Json::Value &request, const std::string &address) {
  Json::Value reply = exchange(request, address);
  if (reply.isNull()) {
    Vexlor::RuntimeError error;
    error.add(__FILE__, __LINE__, "The exchange with camera %s failed (no valid reply)", address.c_str());
    throw error;
  }
  return reply;
}

void CameraOperations::load_registers(RegisterMap &map, const std::string &address, uint8_t *sn) {
  apply_register_reply(map, load_exchange(load_request(map), address), sn);
}

bool CameraOperations::load_strings(StringMap &map, const std::string &address, uint8_t *sn) {
  return apply_string_reply(map, load_exchange(load_request(map), address), sn);
}

void CameraOperations::apply_register_reply(RegisterMap &map, const Json::Value &reply,
                                            uint8_t *sn) {
  // Checked whole before anything is applied: a name the camera invented must
  // never enter the cache, or every later load of it would ask for that name.
  RegisterMap values;
  bool exact = false;
  if (status_complete(reply)) {
    exact = true;
    for (const Json::Value &entry : reply_fields(reply)) {
      const auto field = single_member(entry);
      const uint32_t value = parse_register_value(text_of(*field.second, field.first));
      if (map.count(field.first) == 0 || !values.emplace(field.first, value).second)
        exact = false;
    }
    exact = exact && values.size() == map.size();
  } else {
    exact = map.empty();
  }
  if (!exact) {
    Vexlor::RuntimeError error;
    error.add(__FILE__, __LINE__, "Bad JSON response: missing or extra fields in response");
    throw error;
  }
  uint8_t reply_sn = 0;
  const bool has_sn = sequence_number(reply, reply_sn);
  for (const auto &value : values)
    map[value.first] = value.second;
  if (has_sn && sn != nullptr)
    *sn = reply_sn;
}

bool CameraOperations::apply_string_reply(StringMap &map, const Json::Value &reply, uint8_t *sn) {
  StringMap values;
  const bool complete = status_complete(reply);
  if (complete) {
    for (const Json::Value &entry : reply_fields(reply)) {
      const auto field = single_member(entry);
      std::string text = text_of(*field.second, field.first);
      if (map.count(field.first) != 0)
        values[field.first] = std::move(text);
    }
  }
  uint8_t reply_sn = 0;
  const bool has_sn = sequence_number(reply, reply_sn);
  for (const auto &value : values)
    map[value.first] = value.second;
  if (has_sn && sn != nullptr)
    *sn = reply_sn;
  return complete && values.size() == map.size();
}

void CameraOperations::parse_store_response(std::map<std::string, uint32_t> &result,
                                            const Json::Value &reply) {
  if (reply.isNull())
    return; // the exchange failed: nothing was confirmed
  if (!reply.isObject())
    throw CameraReply::ShapeError(CameraReply::Part::OTHER, "the store reply is not an object");
  for (const Json::Value &entry : reply_fields(reply)) {
    const auto field = single_member(entry);
    result[field.first] = text_of(*field.second, field.first) == "Complete" ? 0 : VX_FLAG_ERR;
  }
}

uint32_t CameraOperations::parse_register_value(const std::string &text) {
  // 64-bit conversion clamped to 32 bits, so a value past 32 bits reads as the
  // largest, never as its low bits. A negative text (strtoull negates it in
  // 64 bits) clamps as well.
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, 0);
  if (errno == ERANGE || value > 0xFFFFFFFFull)
    return 0xFFFFFFFFu;
  return static_cast<uint32_t>(value);
}

int CameraOperations::progress_init(VX_PROGRESS *progress) {
  std::memset(progress, 0, sizeof *progress);
  progress->major = VX_API_VERSION_MAJOR;
  progress->minor = VX_API_VERSION_MINOR;
  return 0;
}
