// SPDX-License-Identifier: MIT
// The trace switch's effect on the trace word, and how handle failures print handles.
#include <arpa/inet.h>

#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api_interface/client_registry.h"
#include "errors/exception.h"
#include "errors/trace.h"
#include "vexlor/vexlor.h"

namespace {

struct TraceCase {
  std::vector<int> calls;
  int word;
};

void PrintTo(const TraceCase &c, std::ostream *os) {
  *os << "VX_trace";
  for (int on : c.calls)
    *os << " " << on;
}

class TraceSwitch : public ::testing::TestWithParam<TraceCase> {
protected:
  void TearDown() override { trace_mask.store(TRACE_WORD_INITIAL); }
};

TEST_P(TraceSwitch, LeavesTheWord) {
  trace_mask.store(TRACE_WORD_INITIAL);
  for (int on : GetParam().calls)
    VX_trace(on);
  EXPECT_EQ(trace_mask.load(), GetParam().word);
}

INSTANTIATE_TEST_SUITE_P(Calls, TraceSwitch,
                         ::testing::Values(TraceCase{{7}, 0xFF5}, TraceCase{{7, 7}, 0xFF5},
                                           TraceCase{{-1}, 0xFF5}, TraceCase{{0}, 5},
                                           TraceCase{{7, 0}, 5}, TraceCase{{0, 1}, 0xFF5}));

TEST(TraceSwitchWord, OnKeepsOtherBitsOfTheWord) {
  trace_mask.store(0x1006);
  VX_trace(1);
  EXPECT_EQ(trace_mask.load(), 0x1FF7);
  trace_mask.store(TRACE_WORD_INITIAL);
}

std::string validation_failure(VX_CLIENT_HANDLE client, bool check_camera, VX_CAMERA_HANDLE camera) {
  Vexlor::MutexLock lock(api_mutex);
  try {
    validate_handles(client, check_camera, camera);
  } catch (const Vexlor::RuntimeError &e) {
    return e.str();
  }
  return "";
}

bool ends_with(const std::string &text, const std::string &end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(ValidateHandles, PrintsTheHandleThatFailed) {
  VX_CLIENT_HANDLE client = nullptr;
  ASSERT_EQ(VX_register(&client, nullptr, nullptr), 0);
  // The address's first byte prints last; its last byte, 200, has the top bit
  // set, and the handle keeps it zero-extended (no run of F digits on 64 bits).
  const VX_CAMERA_HANDLE camera = address_to_handle(inet_addr("192.168.1.200"));
  EXPECT_EQ(handle_to_address(camera), inet_addr("192.168.1.200"));
  EXPECT_TRUE(ends_with(validation_failure(client, true, camera), "Camera handle 0xC801A8C0 not valid"))
      << validation_failure(client, true, camera);
  EXPECT_EQ(validation_failure(client, false, camera), "") << "the camera is checked only when asked";
  ASSERT_EQ(VX_unregister(client), 0);

  const std::string unknown = validation_failure(client, true, camera);
  EXPECT_NE(unknown.find("Client handle 0x"), std::string::npos) << unknown;
  EXPECT_EQ(unknown.find("Camera handle"), std::string::npos) << "the client is checked first";
}

} // namespace
