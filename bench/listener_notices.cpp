// SPDX-License-Identifier: MIT
// Change events from camera notices: the time from a notice to the host callback, against a bare listener client.
//
// Run it inside the network wrapper: tools/isolated build/default/bench/listener_notices [rounds]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <libwebsockets.h>

#include "bare_client.h"
#include "errors/logger.h"
#include "percentiles.h"
#include "sim/sim_camera.h"
#include "vexlor/vexlor.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto patience = std::chrono::seconds(10);

using VexlorBench::Percentiles;

// The rounds come after their warm-up already; a late notice shows in the maximum.
Percentiles summarise(const char *name, const std::vector<double> &samples) {
  VexlorBench::SummaryForm form;
  form.drop_warm_up = false;
  form.show_max = true;
  return VexlorBench::summarise(name, samples, form);
}

// Arrival times, waited on by the sending thread.
class Arrivals {
public:
  void arrived(Clock::time_point when) {
    std::lock_guard<std::mutex> lock(mutex_);
    times_.push_back(when);
    changed_.notify_all();
  }
  // The arrival number `index` (from 0), once it is there.
  bool wait(size_t index, Clock::time_point &when) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, patience, [&] { return times_.size() > index; }))
      return false;
    when = times_[index];
    return true;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Clock::time_point> times_;
};

// A bare libwebsockets client on the listener sub-protocol: sends "notify",
// then notes the time of every whole message, on its own service thread.
class BareListener {
public:
  explicit BareListener(const std::string &address) : address_(address) {
    std::memset(protocols_, 0, sizeof protocols_);
    protocols_[0].name = "vx-gvcp-listener-protocol";
    protocols_[0].callback = callback;
    protocols_[0].rx_buffer_size = 1024;
    context_ = VexlorBench::bare_context(protocols_, this);
    if (context_ != nullptr && VexlorBench::bare_connect(context_, address_, protocols_[0].name) != nullptr)
      thread_ = std::thread([this] {
        while (!stopping_)
          lws_service(context_, 0);
      });
  }
  ~BareListener() {
    stopping_ = true;
    if (thread_.joinable()) {
      lws_cancel_service(context_);
      thread_.join();
    }
    if (context_ != nullptr)
      lws_context_destroy(context_);
  }

  bool running() const { return thread_.joinable(); }
  Arrivals arrivals;

private:
  static int callback(lws *wsi, lws_callback_reasons reason, void *, void *, size_t) {
    auto *self = static_cast<BareListener *>(lws_context_user(lws_get_context(wsi)));
    switch (reason) {
    case LWS_CALLBACK_CLIENT_ESTABLISHED:
      lws_callback_on_writable(wsi);
      break;
    case LWS_CALLBACK_CLIENT_WRITEABLE: {
      static const char text[] = "{\"action\":\"notify\",\"fields\":[\"ALL\"]}\n";
      std::memcpy(self->buffer_ + LWS_PRE, text, sizeof text - 1);
      if (lws_write(wsi, self->buffer_ + LWS_PRE, sizeof text - 1, LWS_WRITE_TEXT) != sizeof text - 1)
        return -1;
      break;
    }
    case LWS_CALLBACK_CLIENT_RECEIVE:
      if (lws_is_final_fragment(wsi) && lws_remaining_packet_payload(wsi) == 0)
        self->arrivals.arrived(Clock::now());
      break;
    default:
      break;
    }
    return 0;
  }

  std::string address_;
  lws_protocols protocols_[2];
  lws_context *context_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  unsigned char buffer_[LWS_PRE + 64];
};

// Every capture event the host callbacks see: who got it, of which camera, its frame rate, and when.
struct CaptureEvent {
  VX_CLIENT_HANDLE client;
  VX_CAMERA_HANDLE camera;
  uint32_t frame_rate;
  Clock::time_point when;
};

