// SPDX-License-Identifier: MIT
// Low-level file calls for the log file.
#pragma once

#include <cstddef>

// Opens `path` write-only, creating it (mode 0666 less the umask) when missing
// and emptying it otherwise. Returns the descriptor, or -1 with errno set.
int vx_file_open_empty(const char *path);

// Opens `path` as vx_file_open_empty does, but keeps what the file holds and
// writes after it. Returns the descriptor, or -1 with errno set.
int vx_file_open_at_end(const char *path);

// Writes `length` bytes of `text` followed by a line feed in one system call,
// so that lines written by different threads never interleave; a partial write
// or an interrupted call is continued. Returns false when the write fails.
bool vx_file_write_line(int fd, const char *text, size_t length);

// Flushes the file's buffers to the disk, then closes the descriptor.
void vx_file_close(int fd);
