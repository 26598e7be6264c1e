// SPDX-License-Identifier: MIT
// A simulated camera that a test starts on a loopback address and scripts.
#include "sim/sim_camera.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

#include "sim/camera_server.h"
#include "sim/capture_limits.h"
#include "sim/control_responder.h"
#include "sim/frame_stream.h"
#include "sim/network_namespace.h"
#include "sim/orvane_registers.h"
#include "sim/recording.h"
#include "sim/register_model.h"
#include "sim/request_log.h"
#include "sim/silent_tcp_server.h"
#include "thread/mutex.h"

namespace VexlorSim {
namespace {

void require_loopback(const std::string &address) {
  in_addr parsed;
  if (inet_pton(AF_INET, address.c_str(), &parsed) != 1 || (ntohl(parsed.s_addr) >> 24) != 127)
    throw std::invalid_argument("the camera simulator serves IPv4 loopback addresses only, not " +
                                address);
}

Json::Value parse(const std::string &text, bool &valid) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  valid = reader->parse(text.data(), text.data() + text.size(), &value, nullptr);
  if (!valid)
    value = Json::Value();
  return value;
}

} // namespace

class SimCamera::State : public CameraServer::Handler {
public:
  State(const std::string &address, const CameraOptions &options)
      : address_(address), sensor_(options.sensor), log_requests_(options.log_requests),
        model_(orvane_registers(options.sensor, address)), responder_(model_) {
    if (options.sensor_id)
      model_.set("0xC064", *options.sensor_id);
    if (options.krn_mode)
      model_.set("0xC7B0", kKrnModeBit);
    model_.guard("0xD310", [](const RegisterModel &model, std::uint32_t command) {
      return command_allowed(model, command);
    });
    model_.guard("0xC290", [](const RegisterModel &model, std::uint32_t value) {
      return download_allowed(model, value);
    });
    guard_capture_limits(model_, options.sensor);
    // Capture changes complete at the close of a 0xC24C bracket, or at once
    // outside one.
    responder_.after_each_store([this](const std::string &name, std::vector<std::string> &changed)
                                    VX_NO_THREAD_SAFETY_ANALYSIS {
                                      const bool bracket_open = read("0xC24C") == 1;
                                      if (name == "0xC24C" ? !bracket_open
                                                           : !bracket_open && affects_timing(name))
                                        settle_capture(model_, sensor_, changed);
                                    });
    // The listening socket is made inside the camera's namespace and stays there.
    run_in_network_namespace(options.network_namespace, [&] {
      if (options.silent_tcp)
        silent_ = std::make_unique<SilentTcpServer>(address, log_);
      else
        server_ = std::make_unique<CameraServer>(address, *this);
    });
  }

  ~State() override {
    // Stop the service thread while everything it uses still exists.
    server_.reset();
    silent_.reset();
  }

  void opened(const std::string &protocol, unsigned connection) override {
    {
      Vexlor::MutexLock lock(mutex_);
      auto pending = pending_streams_.find(protocol);
      if (pending != pending_streams_.end()) {
        begin_stream(connection, pending->second);
        pending_streams_.erase(pending);
        server_->send(protocol, connection, {});
      }
      connections_[connection] = protocol;
    }
    log_.connection_opened(protocol);
  }

  void closed(const std::string &protocol, unsigned connection) override {
    {
      Vexlor::MutexLock lock(mutex_);
      subscribers_.erase(connection);
      streams_.erase(connection);
      connections_.erase(connection);
      streams_changed_.notify_all();
    }
    log_.connection_closed(protocol);
  }

  std::vector<WireMessage> received(const std::string &protocol, unsigned connection, bool binary,
                                    std::string data) override {
    bool valid = false;
    Json::Value request = binary ? Json::Value() : parse(data, valid);
    std::vector<WireMessage> output;
    {
      Vexlor::MutexLock lock(mutex_);
      if (protocol == kGvcpProtocol) {
        output = control_request(request);
        if (control_hold_ && control_hold_->to_answer > 0) {
          --control_hold_->to_answer;
        } else if (control_hold_) {
          control_hold_->replies.emplace_back(connection, std::move(output));
          output.clear();
        }
      } else if (protocol == kListenerProtocol && request.isObject() &&
               request["action"] == "notify")
        subscribers_.insert(connection);
      else if (protocol == kLiveViewProtocol && request.isObject())
        live_view(connection, request["liveview"]);
    }
    if (log_requests_)
      log_.add(LoggedRequest{protocol, connection, std::move(data), std::move(request), valid});
    return output;
  }

