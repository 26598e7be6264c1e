// SPDX-License-Identifier: MIT
// Entry formatting of notes and the exception family.
#include "errors/note.h"

#include <cstdio>

#include "errors/formatted_message.h"
#include "platform/clock.h"
#include "platform/error_text.h"

namespace Vexlor {

namespace {

const char entry_separator[] = "\n  ";

} // namespace

Note::Note(const char *file, int line, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vadd(file, line, format, arguments);
  va_end(arguments);
}

void Note::add(const char *file, int line, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vadd(file, line, format, arguments);
  va_end(arguments);
}

void Note::add(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vadd(format, arguments);
  va_end(arguments);
}

std::string Note::str() const { return text_; }

void Note::vadd(const char *file, int line, const char *format, va_list arguments) {
  if (text_.empty())
    add_timestamp();
  else
    text_ += entry_separator;
  add_message(file, line, format, arguments);
}

void Note::vadd(const char *format, va_list arguments) {
  if (!text_.empty())
    text_ += entry_separator;
  add_message(nullptr, 0, format, arguments);
}

Note &Note::append(const std::string &text) {
  text_ += text;
  return *this;
}

void Note::add_timestamp() {
  vx_timespec now{0, 0};
  if (vx_clock_gettime(VX_CLOCK_REALTIME, &now) != 0) {
    text_ += "Could not get time: \n";
    now = vx_timespec{0, 0};
  }
  char buffer[32];
  const size_t length = vx_format_local_time(now.tv_sec, "%Y%m%d %H%M%S.", buffer, sizeof buffer);
  if (length != 16)
    text_ += "Timestamp formatting error (got " + std::to_string(length) + ")\n";
  text_ += buffer;
  const long microseconds = now.tv_nsec / 1000;
  if (snprintf(buffer, sizeof buffer, "%06ld", microseconds) == 6)
    text_.append(buffer).append(": ");
  else
    text_ += "------: ";
}

// Formats the message of one entry; `file` null means a plain entry.
void Note::add_message(const char *file, int line, const char *format, va_list arguments) {
  if (file != nullptr)
    text_.append(file).append(", ").append(std::to_string(line)).append(": ");
  FormattedMessage message(format, arguments);
  switch (message.outcome()) {
  case FormattedMessage::DONE:
    text_.append(message.text(), message.length());
    break;
  case FormattedMessage::EMPTY:
    text_ += file != nullptr ? "empty exception message." : "empty message.";
    break;
  case FormattedMessage::NO_STORAGE:
    text_ += "could not allocate " + std::to_string(message.length() + 1) +
             " bytes of storage for exception message.";
    break;
  case FormattedMessage::FAULT:
    text_ += "vsnprintf() fault in processing exception message.";
    break;
  }
}

Exception::Exception(const char *file, int line, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vadd(file, line, format, arguments);
  va_end(arguments);
}

LogicError::LogicError(const char *file, int line, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vadd(file, line, format, arguments);
  va_end(arguments);
}

void add_errno(Note &note, const char *file, int line, int error_number) {
  note.add(file, line, "Errno indicates \"%s\"", vx_strerror(error_number).c_str());
}

void throw_errno(const char *file, int line, const char *text, int error_number) {
  RuntimeError error;
  error.add(file, line, "%s", text);
  add_errno(error, file, line, error_number);
  throw error;
}

} // namespace Vexlor
