// SPDX-License-Identifier: MIT
// Joins the receive pieces of one listener message into the notice's whole text.
#include "websocket/notice_assembler.h"

NoticeAssembler::Result NoticeAssembler::add(const void *data, std::size_t count, bool last) {
  if (ended_) {
    text_.clear();
    length_ = 0;
    ended_ = false;
  }
  length_ += count;
  if (length_ <= MAX_NOTICE)
    text_.append(static_cast<const char *>(data), count);
  else if (!text_.empty())
    std::string().swap(text_); // never to be used: let the memory go at once
  if (!last)
    return Result::PARTIAL;
  ended_ = true;
  return length_ <= MAX_NOTICE ? Result::WHOLE : Result::TOO_LONG;
}