class EventSink {
public:
  static int callback(int event, VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, void *data, void *user) {
    const auto when = Clock::now();
    if (event != VX_EVENT_CAPTURE_SETTINGS || data == nullptr)
      return 0;
    auto *sink = static_cast<EventSink *>(user);
    std::lock_guard<std::mutex> lock(sink->mutex_);
    sink->events_.push_back({client, camera, static_cast<VX_CAPTURE_SETTINGS *>(data)->frame_rate, when});
    sink->changed_.notify_all();
    return 0;
  }
  bool wait_for(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, patience, [&] { return events_.size() >= count; });
  }
  std::vector<CaptureEvent> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<CaptureEvent> taken;
    taken.swap(events_);
    return taken;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<CaptureEvent> events_;
};

// `log_requests`: keep the request log, for a wait on the listeners' "notify".
std::unique_ptr<VexlorSim::SimCamera> camera_at(const std::string &address, bool log_requests = false) {
  VexlorSim::CameraOptions options;
  options.log_requests = log_requests;
  return std::make_unique<VexlorSim::SimCamera>(address, options);
}

// Frame rates that differ from round to round.
uint32_t rate_of(size_t round) { return 100 + static_cast<uint32_t>(round % 800); }

bool fail(const char *what) {
  std::fprintf(stderr, "listener_notices: %s\n", what);
  return false;
}

// One camera, one subscribed client and the bare listener: one notice a round to both.
bool one_camera(size_t rounds) {
  auto camera = camera_at("127.0.0.2", true);
  EventSink sink;
  VX_CLIENT_HANDLE client = nullptr;
  VX_CAMERA_HANDLE handle = nullptr;
  if (VX_register(&client, EventSink::callback, &sink) != 0 ||
      VX_get_handle_by_name(client, &handle, "127.0.0.2") != 0 || VX_subscribe(client, handle) != 0)
    return fail("could not subscribe");
  BareListener bare("127.0.0.2");
  // The camera sends notices only to the listeners whose "notify" it has
  // taken: the library's and the bare listener's.
  if (!bare.running() || !camera->wait_for_requests(2, patience, VexlorSim::kListenerProtocol))
    return fail("the bare listener did not subscribe");
  if (!sink.wait_for(1))
    return fail("the subscription's state event did not come");
  sink.take();

  std::vector<double> library, direct;
  const size_t warm_up = rounds / 10;
  for (size_t round = 0; round < warm_up + rounds; ++round) {
    camera->set_register("0xE824", rate_of(round));
    const auto sent = Clock::now();
    camera->send_notice({"0xE824"});
    Clock::time_point received;
    if (!bare.arrivals.wait(round, received) || !sink.wait_for(1))
      return fail("a notice was lost");
    const auto events = sink.take();
    if (events.size() != 1 || events[0].frame_rate != rate_of(round))
      return fail("a change event was wrong");
    if (round < warm_up)
      continue;
    library.push_back(std::chrono::duration<double, std::micro>(events[0].when - sent).count());
    direct.push_back(std::chrono::duration<double, std::micro>(received - sent).count());
  }
  const Percentiles bare_result = summarise("bare listener client, notice received", direct);
  const Percentiles library_result = summarise("library, host callback of event 3", library);
  std::printf("library / bare: p50 %.2f, p99 %.2f (no target; two posted hops)\n",
              library_result.p50_us / bare_result.p50_us, library_result.p99_us / bare_result.p99_us);
  std::printf("library p99 %.1f us: %s the 1 ms target\n", library_result.p99_us,
              library_result.p99_us < 1000 ? "within" : "OVER");
  VX_unsubscribe(client, handle);
  VX_release_handle(client, handle);
  VX_unregister(client);
  return true;
}

