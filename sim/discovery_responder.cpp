// SPDX-License-Identifier: MIT
// The cameras' side of the discovery exchange: commands heard on a subnet, acknowledgements sent.
#include "sim/discovery_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "sim/network_namespace.h"
#include "thread/mutex.h"

namespace VexlorSim {

namespace {

constexpr std::size_t kLargestAnswer = 2000;

struct Field {
  std::size_t offset;
  std::size_t width;
};

void put_16(std::vector<std::uint8_t> &bytes, std::size_t offset, std::uint16_t value) {
  if (offset + 1 < bytes.size()) {
    bytes[offset] = static_cast<std::uint8_t>(value >> 8);
    bytes[offset + 1] = static_cast<std::uint8_t>(value & 0xFF);
  }
}

void put_text(std::vector<std::uint8_t> &bytes, const Field &field, const std::string &text) {
  for (std::size_t index = 0; index < text.size() && index < field.width; ++index)
    if (field.offset + index < bytes.size())
      bytes[field.offset + index] = static_cast<std::uint8_t>(text[index]);
}

std::vector<std::uint8_t> acknowledgement(const DiscoveryAnswer &answer, std::uint16_t command_id) {
  std::vector<std::uint8_t> bytes(std::min(answer.size, kLargestAnswer), 0);
  put_16(bytes, 0, answer.status);
  put_16(bytes, 2, answer.code);
  put_16(bytes, 4, static_cast<std::uint16_t>(bytes.size() >= 8 ? bytes.size() - 8 : 0));
  put_16(bytes, 6, answer.id.value_or(command_id));
  put_text(bytes, {80, 32}, answer.manufacturer_name);
  put_text(bytes, {112, 32}, answer.model_name);
  put_text(bytes, {144, 32}, answer.device_version);
  put_text(bytes, {176, 48}, answer.manufacturer_info);
  put_text(bytes, {224, 16}, answer.serial_number);
  put_text(bytes, {240, 16}, answer.user_defined_name);
  return bytes;
}

sockaddr_in socket_address(const std::string &address, std::uint16_t port) {
  sockaddr_in result{};
  result.sin_family = AF_INET;
  result.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &result.sin_addr) != 1)
    throw std::runtime_error("not an IPv4 address: " + address);
  return result;
}

int bound_udp_socket(const std::string &address, std::uint16_t port) {
  const sockaddr_in local = socket_address(address, port);
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0)
    throw std::runtime_error(std::string("cannot make a UDP socket: ") + std::strerror(errno));
  if (bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
    const int error_number = errno;
    close(fd);
    throw std::runtime_error("cannot bind " + address + ":" + std::to_string(port) + ": " +
                             std::strerror(error_number));
  }
  return fd;
}

} // namespace

class DiscoveryResponder::State {
public:
  State(const std::string &broadcast_address, const std::string &network_namespace)
      : namespace_(network_namespace) {
    run_in_network_namespace(namespace_, [&] {
      listener_ = bound_udp_socket(broadcast_address, kDiscoveryPort);
    });
    wake_ = eventfd(0, EFD_CLOEXEC);
    if (wake_ < 0) {
      close(listener_);
      throw std::runtime_error("cannot make an eventfd");
    }
    thread_ = std::thread(&State::run, this);
  }

