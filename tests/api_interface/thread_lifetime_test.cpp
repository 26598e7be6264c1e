// SPDX-License-Identifier: MIT
// The threads' lifetimes under unfriendly timings: references that outlive a
// stop, stops decided under the API lock, and no export held up by a mute camera.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api_interface/client_registry.h"
#include "callback/callback_request.h"
#include "callback/callback_subsystem.h"
#include "callback/event_poster.h"
#include "camera_services/camera_operations.h"
#include "camera_services/camera_services.h"
#include "camera_services/stream.h"
#include "camera_services/subscription.h"
#include "errors/exception.h"
#include "errors/trace.h"
#include "sim/sim_camera.h"
#include "support/event_log.h"
#include "support/host_read.h"
#include "support/log_capture.h"
#include "support/occurrences.h"
#include "support/services_of.h"
#include "thread/sync_message.h"
#include "vexlor/internal/sdk/settings.h"
#include "vexlor/vexlor.h"
#include "websocket/download_message.h"
#include "websocket/gvcp_listener_message.h"
#include "websocket/protocol_names.h"
#include "websocket/released_camera_message.h"
#include "websocket/web_socket.h"
#include "websocket/ws_test_support.h"

namespace {

using namespace std::chrono_literals;

constexpr auto patience = 20s;

// Polls `done` until it holds or `bound` has passed; true when it held.
bool eventually(const std::function<bool()> &done, std::chrono::milliseconds bound = patience) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Runs `work` on a thread of its own; `finished` says whether it has returned.
class Background {
public:
  explicit Background(std::function<void()> work)
      : thread_([this, work = std::move(work)] {
          work();
          std::lock_guard<std::mutex> hold(lock_);
          done_ = true;
          changed_.notify_all();
        }) {}
  ~Background() { thread_.join(); }

  bool finished() { return finished_within(0ms); }
  bool finished_within(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, bound, [this] { return done_; });
  }

private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread thread_;
};

// A host thread whose stack the test takes away once the thread has ended:
// from `seal` on, whatever still reads that stack faults, in every build.
class ThreadWithStackThatGoes {
public:
  explicit ThreadWithStackThatGoes(std::function<void()> work) : work_(std::move(work)) {
    stack_ = mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack_ == MAP_FAILED)
      throw std::runtime_error("no stack");
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack_, kStackBytes);
    const int created = pthread_create(&thread_, &attributes, &ThreadWithStackThatGoes::main, this);
    pthread_attr_destroy(&attributes);
    if (created != 0)
      throw std::runtime_error("no thread");
  }
  ~ThreadWithStackThatGoes() {
    if (!joined_)
      pthread_join(thread_, nullptr);
    munmap(stack_, kStackBytes);
  }

  // Waits up to `bound` for the work to return and the thread to end.
  bool join_within(std::chrono::seconds bound) {
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += bound.count();
    joined_ = pthread_timedjoin_np(thread_, nullptr, &deadline) == 0;
    return joined_;
  }
  // After the join: the stack can no longer be read. Kept mapped, so that
  // nothing else is mapped there.
  void seal() { mprotect(stack_, kStackBytes, PROT_NONE); }

private:
  static void *main(void *self) {
    static_cast<ThreadWithStackThatGoes *>(self)->work_();
    return nullptr;
  }

  static constexpr std::size_t kStackBytes = 8u << 20;
  std::function<void()> work_;
  void *stack_ = nullptr;
  pthread_t thread_{};
  bool joined_ = false;
};

// A host callback that takes every event and does nothing with it.
int ignore_events(int, VX_CLIENT_HANDLE, VX_CAMERA_HANDLE, void *, void *) { return 0; }

bool refused_after_halt(Vexlor::Thread *target) {
  Vexlor::SyncMessage message;
  try {
    message.send(target);
  } catch (const Vexlor::RuntimeError &) {
    return true;
  }
  return false;
}

// From now on `camera` takes every request and never answers.
void mute_camera(VexlorSim::SimCamera &camera) {
  VexlorSim::ControlFaults faults;
  faults.never_reply = true;
  camera.set_faults(faults);
}

int read_command(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera) {
  VX_COMMAND command;
  VX_command_init(&command, sizeof command);
  return VX_command_syn(client, camera, &command, &command);
}

// A settings request whose processing holds the camera's service thread
// until the test lets it go.
class HeldRequest : public Vexlor::SyncMessage, public _Settings {
public:
  explicit HeldRequest(CameraServices *services) : _Settings(services) {}
  void process() override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      entered_ = true;
    }
    changed_.notify_all();
    {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait_for(hold, patience, [this] { return released_; });
    }
    if (after)
      after();
  }
  bool is_set() const override { return false; }
  void set() override {}
  void get() override {}
  void mark_incomplete() override {}

  void wait_until_entered() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, patience, [this] { return entered_; });
  }
  void release() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      released_ = true;
    }
    changed_.notify_all();
  }

  std::function<void()> after; // run on the service thread once let go

private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool entered_ = false, released_ = false;
};

