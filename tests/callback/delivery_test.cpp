// SPDX-License-Identifier: MIT
// Which clients the callback thread delivers events and stream reads to, and how it survives failures.
#include <chrono>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "callback/callback_register.h"
#include "callback/callback_subsystem.h"
#include "camera_services/stream.h"
#include "camera_services/subscription.h"
#include "errors/exception.h"
#include "event_poster.h"
#include "support/log_capture.h"
#include "thread/sync_message.h"

namespace {

using CallbackTestSupport::Call;
using CallbackTestSupport::EventPoster;
using CallbackTestSupport::Recorder;
using CallbackTestSupport::record_call;
using VexlorTestSupport::LogCapture;

const uint32_t CAMERA_X = 0xC801A8C0; // 192.168.1.200
const uint32_t CAMERA_Y = 0x0300007F; // 127.0.0.3
const uint32_t CAMERA_Z = 0x0400007F; // nobody subscribes

VX_CLIENT_HANDLE client_handle(uintptr_t value) { return reinterpret_cast<VX_CLIENT_HANDLE>(value); }

// A callback thread with three callback clients: A subscribed to camera X, B to
// camera Y, C to nothing.
class Delivery : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(log_.opened());
    callbacks_ = CallbackSubsystem::get_instance();
    for (VX_CLIENT_HANDLE client : {A, B, C})
      registrations_[client] = callbacks_->register_callback(client, record_call, &recorders_[client]);
    callbacks_->subscribe(A, address_to_handle(CAMERA_X), true);
    callbacks_->subscribe(B, address_to_handle(CAMERA_Y), true);
  }
  void TearDown() override {
    callbacks_.reset();
    CallbackSubsystem::shutdown_instance();
  }

  // Posts an event and waits until it is back with its poster, delivered.
  void *deliver(int event, uint32_t camera, size_t data_size = 0) {
    void *data = poster_.post_event(callbacks_.get(), event, camera, data_size);
    EXPECT_TRUE(poster_.all_returned());
    return data;
  }

  std::vector<Call> calls_of(VX_CLIENT_HANDLE client) { return recorders_[client].calls(); }

  const VX_CLIENT_HANDLE A = client_handle(0x1000), B = client_handle(0x2000), C = client_handle(0x3000);
  LogCapture log_;
  std::map<VX_CLIENT_HANDLE, Recorder> recorders_;
  std::map<VX_CLIENT_HANDLE, std::uint64_t> registrations_;
  EventPoster poster_;
  CallbackSubsystem::Ref callbacks_;
};

struct EventCase {
  int event;
  uint32_t camera;
  bool to_a, to_b, to_c;
};

void PrintTo(const EventCase &c, std::ostream *os) {
  *os << "event " << c.event << " camera 0x" << std::hex << c.camera;
}

class EventDelivery : public Delivery, public ::testing::WithParamInterface<EventCase> {};

TEST_P(EventDelivery, ReachesExactlyTheClientsItConcerns) {
  const EventCase &c = GetParam();
  void *data = deliver(c.event, c.camera, sizeof(VX_CAPTURE_SETTINGS));
  // A camera-lost event carries no data, whatever the request holds.
  void *expected_data = c.event == VX_EVENT_CAMERA_LOST ? nullptr : data;
  const std::pair<VX_CLIENT_HANDLE, bool> expected[] = {{A, c.to_a}, {B, c.to_b}, {C, c.to_c}};
  for (const auto &[client, receives] : expected) {
    const std::vector<Call> calls = calls_of(client);
    if (!receives) {
      EXPECT_TRUE(calls.empty()) << "client 0x" << std::hex << reinterpret_cast<uintptr_t>(client);
      continue;
    }
    ASSERT_EQ(calls.size(), 1u) << "client 0x" << std::hex << reinterpret_cast<uintptr_t>(client);
    EXPECT_EQ(calls[0].event, c.event);
    EXPECT_EQ(calls[0].client, client);
    EXPECT_EQ(calls[0].camera, address_to_handle(c.camera));
    EXPECT_EQ(calls[0].data, expected_data);
  }
  EXPECT_EQ(poster_.statuses(), std::vector<int>{0}) << "an event's status is never set";
}

