// SPDX-License-Identifier: MIT
// A synchronous JSON load through the library against a bare libwebsockets client doing the same load.
//
// Run it inside the network wrapper: tools/isolated build/bench/gvcp_round_trip [loads]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <json/json.h>
#include <libwebsockets.h>

#include "sim/sim_camera.h"
#include "thread/sync_message.h"
#include "websocket/gvcp_message.h"
#include "websocket/web_socket.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Percentiles {
  double p50_us;
  double p99_us;
};

// Sorts the round trips, drops the first tenth as warm-up.
Percentiles summarise(const char *name, std::vector<double> round_trips) {
  round_trips.erase(round_trips.begin(), round_trips.begin() + round_trips.size() / 10);
  std::sort(round_trips.begin(), round_trips.end());
  const size_t count = round_trips.size();
  const Percentiles result{round_trips[count / 2], round_trips[std::min(count - 1, count * 99 / 100)]};
  std::printf("%-36s p50 %8.1f  p99 %8.1f us  (%zu loads)\n", name, result.p50_us, result.p99_us, count);
  return result;
}

// The bare client: one connection, the next load written from the receive
// callback of the previous reply, all on the thread that services it.
struct BareClient {
  std::string text;
  size_t wanted = 0;
  std::vector<double> round_trips;
  Clock::time_point written;
  bool done = false;
  bool failed = false;
  unsigned char buffer[LWS_PRE + 1024];
};

int bare_callback(lws *wsi, lws_callback_reasons reason, void *, void *, size_t) {
  auto *client = static_cast<BareClient *>(lws_context_user(lws_get_context(wsi)));
  switch (reason) {
  case LWS_CALLBACK_CLIENT_ESTABLISHED:
    lws_callback_on_writable(wsi);
    break;
  case LWS_CALLBACK_CLIENT_WRITEABLE:
    std::memcpy(client->buffer + LWS_PRE, client->text.data(), client->text.size());
    client->written = Clock::now();
    if (lws_write(wsi, client->buffer + LWS_PRE, client->text.size(), LWS_WRITE_TEXT) !=
        static_cast<int>(client->text.size())) {
      client->failed = client->done = true;
      return -1;
    }
    break;
  case LWS_CALLBACK_CLIENT_RECEIVE:
    client->round_trips.push_back(std::chrono::duration<double, std::micro>(Clock::now() - client->written).count());
    if (client->round_trips.size() == client->wanted) {
      client->done = true;
      return -1;
    }
    lws_callback_on_writable(wsi);
    break;
  case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
  case LWS_CALLBACK_CLIENT_CLOSED:
    client->failed = client->round_trips.size() != client->wanted;
    client->done = true;
    break;
  default:
    break;
  }
  return 0;
}

std::vector<double> bare_loads(const std::string &address, const std::string &text, size_t count) {
  BareClient client;
  client.text = text;
  client.wanted = count;
  lws_protocols protocols[2];
  std::memset(protocols, 0, sizeof protocols);
  protocols[0].name = "vx-gvcp-protocol";
  protocols[0].callback = bare_callback;
  protocols[0].rx_buffer_size = 1024;
  lws_context_creation_info info;
  std::memset(&info, 0, sizeof info);
  info.port = CONTEXT_PORT_NO_LISTEN;
  info.protocols = protocols;
  info.gid = -1;
  info.uid = -1;
  info.user = &client;
  lws_context *context = lws_create_context(&info);
  if (context == nullptr)
    return {};
  lws_client_connect_info connect;
  std::memset(&connect, 0, sizeof connect);
  connect.context = context;
  connect.address = address.c_str();
  connect.host = address.c_str();
  connect.port = 7681;
  connect.path = "/";
  connect.protocol = "vx-gvcp-protocol";
  connect.ietf_version_or_minus_one = -1;
  if (lws_client_connect_via_info(&connect) != nullptr)
    while (!client.done)
      lws_service(context, 0);
  lws_context_destroy(context);
  return client.failed ? std::vector<double>() : client.round_trips;
}

std::vector<double> library_loads(const std::string &address, const Json::Value &request, size_t count) {
  std::vector<double> round_trips;
  for (size_t i = 0; i < count; ++i) {
    GvcpMessage<Vexlor::SyncMessage> message(request, address);
    const auto start = Clock::now();
    message.send(WebSocket::get_instance().get());
    if (message.status != 1)
      return {};
    round_trips.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return round_trips;
}

} // namespace

int main(int argc, char **argv) {
  const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 0) : 5000;
  if (count < 10) {
    std::fprintf(stderr, "usage: gvcp_round_trip [loads, at least 10]\n");
    return 2;
  }
  const std::string address = "127.0.0.2";
  VexlorSim::CameraOptions options;
  options.log_requests = false;
  VexlorSim::SimCamera camera(address, options);

  Json::Value request;
  request["action"] = "load";
  request["fields"].append("0xC064");
  request["fields"].append("0xC7B0");

  const std::vector<double> bare = bare_loads(address, Json::FastWriter().write(request), count);
  const std::vector<double> library = library_loads(address, request, count);
  WebSocket::shutdown_instance();
  if (bare.empty() || library.empty()) {
    std::fprintf(stderr, "gvcp_round_trip: a load failed\n");
    return 1;
  }
  const Percentiles bare_result = summarise("bare libwebsockets client", bare);
  const Percentiles library_result = summarise("GvcpMessage through the library", library);
  std::printf("library / bare: p50 %.2f, p99 %.2f (target: at most 1.5)\n",
              library_result.p50_us / bare_result.p50_us, library_result.p99_us / bare_result.p99_us);
  return 0;
}