class ThreadLifetime : public testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(log_.opened()); }
  void TearDown() override {
    trace_mask.store(TRACE_WORD_INITIAL);
    WebSocket::shutdown_instance();
    CallbackSubsystem::shutdown_instance();
  }

  // A registered client, expecting success.
  static VX_CLIENT_HANDLE registered(VX_CALLBACK callback = nullptr, void *user = nullptr) {
    VX_CLIENT_HANDLE client = nullptr;
    EXPECT_EQ(VX_register(&client, callback, user), 0);
    return client;
  }
  // The handle of `name`, opened by `client`, expecting success.
  static VX_CAMERA_HANDLE opened(VX_CLIENT_HANDLE client, const char *name = "127.0.0.2") {
    VX_CAMERA_HANDLE camera = nullptr;
    EXPECT_EQ(VX_get_handle_by_name(client, &camera, name), 0);
    return camera;
  }

  VexlorTestSupport::LogCapture log_;
};

// A reference taken before a stop keeps the object usable: what it posts is
// refused as after any HALT (the sanitizer builds see any use of freed memory).
TEST_F(ThreadLifetime, AReferenceTakenBeforeTheStopStaysUsableAndIsRefused) {
  {
    const WebSocket::Ref web_socket = WebSocket::get_instance();
    WebSocket::shutdown_instance();
    EXPECT_TRUE(refused_after_halt(web_socket.get()));
    const WebSocket::Ref next = WebSocket::get_instance();
    EXPECT_NE(next.get(), web_socket.get()) << "a stopped instance is never handed out again";
    EXPECT_FALSE(next->halted());
  }
  {
    const CallbackSubsystem::Ref callbacks = CallbackSubsystem::get_instance();
    CallbackSubsystem::shutdown_instance();
    EXPECT_TRUE(refused_after_halt(callbacks.get()));
    EXPECT_FALSE(CallbackSubsystem::find_instance());
  }
  {
    VexlorSim::SimCamera sim("127.0.0.2");
    VX_CLIENT_HANDLE client = nullptr;
    ASSERT_EQ(VX_register(&client, nullptr, nullptr), 0);
    VX_CAMERA_HANDLE camera = nullptr;
    ASSERT_EQ(VX_get_handle_by_name(client, &camera, "127.0.0.2"), 0);
    const CameraServices::Ref services = VexlorTestSupport::services_of(camera);
    ASSERT_EQ(VX_release_handle(client, camera), 0);
    EXPECT_TRUE(refused_after_halt(services.get()));
    EXPECT_EQ(VX_unregister(client), 0);
  }
}

// With no callback thread, an event has nobody to go to: it is freed, comes
// back to nobody, and starts no callback thread (which would start discovery).
TEST_F(ThreadLifetime, AnEventWithNoCallbackThreadIsFreedAndStartsNone) {
  VexlorSim::SimCamera sim("127.0.0.2");
  VX_CLIENT_HANDLE client = nullptr;
  ASSERT_EQ(VX_register(&client, nullptr, nullptr), 0);
  VX_CAMERA_HANDLE camera = nullptr;
  ASSERT_EQ(VX_get_handle_by_name(client, &camera, "127.0.0.2"), 0);
  const CameraServices::Ref services = VexlorTestSupport::services_of(camera);
  auto *event = new CallbackRequest;
  event->event = VX_EVENT_CAPTURE_SETTINGS;
  event->data = std::malloc(16);
  services->post_event(event);
  EXPECT_FALSE(CallbackSubsystem::find_instance());
  EXPECT_EQ(VX_release_handle(client, camera), 0);
  EXPECT_EQ(VX_unregister(client), 0);
}

// An opener that lost the race for a new camera stops its own service thread,
// which releases the register database it shared, while a camera that never
// answers is being probed: neither that opener nor any other export waits.
TEST_F(ThreadLifetime, ARaceLoserHoldsUpNoExportWhileAMuteCameraIsProbed) {
  VexlorSim::SimCamera camera("127.0.0.2");
  VexlorSim::ControlFaults slow;
  slow.delay = 1s; // the first opener's probe outlasts the second opener's look-up
  slow.count = 1;
  camera.set_faults(slow);
  auto mute = std::make_unique<VexlorSim::SimCamera>("127.0.0.3");
  mute_camera(*mute);
  VX_CLIENT_HANDLE client = nullptr;
  ASSERT_EQ(VX_register(&client, nullptr, nullptr), 0);
  trace_mask.store(TRACE_CAMERA_SERVICES | TRACE_LEVEL_GLOBAL);

  VX_CAMERA_HANDLE handles[2] = {};
  std::atomic<int> results[2] = {{-1}, {-1}};
  std::unique_ptr<Background> openers[2];
  std::unique_ptr<Background> prober;
  {
    // Both openers past their first look-up, then held before their second,
    // so that both make a service thread and one of them loses.
    std::unique_lock<Vexlor::Mutex> api(api_mutex, std::defer_lock);
    for (int i = 0; i < 2; ++i)
      openers[i] = std::make_unique<Background>([&, i] {
        results[i] = VX_get_handle_by_name(client, &handles[i], "127.0.0.2");
      });
    ASSERT_TRUE(eventually([&] { return VexlorTestSupport::occurrences(log_.text(), "Start creating") == 2; }));
    api.lock();
    ASSERT_TRUE(eventually([&] { return VexlorTestSupport::occurrences(log_.text(), "Finished creating") == 2; }));
    // The mute camera's probe under way, as another camera's open would start it.
    prober = std::make_unique<Background>([] {
      CameraOperations::release(CameraOperations::acquire("127.0.0.3", 0x0300007F));
    });
    ASSERT_TRUE(mute->wait_for_requests(1, patience, VexlorSim::kGvcpProtocol));
  }

  VX_CLIENT_HANDLE other = nullptr;
  Background unrelated([&] { EXPECT_EQ(VX_register(&other, nullptr, nullptr), 0); });
  EXPECT_TRUE(unrelated.finished_within(patience)) << "VX_register held up by a mute camera";
  EXPECT_TRUE(openers[0]->finished_within(patience)) << "an open held up by another camera";
  EXPECT_TRUE(openers[1]->finished_within(patience)) << "an open held up by another camera";
  mute.reset(); // ends the mute camera's probe
  openers[0].reset();
  openers[1].reset();
  prober.reset();

  EXPECT_EQ(results[0], 0);
  EXPECT_EQ(results[1], 0);
  EXPECT_EQ(handles[0], handles[1]);
  EXPECT_EQ(read_command(client, handles[0]), 0);
  EXPECT_EQ(VX_release_handle(client, handles[0]), 0);
  EXPECT_EQ(VX_release_handle(client, handles[1]), 0) << "both openers counted";
  EXPECT_EQ(VX_release_handle(client, handles[0]), 1);
  EXPECT_EQ(VX_unregister(other), 0);
  EXPECT_EQ(VX_unregister(client), 0);
}

