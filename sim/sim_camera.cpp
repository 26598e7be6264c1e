// SPDX-License-Identifier: MIT
// A simulated camera that a test starts on a loopback address and scripts.
#include "sim/sim_camera.h"

#include <arpa/inet.h>

#include <set>
#include <stdexcept>

#include "sim/camera_server.h"
#include "sim/control_responder.h"
#include "sim/orvane_registers.h"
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
      : address_(address), model_(orvane_registers(options.sensor, address)), responder_(model_) {
    if (options.sensor_id)
      model_.set("0xC064", *options.sensor_id);
    if (options.krn_mode)
      model_.set("0xC7B0", kKrnModeBit);
    if (options.silent_tcp)
      silent_ = std::make_unique<SilentTcpServer>(address, log_);
    else
      server_ = std::make_unique<CameraServer>(address, *this);
  }

  ~State() override {
    // Stop the service thread while everything it uses still exists.
    server_.reset();
    silent_.reset();
  }

  void opened(const std::string &protocol, unsigned) override { log_.connection_opened(protocol); }

  void closed(const std::string &protocol, unsigned connection) override {
    {
      Vexlor::MutexLock lock(mutex_);
      subscribers_.erase(connection);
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
        auto outcome = responder_.respond(request);
        output = std::move(outcome.output);
        notify_changes(outcome.changed);
      } else if (protocol == kListenerProtocol && request.isObject() &&
                 request["action"] == "notify") {
        subscribers_.insert(connection);
      }
    }
    log_.add(LoggedRequest{protocol, connection, std::move(data), std::move(request), valid});
    return output;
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
    std::string text = ControlResponder::compact(notice);
    for (unsigned subscriber : subscribers_)
      server_->send(kListenerProtocol, subscriber, {WireMessage{WireMessage::Kind::Text, text, {}}});
  }

  const std::string address_;
  Vexlor::Mutex mutex_;
  RegisterModel model_ VX_GUARDED_BY(mutex_);
  ControlResponder responder_ VX_GUARDED_BY(mutex_);
  std::set<unsigned> subscribers_ VX_GUARDED_BY(mutex_); // listener connections after "notify"
  RequestLog log_;
  // Last, so that they are built once everything they use exists.
  std::unique_ptr<CameraServer> server_;
  std::unique_ptr<SilentTcpServer> silent_;
};

SimCamera::SimCamera(const std::string &address, const CameraOptions &options) {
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

void SimCamera::set_user_defined_name(const std::string &name) {
  set_register_text("0x00E8", framed_user_defined_name(name));
}

void SimCamera::set_next_sn(std::uint32_t sn) {
  Vexlor::MutexLock lock(state_->mutex_);
  state_->responder_.set_next_sn(sn);
}

void SimCamera::set_faults(const ControlFaults &faults) {
  Vexlor::MutexLock lock(state_->mutex_);
  state_->responder_.set_faults(faults);
}

void SimCamera::send_text(const std::string &protocol, const std::string &text) {
  if (state_->server_)
    state_->server_->send(protocol, 0, {WireMessage{WireMessage::Kind::Text, text, {}}});
}

void SimCamera::send_notice(const std::vector<std::string> &names) {
  Vexlor::MutexLock lock(state_->mutex_);
  state_->notify_changes(names);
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
