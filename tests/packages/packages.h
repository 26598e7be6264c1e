// SPDX-License-Identifier: MIT
// The packages of vexlor-test, in the order they run.
#pragma once

#include <memory>

#include "test_runner/test_runner.h"

namespace VexlorPackages {

std::unique_ptr<VexlorTest::TestPackage> make_handles_package();
std::unique_ptr<VexlorTest::TestPackage> make_information_package();
std::unique_ptr<VexlorTest::TestPackage> make_capture_package();
std::unique_ptr<VexlorTest::TestPackage> make_state_package();

} // namespace VexlorPackages