// While one camera takes its probe and never answers, other cameras open and
// release their last handle; a second open of the mute camera waits for its
// probe and fails with it.
TEST_F(ThreadLifetime, AMuteCameraHoldsUpOnlyItsOwnOpeners) {
  VexlorSim::SimCamera camera("127.0.0.2");
  auto mute = std::make_unique<VexlorSim::SimCamera>("127.0.0.3");
  mute_camera(*mute);
  VX_CLIENT_HANDLE client = nullptr;
  ASSERT_EQ(VX_register(&client, nullptr, nullptr), 0);

  std::atomic<int> mute_results{0};
  std::vector<std::unique_ptr<Background>> mute_openers;
  for (int i = 0; i < 2; ++i)
    mute_openers.push_back(std::make_unique<Background>([&] {
      VX_CAMERA_HANDLE handle = nullptr;
      mute_results += VX_get_handle_by_name(client, &handle, "127.0.0.3");
    }));
  ASSERT_TRUE(mute->wait_for_requests(1, patience, VexlorSim::kGvcpProtocol));

  VX_CAMERA_HANDLE other = nullptr;
  Background open_and_release([&] {
    EXPECT_EQ(VX_get_handle_by_name(client, &other, "127.0.0.2"), 0);
    EXPECT_EQ(read_command(client, other), 0);
    EXPECT_EQ(VX_release_handle(client, other), 0);
  });
  EXPECT_TRUE(open_and_release.finished_within(patience)) << "held up by the mute camera";
  EXPECT_FALSE(mute_openers[0]->finished() || mute_openers[1]->finished());

  mute.reset();
  mute_openers.clear();
  EXPECT_EQ(mute_results, 2) << "both opens of the mute camera failed";
  EXPECT_EQ(VX_unregister(client), 0);
}

// A camera opened by host name is connected to, and known to the WebSocket
// thread, by its dotted address: the camera-lost event (which names that)
// closes its connections, and the request waiting on them comes back.
TEST_F(ThreadLifetime, CameraLostClosesTheConnectionsOfACameraOpenedByHostName) {
  VexlorSim::SimCamera camera("127.0.0.1");
  VX_CLIENT_HANDLE client = nullptr;
  ASSERT_EQ(VX_register(&client, nullptr, nullptr), 0);
  VX_CAMERA_HANDLE handle = nullptr;
  ASSERT_EQ(VX_get_handle_by_name(client, &handle, "localhost"), 0);
  mute_camera(camera);
  Background waiting([&] { read_command(client, handle); });
  ASSERT_TRUE(camera.wait_for_requests(2, patience, VexlorSim::kGvcpProtocol));

  CallbackTestSupport::EventPoster discovery;
  auto *lost = new CallbackRequest;
  lost->event = VX_EVENT_CAMERA_LOST;
  lost->address = "127.0.0.1";
  discovery.post_to(WebSocket::get_instance().get(), lost);
  EXPECT_TRUE(waiting.finished_within(patience)) << "the request still waits on its connection";
  EXPECT_TRUE(camera.wait_for_open_connections(0, patience));
  EXPECT_TRUE(discovery.all_returned());

  EXPECT_EQ(VX_release_handle(client, handle), 0);
  EXPECT_EQ(VX_unregister(client), 0);
}