  ~State() {
    const std::uint64_t one = 1;
    while (write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
    close(wake_);
    close(listener_);
    for (const Camera &camera : cameras_)
      close(camera.fd);
  }

  void add_camera(const std::string &address, const DiscoveryAnswer &answer,
                  std::uint16_t source_port) {
    int fd = -1;
    run_in_network_namespace(namespace_, [&] { fd = bound_udp_socket(address, source_port); });
    Vexlor::MutexLock lock(mutex_);
    cameras_.push_back({address, answer, fd});
  }

  std::size_t set_answer(const std::string &address, const DiscoveryAnswer &answer) {
    Vexlor::MutexLock lock(mutex_);
    find(address).answer = answer;
    return commands_.size();
  }

  bool answer_last_sender(const std::string &address) {
    Vexlor::MutexLock lock(mutex_);
    if (commands_.empty())
      return false;
    send(find(address), acknowledgement(find(address).answer, last_id_));
    return true;
  }

  std::vector<LoggedCommand> commands() const {
    Vexlor::MutexLock lock(mutex_);
    return commands_;
  }

  bool wait_for_commands(std::size_t count, std::chrono::milliseconds bound) const {
    Vexlor::MutexLock lock(mutex_);
    return changed_.wait_for(lock, bound,
                             [&]() VX_REQUIRES(mutex_) { return commands_.size() >= count; });
  }

  std::vector<LoggedAnswer> answers() const {
    Vexlor::MutexLock lock(mutex_);
    return answers_;
  }

  void clear_logs() {
    Vexlor::MutexLock lock(mutex_);
    commands_.clear();
    answers_.clear();
  }

private:
  struct Camera {
    std::string address;
    DiscoveryAnswer answer;
    int fd;
  };

  Camera &find(const std::string &address) VX_REQUIRES(mutex_) {
    for (Camera &camera : cameras_)
      if (camera.address == address)
        return camera;
    throw std::invalid_argument("no simulated camera answers discovery at " + address);
  }

  // Logged before it goes: over a veth pair the datagram may be received
  // before sendto returns.
  void send(const Camera &camera, const std::vector<std::uint8_t> &bytes) VX_REQUIRES(mutex_) {
    answers_.push_back({std::chrono::steady_clock::now(), camera.address});
    sendto(camera.fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(&last_sender_),
           sizeof last_sender_);
  }

  void run() {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_, POLLIN, 0}};
    for (;;) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR)
          continue;
        return;
      }
      if (fds[1].revents != 0)
        return;
      if (fds[0].revents != 0)
        receive();
    }
  }

  void receive() {
    std::uint8_t buffer[1500];
    sockaddr_in sender{};
    socklen_t sender_length = sizeof sender;
    const ssize_t received = recvfrom(listener_, buffer, sizeof buffer, 0,
                                      reinterpret_cast<sockaddr *>(&sender), &sender_length);
    if (received < 0)
      return;
    const auto now = std::chrono::steady_clock::now();
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text);
    Vexlor::MutexLock lock(mutex_);
    commands_.push_back({now, text, ntohs(sender.sin_port),
                         std::vector<std::uint8_t>(buffer, buffer + received)});
    last_sender_ = sender;
    last_id_ = received >= 8 ? static_cast<std::uint16_t>(buffer[6] << 8 | buffer[7]) : 0;
    for (const Camera &camera : cameras_)
      if (!camera.answer.silent)
        for (unsigned copy = 0; copy < camera.answer.copies; ++copy)
          send(camera, acknowledgement(camera.answer, last_id_));
    changed_.notify_all();
  }

  const std::string namespace_;
  int listener_ = -1;
  int wake_ = -1;

  mutable Vexlor::Mutex mutex_;
  mutable Vexlor::ConditionVariable changed_;
  std::vector<Camera> cameras_ VX_GUARDED_BY(mutex_);
  std::vector<LoggedCommand> commands_ VX_GUARDED_BY(mutex_);
  std::vector<LoggedAnswer> answers_ VX_GUARDED_BY(mutex_);
  sockaddr_in last_sender_ VX_GUARDED_BY(mutex_){};
  std::uint16_t last_id_ VX_GUARDED_BY(mutex_) = 0;

  std::thread thread_; // last: runs once the rest exists
};

DiscoveryResponder::DiscoveryResponder(const std::string &broadcast_address,
                                       const std::string &network_namespace)
    : state_(std::make_unique<State>(broadcast_address, network_namespace)) {}

DiscoveryResponder::~DiscoveryResponder() = default;

void DiscoveryResponder::add_camera(const std::string &address, const DiscoveryAnswer &answer,
                                    std::uint16_t source_port) {
  state_->add_camera(address, answer, source_port);
}

std::size_t DiscoveryResponder::set_answer(const std::string &address,
                                           const DiscoveryAnswer &answer) {
  return state_->set_answer(address, answer);
}

bool DiscoveryResponder::answer_last_sender(const std::string &address) {
  return state_->answer_last_sender(address);
}

std::vector<LoggedCommand> DiscoveryResponder::commands() const { return state_->commands(); }

bool DiscoveryResponder::wait_for_commands(std::size_t count, std::chrono::milliseconds bound) const {
  return state_->wait_for_commands(count, bound);
}

std::vector<LoggedAnswer> DiscoveryResponder::answers() const { return state_->answers(); }

void DiscoveryResponder::clear_logs() { state_->clear_logs(); }

} // namespace VexlorSim
