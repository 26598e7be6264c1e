// SPDX-License-Identifier: MIT
// Runs a program as a child process and collects its exit status and outputs.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/temp_log_file.h"

namespace VexlorTestSupport {

struct ChildResult {
  int status = -1; // the exit status; -1 when the child did not exit normally
  std::string out;
  std::string err;
};

// Runs `program` with `arguments` (argv[0] is the program path), standard
// output and standard error each to a file of its own, and waits for it.
inline ChildResult run_child(const std::string &program, const std::vector<std::string> &arguments) {
  TempLogFile out, err;
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const std::string &argument : arguments)
    argv.push_back(const_cast<char *>(argument.c_str()));
  argv.push_back(nullptr);

  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child == 0) {
    if (std::freopen(out.path().c_str(), "w", stdout) == nullptr ||
        std::freopen(err.path().c_str(), "w", stderr) == nullptr)
      _exit(126);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  ChildResult result;
  int wait_status = 0;
  if (child > 0 && waitpid(child, &wait_status, 0) == child && WIFEXITED(wait_status))
    result.status = WEXITSTATUS(wait_status);
  result.out = out.text();
  result.err = err.text();
  return result;
}

} // namespace VexlorTestSupport