  bool accepts(const std::string &protocol) override {
    Vexlor::MutexLock lock(mutex_);
    return protocol != refused_protocol_;
  }

  void held_back(const std::string &protocol, unsigned) override {
    Vexlor::MutexLock lock(mutex_);
    stats_[protocol].held_back = true;
    streams_changed_.notify_all();
  }

  std::vector<WireMessage> more(const std::string &protocol, unsigned connection) override {
    Vexlor::MutexLock lock(mutex_);
    auto stream = streams_.find(connection);
    if (stream == streams_.end())
      return {};
    if (hold_ && hold_->protocol == protocol && (hold_->reached || stream->second.at(hold_->frame, hold_->point))) {
      hold_->reached = true;
      streams_changed_.notify_all();
      return {}; // asked again only once the test releases the hold
    }
    const std::uint64_t headers = stream->second.headers_sent();
    const std::uint64_t bytes = stream->second.data_bytes_sent();
    auto output = stream->second.next();
    StreamStats &stats = stats_[protocol];
    stats.frames += stream->second.headers_sent() - headers;
    stats.bytes += stream->second.data_bytes_sent() - bytes;
    if (stream->second.finished()) {
      streams_.erase(stream);
      streams_changed_.notify_all();
    }
    return output;
  }

  std::vector<WireMessage> control_request(const Json::Value &request) VX_REQUIRES(mutex_) {
    if (change_before_reply_) {
      model_.set(change_before_reply_->first, change_before_reply_->second);
      notify_changes({change_before_reply_->first});
      change_before_reply_.reset();
    }
    std::map<std::string, std::string> before;
    if (!subscribers_.empty())
      before = model_.texts();
    auto outcome = responder_.respond(request);
    for (const auto &store : outcome.accepted) {
      if (store.first == "0xD310")
        run_command(model_, store.second, outcome.changed);
      else if (store.first == "0xC290")
        start_stream(kDownloadProtocol, FrameStream(read("0xC2B4"), read("0xC2B8"), std::nullopt,
                                                    frame_length(), stream_faults_));
      else if (store.first == "0xB800")
        playback(store.second);
    }
    notify_changes(net_changes(before, outcome.changed));
    return std::move(outcome.output);
  }

  void playback(std::uint32_t control) VX_REQUIRES(mutex_) {
    if ((control & 1) == 0 || read("0xE854") != kStateRecorded) {
      pending_streams_.erase(kPlaybackProtocol);
      for (auto &stream : streams_)
        if (connections_[stream.first] == kPlaybackProtocol)
          stream.second.stop_after_current();
      return;
    }
    std::uint32_t cut_in = read("0xB814");
    std::uint32_t cut_out = read("0xB818");
    std::uint32_t current = std::clamp(read("0xB81C"), cut_in, std::max(cut_in, cut_out));
    start_stream(kPlaybackProtocol,
                 FrameStream(current, cut_out, cut_in, frame_length(), stream_faults_));
  }

  void live_view(unsigned connection, const Json::Value &switch_to) VX_REQUIRES(mutex_) {
    if (switch_to == "ON" && streams_.count(connection) == 0) {
      begin_stream(connection, FrameStream(1, std::nullopt, std::nullopt, frame_length(),
                                           stream_faults_));
      server_->send(kLiveViewProtocol, connection, {});
    } else if (switch_to == "OFF") {
      auto stream = streams_.find(connection);
      if (stream != streams_.end())
        stream->second.stop_after_current();
    }
  }

  // On the newest open connection of the sub-protocol, or on the next one to open.
  void start_stream(const std::string &protocol, FrameStream stream) VX_REQUIRES(mutex_) {
    for (auto entry = connections_.rbegin(); entry != connections_.rend(); ++entry)
      if (entry->second == protocol) {
        begin_stream(entry->first, std::move(stream));
        server_->send(protocol, entry->first, {});
        return;
      }
    pending_streams_.insert_or_assign(protocol, std::move(stream));
  }

  void begin_stream(unsigned connection, FrameStream stream) VX_REQUIRES(mutex_) {
    streams_.insert_or_assign(connection, std::move(stream));
    streams_changed_.notify_all();
  }

