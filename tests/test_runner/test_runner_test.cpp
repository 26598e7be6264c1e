// SPDX-License-Identifier: MIT
// The runner's command line, reports and exit status, one probe process per case.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_log_file.h"

namespace {

using VexlorTestSupport::run_child;

// "@LOG" within an argument stands for the path of a fresh log file.
struct RunnerCase {
  const char *name;
  std::vector<std::string> arguments;
  std::string out; // "<T>" stands for a log line's timestamp
  std::string err;
  std::string log;
  int status;
};

void PrintTo(const RunnerCase &c, std::ostream *os) { *os << c.name; }

std::string unstamped(const std::string &text) {
  static const std::regex stamp("\\d{8} \\d{6}\\.\\d{6}: ");
  return std::regex_replace(text, stamp, "<T>");
}

const char USAGE[] =
    "Test program for Vexlor library.\n"
    "Usage:\n"
    "  prog -h                                                       Display help for main program\n"
    "  prog -v -h                                                    Display help for all tests\n"
    "  prog -hTestName                                               Display help for specific test\n"
    "  prog -l                                                       List available tests\n"
    "  prog -V                                                       Display test software version\n"
    "  prog [global options] [-T TestName [test options...] -X]...   Run selected tests\n"
    "\n"
    "Global options:\n"
    "  --logfile=filename, -L filename          Send log output to file\n";

// Every way out destroys the packages, in registration order.
const char DESTROYED[] = "~alpha\n~beta\n";
const std::string ALPHA_ONLY =
    std::string("PASS: Alpha checks\nSKIP: Beta checks\n") + DESTROYED + "** PASSED **\n";
// A command line that selects no package runs nothing and gives no verdict.
const char NONE_SELECTED[] = "no package selected\n";
const std::string ALPHA_LOG = "<T>alpha, 1: alpha runs\n";

class Runner : public ::testing::TestWithParam<RunnerCase> {};

TEST_P(Runner, PrintsReportsAndExitsWithTheStatus) {
  const RunnerCase &c = GetParam();
  VexlorTestSupport::TempLogFile log;
  std::vector<std::string> arguments = c.arguments;
  for (std::string &argument : arguments) {
    const std::size_t at = argument.find("@LOG");
    if (at != std::string::npos)
      argument.replace(at, 4, log.path());
  }
  const auto result = run_child(RUNNER_PROBE, arguments);
  // The packages are gone before the runner returns.
  EXPECT_EQ(unstamped(result.out), c.out + "returned " + std::to_string(c.status) + "\n");
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(unstamped(log.text()), c.log);
  EXPECT_EQ(result.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, Runner,
    ::testing::Values(
        RunnerCase{"NothingSelected", {}, DESTROYED, NONE_SELECTED, "", 2},
        RunnerCase{"OneSelected", {"-T", "alpha", "-X"},
                   "<T>alpha, 1: alpha runs\n" + ALPHA_ONLY, "", "", 0},
        RunnerCase{"Usage", {"-h"}, std::string(USAGE) + DESTROYED, "", "", 0},
        RunnerCase{"UsageLongForm", {"--help", "-T", "alpha", "-X"},
                   std::string(USAGE) + DESTROYED, "", "", 0},
        RunnerCase{"VerboseUsageAddsEveryHelp", {"-v", "-h"},
                   std::string(USAGE) + "\nalpha help\n\nbeta help\n" + DESTROYED, "", "", 0},
        RunnerCase{"VerboseAfterUsageIsNotSeen", {"-h", "-v"}, std::string(USAGE) + DESTROYED, "",
                   "", 0},
        RunnerCase{"PackageHelp", {"-hbeta"}, std::string("beta help\n") + DESTROYED, "", "", 0},
        RunnerCase{"HelpOfUnknownPackage", {"-hgamma", "-T", "alpha", "-X"}, DESTROYED, "", "", 0},
        RunnerCase{"List", {"-l", "-T", "alpha", "-X"}, std::string("  alpha\n  beta\n") + DESTROYED,
                   "", "", 0},
        RunnerCase{"Version", {"-V"}, std::string("prog 0.0\n") + DESTROYED, "", "", 0},
        RunnerCase{"VersionLongForm", {"--version"}, std::string("prog 0.0\n") + DESTROYED, "",
                   "", 0},
        RunnerCase{"LogFileTakesTheLogFromTheConsole", {"-L", "@LOG", "-T", "alpha", "-X"},
                   ALPHA_ONLY, "", ALPHA_LOG, 0},
        RunnerCase{"LogFileLongForm", {"--logfile=@LOG", "-T", "alpha", "-X"}, ALPHA_ONLY, "",
                   ALPHA_LOG, 0},
        RunnerCase{"VerboseKeepsTheConsoleEcho", {"-v", "-L", "@LOG", "-T", "alpha", "-X"},
                   "Parsed main options\nExecute Alpha checks<T>alpha, 1: alpha runs\n" + ALPHA_ONLY,
                   "", ALPHA_LOG, 0},
        RunnerCase{"LogFileThatCannotBeOpened", {"-L", "/nonexistent/run.log", "-T", "alpha", "-X"},
                   DESTROYED, "Cannot open log file \"/nonexistent/run.log\" (No such file or directory)\n",
                   "", 2},
        RunnerCase{"FailureEndsTheRun", {"-T", "alpha", "-t", "failure", "-X", "-T", "beta", "-X"},
                   std::string("<T>alpha, 1: alpha runs\nalpha failed its check\n") + DESTROYED +
                       "** FAILED **\n",
                   "", "", 1},
        RunnerCase{"VexlorException", {"-T", "alpha", "-t", "vexlor", "-X", "-T", "beta", "-X"},
                   std::string("<T>alpha, 1: alpha runs\nVexlor::Exception during test:\n"
                               "<T>alpha, 2: alpha broke\n") +
                       DESTROYED + "** FAILED **\n",
                   "", "", 1},
        RunnerCase{"StandardException", {"-T", "alpha", "-t", "std", "-X", "-T", "beta", "-X"},
                   std::string("<T>alpha, 1: alpha runs\nGot std::exception running tests\n"
                               "alpha broke\n") +
                       DESTROYED + "** FAILED **\n",
                   "", "", 1},
        RunnerCase{"OtherException", {"-T", "alpha", "-t", "other", "-X", "-T", "beta", "-X"},
                   std::string("<T>alpha, 1: alpha runs\nGot exception running tests\n") + DESTROYED +
                       "** FAILED **\n",
                   "", "", 1},
        RunnerCase{"LaterPackageFails", {"-T", "beta", "-t", "failure", "-X"},
                   std::string("SKIP: Alpha checks\n<T>beta, 1: beta runs\nbeta failed its check\n") +
                       DESTROYED + "** FAILED **\n",
                   "", "", 1},
        RunnerCase{"TwoGroupsWithOptions",
                   {"-T", "beta", "-o", "two", "-X", "-T", "alpha", "-o", "one", "-X"},
                   std::string("<T>alpha, 1: alpha runs\nalpha ran with one\nPASS: Alpha checks\n"
                               "<T>beta, 1: beta runs\nbeta ran with two\nPASS: Beta checks\n") +
                       DESTROYED + "** PASSED **\n",
                   "", "", 0},
        RunnerCase{"GroupToTheEnd", {"-T", "alpha", "-o", "one"},
                   "<T>alpha, 1: alpha runs\nalpha ran with one\n" + ALPHA_ONLY, "", "", 0},
        RunnerCase{"RefusedOption", {"-T", "alpha", "-X", "-T", "beta", "-q", "-X", "-l"}, DESTROYED,
                   "beta: refused -q\n", "", 2},
        RunnerCase{"UnknownOptionAndMissingArgumentAreIgnored", {"-q", "-T", "alpha", "-X", "-T"},
                   "<T>alpha, 1: alpha runs\n" + ALPHA_ONLY, "", "", 0},
        // A mistyped name stops the run before any package, even one selected earlier, runs.
        RunnerCase{"UnknownPackageStopsAtOnce",
                   {"-T", "alpha", "-X", "-T", "gamma", "-o", "one", "-X", "-T", "beta", "-X"},
                   DESTROYED, "no package gamma\n", "", 2},
        RunnerCase{"ParsingStopsAtAStrayWordAndSelectsNothing", {"stray", "-T", "alpha", "-X"},
                   DESTROYED, NONE_SELECTED, "", 2},
        // "-L" takes "-T" as its path; "alpha" then ends the options.
        RunnerCase{"LogFileWithoutItsPathSelectsNothing", {"-L", "-T", "alpha", "-X"}, DESTROYED,
                   NONE_SELECTED, "", 2},
        RunnerCase{"ArgumentCountZero", {"--argc-zero"}, DESTROYED, NONE_SELECTED, "", 2},
        RunnerCase{"NullProgramName", {"--null-program-name", "-T", "alpha", "-X"},
                   "<T>alpha, 1: alpha runs\n" + ALPHA_ONLY, "", "", 0}),
    [](const ::testing::TestParamInfo<RunnerCase> &info) { return info.param.name; });

} // namespace
