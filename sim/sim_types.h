// SPDX-License-Identifier: MIT
// Value types with which a test scripts the simulated camera.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <json/json.h>

namespace VexlorSim {

// The TCP port every simulated camera serves its WebSocket endpoint on.
constexpr int kCameraPort = 7681;

// The five sub-protocol names the endpoint accepts.
constexpr const char *kGvcpProtocol = "vx-gvcp-protocol";
constexpr const char *kListenerProtocol = "vx-gvcp-listener-protocol";
constexpr const char *kLiveViewProtocol = "vx-liveview-protocol";
constexpr const char *kPlaybackProtocol = "vx-playback-protocol";
constexpr const char *kDownloadProtocol = "vx-download-protocol";

// Image sensor type ids as the camera reports them in register 0xC064.
enum class SensorType : std::uint32_t {
  AL5C = 0x414C3543, // Lince family, colour
  AL5M = 0x414C354D, // Lince family, monochrome
  L13C = 0x4C313343, // Lupa family, colour
  L13M = 0x4C31334D, // Lupa family, monochrome
};

// What the camera does with a store to one register.
enum class StoreBehaviour {
  Accept,        // apply the value and answer "Complete"
  Refuse,        // keep the old value and answer "Error"
  Omit,          // keep the old value and leave the register out of the reply
  AcceptKeepOld, // answer "Complete" but keep the old value
};

// Ways in which the control channel misbehaves. The default value is a
// well-behaved camera. The shaping faults (every member but
// close_on_request) apply to the next `count` requests on
// "vx-gvcp-protocol" after they were set (all of them when `count` is 0)
// and then lapse.
struct ControlFaults {
  // Each reply goes out this long after its request, which takes effect at once.
  std::chrono::milliseconds delay{0};
  bool never_reply = false;           // requests take effect and are logged, never answered
  bool invalid_json = false;          // the reply text is cut in half, so it does not parse
  std::size_t oversize_bytes = 0;     // a reply shorter than this is padded up to it (0: off)
  bool split = false;                 // the reply goes out as two WebSocket fragments
  int element_delta = 0;              // load replies lose (< 0) or gain unasked (> 0) elements
  bool reverse_order = false;         // load replies list their elements last first
  bool numeric_values = false;        // load replies carry values as JSON numbers, not strings
  bool omit_sn = false;               // load replies carry no "sn"
  std::string status_info = "Complete"; // in place of "Complete" in "status_info"
  std::string trailing_text;          // sent as a text message of its own right after each reply
  // Edits each reply's text just before it goes out (unset: off), for what no
  // other fault makes: a member named twice, a comment, a second document.
  std::function<std::string(const std::string &)> rewrite;
  bool binary = false;                // the reply goes out as a binary message
  unsigned count = 0;
  // The Nth request after the faults were set (1: the next one) closes the
  // connection instead of being answered; 0: never.
  unsigned close_on_request = 0;
};

// Ways in which the frame streams misbehave, fixed for each stream when it
// starts. Frame serials count the frames of one stream from 1.
// Where a held stream stops: before a frame's header, or halfway through its data.
enum class HoldPoint { BeforeHeader, Halfway };

struct StreamFaults {
  unsigned close_mid_frame = 0;  // close the connection halfway through this frame's data (0: off)
  bool header_with_data = false; // each header and its frame's first data piece in one message
  bool split_header = false;     // each header as two messages of 4 bytes
  bool zero_length_first = false; // the first frame's header says length 0, and no data follows
  std::size_t extra_bytes = 0;   // bytes sent after each frame's data, beyond its length
  bool separate_pieces = false;  // each data piece a message of its own, not a fragment of one
  std::uint32_t piece_bytes = 0; // data pieces of this many bytes (0: 0x20000, the most)
};

// What one sub-protocol's frame streams have written so far, over all its connections.
struct StreamStats {
  std::uint64_t frames = 0;   // headers written
  std::uint64_t bytes = 0;    // frame data written
  bool held_back = false;     // a write found the socket full: TCP holds the stream back
};

// A notice with the content a test chooses, on the listener channel.
struct Notice {
  // Register names and value texts, in this order, each as it stands ("0x3E8", "01750").
  std::vector<std::pair<std::string, std::string>> fields;
  std::string status_info = "Complete";
  std::optional<std::uint32_t> sn; // none: the notice carries no "sn"
};

// One text message a client sent to the camera, as the request log keeps it.
struct LoggedRequest {
  std::string protocol;   // the connection's sub-protocol name
  unsigned connection;    // the camera's serial number of the connection, from 1
  std::string text;       // the message as received
  Json::Value json;       // the parsed message; null when it did not parse
  bool valid;             // whether the text parsed as JSON
};

} // namespace VexlorSim
