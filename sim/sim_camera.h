// SPDX-License-Identifier: MIT
// A simulated camera that a test starts on a loopback address and scripts.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/frame_pattern.h"
#include "sim/sim_types.h"

namespace VexlorSim {

struct CameraOptions {
  SensorType sensor = SensorType::AL5C;    // sets the register defaults
  std::optional<std::uint32_t> sensor_id;  // reported in 0xC064 instead of the sensor's id
  bool krn_mode = false;                   // sets bit 31 of 0xC7B0
  // Accept TCP connections and never answer the WebSocket handshake; then
  // only the connection counters mean anything.
  bool silent_tcp = false;
  // Keep the request log; a camera that serves benchmarks for hours does not.
  bool log_requests = true;
  // The network namespace to serve in (a file such as /proc/PID/ns/net, of a
  // namespace a test made); empty: the process's own, on loopback only.
  std::string network_namespace;
};

// One camera on ADDRESS:7681 with its own service thread, from construction
// to destruction. Every member is thread safe.
//
// - "vx-gvcp-protocol": answers "load" and "store" from its register model,
//   one reply per request, in order.
// - "vx-gvcp-listener-protocol": takes "notify" (no reply); from then on
//   every store that changes registers sends a notice there; a test may send
//   notices and texts of its own, or close those connections.
// - Commands (stores to 0xD310, refused where the state does not allow
//   them): 1 back to idle (state 1), 2 arms (state 2), 4 triggers and
//   finishes a recording of the session length (state 8, partition state 3).
// - "vx-download-protocol": a store to 0xC290 (accepted only in state 8 with
//   partition state 3) sends the frames 0xC2B4 to 0xC2B8 on the newest
//   download connection, or on the next one to open.
// - "vx-playback-protocol": a store to 0xB800 with bit 0 set (in state 8)
//   plays from 0xB81C to the cut-out 0xB818 and on from the cut-in 0xB814,
//   until a store clears bit 0.
// - "vx-liveview-protocol": {"liveview":"ON"} streams frames with ids from 1
//   up until {"liveview":"OFF"}.
// Frames are an 8-byte header (big-endian length and id) and the data in
// the pattern of frame_byte(); they are written only as fast as the client
// reads them.
//
// The request log holds every message received.
class SimCamera {
public:
  // `address` must be an IPv4 loopback address (127.x.x.x), or any IPv4
  // address of the test's namespace named in `options`; throws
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
  // Behaviours for the next stores to `name`, one each; then the standing one.
  void queue_store_behaviours(const std::string &name, std::vector<StoreBehaviour> behaviours);
  // Sets 0x00E8 to the framed base-64 form of `name`.
  void set_user_defined_name(const std::string &name);

  // The "sn" of the next load reply or notice (then counting up by one).
  void set_next_sn(std::uint32_t sn);

  // When the next control request arrives, before it is applied and answered,
  // the camera takes `value` in `name` and sends the notice of that change (with
  // the next "sn", so the reply's is newer): another client's store landing
  // just ahead of the request. Once.
  void change_before_next_reply(const std::string &name, std::uint32_t value);
  // Holds back the replies of the control channel, after the next
  // `answered_first` (answered as usual), with its connections up: the
  // requests take effect and are logged, as from a camera that has stopped
  // answering but still keeps its connections. release_control sends the
  // held replies, in order, and answers as usual again.
  void hold_control(unsigned answered_first = 0);
  void release_control();

  // Replaces the control channel's faults; see ControlFaults.
  void set_faults(const ControlFaults &faults);
  void clear_faults() { set_faults(ControlFaults()); }

  // Applies to frame streams that start afterwards.
  void set_stream_faults(const StreamFaults &faults);
  // The length of every streamed frame; 0 (the default) takes frame_bytes of
  // the current ROI and bit mode.
  void set_frame_length(std::uint32_t bytes);
  // Puts the camera into state 8 with a recording, as command 4 does.
  void finish_recording();
  // Starts (true) or stops playback as a store of 0xB800 with bit 0 set or clear does.
  void play(bool on);
  // Frame streams being sent now (of the sub-protocol, if named); a stream
  // waiting for its connection to open does not count.
  std::size_t active_streams(const std::string &protocol = {}) const;
  bool wait_for_active_streams(std::size_t count, std::chrono::milliseconds bound,
                               const std::string &protocol = {}) const;

  // Holds the streams of `protocol` at `point` of their `frame`th frame (from
  // 1) until release_stream; wait_for_hold waits until one got there.
  void hold_stream(const std::string &protocol, unsigned frame, HoldPoint point);
  bool wait_for_hold(std::chrono::milliseconds bound) const;
  // Lets the held streams go on, or closes their connections right there.
  void release_stream(bool close = false);

  // What the frame streams of `protocol` have written so far.
  StreamStats stream_stats(const std::string &protocol) const;
  // Waits until a write of `protocol` found the socket full.
  bool wait_for_held_back(const std::string &protocol, std::chrono::milliseconds bound) const;
  void clear_held_back(const std::string &protocol);
  // Leaves handshakes on `protocol` unanswered with a refusal (empty: none).
  void refuse_handshake(const std::string &protocol);

  // Sends `text` as one text message on every open connection of the sub-protocol.
  void send_text(const std::string &protocol, const std::string &text);
  // Sends a notice (load-reply form with the next "sn") for the named
  // registers on every listener connection that has sent "notify".
  void send_notice(const std::vector<std::string> &names);

  // The same with the content given, "sn" included or left out; the "sn"
  // counter of the load replies stays where it is.
  void send_notice(const Notice &notice);
  // Sends `text` on every listener connection that has sent "notify": as one
  // message, or in WebSocket fragments of `fragment_bytes` each (0: one message).
  void send_listener_text(const std::string &text, std::size_t fragment_bytes = 0);
  // Closes every open listener connection.
  void close_listeners();
  // Closes every open connection of the sub-protocol, once what is queued on it is written.
  void close_connections(const std::string &protocol);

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