INSTANTIATE_TEST_SUITE_P(
    Events, EventDelivery,
    ::testing::Values(EventCase{VX_EVENT_CAMERA_FOUND, CAMERA_Z, true, true, true},
                      EventCase{VX_EVENT_CAMERA_LOST, CAMERA_X, true, true, true},
                      EventCase{VX_EVENT_CAPTURE_SETTINGS, CAMERA_X, true, false, false},
                      EventCase{VX_EVENT_COMMAND, CAMERA_X, true, false, false},
                      EventCase{VX_EVENT_DOWNLOAD_SETTINGS, CAMERA_Y, false, true, false},
                      EventCase{VX_EVENT_PLAYBACK_SETTINGS, CAMERA_Y, false, true, false},
                      EventCase{VX_EVENT_PROGRESS, CAMERA_X, true, false, false},
                      EventCase{VX_EVENT_CAPTURE_SETTINGS, CAMERA_Z, false, false, false},
                      // Stream events come only from stream reads; others are unknown.
                      EventCase{VX_EVENT_DOWNLOAD_DATA, CAMERA_X, false, false, false},
                      EventCase{VX_EVENT_LIVEVIEW_DATA, CAMERA_X, false, false, false},
                      EventCase{VX_EVENT_PLAYBACK_DATA, CAMERA_X, false, false, false},
                      EventCase{0, CAMERA_X, false, false, false},
                      EventCase{11, CAMERA_X, false, false, false}));

TEST_F(Delivery, UnknownEventIsLoggedAndStillReturned) {
  deliver(11, CAMERA_X);
  EXPECT_NE(log_.text().find("Unrecognized callback event: 11\n"), std::string::npos) << log_.text();
}

TEST_F(Delivery, EventWithoutCallbackClientsReturnsUntouched) {
  for (VX_CLIENT_HANDLE client : {A, B, C})
    callbacks_->register_callback(client, nullptr, nullptr);
  deliver(VX_EVENT_CAMERA_FOUND, CAMERA_X);
  deliver(VX_EVENT_CAPTURE_SETTINGS, CAMERA_X);
  for (VX_CLIENT_HANDLE client : {A, B, C})
    EXPECT_TRUE(calls_of(client).empty());
}

TEST_F(Delivery, SubscriptionsAreASetPerClient) {
  const VX_CAMERA_HANDLE x = address_to_handle(CAMERA_X);
  callbacks_->subscribe(A, x, true); // twice: still once in the set
  callbacks_->subscribe(C, address_to_handle(CAMERA_Z), false); // not in the set: no change
  deliver(VX_EVENT_COMMAND, CAMERA_X);
  EXPECT_EQ(calls_of(A).size(), 1u);
  callbacks_->subscribe(A, x, false);
  deliver(VX_EVENT_COMMAND, CAMERA_X);
  EXPECT_EQ(calls_of(A).size(), 1u) << "one unsubscribe removes the camera";
}

TEST_F(Delivery, ReplacingACallbackKeepsSubscriptionsErasingDropsThem) {
  Recorder replacement;
  callbacks_->register_callback(A, record_call, &replacement);
  deliver(VX_EVENT_COMMAND, CAMERA_X);
  EXPECT_TRUE(calls_of(A).empty());
  EXPECT_EQ(replacement.calls().size(), 1u);

  callbacks_->register_callback(A, nullptr, nullptr);
  callbacks_->register_callback(A, record_call, &replacement);
  deliver(VX_EVENT_COMMAND, CAMERA_X);
  EXPECT_EQ(replacement.calls().size(), 1u) << "subscriptions went with the erased entry";
}

TEST_F(Delivery, SubscribingNeedsACallbackEntry) {
  const VX_CLIENT_HANDLE none = client_handle(0x4000);
  for (bool on : {true, false}) {
    try {
      callbacks_->subscribe(none, address_to_handle(CAMERA_X), on);
      ADD_FAILURE() << "no exception";
    } catch (const Vexlor::RuntimeError &e) {
      const std::string text = std::string("No callback registered for client; cannot ") +
                               (on ? "subscribe" : "unsubscribe") + " camera";
      EXPECT_NE(e.str().find(text), std::string::npos) << e.str();
    }
  }
}