// A download's first read has the camera's service thread start the
// download. When the last client's unregister stops the WebSocket thread while
// that start still waits on a mute camera, the start fails and its notice
// goes back to the stopped thread, whose memory it kept (the sanitizer builds
// see any use of freed memory).
TEST_F(ThreadLifetime, DownloadStartNoticeKeepsTheWebSocketThreadItReturnsTo) {
  VexlorSim::SimCamera camera("127.0.0.2");
  camera.finish_recording();
  VX_CLIENT_HANDLE client = nullptr;
  ASSERT_EQ(VX_register(&client, ignore_events, nullptr), 0);
  VX_CAMERA_HANDLE handle = nullptr;
  ASSERT_EQ(VX_get_handle_by_name(client, &handle, "127.0.0.2"), 0);
  ASSERT_EQ(VX_subscribe(client, handle), 0);

  mute_camera(camera);
  camera.clear_log();
  VexlorTestSupport::HostRead host;
  VX_READ_STREAM &record = host.record;
  ASSERT_EQ(VX_download(client, handle, &record), 0);
  ASSERT_TRUE(camera.wait_for_requests(1, patience, VexlorSim::kGvcpProtocol)) << "the start's first load";

  EXPECT_EQ(VX_unregister(client), 0);
  EXPECT_TRUE(eventually([&] { return log_.text().find("Could not start the download of") != std::string::npos; }))
      << log_.text();

  VX_CLIENT_HANDLE late = nullptr;
  ASSERT_EQ(VX_register(&late, nullptr, nullptr), 0);
  EXPECT_EQ(VX_release_handle(late, handle), 0);
  EXPECT_EQ(VX_unregister(late), 0);
}

// A synchronous download read, on the caller's stack, is handed to the session
// while its start waits on a mute camera. The last release stops the camera's
// service thread, and the session closes: the read comes back, is refused by
// the stopped thread and the export returns, its stack gone. The start then
// fails, and the service thread goes on without the read.
TEST_F(ThreadLifetime, ASynchronousDownloadReadIsNotTouchedOnceItsStartOutlivedIt) {
  auto camera = std::make_unique<VexlorSim::SimCamera>("127.0.0.2");
  camera->finish_recording();
  VX_CLIENT_HANDLE client = nullptr;
  ASSERT_EQ(VX_register(&client, nullptr, nullptr), 0);
  VX_CAMERA_HANDLE handle = nullptr;
  ASSERT_EQ(VX_get_handle_by_name(client, &handle, "127.0.0.2"), 0);
  const CameraServices::Ref services = VexlorTestSupport::services_of(handle);
  mute_camera(*camera);
  camera->clear_log();

  VexlorTestSupport::HostRead host;
  std::atomic<int> returned{-1};
  ThreadWithStackThatGoes reader([&] { returned = VX_download_syn(client, handle, &host.record); });
  ASSERT_TRUE(camera->wait_for_requests(1, patience, VexlorSim::kGvcpProtocol)) << "the start's first load";
  Background release([&] { EXPECT_EQ(VX_release_handle(client, handle), 0); });
  ASSERT_TRUE(eventually([&] { return services->halted(); }));
  // What the release itself asks for once the service thread has stopped.
  WebSocket::find_instance()->post(new ReleasedCameraMessage(services->connection_address()));
  ASSERT_TRUE(reader.join_within(patience)) << log_.text();
  EXPECT_EQ(returned.load(), 0);
  EXPECT_NE(host.record.flags & STREAM_CLOSED, 0u);
  EXPECT_EQ(host.record.bytes, 0u);
  reader.seal();

  camera.reset(); // the start's exchange fails
  EXPECT_TRUE(release.finished_within(patience));
  EXPECT_NE(log_.text().find("Could not start the download of 127.0.0.2"), std::string::npos) << log_.text();
  EXPECT_EQ(VX_unregister(client), 0);
}

// A download stop from a client without a callback has nobody to report to:
// it closes the download session and starts no callback thread.
TEST_F(ThreadLifetime, DownloadStopWithNobodyToTellStartsNoCallbackThread) {
  VexlorSim::SimCamera camera("127.0.0.2");
  camera.finish_recording();
  VX_CLIENT_HANDLE client = nullptr;
  ASSERT_EQ(VX_register(&client, nullptr, nullptr), 0);
  VX_CAMERA_HANDLE handle = nullptr;
  ASSERT_EQ(VX_get_handle_by_name(client, &handle, "127.0.0.2"), 0);
  VexlorTestSupport::HostRead host;
  VX_READ_STREAM &record = host.record;
  ASSERT_EQ(VX_download_syn(client, handle, &record), 0);
  ASSERT_EQ(camera.open_connections(ProtocolNames::DOWNLOAD), 1u);

  EXPECT_EQ(VX_download(client, handle, nullptr), 0);
  EXPECT_TRUE(camera.wait_for_open_connections(0, patience, ProtocolNames::DOWNLOAD));
  EXPECT_FALSE(CallbackSubsystem::find_instance());
  EXPECT_EQ(VX_release_handle(client, handle), 0);
  EXPECT_EQ(VX_unregister(client), 0);
  EXPECT_EQ(log_.text().find("forward() with empty route"), std::string::npos) << log_.text();
}

