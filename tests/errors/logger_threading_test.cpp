// SPDX-License-Identifier: MIT
// The log sink under concurrent writers and concurrent log file switches.
#include "errors/logger.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/process_counts.h"
#include "support/temp_log_file.h"

namespace {

using VexlorTestSupport::LogCapture;
using VexlorTestSupport::open_descriptor_count;
using VexlorTestSupport::TempLogFile;

// Lets a group of threads start a step together, to make races likely.
class StartLine {
public:
  explicit StartLine(int parties) : parties_(parties) {}
  void arrive_and_wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    const int round = round_;
    if (++waiting_ == parties_) {
      waiting_ = 0;
      ++round_;
      all_.notify_all();
      return;
    }
    all_.wait(lock, [&] { return round_ != round; });
  }

private:
  std::mutex mutex_;
  std::condition_variable all_;
  const int parties_;
  int waiting_ = 0;
  int round_ = 0;
};

// Every line of a log written by `writer_line` below: one writer's letter, repeated.
const std::regex whole_line("^\\d{8} \\d{6}\\.\\d{6}: src/w\\.cpp, (\\d+): ([A-Z])\\2{399}$");

void writer_line(int writer) {
  const std::string payload(400, static_cast<char>('A' + writer));
  logger_print("src/w.cpp", writer, "%s", payload.c_str());
}

TEST(LoggerThreads, LinesOfDifferentThreadsNeverInterleave) {
  constexpr int writers = 8;
  constexpr int lines_each = 400;
  LogCapture log;
  ASSERT_TRUE(log.opened());
  StartLine start(writers);
  std::vector<std::thread> threads;
  for (int writer = 0; writer < writers; ++writer)
    threads.emplace_back([&, writer] {
      start.arrive_and_wait();
      for (int i = 0; i < lines_each; ++i)
        writer_line(writer);
    });
  for (std::thread &thread : threads)
    thread.join();

  std::map<char, int> per_writer;
  for (const std::string &line : log.lines()) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, whole_line)) << line.substr(0, 120);
    ++per_writer[match[2].str()[0]];
  }
  ASSERT_EQ(per_writer.size(), static_cast<size_t>(writers));
  for (const auto &[letter, count] : per_writer)
    EXPECT_EQ(count, lines_each) << letter;
}

TEST(LoggerThreads, ConcurrentOpensLetExactlyOneWinAndLeakNothing) {
  constexpr int openers = 6;
  constexpr int rounds = 200;
  logger_console(0);
  const int descriptors = open_descriptor_count();
  std::vector<std::unique_ptr<TempLogFile>> files;
  for (int i = 0; i < openers; ++i)
    files.push_back(std::make_unique<TempLogFile>());
  StartLine start(openers);
  std::atomic<int> winners{0};
  std::atomic<int> failed_rounds{0};
  std::vector<std::thread> threads;
  for (int opener = 0; opener < openers; ++opener)
    threads.emplace_back([&, opener] {
      for (int round = 0; round < rounds; ++round) {
        start.arrive_and_wait();
        const int result = logger_set_file(files[opener]->path().c_str());
        if (result == 0)
          ++winners;
        else if (result != -1)
          ++failed_rounds;
        start.arrive_and_wait();
        if (opener == 0) {
          if (winners.exchange(0) != 1)
            ++failed_rounds;
          logger_set_file(nullptr);
        }
      }
    });
  for (std::thread &thread : threads)
    thread.join();
  logger_console(1);
  EXPECT_EQ(failed_rounds.load(), 0);
  EXPECT_EQ(open_descriptor_count(), descriptors);
}

TEST(LoggerThreads, SwitchingFilesUnderWritersKeepsEveryLineWhole) {
  constexpr int writers = 4;
  constexpr int switches = 60;
  logger_console(0);
  std::vector<std::unique_ptr<TempLogFile>> files;
  for (int i = 0; i < switches; ++i)
    files.push_back(std::make_unique<TempLogFile>());
  std::atomic<bool> done{false};
  std::atomic<int> written{0};
  std::vector<std::thread> threads;
  for (int writer = 0; writer < writers; ++writer)
    threads.emplace_back([&, writer] {
      while (!done.load()) {
        writer_line(writer);
        ++written;
      }
    });
  int opened = 0;
  for (const auto &file : files) {
    // Each file is switched in only after the writers have produced more lines.
    const int mark = written.load();
    while (written.load() < mark + writers)
      std::this_thread::yield();
    opened += logger_set_file(file->path().c_str()) == 0;
    logger_set_file(nullptr);
  }
  done = true;
  for (std::thread &thread : threads)
    thread.join();
  logger_console(1);

  EXPECT_EQ(opened, switches);
  for (const auto &file : files)
    for (const std::string &line : file->lines())
      ASSERT_TRUE(std::regex_match(line, whole_line)) << line.substr(0, 120);
}

} // namespace
