// SPDX-License-Identifier: MIT
// Collects what the process writes to standard output during one scope.
#pragma once

#include <cstdio>
#include <string>
#include <unistd.h>

#include "support/temp_log_file.h"

namespace VexlorTestSupport {

class StdoutCapture {
public:
  StdoutCapture() {
    fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    target_ = fopen(file_.path().c_str(), "w");
    if (target_ != nullptr)
      dup2(fileno(target_), STDOUT_FILENO);
  }
  ~StdoutCapture() { restore(); }
  StdoutCapture(const StdoutCapture &) = delete;
  StdoutCapture &operator=(const StdoutCapture &) = delete;

  // Ends the capture and returns everything written to standard output.
  std::string text() {
    restore();
    return file_.text();
  }

private:
  void restore() {
    if (saved_ < 0)
      return;
    fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
    if (target_ != nullptr)
      fclose(target_);
    target_ = nullptr;
  }

  TempLogFile file_;
  FILE *target_ = nullptr;
  int saved_ = -1;
};

} // namespace VexlorTestSupport