TEST_F(Delivery, SubscriptionMessagesChangeTheRegistry) {
  SubscriptionMessage<Vexlor::SyncMessage> on(nullptr, C, address_to_handle(CAMERA_X), true);
  on.send(callbacks_.get());
  EXPECT_EQ(on.status, 1);
  deliver(VX_EVENT_COMMAND, CAMERA_X);
  EXPECT_EQ(calls_of(C).size(), 1u);

  SubscriptionMessage<Vexlor::SyncMessage> refused(nullptr, client_handle(0x4000),
                                                   address_to_handle(CAMERA_X), true);
  refused.send(callbacks_.get());
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(log_.text().find("Exception processing callback message:\n  "), std::string::npos);
  EXPECT_NE(log_.text().find("No callback registered for client; cannot subscribe camera"),
            std::string::npos);
}

TEST_F(Delivery, RegistrationMessagesChangeTheRegistry) {
  const VX_CLIENT_HANDLE D = client_handle(0x4000);
  Recorder recorder;
  CallbackRegister registration(D, record_call, &recorder);
  registration.status = 7;
  registration.send(callbacks_.get());
  EXPECT_EQ(registration.status, 7) << "the status is left as it was";
  callbacks_->subscribe(D, address_to_handle(CAMERA_Y), true);
  deliver(VX_EVENT_COMMAND, CAMERA_Y);
  ASSERT_EQ(recorder.calls().size(), 1u);
  EXPECT_EQ(recorder.calls()[0].client, D);

  CallbackRegister erase(D, nullptr, nullptr);
  erase.send(callbacks_.get());
  deliver(VX_EVENT_CAMERA_FOUND, CAMERA_Z);
  EXPECT_EQ(recorder.calls().size(), 1u) << "the erased client receives nothing";
  EXPECT_EQ(calls_of(B).size(), 2u) << "other entries stay";
}

TEST_F(Delivery, UnknownMessageComesBackFailed) {
  poster_.post_to(callbacks_.get(), new Vexlor::Message);
  ASSERT_TRUE(poster_.all_returned());
  EXPECT_EQ(poster_.statuses(), std::vector<int>{2});
  EXPECT_NE(log_.text().find("Unrecognized message type\n"), std::string::npos);
}

int throw_standard(int, VX_CLIENT_HANDLE, VX_CAMERA_HANDLE, void *, void *) {
  throw std::runtime_error("host failure");
}
int throw_other(int, VX_CLIENT_HANDLE, VX_CAMERA_HANDLE, void *, void *) { throw 42; }

TEST_F(Delivery, ThrowingCallbacksAreLoggedAndSkipped) {
  callbacks_->register_callback(A, throw_standard, nullptr);
  callbacks_->register_callback(B, throw_other, nullptr);
  deliver(VX_EVENT_CAMERA_FOUND, CAMERA_X);
  deliver(VX_EVENT_CAMERA_LOST, CAMERA_X);
  EXPECT_EQ(calls_of(C).size(), 2u) << "the other client and the next event are served";
  const std::string log = log_.text();
  EXPECT_NE(log.find("User callback generated a std::exception:\n  host failure"), std::string::npos)
      << log;
  EXPECT_NE(log.find("User callback generated a non-standard exception (other than std::exception)"),
            std::string::npos)
      << log;
}

// A stream read at the end of its route: copied into the host's record and
// reported only to its own client, if subscribed to its camera.
class StreamDelivery : public Delivery {
protected:
  StreamDelivery() {
    VX_read_stream_init(&host_, sizeof host_);
    host_.buffer = buffer_;
    host_.size = sizeof buffer_;
  }

  // Sends a completed read (or a stop) of the client's registration now, and
  // waits until the thread is past it. A read that a session handled has
  // status 1; one with status 0 was refused before any session held it.
  void complete(const char *protocol, VX_CLIENT_HANDLE client, uint32_t camera, bool stop = false,
                int status = 1) {
    complete_of(registrations_[client], protocol, client, camera, stop, status);
  }
  // The same for a read posted by `registration`.
  void complete_of(std::uint64_t registration, const char *protocol, VX_CLIENT_HANDLE client,
                   uint32_t camera, bool stop = false, int status = 1) {
    auto *read = new Stream<Vexlor::Message>(protocol, &host_, false, stop, nullptr, "127.0.0.2",
                                             static_cast<ClientContext *>(client), camera);
    read->registration = registration;
    read->set_result(0x1234, 7, STREAM_FRAME_START | STREAM_FRAME_END, 0x1234);
    read->status = status;
    callbacks_->post(read);
    deliver(VX_EVENT_CAMERA_FOUND, CAMERA_Z); // queued behind it
  }

