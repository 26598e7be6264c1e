// SPDX-License-Identifier: MIT
// vexlor-test: the library's test packages against a camera, run from the command line.
#include "packages/packages.h"

int main(int argc, char **argv) {
  using namespace VexlorPackages;
  VexlorTest::register_test_package(make_handles_package());
  VexlorTest::register_test_package(make_information_package());
  VexlorTest::register_test_package(make_capture_package());
  VexlorTest::register_test_package(make_state_package());
  return VexlorTest::run_test_packages(argc, argv);
}
