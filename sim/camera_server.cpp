// SPDX-License-Identifier: MIT
// The WebSocket endpoint of one simulated camera: a libwebsockets server with its service thread.
#include "sim/camera_server.h"

#include <libwebsockets.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "sim/camera_port.h"
#include "sim/sim_types.h"

namespace VexlorSim {
namespace {

// A client message longer than this closes its connection: the library's
// requests are at most 1024 bytes, so this is a bound, not a limit in use.
constexpr std::size_t kMaxMessage = 0x100000;

int protocol_callback(lws *wsi, lws_callback_reasons reason, void *user, void *in,
                      std::size_t length) {
  return CameraServer::callback(wsi, reason, user, in, length);
}

// One table for every camera: libwebsockets only reads it.
const lws_protocols kProtocols[] = {
    {kGvcpProtocol, protocol_callback, sizeof(void *), 4096, 0, nullptr, 0},
    {kListenerProtocol, protocol_callback, sizeof(void *), 4096, 1, nullptr, 0},
    {kLiveViewProtocol, protocol_callback, sizeof(void *), 4096, 2, nullptr, 0},
    {kPlaybackProtocol, protocol_callback, sizeof(void *), 4096, 3, nullptr, 0},
    {kDownloadProtocol, protocol_callback, sizeof(void *), 4096, 4, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

bool path_is_root(lws *wsi) {
  char uri[8];
  return lws_hdr_total_length(wsi, WSI_TOKEN_GET_URI) == 1 &&
         lws_hdr_copy(wsi, uri, sizeof uri, WSI_TOKEN_GET_URI) == 1 && uri[0] == '/';
}

lws_write_protocol write_mode(const WireMessage &message) {
  int mode = message.continuation               ? LWS_WRITE_CONTINUATION
             : message.kind == WireMessage::Kind::Text ? LWS_WRITE_TEXT
                                                  : LWS_WRITE_BINARY;
  if (!message.fin)
    mode |= LWS_WRITE_NO_FIN;
  return static_cast<lws_write_protocol>(mode);
}

} // namespace

CameraServer::CameraServer(const std::string &address, Handler &handler) : handler_(handler) {
  // A context that fails to bind leaks inside libwebsockets: find a taken
  // port before creating one.
  close(bind_camera_port(address));
  lws_context_creation_info info;
  std::memset(&info, 0, sizeof info);
  info.port = kCameraPort;
  info.iface = address.c_str();
  info.protocols = kProtocols;
  info.user = this;
  info.gid = -1;
  info.uid = -1;
  info.options = LWS_SERVER_OPTION_DISABLE_IPV6 | LWS_SERVER_OPTION_FAIL_UPON_UNABLE_TO_BIND;
  context_ = lws_create_context(&info);
  if (context_ == nullptr)
    throw std::runtime_error("cannot serve " + address + ":" + std::to_string(kCameraPort));
  thread_ = std::thread(&CameraServer::run, this);
}

CameraServer::~CameraServer() {
  stopping_ = true;
  lws_cancel_service(context_);
  thread_.join();
  lws_context_destroy(context_);
}

void CameraServer::run() {
  while (!stopping_)
    lws_service(context_, 0);
}

void CameraServer::send(const std::string &protocol, unsigned connection,
                        std::vector<WireMessage> output) {
  {
    Vexlor::MutexLock lock(pending_mutex_);
    pending_.push_back({protocol, connection, std::move(output)});
  }
  lws_cancel_service(context_);
}

void CameraServer::deliver_pending() {
  std::vector<Pending> pending;
  {
    Vexlor::MutexLock lock(pending_mutex_);
    pending.swap(pending_);
  }
  for (auto &item : pending)
    for (auto &entry : connections_) {
      Connection &connection = *entry.second;
      if (connection.protocol == item.protocol &&
          (item.connection == 0 || item.connection == connection.id))
        queue(connection, item.output);
    }
}

void CameraServer::queue(Connection &connection, std::vector<WireMessage> output) {
  for (auto &message : output)
    connection.output.push_back(std::move(message));
  lws_callback_on_writable(connection.wsi);
}

int CameraServer::write_next(Connection &connection) {
  if (connection.output.empty())
    for (auto &message : handler_.more(connection.protocol, connection.id))
      connection.output.push_back(std::move(message));
  if (connection.output.empty())
    return 0;
  WireMessage &message = connection.output.front();
  auto now = std::chrono::steady_clock::now();
  if (message.due > now) {
    auto wait = std::chrono::duration_cast<std::chrono::microseconds>(message.due - now);
    lws_set_timer_usecs(connection.wsi, static_cast<lws_usec_t>(wait.count()) + 1);
    return 0;
  }
  if (message.kind == WireMessage::Kind::Close) {
    lws_close_reason(connection.wsi, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
    return -1;
  }
  write_buffer_.resize(LWS_PRE + message.bytes.size());
  std::memcpy(write_buffer_.data() + LWS_PRE, message.bytes.data(), message.bytes.size());
  int written = lws_write(connection.wsi, write_buffer_.data() + LWS_PRE, message.bytes.size(),
                          write_mode(message));
  if (written < static_cast<int>(message.bytes.size()))
    return -1;
  connection.output.pop_front();
  if (lws_send_pipe_choked(connection.wsi))
    handler_.held_back(connection.protocol, connection.id);
  // Also with nothing queued: a stream may have more. libwebsockets calls
  // back only once the socket takes more, which is the TCP back-pressure.
  lws_callback_on_writable(connection.wsi);
  return 0;
}

int CameraServer::callback(lws *wsi, int reason, void *user, void *in, std::size_t length) {
  lws_context *context = wsi ? lws_get_context(wsi) : nullptr;
  auto *server = context ? static_cast<CameraServer *>(lws_context_user(context)) : nullptr;
  if (server == nullptr)
    return lws_callback_http_dummy(wsi, static_cast<lws_callback_reasons>(reason), user, in,
                                   length);
  // Nothing may unwind through libwebsockets' frames.
  try {
    return server->handle(wsi, reason, static_cast<Connection **>(user), in, length);
  } catch (const std::exception &error) {
    std::fprintf(stderr, "camera simulator: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "camera simulator: unknown exception\n");
  }
  return -1;
}

int CameraServer::handle(lws *wsi, int reason, Connection **slot, void *in, std::size_t length) {
  switch (reason) {
  case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION:
    return path_is_root(wsi) && lws_get_protocol(wsi) != nullptr &&
                   lws_get_protocol(wsi)->name != nullptr && handler_.accepts(lws_get_protocol(wsi)->name)
               ? 0
               : 1;

  case LWS_CALLBACK_ESTABLISHED: {
    auto connection = std::make_unique<Connection>();
    connection->id = ++last_id_;
    connection->protocol = lws_get_protocol(wsi)->name;
    connection->wsi = wsi;
    *slot = connection.get();
    unsigned id = connection->id;
    std::string protocol = connection->protocol;
    connections_[id] = std::move(connection);
    handler_.opened(protocol, id);
    return 0;
  }

  case LWS_CALLBACK_RECEIVE: {
    if (slot == nullptr || *slot == nullptr)
      return -1;
    Connection &connection = **slot;
    if (connection.received.size() + length > kMaxMessage)
      return -1;
    connection.received.append(static_cast<const char *>(in), length);
    if (!lws_is_final_fragment(wsi) || lws_remaining_packet_payload(wsi) != 0)
      return 0;
    std::string data;
    data.swap(connection.received);
    queue(connection, handler_.received(connection.protocol, connection.id,
                                        lws_frame_is_binary(wsi) != 0, std::move(data)));
    return 0;
  }

  case LWS_CALLBACK_SERVER_WRITEABLE:
    if (slot == nullptr || *slot == nullptr)
      return 0;
    return write_next(**slot);

  case LWS_CALLBACK_TIMER:
    lws_callback_on_writable(wsi);
    return 0;

  case LWS_CALLBACK_CLOSED: {
    if (slot == nullptr || *slot == nullptr)
      return 0;
    unsigned id = (*slot)->id;
    std::string protocol = (*slot)->protocol;
    *slot = nullptr;
    connections_.erase(id);
    handler_.closed(protocol, id);
    return 0;
  }

  case LWS_CALLBACK_EVENT_WAIT_CANCELLED:
    deliver_pending();
    return 0;

  default:
    return lws_callback_http_dummy(wsi, static_cast<lws_callback_reasons>(reason), slot, in,
                                   length);
  }
}

} // namespace VexlorSim
