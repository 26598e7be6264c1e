// SPDX-License-Identifier: MIT
// A printf message formatted in two passes: measured, then printed into storage of its size.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <memory>

#include "errors/note.h"

namespace Vexlor {

// The first pass measures the message; the second prints it into storage of
// exactly that size, which may begin with `room` bytes that the caller fills
// with a text of its own (a log line's timestamp and source), so that a whole
// line costs one allocation. Never throws: a message that cannot be made says
// why in its outcome. Takes no lock.
class FormattedMessage {
public:
  enum Outcome {
    DONE,
    EMPTY,      // the message has no characters
    NO_STORAGE, // the storage could not be obtained
    FAULT,      // a formatting pass failed, or the two passes disagree
  };

  FormattedMessage(const char *format, va_list arguments, std::size_t room = 0)
      VX_PRINTF_FORMAT(2, 0);

  Outcome outcome() const { return outcome_; }
  // The measured length of the message (of no use after a FAULT).
  std::size_t length() const { return length_; }
  // DONE only: `room` bytes for the caller, then the message and a NUL.
  char *storage() { return storage_.get(); }
  // DONE only: the message.
  const char *text() const { return storage_.get() + room_; }

private:
  std::size_t room_;
  std::size_t length_ = 0;
  Outcome outcome_ = FAULT;
  std::unique_ptr<char[]> storage_;
};

} // namespace Vexlor
