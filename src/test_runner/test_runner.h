// SPDX-License-Identifier: MIT
// The test-package runner: a test program's packages, selected and run from its command line.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include <unistd.h> // optind, which a package's parse_options reads and leaves

#include "errors/exception.h"

namespace VexlorTest {

// One package of tests. The runner owns it from register_test_package until
// run_test_packages returns.
class TestPackage {
public:
  TestPackage() = default;
  TestPackage(const TestPackage &) = delete;
  TestPackage &operator=(const TestPackage &) = delete;
  virtual ~TestPackage() = default;

  // The short name that "-T", "-h" and "-l" use.
  virtual std::string name() const = 0;
  // The text of the package's PASS, SKIP and Execute lines.
  virtual std::string title() const = 0;
  virtual void help(FILE *stream) const = 0;
  // Called for "-T name" with the whole command line. Reads the package's own
  // options by index from optind (just after the name) up to "-X" or the end,
  // leaves optind there, and sets `selected`. False stops the program before
  // anything runs.
  virtual bool parse_options(int argc, char **argv) = 0;
  // Runs the tests; a failed check throws Failure with its reason.
  virtual void run() = 0;

  // Run this package; set by its parse_options.
  bool selected = false;
};

// What a test throws for a failed check: the reason is its whole text.
class Failure : public Vexlor::RuntimeError {
public:
  explicit Failure(const std::string &reason);
};

// Appends `package` to the packages, in the order they run.
void register_test_package(std::unique_ptr<TestPackage> package);

// Parses the command line, runs the selected packages in registration order
// and reports each (PASS, SKIP) and the verdict. Returns the program's exit
// status: 0 after "** PASSED **" or after "-h", "-l" or "-V"; 1 after
// "** FAILED **"; 2 when the command line stops the program (a "-T" that
// names no package, a command line that selects none, a log file that cannot
// be opened, options a package refused), with no verdict. Every return leaves
// the registry empty, its packages destroyed. Meant to be called once per process.
int run_test_packages(int argc, char **argv);

// Parses the global options ("+:h::lL:vVT:X" and --help, --logfile,
// --verbose, --version), hands each "-T" group to its package and opens the
// log file. True means: run the packages. A "-T" naming no package stops at
// once ("no package NAME" on standard error), and so does a command line that
// leaves every package unselected ("no package selected").
bool parse_main_options(int argc, char **argv);

// The usage text; with "-v" given first, each package's help after it.
void print_usage(FILE *stream);

} // namespace VexlorTest
