// SPDX-License-Identifier: MIT
// Unloading the library, or ending the process, while its WebSocket thread runs.
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim/sim_camera.h"
#include "support/process_counts.h"
#include "support/temp_log_file.h"
#include "vexlor/vexlor.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using VexlorTestSupport::thread_count;

// An unload that leaves a client registered keeps the library's process-wide
// objects, by design, and so leaves them behind: the leak check ignores what
// this thread allocates while one of these lives.
class LeftBehind {
public:
  LeftBehind() { check_leaks(false); }
  ~LeftBehind() { check_leaks(true); }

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
    LeftBehind left_behind;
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

enum class Left { NOTHING, CLIENT, CAMERA };

// What one load of the library does before it is unloaded.
struct LoadUse {
  const char *name;
  bool client;
  bool callback;
  bool camera;   // opens a handle of the camera at 127.0.0.2
  bool log_file; // opens a log file
  Left left;     // a client still registered, or the camera open after its client left
};

void PrintTo(const LoadUse &use, std::ostream *os) { *os << use.name; }

int ignore_events(int, VX_CLIENT_HANDLE, VX_CAMERA_HANDLE, void *, void *) { return 0; }

// Loads the library at `path`, uses it as `use` says, and unloads it; an
// empty text when every step worked. `registry`, when given, receives the
// address of the probe library's client registry.
std::string load_use_unload(const char *path, const LoadUse &use, const std::string &log_path,
                            const void **registry = nullptr) {
  void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr)
    return std::string("dlopen: ") + dlerror();
  auto do_register = export_of<int (*)(VX_CLIENT_HANDLE *, VX_CALLBACK, void *)>(library, "VX_register");
  auto unregister = export_of<int (*)(VX_CLIENT_HANDLE)>(library, "VX_unregister");
  auto open = export_of<int (*)(VX_CLIENT_HANDLE, VX_CAMERA_HANDLE *, const char *)>(
      library, "VX_get_handle_by_name");
  auto release = export_of<int (*)(VX_CLIENT_HANDLE, VX_CAMERA_HANDLE)>(library, "VX_release_handle");
  auto log_file = export_of<int (*)(const char *)>(library, "VX_logger_file");
  if (do_register == nullptr || unregister == nullptr || open == nullptr || release == nullptr ||
      log_file == nullptr)
    return "an export is missing";
  if (registry != nullptr) {
    auto registry_of = export_of<const void *(*)()>(library, "vx_probe_client_registry");
    if (registry_of == nullptr)
      return "not the probe library";
    *registry = registry_of();
  }
  if (use.log_file && log_file(log_path.c_str()) != 0)
    return "VX_logger_file failed";
  if (use.client) {
    VX_CLIENT_HANDLE client = nullptr;
    if (do_register(&client, use.callback ? ignore_events : nullptr, nullptr) != 0)
      return "VX_register failed";
    if (use.camera) {
      VX_CAMERA_HANDLE camera = nullptr;
      if (open(client, &camera, "127.0.0.2") != 0)
        return "VX_get_handle_by_name failed";
      if (use.left != Left::CAMERA && release(client, camera) != 0)
        return "VX_release_handle failed";
    }
    if (use.left != Left::CLIENT && unregister(client) != 0)
      return "VX_unregister failed";
  }
  if (dlclose(library) != 0)
    return std::string("dlclose: ") + dlerror();
  if (loaded(path))
    return "still loaded after dlclose";
  return {};
}

// Repeats loads of the library, each used as `use` says and left with no
// client and no camera, then checks that they left nothing behind but their
// open log files: 0 when they did not, else the failing step, as the exit
// status of a test process of its own.
int repeated_loads(const LoadUse &use) {
  VexlorSim::SimCamera camera("127.0.0.2");
  VexlorTestSupport::TempLogFile log;
  constexpr int cycles = 3;
  const int descriptors_before = VexlorTestSupport::open_descriptor_count();
  for (int cycle = 0; cycle < cycles; ++cycle) {
    const std::string failure = load_use_unload(VEXLOR_LIBRARY_PATH, use, log.path());
    if (!failure.empty()) {
      fprintf(stderr, "load %d: %s\n", cycle, failure.c_str());
      return 1;
    }
  }
  // Unloading never closes a log file: each load's stays open.
  const int left_open = use.log_file ? cycles : 0;
  if (!camera.wait_for_open_connections(0, patience) ||
      VexlorTestSupport::open_descriptor_count() != descriptors_before + left_open) {
    fprintf(stderr, "descriptors: %d before, %d after\n", descriptors_before,
            VexlorTestSupport::open_descriptor_count());
    return 2;
  }
#if defined(__SANITIZE_ADDRESS__)
  if (__lsan_do_recoverable_leak_check() != 0)
    return 3;
#endif
  return 0;
}

// One load that leaves a client or a camera behind: the unload must keep the
// library's process-wide objects, which the client's or the camera's threads
// may still use. 0 when it kept them, else the failing step.
int load_leaving_use(const LoadUse &use) {
  VexlorSim::SimCamera camera("127.0.0.2");
  const void *registry = nullptr;
  const std::string failure = load_use_unload(UNLOAD_PROBE_PATH, use, {}, &registry);
  if (!failure.empty()) {
    fprintf(stderr, "%s\n", failure.c_str());
    return 1;
  }
#if defined(__SANITIZE_ADDRESS__)
  if (__asan_address_is_poisoned(registry))
    return 2; // freed
#endif
  return 0;
}

class UnloadAfterUse : public ::testing::TestWithParam<LoadUse> {};

// Run in a process of their own: the leak check then sees this test's
// allocations only, and what a load leaves behind goes with the process.
TEST_P(UnloadAfterUse, FreesTheProcessObjectsOnlyWhenNothingIsLeft) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const LoadUse &use = GetParam();
  if (use.left == Left::NOTHING)
    EXPECT_EXIT(std::_Exit(repeated_loads(use)), ::testing::ExitedWithCode(0), "");
  else
    EXPECT_EXIT(std::_Exit(load_leaving_use(use)), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(
    Uses, UnloadAfterUse,
    ::testing::Values(LoadUse{"Nothing", false, false, false, false, Left::NOTHING},
                      LoadUse{"ClientWithoutCallback", true, false, false, false, Left::NOTHING},
                      LoadUse{"ClientWithCallback", true, true, false, false, Left::NOTHING},
                      LoadUse{"CameraOpenedAndReleased", true, true, true, false, Left::NOTHING},
                      LoadUse{"LogFileLeftOpen", true, true, false, true, Left::NOTHING},
                      LoadUse{"ClientLeftRegistered", true, false, false, false, Left::CLIENT},
                      LoadUse{"CameraLeftOpen", true, false, true, false, Left::CAMERA}),
    [](const ::testing::TestParamInfo<LoadUse> &info) { return std::string(info.param.name); });

TEST(Unload, LibraryUnloadsCompletely) {
  void *library = dlopen(VEXLOR_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  ASSERT_EQ(dlclose(library), 0);
  EXPECT_FALSE(loaded(VEXLOR_LIBRARY_PATH));
}

} // namespace
