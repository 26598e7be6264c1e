// SPDX-License-Identifier: MIT
// Log file writing on top of open, writev, fsync and close.
#include "platform/file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

int vx_file_open_empty(const char *path) {
  return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

int vx_file_open_at_end(const char *path) {
  return open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
}

bool vx_file_write_line(int fd, const char *text, size_t length) {
  static const char line_end = '\n';
  iovec parts[2] = {{const_cast<char *>(text), length}, {const_cast<char *>(&line_end), 1}};
  iovec *next = parts;
  int count = 2;
  while (count > 0) {
    const ssize_t written = writev(fd, next, count);
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    size_t done = static_cast<size_t>(written);
    while (count > 0 && done >= next->iov_len) {
      done -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<char *>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
  return true;
}

void vx_file_close(int fd) {
  fsync(fd);
  close(fd);
}
