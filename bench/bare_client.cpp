// SPDX-License-Identifier: MIT
// The baseline of the control-channel benchmarks: a bare libwebsockets client.
#include "bare_client.h"

#include <chrono>
#include <cstring>

#include <libwebsockets.h>

namespace VexlorBench {
namespace {

using Clock = std::chrono::steady_clock;

struct BareClient {
  std::vector<std::string> texts;
  std::size_t next = 0; // the text written next
  std::size_t wanted = 0;
  std::vector<double> rounds;
  Clock::time_point round_start;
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
  case LWS_CALLBACK_CLIENT_WRITEABLE: {
    const std::string &text = client->texts[client->next];
    std::memcpy(client->buffer + LWS_PRE, text.data(), text.size());
    if (client->next == 0)
      client->round_start = Clock::now();
    if (lws_write(wsi, client->buffer + LWS_PRE, text.size(), LWS_WRITE_TEXT) !=
        static_cast<int>(text.size())) {
      client->failed = client->done = true;
      return -1;
    }
    break;
  }
  case LWS_CALLBACK_CLIENT_RECEIVE:
    if (!lws_is_final_fragment(wsi) || lws_remaining_packet_payload(wsi) != 0)
      break; // the rest of the reply is still to come
    if (++client->next == client->texts.size()) {
      client->next = 0;
      client->rounds.push_back(
          std::chrono::duration<double, std::micro>(Clock::now() - client->round_start).count());
      if (client->rounds.size() == client->wanted) {
        client->done = true;
        return -1;
      }
    }
    lws_callback_on_writable(wsi);
    break;
  case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
  case LWS_CALLBACK_CLIENT_CLOSED:
    client->failed = client->rounds.size() != client->wanted;
    client->done = true;
    break;
  default:
    break;
  }
  return 0;
}

} // namespace

std::vector<double> bare_rounds(const std::string &address, const std::vector<std::string> &texts,
                                std::size_t rounds) {
  BareClient client;
  client.texts = texts;
  client.wanted = rounds;
  for (const std::string &text : texts)
    if (text.size() > 1024)
      return {};
  lws_protocols protocols[2];
  std::memset(protocols, 0, sizeof protocols);
  protocols[0].name = "vx-gvcp-protocol";
  protocols[0].callback = bare_callback;
  protocols[0].rx_buffer_size = 1024;
  lws_context *context = bare_context(protocols, &client);
  if (context == nullptr)
    return {};
  if (bare_connect(context, address, "vx-gvcp-protocol") != nullptr)
    while (!client.done)
      lws_service(context, 0);
  lws_context_destroy(context);
  return client.failed ? std::vector<double>() : client.rounds;
}

lws_context *bare_context(const lws_protocols *protocols, void *user, unsigned serve_buffer) {
  lws_context_creation_info info;
  std::memset(&info, 0, sizeof info);
  info.port = CONTEXT_PORT_NO_LISTEN;
  info.protocols = protocols;
  info.gid = -1;
  info.uid = -1;
  info.user = user;
  info.pt_serv_buf_size = serve_buffer;
  return lws_create_context(&info);
}

lws *bare_connect(lws_context *context, const std::string &address, const char *protocol,
                  void *userdata) {
  lws_client_connect_info connect;
  std::memset(&connect, 0, sizeof connect);
  connect.context = context;
  connect.address = address.c_str();
  connect.host = address.c_str();
  connect.port = 7681;
  connect.path = "/";
  connect.protocol = protocol;
  connect.ietf_version_or_minus_one = -1;
  connect.userdata = userdata;
  return lws_client_connect_via_info(&connect);
}

} // namespace VexlorBench
