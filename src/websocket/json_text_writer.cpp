// SPDX-License-Identifier: MIT
// JSON values written to a camera as single text messages.
#include "websocket/json_text_writer.h"

#include <cstring>

#include "errors/exception.h"

int JsonTextWriter::write(LwsCalls &calls, lws *wsi, const std::string &text) {
  if (text.size() > MAX_JSON)
    throw Vexlor::LogicError(__FILE__, __LINE__, "JSON too long");
  unsigned char *payload = buffer_ + LWS_PRE;
  std::memcpy(payload, text.c_str(), text.size() + 1);
  return calls.write(wsi, payload, text.size(), LWS_WRITE_TEXT);
}
