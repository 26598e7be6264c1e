// SPDX-License-Identifier: MIT
// Counts the process's open file descriptors and threads, to show that nothing leaked or lingers.
#pragma once

#include <dirent.h>

namespace VexlorTestSupport {

// The entries of a directory of /proc/self, or -1 when it cannot be read.
inline int proc_self_entries(const char *directory) {
  DIR *dir = opendir(directory);
  if (dir == nullptr)
    return -1;
  int count = 0;
  while (const dirent *entry = readdir(dir))
    if (entry->d_name[0] != '.')
      ++count;
  closedir(dir);
  return count;
}

inline int open_descriptor_count() { return proc_self_entries("/proc/self/fd"); }
inline int thread_count() { return proc_self_entries("/proc/self/task"); }

} // namespace VexlorTestSupport
