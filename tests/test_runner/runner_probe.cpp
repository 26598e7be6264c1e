// SPDX-License-Identifier: MIT
// A test program of two dummy packages whose options script what their runs do.
//
// Package options (after "-T alpha" or "-T beta", up to "-X"):
//   -o TEXT   the run prints "NAME ran with TEXT"
//   -t KIND   the run throws: failure, vexlor, std or other
//   -r        refuse the options
// Each run logs "NAME runs"; each destructor prints "~NAME". Once the runner
// has returned, the probe prints "returned STATUS" and exits with it.
//
// A first argument "--argc-zero" or "--null-program-name" hands the runner an
// empty command line, or one whose program name is null, and is not passed on.
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "errors/logger.h"
#include "test_runner/test_runner.h"

namespace {

class ProbePackage : public VexlorTest::TestPackage {
public:
  ProbePackage(const char *name, const char *title) : name_(name), title_(title) {}
  ~ProbePackage() override { std::printf("~%s\n", name_.c_str()); }

  std::string name() const override { return name_; }
  std::string title() const override { return title_; }
  void help(FILE *stream) const override { std::fprintf(stream, "%s help\n", name_.c_str()); }

  bool parse_options(int argc, char **argv) override {
    for (; optind < argc && std::strcmp(argv[optind], "-X") != 0; ++optind) {
      const std::string option = argv[optind];
      if ((option == "-o" || option == "-t") && optind + 1 < argc) {
        (option == "-o" ? text_ : throw_kind_) = argv[++optind];
      } else {
        std::fprintf(stderr, "%s: refused %s\n", name_.c_str(), option.c_str());
        return false;
      }
    }
    selected = true;
    return true;
  }

  void run() override {
    logger_print(name_.c_str(), 1, "%s runs", name_.c_str());
    if (!text_.empty())
      std::printf("%s ran with %s\n", name_.c_str(), text_.c_str());
    if (throw_kind_ == "failure")
      throw VexlorTest::Failure(name_ + " failed its check");
    if (throw_kind_ == "vexlor")
      throw Vexlor::LogicError(name_.c_str(), 2, "%s broke", name_.c_str());
    if (throw_kind_ == "std")
      throw std::runtime_error(name_ + " broke");
    if (throw_kind_ == "other")
      throw 7;
  }

private:
  std::string name_;
  std::string title_;
  std::string text_;
  std::string throw_kind_;
};

int run(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "--argc-zero") == 0) {
    char *none[] = {nullptr};
    return VexlorTest::run_test_packages(0, none);
  }
  if (argc > 1 && std::strcmp(argv[1], "--null-program-name") == 0) {
    std::vector<char *> arguments(argv + 1, argv + argc + 1);
    arguments[0] = nullptr;
    return VexlorTest::run_test_packages(argc - 1, arguments.data());
  }
  return VexlorTest::run_test_packages(argc, argv);
}

} // namespace

int main(int argc, char **argv) {
  VexlorTest::register_test_package(std::make_unique<ProbePackage>("alpha", "Alpha checks"));
  VexlorTest::register_test_package(std::make_unique<ProbePackage>("beta", "Beta checks"));
  const int status = run(argc, argv);
  std::printf("returned %d\n", status);
  return status;
}