// Eight clients subscribed to four cameras; each round every camera sends one
// notice at once. Every client must see every camera's changes once each, in order.
bool many(size_t rounds) {
  constexpr size_t cameras = 4, clients = 8;
  std::vector<std::unique_ptr<VexlorSim::SimCamera>> sims;
  for (size_t c = 0; c < cameras; ++c)
    sims.push_back(camera_at("127.0.0." + std::to_string(2 + c)));
  EventSink sink;
  std::vector<VX_CLIENT_HANDLE> hosts(clients);
  std::vector<VX_CAMERA_HANDLE> handles(cameras);
  for (auto &host : hosts)
    if (VX_register(&host, EventSink::callback, &sink) != 0)
      return fail("could not register");
  // Each subscription sends the camera's state to every client subscribed to
  // it when the callback thread takes the event, later subscribers too. So
  // the next client subscribes only once the state has reached all so far:
  // then each subscription sends exactly one capture event to each of them,
  // and none is left over for the rounds.
  for (size_t c = 0; c < cameras; ++c) {
    if (VX_get_handle_by_name(hosts[0], &handles[c], ("127.0.0." + std::to_string(2 + c)).c_str()) != 0)
      return fail("could not open a camera");
    for (size_t subscribed = 1; subscribed <= clients; ++subscribed) {
      if (VX_subscribe(hosts[subscribed - 1], handles[c]) != 0)
        return fail("could not subscribe");
      if (!sink.wait_for(subscribed))
        return fail("the subscriptions' state events did not come");
      const std::vector<CaptureEvent> states = sink.take();
      std::set<VX_CLIENT_HANDLE> reached;
      for (const CaptureEvent &event : states)
        if (event.camera == handles[c])
          reached.insert(event.client);
      if (states.size() != subscribed ||
          reached != std::set<VX_CLIENT_HANDLE>(hosts.begin(), hosts.begin() + subscribed))
        return fail("a subscription's state events did not reach each subscriber once");
    }
  }

  std::map<std::pair<VX_CLIENT_HANDLE, VX_CAMERA_HANDLE>, std::vector<uint32_t>> seen;
  std::vector<double> latencies;
  const size_t per_round = cameras * clients;
  size_t delivered = 0;
  const auto begin = Clock::now();
  for (size_t round = 0; round < rounds; ++round) {
    for (auto &sim : sims)
      sim->set_register("0xE824", rate_of(round));
    const auto sent = Clock::now();
    for (auto &sim : sims)
      sim->send_notice({"0xE824"});
    if (!sink.wait_for(per_round))
      return fail("change events were lost");
    for (const CaptureEvent &event : sink.take()) {
      seen[{event.client, event.camera}].push_back(event.frame_rate);
      latencies.push_back(std::chrono::duration<double, std::micro>(event.when - sent).count());
      ++delivered;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  bool exact = seen.size() == per_round;
  for (const auto &entry : seen) {
    std::vector<uint32_t> expected;
    for (size_t round = 0; round < rounds; ++round)
      expected.push_back(rate_of(round));
    exact = exact && entry.second == expected;
  }
  std::printf("%zu clients x %zu cameras, %zu rounds of notices from all at once: %.0f events/s\n", clients,
              cameras, rounds, delivered / seconds);
  summarise("change event, notice to host callback", latencies);
  for (auto handle : handles)
    VX_release_handle(hosts[0], handle);
  for (auto host : hosts)
    VX_unregister(host);
  return exact || fail("a client missed, repeated or reordered a camera's change event");
}

} // namespace

int main(int argc, char **argv) {
  const size_t rounds = argc > 1 ? std::strtoul(argv[1], nullptr, 0) : 2000;
  if (rounds < 10) {
    std::fprintf(stderr, "usage: listener_notices [rounds, at least 10]\n");
    return 2;
  }
  lws_set_log_level(LLL_ERR | LLL_WARN, nullptr);
  logger_console(0); // the library's life-cycle lines would mix with the figures
  const bool one = one_camera(rounds);
  const bool all = many(std::min<size_t>(rounds, 500));
  return one && all ? 0 : 1;
}
