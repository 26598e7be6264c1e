// SPDX-License-Identifier: MIT
// A printf message formatted in two passes: measured, then printed into storage of its size.
#include "errors/formatted_message.h"

#include <cstdio>
#include <new>

namespace Vexlor {

FormattedMessage::FormattedMessage(const char *format, va_list arguments, std::size_t room)
    : room_(room) {
  va_list measuring;
  va_copy(measuring, arguments);
  const int measured = vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  if (measured < 0)
    return;
  length_ = static_cast<std::size_t>(measured);
  if (length_ == 0) {
    outcome_ = EMPTY;
    return;
  }
  storage_.reset(new (std::nothrow) char[room_ + length_ + 1]);
  if (!storage_) {
    outcome_ = NO_STORAGE;
    return;
  }
  va_list printing;
  va_copy(printing, arguments);
  const int printed = vsnprintf(storage_.get() + room_, length_ + 1, format, printing);
  va_end(printing);
  if (printed != measured) {
    storage_.reset();
    return;
  }
  outcome_ = DONE;
}

} // namespace Vexlor
