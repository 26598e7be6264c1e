// SPDX-License-Identifier: MIT
// A camera notice from the listener channel, checked whole before any of it is used.
#include "camera_services/camera_notice.h"

#include "camera_services/camera_operations.h"
#include "camera_services/camera_reply.h"
#include "errors/exception.h"

namespace {

[[noreturn]] void malformed(const char *file, int line, const std::string &address, const std::string &what) {
  Vexlor::RuntimeError error;
  error.add(file, line, "Malformed notice from %s: %s", address.c_str(), what.c_str());
  throw error;
}

// How a notice log words the shape fault of a reply.
std::string fault_of(const CameraReply::ShapeError &error) {
  switch (error.part()) {
  case CameraReply::Part::STATUS:
    return "\"status_info\" is missing or not text";
  case CameraReply::Part::SN:
    return "\"sn\" is not a whole number of at least 0";
  case CameraReply::Part::FIELDS:
    return "\"fields\" is not an array";
  case CameraReply::Part::VALUE:
    return "the value of \"" + error.name() + "\" is not text";
  case CameraReply::Part::OTHER:
    break;
  }
  return error.what();
}

} // namespace

CameraNotice CameraNotice::check(const Json::Value &json, const std::string &address) {
  if (!json.isObject())
    malformed(__FILE__, __LINE__, address, "not a JSON object");
  CameraNotice notice;
  try {
    notice.complete = CameraReply::status_complete(json);
    notice.has_sn = CameraReply::sequence_number(json, notice.sn);
    for (const Json::Value &element : CameraReply::reply_fields(json)) {
      const auto field = CameraReply::single_member(element);
      notice.fields.emplace_back(
          field.first, CameraOperations::parse_register_value(CameraReply::text_of(*field.second, field.first)));
    }
  } catch (const CameraReply::ShapeError &error) {
    malformed(__FILE__, __LINE__, address, fault_of(error));
  } catch (const Vexlor::RuntimeError &) {
    malformed(__FILE__, __LINE__, address, CameraReply::multiple_members);
  }
  return notice;
}
