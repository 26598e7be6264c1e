// SPDX-License-Identifier: MIT
// The one parser of the JSON a camera sends: control replies and listener notices.
#pragma once

#include <cstddef>

#include <json/value.h>

// Deeper than any reply or notice nests (object, "fields", element, value),
// far below what could exhaust the stack.
constexpr int CAMERA_JSON_MAX_NESTING = 16;

// Parses the `length` bytes at `text` (not terminated) into `value` as exactly
// one JSON document. Refuses, with false, what a lenient reader would quietly
// take for something else: text after the document (a second reply in the
// same message would be lost), a member named twice in one object (the later
// value would hide the earlier one, a KRN bit or a "Busy" status), comments,
// a root that is neither object nor array, and nesting past
// CAMERA_JSON_MAX_NESTING. `value` is of no use after a refusal. Values are
// not interpreted here: register texts keep their own reading
// (CameraOperations::parse_register_value). Thread safe.
bool parse_camera_json(const char *text, std::size_t length, Json::Value &value);