// The last release closes the camera's download session, whose read comes
// back as on any shut-down, and leaves its live view running; it waits for
// neither.
TEST_F(ThreadLifetime, TheLastReleaseClosesTheDownloadSessionAndKeepsTheLiveView) {
  VexlorSim::SimCamera camera("127.0.0.2");
  VX_CLIENT_HANDLE client = nullptr;
  ASSERT_EQ(VX_register(&client, nullptr, nullptr), 0);
  VX_CAMERA_HANDLE handle = nullptr;
  ASSERT_EQ(VX_get_handle_by_name(client, &handle, "127.0.0.2"), 0);

  VexlorWsTest::Collector reads;
  VexlorTestSupport::HostRead live_read(0x20000), download_read(0x20000);
  const WebSocket::Ref web_socket = WebSocket::get_instance();
  auto *live = new Stream<Vexlor::Message>(ProtocolNames::LIVEVIEW, &live_read.record, false, false, nullptr,
                                           "127.0.0.2", nullptr, handle_to_address(handle));
  live->owner = &reads;
  web_socket->post(live);
  auto *download = new Stream<Vexlor::Message>(ProtocolNames::DOWNLOAD, &download_read.record, false, false,
                                               nullptr, "127.0.0.2", nullptr, handle_to_address(handle));
  download->owner = &reads;
  DownloadMessage<Vexlor::SyncMessage> handover(download);
  handover.send(web_socket.get());
  ASSERT_EQ(handover.status, 1);
  ASSERT_TRUE(camera.wait_for_open_connections(1, patience, ProtocolNames::DOWNLOAD));
  ASSERT_TRUE(camera.wait_for_open_connections(1, patience, ProtocolNames::LIVEVIEW));

  EXPECT_EQ(VX_release_handle(client, handle), 0);
  const std::vector<Vexlor::Message *> back = reads.wait_for(1);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], download);
  VX_READ_STREAM result;
  download->copy_out(&result);
  EXPECT_NE(result.flags & STREAM_CLOSED, 0u);
  EXPECT_TRUE(camera.wait_for_open_connections(0, patience, ProtocolNames::DOWNLOAD));
  EXPECT_EQ(camera.open_connections(ProtocolNames::LIVEVIEW), 1u);

  WebSocket::shutdown_instance(); // the live-view read comes back before `reads` goes
  EXPECT_EQ(VX_unregister(client), 0);
}

// One client comes and goes as the only one, again and again, while another
// works with a camera: the WebSocket thread that the leaving client stops is
// never one that the working client already uses.
TEST_F(ThreadLifetime, ALeavingLastClientNeverStopsTheWebSocketThreadOfOneThatCameMeanwhile) {
  VexlorSim::SimCamera sim("127.0.0.2");
  std::atomic<bool> working{true};
  Background churn([&] {
    while (working) {
      VX_CLIENT_HANDLE passing = nullptr;
      ASSERT_EQ(VX_register(&passing, nullptr, nullptr), 0);
      ASSERT_EQ(VX_unregister(passing), 0);
    }
  });
  for (int round = 0; round < 60 && !HasFailure(); ++round) {
    VX_CLIENT_HANDLE client = nullptr;
    ASSERT_EQ(VX_register(&client, nullptr, nullptr), 0);
    VX_CAMERA_HANDLE camera = nullptr;
    EXPECT_EQ(VX_get_handle_by_name(client, &camera, "127.0.0.2"), 0) << "round " << round;
    if (camera != nullptr) {
      EXPECT_EQ(read_command(client, camera), 0) << "round " << round;
      EXPECT_EQ(VX_release_handle(client, camera), 0);
    }
    EXPECT_EQ(VX_unregister(client), 0);
  }
  working = false;
}

// The last client leaves while requests on an open camera run on other
// threads: the WebSocket thread goes, the requests fail or reach a new one,
// and nothing touches the stopped one's memory.
TEST_F(ThreadLifetime, TheLastClientLeavesWhileRequestsRunOnOtherThreads) {
  VexlorSim::SimCamera sim("127.0.0.2");
  for (int round = 0; round < 20 && !HasFailure(); ++round) {
    VX_CLIENT_HANDLE client = nullptr;
    ASSERT_EQ(VX_register(&client, nullptr, nullptr), 0);
    VX_CAMERA_HANDLE camera = nullptr;
    ASSERT_EQ(VX_get_handle_by_name(client, &camera, "127.0.0.2"), 0);
    std::atomic<int> reads{0};
    std::vector<std::unique_ptr<Background>> readers;
    for (int i = 0; i < 3; ++i)
      readers.push_back(std::make_unique<Background>([&] {
        while (read_command(client, camera) == 0)
          ++reads;
      }));
    ASSERT_TRUE(eventually([&] { return reads > 3; }));
    EXPECT_EQ(VX_unregister(client), 0);
    readers.clear(); // each stops at its first refused request
    VX_CLIENT_HANDLE releaser = nullptr;
    ASSERT_EQ(VX_register(&releaser, nullptr, nullptr), 0);
    EXPECT_EQ(VX_release_handle(releaser, camera), 0);
    EXPECT_EQ(VX_unregister(releaser), 0);
  }
}

// A subscription whose request the camera's service thread refuses, because
// that thread stopped after the export took its reference (as a last release
// on another thread does), fails and leaves the client unsubscribed.
TEST_F(ThreadLifetime, ASubscriptionRefusedByAStoppedServiceThreadLeavesNoEntry) {
  VexlorSim::SimCamera sim("127.0.0.2");
  VX_CLIENT_HANDLE client = nullptr;
  ASSERT_EQ(VX_register(&client, ignore_events, nullptr), 0);
  VX_CAMERA_HANDLE camera = nullptr;
  ASSERT_EQ(VX_get_handle_by_name(client, &camera, "127.0.0.2"), 0);
  VexlorTestSupport::services_of(camera)->stop();

  EXPECT_EQ(VX_subscribe(client, camera), 1);
  EXPECT_NE(log_.text().find("Message received after HALT"), std::string::npos) << log_.text();
  EXPECT_FALSE(CallbackSubsystem::get_instance()->subscribed(client, camera));
  EXPECT_EQ(VX_release_handle(client, camera), 0);
  EXPECT_EQ(VX_unregister(client), 0);
}

