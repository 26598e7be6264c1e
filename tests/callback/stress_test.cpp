// SPDX-License-Identifier: MIT
// Host threads registering and unregistering callback clients while events are posted.
#include <atomic>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "callback/callback_subsystem.h"
#include "event_poster.h"
#include "support/log_capture.h"
#include "vexlor/vexlor.h"

namespace {

using CallbackTestSupport::EventPoster;
using VexlorTestSupport::LogCapture;

// Events carry their posting number in the camera word.
std::atomic<uint32_t> last_posted{0};
std::atomic<int> late_deliveries{0};
std::atomic<int> deliveries{0};

// The user data of one registration: the last event number posted before its
// VX_unregister returned. A later event must never reach it.
struct Registration {
  std::atomic<uint32_t> unregistered_after{UINT32_MAX};
};

int check_event(int, VX_CLIENT_HANDLE, VX_CAMERA_HANDLE camera, void *, void *user_data) {
  const auto number = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(camera));
  if (number > static_cast<Registration *>(user_data)->unregistered_after.load())
    ++late_deliveries;
  ++deliveries;
  return 0;
}

TEST(CallbackStress, ClientsComeAndGoWhileEventsArePosted) {
  constexpr int HOSTS = 8;
  constexpr int ROUNDS = 400;
  LogCapture log;
  EventPoster poster;
  std::atomic<bool> hosts_done{false};

  std::thread posting([&] {
    // A bounded number in flight, so that every deletion has little left to deliver.
    while (!hosts_done.load() && poster.out_below(16)) {
      const uint32_t number = ++last_posted;
      poster.post_event(CallbackSubsystem::get_instance().get(), VX_EVENT_CAMERA_FOUND, number);
    }
  });

  std::vector<std::deque<Registration>> registrations(HOSTS);
  std::vector<std::thread> hosts;
  std::atomic<int> failures{0};
  for (int h = 0; h < HOSTS; ++h)
    hosts.emplace_back([&, h] {
      for (int round = 0; round < ROUNDS; ++round) {
        Registration &registration = registrations[h].emplace_back();
        VX_CLIENT_HANDLE client = nullptr;
        if (VX_register(&client, check_event, &registration) != 0 || VX_unregister(client) != 0)
          ++failures;
        registration.unregistered_after = last_posted.load();
      }
    });
  for (std::thread &host : hosts)
    host.join();
  hosts_done = true;
  posting.join();

  EXPECT_TRUE(poster.all_returned());
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(late_deliveries.load(), 0);

  // After all that churn, an event still reaches a client that is registered.
  // (Whether any reached the churning clients depends on the machine's load.)
  Registration staying;
  VX_CLIENT_HANDLE client = nullptr;
  ASSERT_EQ(VX_register(&client, check_event, &staying), 0);
  const int before = deliveries.load();
  poster.post_event(CallbackSubsystem::get_instance().get(), VX_EVENT_CAMERA_FOUND, ++last_posted);
  EXPECT_TRUE(poster.all_returned());
  EXPECT_EQ(deliveries.load(), before + 1);
  EXPECT_EQ(VX_unregister(client), 0);
  CallbackSubsystem::shutdown_instance();
}

} // namespace
