// SPDX-License-Identifier: MIT
// The owner of one open file descriptor.
#include "platform/file_descriptor.h"

#include <unistd.h>

namespace Vexlor {

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0)
    close(fd_);
}

} // namespace Vexlor
