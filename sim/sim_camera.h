// SPDX-License-Identifier: MIT
// A simulated camera that a test starts on a loopback address and scripts.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_types.h"

namespace VexlorSim {

struct CameraOptions {
  SensorType sensor = SensorType::AL5C;    // sets the register defaults
  std::optional<std::uint32_t> sensor_id;  // reported in 0xC064 instead of the sensor's id
  bool krn_mode = false;                   // sets bit 31 of 0xC7B0
  // Accept TCP connections and never answer the WebSocket handshake; then
  // only the connection counters mean anything.
  bool silent_tcp = false;
};

// One camera on ADDRESS:7681 with its own service thread, from construction
// to destruction. It answers "load" and "store" on "vx-gvcp-protocol" from
// its register model, takes "notify" on "vx-gvcp-listener-protocol" (no
// reply; from then on stores that change registers send a notice there),
// and logs every text message it receives. Every member is thread safe.
class SimCamera {
public:
  // `address` must be an IPv4 loopback address (127.x.x.x); throws
  // std::invalid_argument for any other, std::runtime_error when the address
  // cannot be served (for instance a camera already runs there).
  explicit SimCamera(const std::string &address, const CameraOptions &options = CameraOptions());
  ~SimCamera();

  SimCamera(const SimCamera &) = delete;
  SimCamera &operator=(const SimCamera &) = delete;

  const std::string &address() const;

  // Registers, named "0x" and four upper-case hexadecimal digits. A value is
  // kept as the text a load reply carries: set_register writes decimal,
  // set_register_text any text ("0x1F", a camera-information string).
  void set_register(const std::string &name, std::uint32_t value);
  void set_register_text(const std::string &name, const std::string &text);
  // A load leaves an erased register out of its reply; a store to it is refused.
  void erase_register(const std::string &name);
  std::optional<std::uint32_t> register_value(const std::string &name) const;
  std::optional<std::string> register_text(const std::string &name) const;
  void set_store_behaviour(const std::string &name, StoreBehaviour behaviour);
  // Sets 0x00E8 to the framed base-64 form of `name`.
  void set_user_defined_name(const std::string &name);

  // The "sn" of the next load reply or notice (then counting up by one).
  void set_next_sn(std::uint32_t sn);

  // Replaces the control channel's faults; see ControlFaults.
  void set_faults(const ControlFaults &faults);
  void clear_faults() { set_faults(ControlFaults()); }

  // Sends `text` as one text message on every open connection of the sub-protocol.
  void send_text(const std::string &protocol, const std::string &text);
  // Sends a notice (load-reply form with the next "sn") for the named
  // registers on every listener connection that has sent "notify".
  void send_notice(const std::vector<std::string> &names);

  // The request log: every text message received, in arrival order (with a
  // protocol name, that sub-protocol's only). A request is logged once it
  // has been applied to the model.
  std::vector<LoggedRequest> requests(const std::string &protocol = {}) const;
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds bound,
                         const std::string &protocol = {}) const;
  void clear_log();

  // Connections: open now, accepted since the start (of the sub-protocol, if named).
  std::size_t open_connections(const std::string &protocol = {}) const;
  std::size_t accepted_connections(const std::string &protocol = {}) const;
  // Waits until exactly `count` connections are open.
  bool wait_for_open_connections(std::size_t count, std::chrono::milliseconds bound,
                                 const std::string &protocol = {}) const;

private:
  class State;
  std::unique_ptr<State> state_;
};

} // namespace VexlorSim
