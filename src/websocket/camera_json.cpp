// SPDX-License-Identifier: MIT
// The one parser of the JSON a camera sends: control replies and listener notices.
#include "websocket/camera_json.h"

#include <exception>
#include <memory>

#include <json/reader.h>

#include "thread/process_objects.h"

namespace {

Json::CharReaderBuilder *make_strict_builder() {
  auto *builder = &Vexlor::make_process_object<Json::CharReaderBuilder>();
  Json::CharReaderBuilder::strictMode(&builder->settings_);
  // Named one by one as well: these are the points a reply is refused on,
  // whatever the JSON library's idea of strict becomes.
  (*builder)["strictRoot"] = true;
  (*builder)["failIfExtra"] = true;
  (*builder)["rejectDupKeys"] = true;
  (*builder)["allowComments"] = false;
  (*builder)["collectComments"] = false;
  (*builder)["stackLimit"] = CAMERA_JSON_MAX_NESTING;
  return builder;
}

// A process object, made as the library loads: library threads may still
// parse at process exit. Only read afterwards, so any thread may use it.
const Json::CharReaderBuilder *const strict_builder = make_strict_builder();

// Whether the text holds a comment. The JSON library skips a comment that
// follows a value inside an object or array even when comments are not
// allowed; outside strings a '/' is never JSON, so it can only start one.
bool has_comment(const char *text, std::size_t length) {
  bool in_string = false;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i; // the escaped character, a quote included
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '/') {
      return true;
    }
  }
  return false;
}

} // namespace

bool parse_camera_json(const char *text, std::size_t length, Json::Value &value) {
  if (has_comment(text, length))
    return false;
  // A reader of its own for each document: a reader keeps parsing state.
  const std::unique_ptr<Json::CharReader> reader(strict_builder->newCharReader());
  try {
    return reader->parse(text, text + length, &value, nullptr);
  } catch (const std::exception &) {
    // The reader gives up on nesting past its limit by throwing: such a
    // document is as unusable as any other that does not parse.
    return false;
  }
}
