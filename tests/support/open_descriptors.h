// SPDX-License-Identifier: MIT
// Counts the process's open file descriptors, to show that nothing leaked.
#pragma once

#include <dirent.h>

namespace VexlorTestSupport {

inline int open_descriptor_count() {
  int count = 0;
  DIR *dir = opendir("/proc/self/fd");
  if (dir == nullptr)
    return -1;
  while (const dirent *entry = readdir(dir))
    if (entry->d_name[0] != '.')
      ++count;
  closedir(dir);
  return count;
}

} // namespace VexlorTestSupport
