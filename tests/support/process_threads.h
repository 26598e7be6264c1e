// SPDX-License-Identifier: MIT
// Counts the process's threads, to show which ones a call starts or stops.
#pragma once

#include <dirent.h>

namespace VexlorTestSupport {

inline int thread_count() {
  DIR *tasks = opendir("/proc/self/task");
  if (tasks == nullptr)
    return -1;
  int count = 0;
  while (const dirent *entry = readdir(tasks))
    if (entry->d_name[0] != '.')
      ++count;
  closedir(tasks);
  return count;
}

} // namespace VexlorTestSupport