  std::size_t count_streams(const std::string &protocol) const VX_REQUIRES(mutex_) {
    std::size_t count = 0;
    for (const auto &stream : streams_) {
      auto connection = connections_.find(stream.first);
      count += protocol.empty() ||
                       (connection != connections_.end() && connection->second == protocol)
                   ? 1
                   : 0;
    }
    return count;
  }

  std::uint32_t read(const char *name) const VX_REQUIRES(mutex_) {
    return model_.value(name).value_or(0);
  }

  std::uint32_t frame_length() const VX_REQUIRES(mutex_) {
    return frame_length_ != 0 ? frame_length_ : std::max(frame_bytes(model_), 1u);
  }

  // Each register of `changed` once, in the order first changed, unless it is
  // back at its value of `before`.
  std::vector<std::string> net_changes(const std::map<std::string, std::string> &before,
                                       const std::vector<std::string> &changed) const
      VX_REQUIRES(mutex_) {
    std::vector<std::string> result;
    for (const auto &name : changed) {
      if (std::find(result.begin(), result.end(), name) != result.end())
        continue;
      const auto old = before.find(name);
      if (old == before.end() || old->second != model_.text(name))
        result.push_back(name);
    }
    return result;
  }

  // Sends a notice for `names` to every subscribed listener connection.
  void notify_changes(const std::vector<std::string> &names) VX_REQUIRES(mutex_) {
    if (names.empty() || subscribers_.empty() || !server_)
      return;
    Json::Value list(Json::arrayValue);
    for (const auto &name : names)
      list.append(name);
    Json::Value notice = responder_.load_reply(list, false, "Complete");
    notice["sn"] = Json::UInt(responder_.take_sn());
    to_subscribers({WireMessage{WireMessage::Kind::Text, ControlResponder::compact(notice), {}}});
  }

  void to_subscribers(const std::vector<WireMessage> &output) VX_REQUIRES(mutex_) {
    if (!server_)
      return;
    for (unsigned subscriber : subscribers_)
      server_->send(kListenerProtocol, subscriber, output);
  }

  const std::string address_;
  const SensorType sensor_;
  const bool log_requests_;
  mutable Vexlor::Mutex mutex_;
  RegisterModel model_ VX_GUARDED_BY(mutex_);
  ControlResponder responder_ VX_GUARDED_BY(mutex_);
  std::map<unsigned, std::string> connections_ VX_GUARDED_BY(mutex_); // open ones, by serial
  std::set<unsigned> subscribers_ VX_GUARDED_BY(mutex_); // listener connections after "notify"
  std::map<unsigned, FrameStream> streams_ VX_GUARDED_BY(mutex_);
  std::map<std::string, FrameStream> pending_streams_ VX_GUARDED_BY(mutex_);
  StreamFaults stream_faults_ VX_GUARDED_BY(mutex_);
  struct Hold {
    std::string protocol;
    unsigned frame;
    HoldPoint point;
    bool reached = false;
  };
  std::optional<Hold> hold_ VX_GUARDED_BY(mutex_);
  // Taken, and notified, just before the next control request is answered.
  std::optional<std::pair<std::string, std::uint32_t>> change_before_reply_ VX_GUARDED_BY(mutex_);
  struct ControlHold {
    unsigned to_answer;
    std::vector<std::pair<unsigned, std::vector<WireMessage>>> replies; // by connection, in arrival order
  };
  std::optional<ControlHold> control_hold_ VX_GUARDED_BY(mutex_);
  std::map<std::string, StreamStats> stats_ VX_GUARDED_BY(mutex_);
  std::string refused_protocol_ VX_GUARDED_BY(mutex_);
  std::uint32_t frame_length_ VX_GUARDED_BY(mutex_) = 0;
  mutable Vexlor::ConditionVariable streams_changed_;
  RequestLog log_;
  // Built last and stopped first: the service threads use everything above.
  std::unique_ptr<CameraServer> server_;
  std::unique_ptr<SilentTcpServer> silent_;
};

SimCamera::SimCamera(const std::string &address, const CameraOptions &options) {
  if (options.network_namespace.empty())
    require_loopback(address);
  state_ = std::make_unique<State>(address, options);
}

SimCamera::~SimCamera() = default;

const std::string &SimCamera::address() const { return state_->address_; }

void SimCamera::set_register(const std::string &name, std::uint32_t value) {
  Vexlor::MutexLock lock(state_->mutex_);
  state_->model_.set(name, value);
}

