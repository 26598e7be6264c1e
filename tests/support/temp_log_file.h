// SPDX-License-Identifier: MIT
// A fresh temporary file for a log, read back as lines; removed on destruction.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace VexlorTestSupport {

class TempLogFile {
public:
  TempLogFile() {
    const char *dir = getenv("TMPDIR");
    std::string pattern = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/vexlor-log-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd >= 0) {
      close(fd);
      path_ = pattern;
    }
  }
  ~TempLogFile() {
    if (!path_.empty())
      unlink(path_.c_str());
  }
  TempLogFile(const TempLogFile &) = delete;
  TempLogFile &operator=(const TempLogFile &) = delete;

  // Empty when no file could be made.
  const std::string &path() const { return path_; }

  // The whole content, byte for byte.
  std::string text() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }

  // The content split at line feeds; a last line without one is kept too.
  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    std::istringstream in(text());
    for (std::string line; std::getline(in, line);)
      result.push_back(line);
    return result;
  }

  // Replaces the content (to set up an existing file).
  void write(const std::string &content) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << content;
  }

private:
  std::string path_;
};

} // namespace VexlorTestSupport
