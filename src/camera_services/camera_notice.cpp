// SPDX-License-Identifier: MIT
// A camera notice from the listener channel, checked whole before any of it is used.
#include "camera_services/camera_notice.h"

#include <cstring>

#include "camera_services/camera_operations.h"
#include "errors/exception.h"

namespace {

const Json::Value *find_member(const Json::Value &object, const char *name) {
  return object.isObject() ? object.find(name, name + std::strlen(name)) : nullptr;
}

[[noreturn]] void malformed(const char *file, int line, const std::string &address, const std::string &what) {
  Vexlor::RuntimeError error;
  error.add(file, line, "Malformed notice from %s: %s", address.c_str(), what.c_str());
  throw error;
}

} // namespace

CameraNotice CameraNotice::check(const Json::Value &json, const std::string &address) {
  if (!json.isObject())
    malformed(__FILE__, __LINE__, address, "not a JSON object");
  CameraNotice notice;
  const Json::Value *pkginfo = find_member(json, "pkginfo");
  const Json::Value *status = pkginfo != nullptr ? find_member(*pkginfo, "status_info") : nullptr;
  if (status == nullptr || !status->isString())
    malformed(__FILE__, __LINE__, address, "\"status_info\" is missing or not text");
  notice.complete = status->asString() == "Complete";

  if (const Json::Value *sn = find_member(json, "sn")) {
    // Whole numbers only: JsonCpp also counts 3.0 as one, never 3.5 or -3.
    if (!sn->isUInt64())
      malformed(__FILE__, __LINE__, address, "\"sn\" is not a whole number of at least 0");
    notice.has_sn = true;
    notice.sn = static_cast<uint8_t>(sn->asUInt64() & 0xFF);
  }

  const Json::Value *fields = find_member(json, "fields");
  if (fields == nullptr)
    return notice;
  if (!fields->isArray())
    malformed(__FILE__, __LINE__, address, "\"fields\" is not an array");
  for (const Json::Value &element : *fields) {
    if (!element.isObject() || element.size() != 1)
      malformed(__FILE__, __LINE__, address, "Bad JSON string from camera (multiple members)");
    const std::string name = element.getMemberNames().front();
    const Json::Value &value = element[name];
    if (!value.isString())
      malformed(__FILE__, __LINE__, address, "the value of \"" + name + "\" is not text");
    notice.fields.emplace_back(name, CameraOperations::parse_register_value(value.asString()));
  }
  return notice;
}