// A host that reopens a camera, by the name it was opened with or by another
// name of its address, while the last release still stops the old service
// thread (busy with a request, notices queued behind it), and subscribes at
// once. The reopen waits until the release has returned: the old thread never
// runs on the camera's caches beside the new one, the subscription opens a
// listener of its own, its change events come, and a capture read after them
// is the camera's.
TEST_F(ThreadLifetime, AReopenWaitsUntilTheReleaseUnderWayHasReturned) {
  for (const char *name : {"127.0.0.2", "127.2"}) {
    SCOPED_TRACE(name);
    const std::size_t from = log_.text().size();
    const auto logged = [&] { return log_.text().substr(from); };
    VexlorSim::SimCamera sim("127.0.0.2");
    VexlorTestSupport::EventLog events;
    VX_CLIENT_HANDLE old_subscriber = registered(VexlorTestSupport::EventLog::callback, &events);
    VX_CLIENT_HANDLE client = registered(VexlorTestSupport::EventLog::callback, &events);
    const VX_CAMERA_HANDLE camera = opened(client);
    ASSERT_EQ(VX_subscribe(old_subscriber, camera), 0);
    const CameraServices::Ref old_thread = VexlorTestSupport::services_of(camera);
    trace_mask.store(TRACE_CAMERA_SERVICES | TRACE_GVCP_LISTENER | TRACE_LEVEL_GLOBAL);

    HeldRequest held(old_thread.get());
    VX_CAMERA_HANDLE reopened = nullptr;
    int opened = -1, subscribed = -1, reads_failed = 0;
    {
      Background holder([&] { held.send(old_thread.get()); });
      held.wait_until_entered();
      // Download changes queued on the old thread before its HALT: it applies
      // them once the held request returns.
      const std::size_t queued = 30;
      for (unsigned quality = 11; quality < 11 + queued; ++quality) {
        VexlorSim::Notice notice;
        notice.fields = {{"0xC0AC", std::to_string(quality)}};
        sim.send_notice(notice);
      }
      ASSERT_TRUE(eventually([&] {
        return VexlorTestSupport::occurrences(logged(), "GVCP Listener Rx (127.0.0.2)") == queued;
      }));
      Background release([&] { EXPECT_EQ(VX_release_handle(client, camera), 0); });
      ASSERT_TRUE(eventually([&] { return old_thread->halted(); }));
      std::atomic<bool> returned{false};
      Background reopen([&] {
        opened = VX_get_handle_by_name(client, &reopened, name);
        returned = true;
        subscribed = VX_subscribe(client, reopened);
        // Reads of the download cache, which the old thread's notices write.
        for (int i = 0; i < 10; ++i) {
          VX_DOWNLOAD_SETTINGS download;
          VX_download_settings_init(&download, sizeof download);
          reads_failed += VX_setup_download_syn(client, reopened, &download, &download);
        }
      });
      ASSERT_TRUE(eventually([&] {
        return returned || logged().find("Open of camera 127.0.0.2 waits for its release under way") !=
                               std::string::npos;
      }));
      EXPECT_FALSE(returned) << "reopened while the old thread was still stopping";
      held.release();
    }
    ASSERT_EQ(opened, 0);
    ASSERT_EQ(reopened, camera);
    EXPECT_EQ(subscribed, 0);
    EXPECT_EQ(reads_failed, 0);

    sim.set_register("0xE82C", 700);
    sim.send_notice(std::vector<std::string>{"0xE82C"});
    const auto changed = events.wait_until(client, [](const std::vector<VexlorTestSupport::Event> &seen) {
      return std::any_of(seen.begin(), seen.end(), [](const VexlorTestSupport::Event &event) {
        return event.code == VX_EVENT_CAPTURE_SETTINGS && event.record<VX_CAPTURE_SETTINGS>().exposure == 700;
      });
    });
    EXPECT_EQ(changed.empty() ? 0 : changed.back().code, VX_EVENT_CAPTURE_SETTINGS) << "no change event";
    VX_CAPTURE_SETTINGS capture;
    VX_capture_settings_init(&capture, sizeof capture);
    EXPECT_EQ(VX_setup_capture_syn(client, reopened, &capture, &capture), 0);
    EXPECT_EQ(capture.exposure, 700u) << "a stale capture read";
    trace_mask.store(TRACE_WORD_INITIAL);
    EXPECT_EQ(VX_release_handle(client, reopened), 0);
    EXPECT_EQ(VX_unregister(client), 0);
    EXPECT_EQ(VX_unregister(old_subscriber), 0);
  }
}