  // The calls of `client` other than the camera-found markers.
  std::vector<Call> stream_calls(VX_CLIENT_HANDLE client) {
    std::vector<Call> calls;
    for (const Call &call : calls_of(client))
      if (call.event != VX_EVENT_CAMERA_FOUND)
        calls.push_back(call);
    return calls;
  }

  bool host_untouched() const {
    return host_.flags == 0 && host_.bytes == 0 && host_.frame_length == 0 && host_.frame_id == 0;
  }

  unsigned char buffer_[64];
  VX_READ_STREAM host_;
};

TEST_F(StreamDelivery, EachChannelGivesItsEventWithTheCompletedRecord) {
  const std::pair<const char *, int> channels[] = {{"vx-download-protocol", VX_EVENT_DOWNLOAD_DATA},
                                                   {"vx-liveview-protocol", VX_EVENT_LIVEVIEW_DATA},
                                                   {"vx-playback-protocol", VX_EVENT_PLAYBACK_DATA}};
  for (const auto &[protocol, event] : channels) {
    VX_read_stream_init(&host_, sizeof host_);
    host_.buffer = buffer_;
    host_.size = sizeof buffer_;
    complete(protocol, A, CAMERA_X);
    const std::vector<Call> calls = stream_calls(A);
    ASSERT_FALSE(calls.empty()) << protocol;
    EXPECT_EQ(calls.back().event, event) << protocol;
    EXPECT_EQ(calls.back().data, &host_);
    EXPECT_EQ(host_.buffer, buffer_);
    EXPECT_EQ(host_.size, sizeof buffer_);
    EXPECT_EQ(host_.flags, STREAM_FRAME_START | STREAM_FRAME_END);
    EXPECT_EQ(host_.bytes, 0x1234u);
    EXPECT_EQ(host_.frame_length, 0x1234u);
    EXPECT_EQ(host_.frame_id, 7u);
  }
  EXPECT_TRUE(stream_calls(B).empty());
  EXPECT_TRUE(stream_calls(C).empty());
}

TEST_F(StreamDelivery, ReadRefusedOnItsWayComesBackAbortedWithoutData) {
  complete("vx-liveview-protocol", A, CAMERA_X, false, 0);
  const std::vector<Call> calls = stream_calls(A);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(host_.flags, STREAM_ABORTED);
  EXPECT_EQ(host_.bytes, 0u);
  EXPECT_EQ(host_.frame_id, 0u);
}

TEST_F(StreamDelivery, StopIsReportedWithoutData) {
  complete("vx-download-protocol", A, CAMERA_X, true);
  const std::vector<Call> calls = stream_calls(A);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].event, VX_EVENT_DOWNLOAD_DATA);
  EXPECT_EQ(calls[0].data, nullptr);
  EXPECT_TRUE(host_untouched());
}

TEST_F(StreamDelivery, ReadOfUnsubscribedOrUnknownClientIsDropped) {
  complete("vx-liveview-protocol", A, CAMERA_Y);               // A is not subscribed to Y
  complete("vx-liveview-protocol", client_handle(0x4000), CAMERA_X); // no callback entry
  EXPECT_TRUE(stream_calls(A).empty());
  EXPECT_TRUE(host_untouched());
}

// A read posted by a client that has left since: reported to nobody, even
// when a new client has the departed one's handle (the allocator hands out
// freed addresses again), and its record is left as it was.
struct Departure {
  const char *name;
  bool handle_taken_again;
  bool stop;
};

void PrintTo(const Departure &d, std::ostream *os) { *os << d.name; }

class DepartedStreamDelivery : public StreamDelivery,
                               public ::testing::WithParamInterface<Departure> {};

