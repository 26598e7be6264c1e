// SPDX-License-Identifier: MIT
// The log sink: line building without a lock, and a log file that can be
// switched while other threads write.
#include "errors/logger.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "errors/formatted_message.h"
#include "platform/clock.h"
#include "platform/error_text.h"
#include "platform/file.h"
#include "thread/mutex.h"
#include "thread/process_objects.h"

namespace {

const char logger_failure[] = "Logger failure";

// The log file. Writers hold `file_mutex` only for the write of one finished
// line, so a descriptor is never closed under a writer: a switch takes the
// descriptor out under that lock and closes it after releasing it. Switches
// themselves are serialised by `switch_mutex`, taken before `file_mutex`.
// The sink is a process object: library threads may still log at process
// exit. Unloading the library never closes an open log file, so freeing the
// sink leaves its descriptor open.
struct LogFile {
  ~LogFile() { free(path); }

  Vexlor::Mutex switch_mutex;
  Vexlor::Mutex file_mutex;
  int fd VX_GUARDED_BY(file_mutex) = -1;
  char *path VX_GUARDED_BY(switch_mutex) = nullptr; // non-null exactly while a file is open
};

LogFile &log_file() {
  static LogFile &sink = Vexlor::make_process_object<LogFile>();
  return sink;
}

std::atomic<int> console_flag{1};

void write_console(const char *text, size_t length) {
  flockfile(stdout);
  fwrite_unlocked(text, 1, length, stdout);
  putc_unlocked('\n', stdout);
  fflush_unlocked(stdout);
  funlockfile(stdout);
}

void write_file(const char *text, size_t length) {
  LogFile &sink = log_file();
  Vexlor::MutexLock lock(sink.file_mutex);
  if (sink.fd >= 0)
    vx_file_write_line(sink.fd, text, length);
}

void output(const char *text, size_t length) {
  if (console_flag.load(std::memory_order_relaxed) != 0)
    write_console(text, length);
  write_file(text, length);
}

// Takes the descriptor out of the sink; the caller closes it, which is safe
// once no writer can reach it any more.
int take_descriptor(LogFile &sink) {
  Vexlor::MutexLock lock(sink.file_mutex);
  const int fd = sink.fd;
  sink.fd = -1;
  return fd;
}

void give_descriptor(LogFile &sink, int fd) {
  Vexlor::MutexLock lock(sink.file_mutex);
  sink.fd = fd;
}

void close_file(LogFile &sink) VX_REQUIRES(sink.switch_mutex) {
  const int fd = take_descriptor(sink);
  free(sink.path);
  sink.path = nullptr;
  if (fd >= 0)
    vx_file_close(fd);
}

} // namespace

int logger_print(const char *file, int line, const char *format, ...) {
  vx_timespec now{0, 0};
  if (vx_clock_gettime(VX_CLOCK_REALTIME, &now) != 0)
    now = vx_timespec{0, 0};

  // The line's head: 16 characters of date and time, 8 of microseconds, the
  // file and ", LINE: "; the message follows it in the same storage.
  char line_text[24];
  const int line_length = snprintf(line_text, sizeof line_text, ", %d: ", line);
  if (line_length <= 0 || static_cast<size_t>(line_length) >= sizeof line_text) {
    logger_output(logger_failure);
    return 0;
  }
  const size_t file_length = strlen(file);
  const size_t head = 24 + file_length + static_cast<size_t>(line_length);
  va_list arguments;
  va_start(arguments, format);
  Vexlor::FormattedMessage message(format, arguments, head);
  va_end(arguments);
  if (message.outcome() != Vexlor::FormattedMessage::DONE) {
    logger_output(logger_failure);
    return 0;
  }

  char *cursor = message.storage();
  // Room for its terminator too: the head is never shorter than 17 bytes.
  const size_t stamp = vx_format_local_time(now.tv_sec, "%Y%m%d %H%M%S.", cursor, 17);
  if (stamp != 16) {
    printf("Got %lu bytes\n", static_cast<unsigned long>(stamp));
    memcpy(cursor, "-------- ------.", 16);
  }
  cursor += 16;
  char microseconds[9];
  if (snprintf(microseconds, sizeof microseconds, "%06ld: ", static_cast<long>(now.tv_nsec / 1000)) == 8)
    memcpy(cursor, microseconds, 8);
  else
    memcpy(cursor, "------: ", 8);
  cursor += 8;
  memcpy(cursor, file, file_length);
  cursor += file_length;
  memcpy(cursor, line_text, static_cast<size_t>(line_length));
  output(message.storage(), head + message.length());
  return 0;
}

void logger_output(const char *line) { output(line, strlen(line)); }

int logger_set_file(const char *path) {
  LogFile &sink = log_file();
  Vexlor::MutexLock lock(sink.switch_mutex);
  if (path == nullptr) {
    close_file(sink);
    return 0;
  }
  if (sink.path != nullptr)
    return -1;
  // An earlier run's lines would otherwise stay behind this run's, torn mid-line.
  const int fd = vx_file_open_empty(path);
  if (fd < 0)
    return errno;
  sink.path = strdup(path);
  if (sink.path == nullptr) {
    vx_file_close(fd);
    return -1;
  }
  give_descriptor(sink, fd);
  return 0;
}

int logger_reopen() {
  LogFile &sink = log_file();
  Vexlor::MutexLock lock(sink.switch_mutex);
  if (sink.path == nullptr)
    return -1;
  const int old_fd = take_descriptor(sink);
  if (old_fd >= 0)
    vx_file_close(old_fd);
  // The same log: this run's lines so far stay, and the next ones follow them.
  const int fd = vx_file_open_at_end(sink.path);
  if (fd < 0) {
    // The old descriptor is gone: without a new one no log file is open.
    close_file(sink);
    return -1;
  }
  give_descriptor(sink, fd);
  return fd;
}

void logger_console(int on) { console_flag.store(on, std::memory_order_relaxed); }

void logger_message(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const Vexlor::FormattedMessage message(format, arguments);
  va_end(arguments);
  if (message.outcome() == Vexlor::FormattedMessage::DONE)
    output(message.text(), message.length());
  else
    logger_output(logger_failure);
}

void logger_error(const char *file, int line, int error_number) {
  fprintf(stderr, "ERROR#%d at %s#%d: %s\n", error_number, file, line,
          vx_strerror(error_number).c_str());
}

void logger_raw(int, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  if (console_flag.load(std::memory_order_relaxed) != 0) {
    va_list printing;
    va_copy(printing, arguments);
    vprintf(format, printing);
    va_end(printing);
  }
  char text[260];
  const int length = vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  if (length >= 0)
    write_file(text, strlen(text));
}

void trace_vprintf(const char *format, va_list arguments) {
  flockfile(stdout);
  vprintf(format, arguments);
  putc_unlocked('\n', stdout);
  funlockfile(stdout);
}

void trace_printf(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  trace_vprintf(format, arguments);
  va_end(arguments);
}

void logger_console_line(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  trace_vprintf(format, arguments);
  va_end(arguments);
}
