// SPDX-License-Identifier: MIT
// Which registrations start and stop the callback thread, seen from the process's threads.
#include <dirent.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "vexlor/vexlor.h"

namespace {

int ignore_event(int, VX_CLIENT_HANDLE, VX_CAMERA_HANDLE, void *, void *) { return 0; }

int thread_count() {
  DIR *tasks = opendir("/proc/self/task");
  if (tasks == nullptr)
    return -1;
  int count = 0;
  while (const dirent *entry = readdir(tasks))
    if (entry->d_name[0] != '.')
      ++count;
  closedir(tasks);
  return count;
}

// A thread that has been joined may linger in the task list for a moment.
bool thread_count_becomes(int expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (thread_count() != expected) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The count before a test: the first thread a process creates may bring a
// helper thread of a sanitizer's runtime with it, so one is created first.
int base_thread_count() {
  std::thread([] {}).join();
  return thread_count();
}

VX_CLIENT_HANDLE registered(VX_CALLBACK callback) {
  VX_CLIENT_HANDLE client = nullptr;
  EXPECT_EQ(VX_register(&client, callback, nullptr), 0);
  return client;
}

TEST(CallbackThread, StartsWithTheFirstCallbackClientAndEndsWithTheLast) {
  const int base = base_thread_count();
  VX_CLIENT_HANDLE first = registered(ignore_event);
  EXPECT_TRUE(thread_count_becomes(base + 1));
  VX_CLIENT_HANDLE second = registered(ignore_event);
  EXPECT_TRUE(thread_count_becomes(base + 1)) << "one callback thread for every client";
  ASSERT_EQ(VX_unregister(first), 0);
  EXPECT_TRUE(thread_count_becomes(base + 1)) << "a callback client is left";
  ASSERT_EQ(VX_unregister(second), 0);
  EXPECT_TRUE(thread_count_becomes(base));
  // A new callback client gets a new thread.
  VX_CLIENT_HANDLE third = registered(ignore_event);
  EXPECT_TRUE(thread_count_becomes(base + 1));
  ASSERT_EQ(VX_unregister(third), 0);
  EXPECT_TRUE(thread_count_becomes(base));
}

TEST(CallbackThread, ClientsWithoutCallbackStartNone) {
  const int base = base_thread_count();
  VX_CLIENT_HANDLE plain = registered(nullptr);
  EXPECT_EQ(thread_count(), base);
  ASSERT_EQ(VX_unregister(plain), 0);
  EXPECT_EQ(thread_count(), base);
}

TEST(CallbackThread, ClientWithoutCallbackLeavingKeepsItForTheCallbackClient) {
  const int base = base_thread_count();
  VX_CLIENT_HANDLE plain = registered(nullptr);
  VX_CLIENT_HANDLE with_callback = registered(ignore_event);
  EXPECT_TRUE(thread_count_becomes(base + 1));
  ASSERT_EQ(VX_unregister(plain), 0);
  EXPECT_TRUE(thread_count_becomes(base + 1));
  ASSERT_EQ(VX_unregister(with_callback), 0);
  EXPECT_TRUE(thread_count_becomes(base));
}

TEST(CallbackThread, LastCallbackClientLeavingStopsItThoughPlainClientsStay) {
  const int base = base_thread_count();
  VX_CLIENT_HANDLE plain = registered(nullptr);
  VX_CLIENT_HANDLE with_callback = registered(ignore_event);
  EXPECT_TRUE(thread_count_becomes(base + 1));
  ASSERT_EQ(VX_unregister(with_callback), 0);
  EXPECT_TRUE(thread_count_becomes(base));
  ASSERT_EQ(VX_unregister(plain), 0);
}

} // namespace
