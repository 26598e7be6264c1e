// SPDX-License-Identifier: MIT
// Log lines, their failure forms, the console echo and switching the log file.
#include "errors/logger.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/process_counts.h"
#include "support/stdout_capture.h"
#include "support/temp_log_file.h"
#include "support/timestamp.h"

namespace {

using VexlorTestSupport::LogCapture;
using VexlorTestSupport::open_descriptor_count;
using VexlorTestSupport::StdoutCapture;
using VexlorTestSupport::TempLogFile;
using VexlorTestSupport::local_stamp_now;
using VexlorTestSupport::mark_stamp;

const wchar_t unconvertible[] = L"\u00e9";

// Opens `path` as the log file, writes `message` alone to it and closes it
// again, with the console echo off. Returns the result of the open.
int log_one_message(const std::string &path, const char *message) {
  logger_console(0);
  const int result = logger_set_file(path.c_str());
  if (result == 0) {
    logger_message("%s", message);
    logger_set_file(nullptr);
  }
  logger_console(1);
  return result;
}

TEST(LoggerPrint, LineHasTimestampFileLineAndMessage) {
  const std::string before = local_stamp_now();
  std::string text;
  {
    LogCapture log;
    ASSERT_TRUE(log.opened());
    logger_print("src/unit/part.cpp", 77, "value %d of %s", 5, "five");
    logger_print("src/unit/part.cpp", 78, "\nfirst\nsecond");
    text = log.text();
  }
  const std::string after = local_stamp_now();
  const size_t first_end = text.find('\n');
  ASSERT_NE(first_end, std::string::npos);
  EXPECT_EQ(mark_stamp(text.substr(0, first_end + 1), before, after),
            "<T>src/unit/part.cpp, 77: value 5 of five\n");
  // A message's own line feeds are kept; the line end comes after them.
  EXPECT_EQ(mark_stamp(text.substr(first_end + 1), before, after),
            "<T>src/unit/part.cpp, 78: \nfirst\nsecond\n");
}

struct FailureCase {
  const char *name;
  void (*log)();
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class LoggerFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(LoggerFailure, WritesLoggerFailureInstead) {
  LogCapture log;
  ASSERT_TRUE(log.opened());
  GetParam().log();
  EXPECT_EQ(log.text(), "Logger failure\n");
}

const FailureCase failure_cases[] = {
    {"EmptyMessage", [] { logger_print("src/a.cpp", 1, "%s", ""); }},
    {"FormattingFault", [] { logger_print("src/a.cpp", 1, "%ls", unconvertible); }},
    {"EmptyPlainMessage", [] { logger_message("%s", ""); }},
    {"PlainFormattingFault", [] { logger_message("%ls", unconvertible); }},
};

INSTANTIATE_TEST_SUITE_P(, LoggerFailure, ::testing::ValuesIn(failure_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LoggerMessage, WritesMessageAlone) {
  LogCapture log;
  ASSERT_TRUE(log.opened());
  logger_message("plain %d", 3);
  EXPECT_EQ(log.text(), "plain 3\n");
}

TEST(LoggerConsole, EchoesWholeLinesWhileFlagIsOn) {
  StdoutCapture console;
  logger_console(1);
  logger_print("src/a.cpp", 4, "echoed");
  logger_console(0);
  logger_print("src/a.cpp", 5, "silent");
  logger_console(1);
  const std::string text = console.text();
  EXPECT_NE(text.find(": src/a.cpp, 4: echoed\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("silent"), std::string::npos) << text;
}

TEST(LoggerConsole, NothingIsWrittenWithoutConsoleAndFile) {
  StdoutCapture console;
  logger_console(0);
  logger_print("src/a.cpp", 4, "nowhere");
  logger_message("nowhere");
  logger_console(1);
  EXPECT_EQ(console.text(), "");
}

TEST(LoggerSetFile, SecondOpenIsRefusedAndFirstFileKeepsLines) {
  TempLogFile second;
  LogCapture log;
  ASSERT_TRUE(log.opened());
  EXPECT_EQ(logger_set_file(second.path().c_str()), -1);
  logger_message("still first");
  EXPECT_EQ(log.text(), "still first\n");
  EXPECT_EQ(second.text(), "");
}

// An earlier run's longer log leaves nothing behind; a reopen of the same log
// keeps this run's lines and writes after them.
TEST(LoggerSetFile, EmptiesAnOldLogAndAReopenKeepsThisRunsLines) {
  TempLogFile file;
  file.write("0123456789abcdef\nold tail\n");
  logger_console(0);
  ASSERT_EQ(logger_set_file(file.path().c_str()), 0);
  logger_message("new");
  EXPECT_GE(logger_reopen(), 0);
  logger_message("after reopen");
  logger_set_file(nullptr);
  logger_console(1);
  EXPECT_EQ(file.text(), "new\nafter reopen\n");
}

TEST(LoggerSetFile, CreatesMissingFile) {
  TempLogFile place;
  const std::string path = place.path() + ".new";
  ASSERT_EQ(log_one_message(path, "created"), 0);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 8);
  unlink(path.c_str());
}

TEST(LoggerSetFile, CloseWithoutOpenFileChangesNothing) {
  EXPECT_EQ(logger_set_file(nullptr), 0);
  LogCapture log;
  EXPECT_TRUE(log.opened());
}

TEST(LoggerSetFile, FailedOpenReturnsErrorNumberAndHoldsNothing) {
  const int descriptors = open_descriptor_count();
  EXPECT_EQ(logger_set_file("/nonexistent-directory/log.txt"), ENOENT);
  EXPECT_EQ(open_descriptor_count(), descriptors);
  LogCapture log;
  EXPECT_TRUE(log.opened());
}

TEST(LoggerSetFile, DescriptorZeroIsAnOpenLogFile) {
  const int saved_stdin = dup(STDIN_FILENO);
  ASSERT_GE(saved_stdin, 0);
  close(STDIN_FILENO);
  std::string text;
  {
    LogCapture log;
    ASSERT_TRUE(log.opened());
    // The lowest free descriptor went to the log file.
    char target[512] = {};
    ASSERT_GT(readlink("/proc/self/fd/0", target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), log.path());
    logger_message("on descriptor zero");
    text = log.text();
  }
  dup2(saved_stdin, STDIN_FILENO);
  close(saved_stdin);
  EXPECT_EQ(text, "on descriptor zero\n");
}

TEST(LoggerReopen, FailedReopenLeavesNoLogFile) {
  char dir_template[] = "/tmp/vexlor-reopen-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string path = dir + "/log.txt";
  const int descriptors = open_descriptor_count();
  logger_console(0);
  ASSERT_EQ(logger_set_file(path.c_str()), 0);
  logger_message("before");
  unlink(path.c_str());
  rmdir(dir.c_str());

  EXPECT_LT(logger_reopen(), 0);
  EXPECT_EQ(open_descriptor_count(), descriptors);
  // Nothing is held any more: a new file may be opened.
  logger_console(1);
  TempLogFile next;
  EXPECT_EQ(log_one_message(next.path(), "after"), 0);
  EXPECT_EQ(next.text(), "after\n");
}

TEST(LoggerReopen, ReopenedFileTakesLines) {
  LogCapture log;
  ASSERT_TRUE(log.opened());
  const int descriptors = open_descriptor_count();
  EXPECT_GE(logger_reopen(), 0);
  EXPECT_EQ(open_descriptor_count(), descriptors);
  logger_message("again");
  EXPECT_EQ(log.text(), "again\n");
}

TEST(LoggerRaw, FileGetsLineEndAndAtMost259Characters) {
  const std::string long_text(300, 'r');
  StdoutCapture console;
  std::string file_text;
  {
    LogCapture log;
    ASSERT_TRUE(log.opened());
    logger_console(1);
    logger_raw(0, "%s", long_text.c_str());
    logger_console(0);
    file_text = log.text();
  }
  EXPECT_EQ(file_text, std::string(259, 'r') + "\n");
  EXPECT_EQ(console.text(), long_text);
}

} // namespace
