// SPDX-License-Identifier: MIT
// The owner of one open file descriptor.
#pragma once

namespace Vexlor {

// Closes its descriptor when destroyed. It may hold the negative result of a
// failed open, so that the owner can be built before the check; that one is
// never closed.
class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();

  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;

  int get() const { return fd_; }

private:
  const int fd_;
};

} // namespace Vexlor
