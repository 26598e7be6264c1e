// SPDX-License-Identifier: MIT
// The five sub-protocols a camera serves, by the names the camera knows them by.
#pragma once

#include <cstddef>

namespace ProtocolNames {

constexpr const char *GVCP = "vx-gvcp-protocol";
constexpr const char *GVCP_LISTENER = "vx-gvcp-listener-protocol";
constexpr const char *DOWNLOAD = "vx-download-protocol";
constexpr const char *PLAYBACK = "vx-playback-protocol";
constexpr const char *LIVEVIEW = "vx-liveview-protocol";

// Receive sizes: a control reply or notice comes in one receive of at most
// this many bytes; a streaming piece is at most the larger one.
constexpr std::size_t TEXT_RX_BUFFER_SIZE = 1024;
constexpr std::size_t STREAM_RX_BUFFER_SIZE = 0x20000;

} // namespace ProtocolNames
