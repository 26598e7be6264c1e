// SPDX-License-Identifier: MIT
// Refusing a host value in a set-up.
#include "camera_services/setup_rules.h"

#include <cstdarg>

#include "camera_services/camera_operations.h"

void StoreList::clear() {
  stores = Json::Value(Json::arrayValue);
}

void StoreList::queue(const char *name, uint32_t value) {
  Json::Value store(Json::objectValue);
  store[name] = Json::UInt(value);
  stores.append(store);
}

StoreResults store_registers(const Json::Value &fields, const std::string &address) {
  Json::Value request(Json::objectValue);
  request["action"] = "store";
  request["fields"] = fields;
  VX_TRACE(TRACE_JSON, "Send JSON:\n%s", request.toStyledString().c_str());
  StoreResults results;
  CameraOperations::parse_store_response(results, CameraOperations::exchange(request, address));
  return results;
}

void refuse(uint32_t &flags, const char *format, ...) {
  flags |= VX_FLAG_ERR;
  SettingsException refusal;
  va_list arguments;
  va_start(arguments, format);
  refusal.vadd(format, arguments);
  va_end(arguments);
  throw refusal;
}

void log_refusal(const SettingsException &refusal) {
  logger_print(__FILE__, __LINE__, "Settings exception: %s", refusal.str().c_str());
}
