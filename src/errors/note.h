// SPDX-License-Identifier: MIT
// Notes and the exception family: accumulating, timestamped failure texts.
#pragma once

#include <cstdarg>
#include <string>

#define VX_PRINTF_FORMAT(format_index, first_argument) \
  __attribute__((format(printf, format_index, first_argument)))

namespace Vexlor {

// An accumulating text of entries. The first located entry of an empty text
// carries a timestamp; every later entry starts on a new line indented by two
// blanks. Formatting never throws because of the message: an empty message, a
// storage shortage or a formatting fault is recorded as an entry of its own.
//
// A note takes no lock: it is built, thrown, caught and read on one thread.
// Copies (by construction or assignment) are independent of their source.
//
// Beware of the overloads of add: a plain entry whose first argument is an int
// followed by a text ("%d %s", 1, "x") binds to the located form. Plain entries
// in the library carry texts only.
class Note {
public:
  Note() = default;
  Note(const char *file, int line, const char *format, ...) VX_PRINTF_FORMAT(4, 5);
  Note(const Note &other) = default;
  Note &operator=(const Note &other) = default;
  virtual ~Note() = default;

  // Appends a located entry: source file, line and a printf message.
  virtual void add(const char *file, int line, const char *format, ...) VX_PRINTF_FORMAT(4, 5);
  // Appends a plain entry: the printf message alone.
  virtual void add(const char *format, ...) VX_PRINTF_FORMAT(2, 3);
  // The whole text.
  virtual std::string str() const;

  void vadd(const char *file, int line, const char *format, va_list arguments)
      VX_PRINTF_FORMAT(4, 0);
  void vadd(const char *format, va_list arguments) VX_PRINTF_FORMAT(2, 0);

  // Appends `text` unchanged: no separator, no timestamp.
  Note &append(const std::string &text);

private:
  void add_timestamp();
  void add_message(const char *file, int line, const char *format, va_list arguments);

  std::string text_;
};

// The note that is thrown. Not derived from std::exception: handlers that
// must survive both kinds catch both, separately.
class Exception : public Note {
public:
  Exception() = default;
  Exception(const char *file, int line, const char *format, ...) VX_PRINTF_FORMAT(4, 5);
};

// A condition that the library's own logic rules out.
class LogicError : public Exception {
public:
  LogicError() = default;
  LogicError(const char *file, int line, const char *format, ...) VX_PRINTF_FORMAT(4, 5);
};

// A failure from outside the library's logic: bad host input, a failed system
// call, a camera that answers wrongly.
class RuntimeError : public Exception {
public:
  RuntimeError() = default;
};

// Adds the second entry of a failed system call: "Errno indicates \"...\"" with
// the system's text for `error_number`, at the same file and line as the first.
void add_errno(Note &note, const char *file, int line, int error_number);

// Throws the RuntimeError of a failed system call: `text` as its first entry,
// then the add_errno entry, both at `file` and `line`.
[[noreturn]] void throw_errno(const char *file, int line, const char *text, int error_number);

} // namespace Vexlor
