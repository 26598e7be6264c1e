// SPDX-License-Identifier: MIT
// Points the library's log sink at a temporary file for one scope (in-process
// tests that link the library's archives), with the console echo off.
#pragma once

#include "errors/logger.h"
#include "support/temp_log_file.h"

namespace VexlorTestSupport {

// While it lives, every logger_print line goes to its file and not to the
// console. Only one may live at a time, as the sink holds one file.
class LogCapture : public TempLogFile {
public:
  LogCapture() : opened_(!path().empty() && logger_set_file(path().c_str()) == 0) {
    logger_console(0);
  }
  ~LogCapture() {
    logger_console(1);
    if (opened_)
      logger_set_file(nullptr);
  }

  // False when the log file could not be opened (a test should assert it).
  bool opened() const { return opened_; }

private:
  bool opened_;
};

} // namespace VexlorTestSupport
