// SPDX-License-Identifier: MIT
// The baseline of the control-channel benchmarks: a bare libwebsockets client.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct lws;
struct lws_context;
struct lws_protocols;

namespace VexlorBench {

// One "vx-gvcp-protocol" connection to ADDRESS:7681 that writes `texts` in
// turn, each from the receive callback of the previous reply, all on the
// thread that services it; returns the time of each round of all of them in
// microseconds, or nothing when the connection failed.
std::vector<double> bare_rounds(const std::string &address, const std::vector<std::string> &texts,
                                std::size_t rounds);

// A client context that never listens, with `protocols` and `user` as its
// user pointer, and with `serve_buffer` bytes of receive room when not 0 (a
// streaming client reads whole 0x20000-byte pieces); null when it cannot be made.
lws_context *bare_context(const lws_protocols *protocols, void *user, unsigned serve_buffer = 0);
// A connection from `context` to ADDRESS:7681, path "/", on `protocol`, with
// `userdata` as its session data; null when it fails at once.
lws *bare_connect(lws_context *context, const std::string &address, const char *protocol,
                  void *userdata = nullptr);

} // namespace VexlorBench
