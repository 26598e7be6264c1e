// SPDX-License-Identifier: MIT
// Entry formatting of notes and the exception family.
#include "errors/note.h"

#include <cstdio>
#include <memory>
#include <new>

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

  va_list measuring;
  va_copy(measuring, arguments);
  const int length = vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  if (length < 0) {
    text_ += "vsnprintf() fault in processing exception message.";
    return;
  }
  if (length == 0) {
    text_ += file != nullptr ? "empty exception message." : "empty message.";
    return;
  }
  const size_t size = static_cast<size_t>(length) + 1;
  std::unique_ptr<char[]> storage(new (std::nothrow) char[size]);
  if (!storage) {
    text_ += "could not allocate " + std::to_string(size) + " bytes of storage for exception message.";
    return;
  }
  va_list formatting;
  va_copy(formatting, arguments);
  const int written = vsnprintf(storage.get(), size, format, formatting);
  va_end(formatting);
  if (written != length) {
    text_ += "vsnprintf() fault in processing exception message.";
    return;
  }
  text_.append(storage.get(), static_cast<size_t>(length));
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

} // namespace Vexlor
