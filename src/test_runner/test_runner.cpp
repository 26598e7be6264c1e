// SPDX-License-Identifier: MIT
// The test-package runner's command line, run loop and report.
#include "test_runner/test_runner.h"

#include <getopt.h>

#include <exception>
#include <vector>

#include "errors/logger.h"
#include "platform/error_text.h"

namespace VexlorTest {

namespace {

// The status of a command line that stops the program before anything runs.
constexpr int STATUS_STOPPED = 2;

// Process-wide, as one run per process is all a test program makes.
struct RunnerState {
  std::vector<std::unique_ptr<TestPackage>> registry;
  bool verbose = false;
  const char *log_path = nullptr;
  // The usage and version texts print "prog", not the command line's name.
  const char *program_name = "";
  bool passed = true;
  // What run_test_packages returns when parse_main_options stops the program.
  int stop_status = 0;
};

RunnerState &state() {
  static RunnerState runner;
  return runner;
}

// The program name reads "prog" while the options are parsed, and nothing after.
class ProgramNameScope {
public:
  ProgramNameScope() { state().program_name = "prog"; }
  ~ProgramNameScope() { state().program_name = ""; }
  ProgramNameScope(const ProgramNameScope &) = delete;
  ProgramNameScope &operator=(const ProgramNameScope &) = delete;
};

// Destroys the packages on every way out of run_test_packages.
class RegistryScope {
public:
  RegistryScope() = default;
  ~RegistryScope() { empty(); }
  RegistryScope(const RegistryScope &) = delete;
  RegistryScope &operator=(const RegistryScope &) = delete;
  void empty() { state().registry.clear(); }
};

TestPackage *find_package(const char *name) {
  for (const auto &package : state().registry)
    if (package->name() == name)
      return package.get();
  return nullptr;
}

bool any_selected() {
  for (const auto &package : state().registry)
    if (package->selected)
      return true;
  return false;
}

const option long_options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"logfile", required_argument, nullptr, 'L'},
    {"verbose", no_argument, nullptr, 'v'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// Opens the log file named on the command line; false after reporting why not.
bool open_log_file(const char *path) {
  const int result = logger_set_file(path);
  if (result < 0) {
    std::fprintf(stderr, "Cannot open log file \"%s\"\n", path);
    return false;
  }
  if (result > 0) {
    std::fprintf(stderr, "Cannot open log file \"%s\" (%s)\n", path, vx_strerror(result).c_str());
    return false;
  }
  return true;
}

void run_selected() {
  RunnerState &runner = state();
  for (const auto &package : runner.registry) {
    const std::string title = package->title();
    if (!package->selected) {
      std::printf("SKIP: %s\n", title.c_str());
      continue;
    }
    if (runner.verbose)
      std::printf("Execute %s", title.c_str());
    package->run();
    std::printf("PASS: %s\n", title.c_str());
  }
}

} // namespace

Failure::Failure(const std::string &reason) { append(reason); }

void register_test_package(std::unique_ptr<TestPackage> package) {
  state().registry.push_back(std::move(package));
}

bool parse_main_options(int argc, char **argv) {
  RunnerState &runner = state();
  runner.verbose = false;
  runner.log_path = nullptr;
  runner.stop_status = 0;
  ProgramNameScope program_name;

  // Without arguments there is nothing to parse, and getopt would read past them.
  if (argc > 0 && argv != nullptr) {
    opterr = 0;
    optind = 1;
    int option;
    while ((option = getopt_long(argc, argv, "+:h::lL:vVT:X", long_options, nullptr)) != -1) {
      switch (option) {
      case 'h':
        if (optarg == nullptr)
          print_usage(stdout);
        else if (TestPackage *package = find_package(optarg))
          package->help(stdout);
        return false;
      case 'l':
        for (const auto &package : runner.registry)
          std::printf("  %s\n", package->name().c_str());
        return false;
      case 'V':
        std::printf("%s %s\n", runner.program_name, "0.0");
        return false;
      case 'v':
        runner.verbose = true;
        break;
      case 'L':
        runner.log_path = optarg;
        break;
      case 'T': {
        TestPackage *package = find_package(optarg);
        if (package == nullptr) {
          // A mistyped name would otherwise pass a run that tested nothing.
          std::fprintf(stderr, "no package %s\n", optarg);
          runner.stop_status = STATUS_STOPPED;
          return false;
        }
        if (!package->parse_options(argc, argv)) {
          runner.stop_status = STATUS_STOPPED;
          return false;
        }
        break;
      }
      default: // "-X", an unknown option or a missing argument
        break;
      }
    }
  }

  // A stray word before the options, or "-L" that took the next option as its
  // path, leaves every package unselected: that run would test nothing.
  if (!any_selected()) {
    std::fprintf(stderr, "no package selected\n");
    runner.stop_status = STATUS_STOPPED;
    return false;
  }

  if (runner.log_path != nullptr) {
    if (!open_log_file(runner.log_path)) {
      runner.stop_status = STATUS_STOPPED;
      return false;
    }
    if (!runner.verbose)
      logger_console(0);
  }
  return true;
}

void print_usage(FILE *stream) {
  const RunnerState &runner = state();
  const char *name = runner.program_name;
  std::fprintf(stream, "Test program for Vexlor library.\n");
  std::fprintf(stream, "Usage:\n");
  std::fprintf(stream, "  %s -h                                                       Display help for main program\n", name);
  std::fprintf(stream, "  %s -v -h                                                    Display help for all tests\n", name);
  std::fprintf(stream, "  %s -hTestName                                               Display help for specific test\n", name);
  std::fprintf(stream, "  %s -l                                                       List available tests\n", name);
  std::fprintf(stream, "  %s -V                                                       Display test software version\n", name);
  std::fprintf(stream, "  %s [global options] [-T TestName [test options...] -X]...   Run selected tests\n", name);
  std::fprintf(stream, "\n");
  std::fprintf(stream, "Global options:\n");
  std::fprintf(stream, "  --logfile=filename, -L filename          Send log output to file\n");
  if (!runner.verbose)
    return;
  for (const auto &package : runner.registry) {
    std::fprintf(stream, "\n");
    package->help(stream);
  }
}

int run_test_packages(int argc, char **argv) {
  RunnerState &runner = state();
  RegistryScope registry;
  logger_console(1);
  if (!parse_main_options(argc, argv))
    return runner.stop_status;
  if (runner.verbose)
    std::printf("Parsed main options\n");

  try {
    run_selected();
  } catch (const Failure &failure) {
    runner.passed = false;
    std::printf("%s\n", failure.str().c_str());
  } catch (const Vexlor::Exception &exception) {
    runner.passed = false;
    std::printf("Vexlor::Exception during test:\n");
    std::printf("%s\n", exception.str().c_str());
  } catch (const std::exception &exception) {
    runner.passed = false;
    std::printf("Got std::exception running tests\n");
    std::printf("%s\n", exception.what());
  } catch (...) {
    runner.passed = false;
    std::printf("Got exception running tests\n");
  }

  registry.empty();
  std::fputs(runner.passed ? "** PASSED **\n" : "** FAILED **\n", stdout);
  return runner.passed ? 0 : 1;
}

} // namespace VexlorTest