void SimCamera::set_register_text(const std::string &name, const std::string &text) {
  Vexlor::MutexLock lock(state_->mutex_);
  state_->model_.set_text(name, text);
}

void SimCamera::erase_register(const std::string &name) {
  Vexlor::MutexLock lock(state_->mutex_);
  state_->model_.erase(name);
}

std::optional<std::uint32_t> SimCamera::register_value(const std::string &name) const {
  Vexlor::MutexLock lock(state_->mutex_);
  return state_->model_.value(name);
}

std::optional<std::string> SimCamera::register_text(const std::string &name) const {
  Vexlor::MutexLock lock(state_->mutex_);
  return state_->model_.text(name);
}

void SimCamera::set_store_behaviour(const std::string &name, StoreBehaviour behaviour) {
  Vexlor::MutexLock lock(state_->mutex_);
  state_->model_.set_store_behaviour(name, behaviour);
}

void SimCamera::queue_store_behaviours(const std::string &name,
                                       std::vector<StoreBehaviour> behaviours) {
  Vexlor::MutexLock lock(state_->mutex_);
  state_->model_.queue_store_behaviours(name, std::move(behaviours));
}

void SimCamera::set_user_defined_name(const std::string &name) {
  set_register_text("0x00E8", framed_user_defined_name(name));
}

void SimCamera::change_before_next_reply(const std::string &name, std::uint32_t value) {
  Vexlor::MutexLock lock(state_->mutex_);
  state_->change_before_reply_.emplace(name, value);
}

void SimCamera::set_next_sn(std::uint32_t sn) {
  Vexlor::MutexLock lock(state_->mutex_);
  state_->responder_.set_next_sn(sn);
}

void SimCamera::set_faults(const ControlFaults &faults) {
  Vexlor::MutexLock lock(state_->mutex_);
  state_->responder_.set_faults(faults);
}

void SimCamera::set_stream_faults(const StreamFaults &faults) {
  Vexlor::MutexLock lock(state_->mutex_);
  state_->stream_faults_ = faults;
}

void SimCamera::hold_stream(const std::string &protocol, unsigned frame, HoldPoint point) {
  Vexlor::MutexLock lock(state_->mutex_);
  state_->hold_ = State::Hold{protocol, frame, point};
}

bool SimCamera::wait_for_hold(std::chrono::milliseconds bound) const {
  Vexlor::MutexLock lock(state_->mutex_);
  return state_->streams_changed_.wait_for(lock, bound, [&]() VX_NO_THREAD_SAFETY_ANALYSIS {
    return state_->hold_ && state_->hold_->reached;
  });
}

void SimCamera::release_stream(bool close) {
  std::string protocol;
  {
    Vexlor::MutexLock lock(state_->mutex_);
    if (!state_->hold_)
      return;
    protocol = state_->hold_->protocol;
    if (!close)
      state_->hold_.reset();
  }
  if (!state_->server_)
    return;
  std::vector<WireMessage> output;
  if (close)
    output.push_back(WireMessage{WireMessage::Kind::Close, {}, {}});
  state_->server_->send(protocol, 0, std::move(output));
  if (close) {
    Vexlor::MutexLock lock(state_->mutex_);
    state_->hold_.reset();
  }
}

void SimCamera::set_frame_length(std::uint32_t bytes) {
  Vexlor::MutexLock lock(state_->mutex_);
  state_->frame_length_ = bytes;
}

void SimCamera::finish_recording() {
  Vexlor::MutexLock lock(state_->mutex_);
  std::vector<std::string> changed;
  VexlorSim::finish_recording(state_->model_, changed);
}

void SimCamera::play(bool on) {
  Vexlor::MutexLock lock(state_->mutex_);
  state_->model_.set("0xB800", on ? 1 : 0);
  state_->playback(on ? 1 : 0);
}

StreamStats SimCamera::stream_stats(const std::string &protocol) const {
  Vexlor::MutexLock lock(state_->mutex_);
  const auto found = state_->stats_.find(protocol);
  return found == state_->stats_.end() ? StreamStats() : found->second;
}

bool SimCamera::wait_for_held_back(const std::string &protocol, std::chrono::milliseconds bound) const {
  Vexlor::MutexLock lock(state_->mutex_);
  return state_->streams_changed_.wait_for(lock, bound, [&]() VX_NO_THREAD_SAFETY_ANALYSIS {
    const auto found = state_->stats_.find(protocol);
    return found != state_->stats_.end() && found->second.held_back;
  });
}