// The last subscriber leaves while another client subscribes, and the camera
// closes the listener meanwhile: that session's end reaches the service
// thread only after the new subscription opened its own session. The late
// end changes nothing: a capture notice with a sequence number still raises
// its change event.
TEST_F(ThreadLifetime, AnOlderListenerSessionsLateEndChangesNothing) {
  VexlorSim::SimCamera sim("127.0.0.2");
  VexlorTestSupport::EventLog events;
  VX_CLIENT_HANDLE leaving = registered(VexlorTestSupport::EventLog::callback, &events);
  VX_CLIENT_HANDLE coming = registered(VexlorTestSupport::EventLog::callback, &events);
  const VX_CAMERA_HANDLE camera = opened(leaving);
  ASSERT_EQ(VX_subscribe(leaving, camera), 0);
  const CameraServices::Ref services = VexlorTestSupport::services_of(camera);
  trace_mask.store(TRACE_GVCP_LISTENER | TRACE_LEVEL_GLOBAL);

  // The service thread held, so that the unsubscription, the subscription
  // and the old session's end are queued in this order.
  VexlorWsTest::Collector requests;
  HeldRequest held(services.get());
  {
    Background holder([&] { held.send(services.get()); });
    held.wait_until_entered();
    auto *unsubscribe = new SubscriptionMessage<Vexlor::Message>(services.get(), leaving, camera, false);
    unsubscribe->owner = &requests;
    services->post(unsubscribe);
    CallbackSubsystem::get_instance()->subscribe(coming, camera, true);
    auto *subscribe = new SubscriptionMessage<Vexlor::Message>(services.get(), coming, camera, true);
    subscribe->owner = &requests;
    services->post(subscribe);
    sim.close_listeners();
    ASSERT_TRUE(eventually([&] { return log_.text().find("Destroy (127.0.0.2)") != std::string::npos; }));
    // Handled after the pass that destroyed the session, which posted its end by then.
    GvcpListenerMessage<Vexlor::SyncMessage> fence(Json::Value(), "127.0.0.9", true);
    fence.send(WebSocket::get_instance().get());
    held.release();
  }
  const auto back = requests.wait_for(2);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0]->status, 1);
  EXPECT_EQ(back[1]->status, 1);
  ASSERT_TRUE(sim.wait_for_requests(2, patience, VexlorSim::kListenerProtocol));

  sim.set_register("0xE82C", 700);
  sim.send_notice(std::vector<std::string>{"0xE82C"});
  const auto seen = events.wait_until(coming, [](const std::vector<VexlorTestSupport::Event> &so_far) {
    return !so_far.empty() && so_far.back().code == VX_EVENT_CAPTURE_SETTINGS &&
           so_far.back().record<VX_CAPTURE_SETTINGS>().exposure == 700;
  });
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().code, VX_EVENT_CAPTURE_SETTINGS) << "the late end silenced the capture notices";
  EXPECT_EQ(VX_unsubscribe(coming, camera), 0);
  EXPECT_EQ(VX_release_handle(leaving, camera), 0);
  EXPECT_EQ(VX_unregister(coming), 0);
  EXPECT_EQ(VX_unregister(leaving), 0);
}

