// SPDX-License-Identifier: MIT
// Unloading the library, or ending the process, while its WebSocket thread runs.
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim/sim_camera.h"
#include "support/process_counts.h"
#include "vexlor/vexlor.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using VexlorTestSupport::thread_count;

// The library keeps its registries and its log sink for the life of the
// process, by design, so each unload leaves them behind: the leak check
// ignores what this thread allocates while one of these lives.
class LibraryStatics {
public:
  LibraryStatics() { check_leaks(false); }
  ~LibraryStatics() { check_leaks(true); }

private:
  static void check_leaks([[maybe_unused]] bool on) {
#if defined(__SANITIZE_ADDRESS__)
    if (on)
      __lsan_enable();
    else
      __lsan_disable();
#endif
  }
};

using StartFunction = int (*)(const char *);

constexpr std::chrono::seconds patience{20};

bool loaded(const char *path) {
  void *handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr)
    return false;
  dlclose(handle);
  return true;
}

// Loads the probe library and starts its WebSocket thread with a connection
// to `camera`; returns the library's handle.
void *load_and_start(const VexlorSim::SimCamera &camera) {
  LibraryStatics statics;
  void *library = dlopen(UNLOAD_PROBE_PATH, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr)
    return nullptr;
  auto start = reinterpret_cast<StartFunction>(dlsym(library, "vx_probe_start"));
  if (start == nullptr || start(camera.address().c_str()) != 1)
    return nullptr;
  return library;
}

TEST(Unload, DlcloseEndsTheRunningWebSocketThreadAndUnloads) {
  VexlorSim::SimCamera camera("127.0.0.2");
  const int threads_before = thread_count();
  void *library = load_and_start(camera);
  ASSERT_NE(library, nullptr) << dlerror();
  EXPECT_GT(thread_count(), threads_before);
  EXPECT_EQ(camera.open_connections(), 1u);

  ASSERT_EQ(dlclose(library), 0);
  EXPECT_FALSE(loaded(UNLOAD_PROBE_PATH));
  EXPECT_EQ(thread_count(), threads_before);
  EXPECT_TRUE(camera.wait_for_open_connections(0, patience));

  // Loaded again, it starts afresh.
  library = load_and_start(camera);
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(dlclose(library), 0);
  EXPECT_EQ(thread_count(), threads_before);
}

TEST(Unload, ProcessExitWithTheWebSocketThreadRunningEndsNormally) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // At exit the hook leaves the thread alone: it would log its deletion.
  EXPECT_EXIT(
      {
        VexlorSim::SimCamera camera("127.0.0.2");
        if (load_and_start(camera) == nullptr)
          std::_Exit(3);
        dup2(STDERR_FILENO, STDOUT_FILENO); // the library logs to standard output
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("Shutdown/delete WebSocket")));
}

template <typename Function> Function export_of(void *library, const char *name) {
  return reinterpret_cast<Function>(dlsym(library, name));
}

TEST(Unload, HostUnloadingTheLibraryWithAClientLeftEndsItsWebSocketThread) {
  VexlorSim::SimCamera camera("127.0.0.2");
  const int threads_before = thread_count();
  void *library;
  {
    LibraryStatics statics;
    library = dlopen(VEXLOR_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto do_register = export_of<int (*)(VX_CLIENT_HANDLE *, VX_CALLBACK, void *)>(library, "VX_register");
    auto open = export_of<int (*)(VX_CLIENT_HANDLE, VX_CAMERA_HANDLE *, const char *)>(
        library, "VX_get_handle_by_name");
    auto release = export_of<int (*)(VX_CLIENT_HANDLE, VX_CAMERA_HANDLE)>(library, "VX_release_handle");
    ASSERT_TRUE(do_register != nullptr && open != nullptr && release != nullptr);
    // The handle's probe starts the WebSocket thread; releasing the handle
    // leaves the thread and the camera's control connection in place.
    VX_CLIENT_HANDLE client = nullptr;
    VX_CAMERA_HANDLE handle = nullptr;
    ASSERT_EQ(do_register(&client, nullptr, nullptr), 0);
    ASSERT_EQ(open(client, &handle, "127.0.0.2"), 0);
    ASSERT_EQ(release(client, handle), 0);
  }
  EXPECT_EQ(camera.open_connections(), 1u);
  EXPECT_GT(thread_count(), threads_before);

  ASSERT_EQ(dlclose(library), 0);
  EXPECT_FALSE(loaded(VEXLOR_LIBRARY_PATH));
  EXPECT_EQ(thread_count(), threads_before);
  EXPECT_TRUE(camera.wait_for_open_connections(0, patience));
}

TEST(Unload, LibraryUnloadsCompletely) {
  void *library;
  {
    LibraryStatics statics;
    library = dlopen(VEXLOR_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  }
  ASSERT_NE(library, nullptr) << dlerror();
  ASSERT_EQ(dlclose(library), 0);
  EXPECT_FALSE(loaded(VEXLOR_LIBRARY_PATH));
}

} // namespace
