// SPDX-License-Identifier: MIT
// Shape checks of the JSON the camera sends: control replies and listener notices.
#include "camera_services/camera_reply.h"

#include <cstring>

#include "errors/exception.h"
#include "thread/process_objects.h"

namespace CameraReply {

namespace {

[[noreturn]] void bad_shape(Part part, const std::string &fault, std::string name = {}) {
  throw ShapeError(part, fault, std::move(name));
}

const Json::Value &member_of(const Json::Value &object, const char *name, Part part) {
  if (!object.isObject())
    bad_shape(part, std::string("no object holding \"") + name + "\"");
  const Json::Value *value = find_member(object, name);
  if (value == nullptr)
    bad_shape(part, std::string("member \"") + name + "\" missing");
  return *value;
}

// The "fields" of a reply that has none. A process object, like the
// registries: service threads may still read replies at process exit.
const Json::Value *const no_fields = &Vexlor::make_process_object<Json::Value>(Json::arrayValue);

} // namespace

ShapeError::ShapeError(Part part, const std::string &fault, std::string name)
    : std::runtime_error("Malformed JSON from camera: " + fault), part_(part), name_(std::move(name)) {}

const char *const multiple_members = "Bad JSON string from camera (multiple members)";

const Json::Value *find_member(const Json::Value &object, const char *name) {
  return object.isObject() ? object.find(name, name + std::strlen(name)) : nullptr;
}

const Json::Value &member(const Json::Value &object, const char *name) {
  return member_of(object, name, Part::OTHER);
}

const Json::Value &array_member(const Json::Value &object, const char *name) {
  const Json::Value &value = member(object, name);
  if (!value.isArray())
    bad_shape(Part::OTHER, std::string("member \"") + name + "\" is not an array");
  return value;
}

const Json::Value &element(const Json::Value &array, Json::ArrayIndex index) {
  if (!array.isArray() || index >= array.size())
    bad_shape(Part::OTHER, "element " + std::to_string(index) + " missing");
  return array[index];
}

std::string text_of(const Json::Value &value, const std::string &name) {
  if (!value.isString())
    bad_shape(Part::VALUE, "value of \"" + name + "\" is not a string", name);
  return value.asString();
}

bool status_complete(const Json::Value &reply) {
  const Json::Value &status = member_of(member_of(reply, "pkginfo", Part::STATUS), "status_info", Part::STATUS);
  if (!status.isString())
    bad_shape(Part::STATUS, "\"status_info\" is not a string");
  return status.asString() == "Complete";
}

const Json::Value &reply_fields(const Json::Value &reply) {
  const Json::Value *fields = find_member(reply, "fields");
  if (fields == nullptr)
    return *no_fields;
  if (!fields->isArray())
    bad_shape(Part::FIELDS, "member \"fields\" is not an array");
  return *fields;
}

std::pair<std::string, const Json::Value *> single_member(const Json::Value &entry) {
  if (!entry.isObject() || entry.size() != 1) {
    Vexlor::RuntimeError error;
    error.add(__FILE__, __LINE__, "%s", multiple_members);
    throw error;
  }
  const auto name = entry.getMemberNames().front();
  return {name, &entry[name]};
}

bool sequence_number(const Json::Value &reply, uint8_t &sn) {
  const Json::Value *value = find_member(reply, "sn");
  if (value == nullptr)
    return false;
  // Whole numbers only: JsonCpp also counts 3.0 as one, never 3.5 or -3.
  if (!value->isUInt64())
    bad_shape(Part::SN, "\"sn\" is not an unsigned number");
  sn = static_cast<uint8_t>(value->asUInt64() & 0xFF);
  return true;
}

} // namespace CameraReply
