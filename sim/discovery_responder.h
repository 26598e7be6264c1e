// SPDX-License-Identifier: MIT
// The cameras' side of the discovery exchange: commands heard on a subnet, acknowledgements sent.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace VexlorSim {

// UDP port the cameras listen on for discovery commands.
constexpr std::uint16_t kDiscoveryPort = 3956;

// The acknowledgement one camera address sends, and how it answers.
struct DiscoveryAnswer {
  std::uint16_t status = 0;          // big-endian at offset 0
  std::uint16_t code = 0x0003;       // acknowledge code, at offset 2
  std::size_t size = 256;            // the whole datagram, at most 2000 bytes
  std::optional<std::uint16_t> id;   // the command's id is echoed unless set
  // The texts, each written as raw bytes into its field and cut to the
  // field's width; one as wide as its field has no NUL within it.
  std::string manufacturer_name = "Vexlor";
  std::string model_name = "Sim camera";
  std::string device_version = "2.3.6";
  std::string manufacturer_info;
  std::string serial_number;
  std::string user_defined_name;
  bool silent = false;               // hears the commands and never answers
  unsigned copies = 1;               // acknowledgements per command
};

// One command as it arrived.
struct LoggedCommand {
  std::chrono::steady_clock::time_point time;
  std::string source_address;
  std::uint16_t source_port;
  std::vector<std::uint8_t> bytes;
};

// One acknowledgement as it was sent.
struct LoggedAnswer {
  std::chrono::steady_clock::time_point time;
  std::string camera_address;
};

// Listens on BROADCAST:3956 and answers every datagram that arrives there,
// whatever it holds, with the acknowledgement of each camera address added,
// in the order added, sent from a socket bound to that address. Every member
// is thread safe.
class DiscoveryResponder {
public:
  // `network_namespace` names the namespace of every socket (a file such as
  // /proc/PID/ns/net); empty: the process's own. Throws std::runtime_error
  // when the address cannot be bound.
  DiscoveryResponder(const std::string &broadcast_address, const std::string &network_namespace = {});
  ~DiscoveryResponder();

  DiscoveryResponder(const DiscoveryResponder &) = delete;
  DiscoveryResponder &operator=(const DiscoveryResponder &) = delete;

  // Answers for `address` (an address of the namespace) from source port
  // `source_port`; throws std::runtime_error when it cannot be bound.
  void add_camera(const std::string &address, const DiscoveryAnswer &answer,
                  std::uint16_t source_port = kDiscoveryPort);
  // Replaces an added camera's acknowledgement; applies to the next command.
  // Returns the number of commands heard before the change.
  std::size_t set_answer(const std::string &address, const DiscoveryAnswer &answer);
  // Sends `address`'s acknowledgement once now, silent or not, to the sender
  // of the last command (echoing its id); false when none has come yet.
  bool answer_last_sender(const std::string &address);

  std::vector<LoggedCommand> commands() const;
  bool wait_for_commands(std::size_t count, std::chrono::milliseconds bound) const;
  std::vector<LoggedAnswer> answers() const;
  void clear_logs();

private:
  class State;
  std::unique_ptr<State> state_;
};

} // namespace VexlorSim