TEST_P(DepartedStreamDelivery, ReadOfAnEarlierRegistrationIsDroppedUntouched) {
  const std::uint64_t posted_by = registrations_[A];
  callbacks_->register_callback(A, nullptr, nullptr);
  Recorder successor;
  if (GetParam().handle_taken_again) {
    EXPECT_NE(callbacks_->register_callback(A, record_call, &successor), posted_by);
    callbacks_->subscribe(A, address_to_handle(CAMERA_X), true);
  }
  complete_of(posted_by, "vx-liveview-protocol", A, CAMERA_X, GetParam().stop);
  EXPECT_TRUE(stream_calls(A).empty());
  for (const Call &call : successor.calls())
    EXPECT_EQ(call.event, VX_EVENT_CAMERA_FOUND) << "the read went to the handle's new client";
  EXPECT_TRUE(host_untouched());
}

INSTANTIATE_TEST_SUITE_P(Departures, DepartedStreamDelivery,
                         ::testing::Values(Departure{"ClientGone", false, false},
                                           Departure{"HandleTakenByANewClient", true, false},
                                           Departure{"StopOfAHandleTakenByANewClient", true, true}),
                         [](const ::testing::TestParamInfo<Departure> &info) { return info.param.name; });

TEST_F(StreamDelivery, UnknownChannelIsLoggedAndDropped) {
  complete("vx-gvcp-protocol", A, CAMERA_X);
  EXPECT_TRUE(stream_calls(A).empty());
  EXPECT_TRUE(host_untouched());
  EXPECT_NE(log_.text().find("Unrecognized protocol in stream callback: \"vx-gvcp-protocol\""),
            std::string::npos)
      << log_.text();
}

// Blocks the callback thread inside a host callback until opened.
class Gate {
public:
  void open() {
    Vexlor::MutexLock lock(lock_);
    open_ = true;
    changed_.notify_all();
  }
  void pass() {
    Vexlor::MutexLock lock(lock_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this]() VX_NO_THREAD_SAFETY_ANALYSIS { return open_; });
  }
  bool entered() {
    Vexlor::MutexLock lock(lock_);
    return changed_.wait_for(lock, std::chrono::seconds(20),
                             [this]() VX_NO_THREAD_SAFETY_ANALYSIS { return entered_; });
  }

private:
  Vexlor::Mutex lock_;
  Vexlor::ConditionVariable changed_;
  bool open_ VX_GUARDED_BY(lock_) = false;
  bool entered_ VX_GUARDED_BY(lock_) = false;
};

int wait_at_gate(int event, VX_CLIENT_HANDLE, VX_CAMERA_HANDLE, void *, void *user_data) {
  if (event == VX_EVENT_CAMERA_FOUND)
    static_cast<Gate *>(user_data)->pass();
  return 0;
}

TEST(CallbackShutdown, EventsQueuedAtDeletionAreDeliveredAndReturned) {
  LogCapture log;
  EventPoster poster;
  Gate gate;
  Recorder recorder;
  const VX_CLIENT_HANDLE waiting = client_handle(0x1000), counting = client_handle(0x2000);
  // Held to the end: a stopped instance's memory lives while someone holds it.
  const CallbackSubsystem::Ref instance = CallbackSubsystem::get_instance();
  instance->register_callback(waiting, wait_at_gate, &gate);
  instance->register_callback(counting, record_call, &recorder);
  poster.post_event(instance.get(), VX_EVENT_CAMERA_FOUND, CAMERA_X);
  ASSERT_TRUE(gate.entered());
  for (int i = 0; i < 20; ++i)
    poster.post_event(instance.get(), VX_EVENT_CAMERA_LOST, CAMERA_X, sizeof(VX_COMMAND));
  std::thread shutdown([] { CallbackSubsystem::shutdown_instance(); });
  // The deletion has queued its HALT behind the events; it cannot finish before the gate opens.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!instance->halted() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_TRUE(instance->halted());
  EXPECT_FALSE(CallbackSubsystem::find_instance()) << "a deleted instance is not found any more";
  gate.open();
  shutdown.join();
  EXPECT_TRUE(poster.all_returned());
  EXPECT_EQ(recorder.calls().size(), 21u);
}

} // namespace
