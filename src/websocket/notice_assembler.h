// SPDX-License-Identifier: MIT
// Joins the receive pieces of one listener message into the notice's whole text.
#pragma once

#include <cstddef>
#include <string>

// A camera notice arrives in as many receives as libwebsockets cuts it into
// (pieces of at most the protocol's receive size, and any WebSocket
// fragments): it is parsed only once it is whole. A message longer than
// MAX_NOTICE is dropped whole; its bytes are counted but not kept.
//
// Not thread safe: one per listener session, on the WebSocket thread.
class NoticeAssembler {
public:
  static constexpr std::size_t MAX_NOTICE = 0x10000;

  enum class Result {
    PARTIAL,  // more of the message is to come
    WHOLE,    // text() holds the whole message
    TOO_LONG, // the message ended longer than MAX_NOTICE; length() says how long
  };

  // Adds the next `count` bytes of the current message; `last` ends it.
  Result add(const void *data, std::size_t count, bool last);

  // The message just ended: its text (WHOLE only) and its length in bytes.
  const std::string &text() const { return text_; }
  std::size_t length() const { return length_; }

private:
  std::string text_;
  std::size_t length_ = 0;
  bool ended_ = false; // the next add starts a new message
};