// A host request blocked on a camera that takes requests and never answers
// (its connection stays up) while another thread releases the camera's last
// handle: the release closes the camera's control connection rather than wait,
// the request fails, and the camera opens again once it answers. A release
// with no request under way leaves the connection up for the next open.
TEST_F(ThreadLifetime, ALastReleaseNeverWaitsOnACameraThatNeverAnswers) {
  VexlorSim::SimCamera sim("127.0.0.2");
  VX_CLIENT_HANDLE client = registered(ignore_events);
  // Each request: whether it failed (a settings request returns 0 with Err).
  struct Case {
    const char *what;
    std::function<bool(VX_CLIENT_HANDLE, VX_CAMERA_HANDLE)> failed;
  };
  const Case cases[] = {
      {"a command read",
       [](VX_CLIENT_HANDLE host, VX_CAMERA_HANDLE camera) {
         VX_COMMAND command;
         VX_command_init(&command, sizeof command);
         return VX_command_syn(host, camera, &command, &command) != 0 ||
                (command.overall_flags & VX_FLAG_ERR) != 0;
       }},
      {"a subscription",
       [](VX_CLIENT_HANDLE host, VX_CAMERA_HANDLE camera) { return VX_subscribe(host, camera) != 0; }},
      {"a capture set-up that stores",
       [](VX_CLIENT_HANDLE host, VX_CAMERA_HANDLE camera) {
         VX_CAPTURE_SETTINGS capture;
         VX_capture_settings_init(&capture, sizeof capture);
         capture.exposure = 500;
         capture.exposure_flags = VX_FLAG_SET;
         return VX_setup_capture_syn(host, camera, &capture, &capture) != 0 ||
                (capture.exposure_flags & VX_FLAG_ERR) != 0;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const VX_CAMERA_HANDLE camera = opened(client);
    const std::size_t asked = sim.requests(VexlorSim::kGvcpProtocol).size();
    mute_camera(sim);
    bool failed = false;
    Background request([&] { failed = c.failed(client, camera); });
    ASSERT_TRUE(sim.wait_for_requests(asked + 1, patience, VexlorSim::kGvcpProtocol));
    auto released = std::async(std::launch::async, [&] { return VX_release_handle(client, camera); });
    if (released.wait_for(patience) != std::future_status::ready) {
      ADD_FAILURE() << "the last release waits on the camera\n" << log_.text();
      std::_Exit(1);
    }
    EXPECT_EQ(released.get(), 0);
    EXPECT_TRUE(request.finished_within(patience));
    EXPECT_TRUE(failed);
    sim.clear_faults();
  }

  VX_CAMERA_HANDLE camera = nullptr;
  ASSERT_EQ(VX_get_handle_by_name(client, &camera, "127.0.0.2"), 0);
  EXPECT_EQ(read_command(client, camera), 0);
  const std::size_t connections = sim.accepted_connections(VexlorSim::kGvcpProtocol);
  EXPECT_EQ(VX_release_handle(client, camera), 0);
  ASSERT_EQ(VX_get_handle_by_name(client, &camera, "127.0.0.2"), 0);
  EXPECT_EQ(read_command(client, camera), 0);
  EXPECT_EQ(sim.accepted_connections(VexlorSim::kGvcpProtocol), connections)
      << "the release closed the connection";
  EXPECT_EQ(VX_release_handle(client, camera), 0);
  EXPECT_EQ(VX_unregister(client), 0);
}

// From the release's close on, every exchange of the stopping thread fails at
// once and opens no new connection to the camera, even one that would answer;
// so does a subscription queued before the release, which opens no listener
// connection.
TEST_F(ThreadLifetime, AfterTheReleasesCloseTheStoppingThreadsExchangesFailAtOnce) {
  VexlorSim::SimCamera sim("127.0.0.2");
  VX_CLIENT_HANDLE client = registered();
  const VX_CAMERA_HANDLE camera = opened(client);
  const CameraServices::Ref services = VexlorTestSupport::services_of(camera);
  Json::Value load(Json::objectValue);
  load["action"] = "load";
  load["fields"].append("0xE854");
  Json::Value reply(Json::objectValue); // not null: not yet exchanged
  HeldRequest held(services.get());
  held.after = [&] { reply = CameraOperations::exchange(load, services->connection_address()); };
  VexlorWsTest::Collector subscriptions;
  {
    Background holder([&] { held.send(services.get()); });
    held.wait_until_entered();
    const std::size_t connections = sim.accepted_connections(VexlorSim::kGvcpProtocol);
    const std::size_t asked = sim.requests(VexlorSim::kGvcpProtocol).size();
    auto *subscribe = new SubscriptionMessage<Vexlor::Message>(services.get(), client, camera, true);
    subscribe->owner = &subscriptions;
    services->post(subscribe);
    Background release([&] { EXPECT_EQ(VX_release_handle(client, camera), 0); });
    EXPECT_TRUE(sim.wait_for_open_connections(0, patience, VexlorSim::kGvcpProtocol))
        << "the release left the control connection up";
    held.release();
    EXPECT_TRUE(release.finished_within(patience));
    EXPECT_TRUE(reply.isNull()) << reply;
    EXPECT_EQ(sim.accepted_connections(VexlorSim::kGvcpProtocol), connections) << "a new control connection";
    EXPECT_EQ(sim.requests(VexlorSim::kGvcpProtocol).size(), asked);
  }
  const auto back = subscriptions.wait_for(1);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_NE(back[0]->status, 1) << "the subscription succeeded after the close";
  EXPECT_EQ(sim.accepted_connections(VexlorSim::kListenerProtocol), 0u) << "a listener connection after the close";
  EXPECT_EQ(VX_unregister(client), 0);
}

// A request under way at the last release: the release closes the control
// connection and returns before that session has gone. An immediate reopen's
// probe, reaching the WebSocket thread right behind the close, waits for the
// closing session's end and goes out on a new connection: the reopen succeeds
// and its read is answered.
TEST_F(ThreadLifetime, AReopenRightAfterAReleaseThatClosedTheConnectionIsAnswered) {
  VexlorSim::SimCamera sim("127.0.0.2");
  VX_CLIENT_HANDLE client = registered();
  const VX_CAMERA_HANDLE camera = opened(client);
  const CameraServices::Ref services = VexlorTestSupport::services_of(camera);
  const std::size_t connections = sim.accepted_connections(VexlorSim::kGvcpProtocol);
  const std::size_t from = log_.text().size();
  trace_mask.store(TRACE_JSON | TRACE_LEVEL_GLOBAL);
  HeldRequest held(services.get());
  VX_CAMERA_HANDLE reopened = nullptr;
  int opened_again = -1, read = -1;
  {
    Background holder([&] { held.send(services.get()); });
    held.wait_until_entered();
    // Holds the WebSocket thread: the release's close and the reopen's probe
    // are handled one right after the other once it opens.
    VexlorWsTest::Collector gates;
    auto *gate = new VexlorWsTest::Gate;
    gate->owner = &gates;
    WebSocket::get_instance()->post(gate);
    {
      Background release([&] { EXPECT_EQ(VX_release_handle(client, camera), 0); });
      ASSERT_TRUE(eventually([&] { return services->halted(); }));
      held.release();
      ASSERT_TRUE(release.finished_within(patience)) << "the release waits on the WebSocket thread";
    }
    Background reopen([&] {
      opened_again = VX_get_handle_by_name(client, &reopened, "127.0.0.2");
      if (opened_again == 0)
        read = read_command(client, reopened);
    });
    ASSERT_TRUE(eventually([&] {
      return log_.text().find("Send JSON to 127.0.0.2", from) != std::string::npos;
    }));
    gate->open();
    ASSERT_TRUE(reopen.finished_within(patience));
    gates.wait_for(1);
  }
  EXPECT_EQ(opened_again, 0) << log_.text().substr(from);
  EXPECT_EQ(read, 0);
  EXPECT_EQ(sim.accepted_connections(VexlorSim::kGvcpProtocol), connections + 1);
  trace_mask.store(TRACE_WORD_INITIAL);
  if (opened_again == 0) {
    EXPECT_EQ(VX_release_handle(client, reopened), 0);
  }
  EXPECT_EQ(VX_unregister(client), 0);
}

} // namespace