void SimCamera::clear_held_back(const std::string &protocol) {
  Vexlor::MutexLock lock(state_->mutex_);
  state_->stats_[protocol].held_back = false;
}

void SimCamera::refuse_handshake(const std::string &protocol) {
  Vexlor::MutexLock lock(state_->mutex_);
  state_->refused_protocol_ = protocol;
}

std::size_t SimCamera::active_streams(const std::string &protocol) const {
  Vexlor::MutexLock lock(state_->mutex_);
  return state_->count_streams(protocol);
}

bool SimCamera::wait_for_active_streams(std::size_t count, std::chrono::milliseconds bound,
                                        const std::string &protocol) const {
  Vexlor::MutexLock lock(state_->mutex_);
  return state_->streams_changed_.wait_for(lock, bound, [&]() VX_NO_THREAD_SAFETY_ANALYSIS {
    return state_->count_streams(protocol) == count;
  });
}

void SimCamera::send_text(const std::string &protocol, const std::string &text) {
  if (state_->server_)
    state_->server_->send(protocol, 0, {WireMessage{WireMessage::Kind::Text, text, {}}});
}

void SimCamera::send_notice(const std::vector<std::string> &names) {
  Vexlor::MutexLock lock(state_->mutex_);
  state_->notify_changes(names);
}

void SimCamera::send_notice(const Notice &notice) {
  Json::Value fields(Json::arrayValue);
  for (const auto &field : notice.fields) {
    Json::Value element;
    element[field.first] = field.second;
    fields.append(element);
  }
  Json::Value message;
  message["pkginfo"]["status_info"] = notice.status_info;
  message["fields"] = fields;
  if (notice.sn)
    message["sn"] = Json::UInt(*notice.sn);
  send_listener_text(ControlResponder::compact(message));
}

void SimCamera::send_listener_text(const std::string &text, std::size_t fragment_bytes) {
  std::vector<WireMessage> output;
  if (fragment_bytes == 0 || text.size() <= fragment_bytes) {
    output.push_back({WireMessage::Kind::Text, text, {}});
  } else {
    for (std::size_t at = 0; at < text.size(); at += fragment_bytes) {
      const bool last = at + fragment_bytes >= text.size();
      output.push_back({WireMessage::Kind::Text, text.substr(at, fragment_bytes), {}, at != 0, last});
    }
  }
  Vexlor::MutexLock lock(state_->mutex_);
  state_->to_subscribers(output);
}

void SimCamera::close_listeners() { close_connections(kListenerProtocol); }

void SimCamera::close_connections(const std::string &protocol) {
  if (state_->server_)
    state_->server_->send(protocol, 0, {WireMessage{WireMessage::Kind::Close, {}, {}}});
}

void SimCamera::hold_control(unsigned answered_first) {
  Vexlor::MutexLock lock(state_->mutex_);
  state_->control_hold_ = State::ControlHold{answered_first, {}};
}

void SimCamera::release_control() {
  std::optional<State::ControlHold> held;
  {
    Vexlor::MutexLock lock(state_->mutex_);
    held.swap(state_->control_hold_);
  }
  if (!held || !state_->server_)
    return;
  for (auto &reply : held->replies)
    state_->server_->send(kGvcpProtocol, reply.first, std::move(reply.second));
}

std::vector<LoggedRequest> SimCamera::requests(const std::string &protocol) const {
  return state_->log_.requests(protocol);
}

bool SimCamera::wait_for_requests(std::size_t count, std::chrono::milliseconds bound,
                                  const std::string &protocol) const {
  return state_->log_.wait_for_requests(count, bound, protocol);
}

void SimCamera::clear_log() { state_->log_.clear(); }

std::size_t SimCamera::open_connections(const std::string &protocol) const {
  return state_->log_.open_connections(protocol);
}

std::size_t SimCamera::accepted_connections(const std::string &protocol) const {
  return state_->log_.accepted_connections(protocol);
}

bool SimCamera::wait_for_open_connections(std::size_t count, std::chrono::milliseconds bound,
                                          const std::string &protocol) const {
  return state_->log_.wait_for_open_connections(count, bound, protocol);
}

} // namespace VexlorSim
