// SPDX-License-Identifier: MIT
// Shape checks of the JSON the camera sends: control replies and listener notices.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include <json/value.h>

// JsonCpp reads a missing member as null and turns numbers into text without
// complaint; a reply of the wrong shape must fail instead of reading as "" or
// 0. Each check throws CameraReply::ShapeError, a standard exception (the kind
// the JSON library itself throws), except single_member. Thread safe.
namespace CameraReply {

// The part of a reply that has the wrong shape.
enum class Part {
  OTHER,
  STATUS, // "pkginfo" or its "status_info"
  SN,
  FIELDS,
  VALUE, // a register value that is not text
};

// Its text is "Malformed JSON from camera: " and the fault; part() and name()
// let a caller that words faults its own way tell which one it was.
class ShapeError : public std::runtime_error {
public:
  ShapeError(Part part, const std::string &fault, std::string name = {});
  Part part() const { return part_; }
  // The register whose value is not text, for Part::VALUE.
  const std::string &name() const { return name_; }

private:
  Part part_;
  std::string name_;
};

// The text of the Vexlor::RuntimeError that single_member throws.
extern const char *const multiple_members;

// The member `name` of `object`, or null when it has none or is no object.
const Json::Value *find_member(const Json::Value &object, const char *name);
// The member `name` of `object`; the array member; the element at `index`.
const Json::Value &member(const Json::Value &object, const char *name);
const Json::Value &array_member(const Json::Value &object, const char *name);
const Json::Value &element(const Json::Value &array, Json::ArrayIndex index);
// The text of the register `name`'s value.
std::string text_of(const Json::Value &value, const std::string &name);

// Whether "status_info" of the reply's "pkginfo" is "Complete".
bool status_complete(const Json::Value &reply);
// The elements of a reply's "fields": none when the reply has no such member,
// as for a reply that lists no register.
const Json::Value &reply_fields(const Json::Value &reply);
// The one member of a reply element: its name and value. An element that is
// not an object has no member at all. Throws Vexlor::RuntimeError
// `multiple_members` otherwise.
std::pair<std::string, const Json::Value *> single_member(const Json::Value &entry);
// The reply's "sn" kept in 8 bits, when it has one.
bool sequence_number(const Json::Value &reply, uint8_t &sn);

} // namespace CameraReply
