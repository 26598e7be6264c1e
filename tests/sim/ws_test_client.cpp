// SPDX-License-Identifier: MIT
// A bare libwebsockets client for testing the camera simulator.
#include "ws_test_client.h"

#include <libwebsockets.h>

#include <cstring>
#include <stdexcept>

namespace {

int client_callback(lws *wsi, lws_callback_reasons reason, void *user, void *in,
                    std::size_t length) {
  return WsTestClient::callback(wsi, reason, user, in, length);
}

} // namespace

WsTestClient::WsTestClient(const std::string &address, const std::string &protocol,
                           const std::string &path)
    : address_(address), protocol_(protocol), path_(path) {
  static lws_protocols protocols[] = {
      {"test-client", client_callback, 0, 4096, 0, nullptr, 0},
      {nullptr, nullptr, 0, 0, 0, nullptr, 0},
  };
  lws_context_creation_info info;
  std::memset(&info, 0, sizeof info);
  info.port = CONTEXT_PORT_NO_LISTEN;
  info.protocols = protocols;
  info.user = this;
  info.gid = -1;
  info.uid = -1;
  context_ = lws_create_context(&info);
  if (context_ == nullptr)
    throw std::runtime_error("lws_create_context() failed");

  lws_client_connect_info connect;
  std::memset(&connect, 0, sizeof connect);
  connect.context = context_;
  connect.address = address_.c_str();
  connect.port = 7681;
  connect.path = path_.c_str();
  connect.host = address_.c_str();
  connect.origin = address_.c_str();
  connect.protocol = protocol_.c_str();
  connect.local_protocol_name = "test-client";
  connect.pwsi = &wsi_;
  if (lws_client_connect_via_info(&connect) == nullptr) {
    Vexlor::MutexLock lock(mutex_);
    closed_ = true;
  }
  thread_ = std::thread([this] {
    for (;;) {
      {
        Vexlor::MutexLock lock(mutex_);
        if (stopping_)
          return;
      }
      lws_service(context_, 0);
    }
  });
}

WsTestClient::~WsTestClient() {
  {
    Vexlor::MutexLock lock(mutex_);
    stopping_ = true;
  }
  lws_cancel_service(context_);
  thread_.join();
  lws_context_destroy(context_);
}

bool WsTestClient::wait_established(std::chrono::milliseconds bound) {
  Vexlor::MutexLock lock(mutex_);
  return changed_.wait_for(lock, bound, [&]() VX_NO_THREAD_SAFETY_ANALYSIS { return established_; });
}

bool WsTestClient::wait_closed(std::chrono::milliseconds bound) {
  Vexlor::MutexLock lock(mutex_);
  return changed_.wait_for(lock, bound, [&]() VX_NO_THREAD_SAFETY_ANALYSIS { return closed_; });
}

std::size_t WsTestClient::count_messages() const {
  std::size_t count = 0;
  for (const auto &piece : pieces_)
    count += piece.final ? 1 : 0;
  return count;
}

bool WsTestClient::wait_for_messages(std::size_t count, std::chrono::milliseconds bound) {
  Vexlor::MutexLock lock(mutex_);
  return changed_.wait_for(lock, bound, [&]() VX_NO_THREAD_SAFETY_ANALYSIS {
    return count_messages() >= count;
  });
}

void WsTestClient::send(const std::string &text) {
  {
    Vexlor::MutexLock lock(mutex_);
    outgoing_.push_back(text);
  }
  lws_cancel_service(context_);
}

std::vector<WsTestClient::Piece> WsTestClient::pieces() const {
  Vexlor::MutexLock lock(mutex_);
  return pieces_;
}

std::vector<std::string> WsTestClient::messages() const {
  std::vector<std::string> whole;
  std::string current;
  for (const auto &piece : pieces()) {
    current += piece.data;
    if (piece.final) {
      whole.push_back(current);
      current.clear();
    }
  }
  return whole;
}

int WsTestClient::callback(lws *wsi, int reason, void *, void *in, std::size_t length) {
  lws_context *context = wsi ? lws_get_context(wsi) : nullptr;
  auto *client = context ? static_cast<WsTestClient *>(lws_context_user(context)) : nullptr;
  if (client == nullptr)
    return 0;
  return client->handle(wsi, reason, in, length);
}

int WsTestClient::handle(lws *wsi, int reason, void *in, std::size_t length) {
  switch (reason) {
  case LWS_CALLBACK_CLIENT_ESTABLISHED: {
    Vexlor::MutexLock lock(mutex_);
    established_ = true;
    changed_.notify_all();
    if (!outgoing_.empty())
      lws_callback_on_writable(wsi);
    return 0;
  }
  case LWS_CALLBACK_CLIENT_RECEIVE: {
    Vexlor::MutexLock lock(mutex_);
    pieces_.push_back({std::string(static_cast<const char *>(in), length),
                       lws_is_final_fragment(wsi) && lws_remaining_packet_payload(wsi) == 0});
    changed_.notify_all();
    return 0;
  }
  case LWS_CALLBACK_CLIENT_WRITEABLE: {
    std::string text;
    bool more = false;
    {
      Vexlor::MutexLock lock(mutex_);
      if (outgoing_.empty())
        return 0;
      text = outgoing_.front();
      outgoing_.pop_front();
      more = !outgoing_.empty();
    }
    std::vector<unsigned char> buffer(LWS_PRE + text.size());
    std::memcpy(buffer.data() + LWS_PRE, text.data(), text.size());
    if (lws_write(wsi, buffer.data() + LWS_PRE, text.size(), LWS_WRITE_TEXT) <
        static_cast<int>(text.size()))
      return -1;
    if (more)
      lws_callback_on_writable(wsi);
    return 0;
  }
  case LWS_CALLBACK_EVENT_WAIT_CANCELLED: {
    Vexlor::MutexLock lock(mutex_);
    if (wsi_ != nullptr && established_ && !outgoing_.empty())
      lws_callback_on_writable(wsi_);
    return 0;
  }
  case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
  case LWS_CALLBACK_CLIENT_CLOSED: {
    Vexlor::MutexLock lock(mutex_);
    wsi_ = nullptr;
    closed_ = true;
    changed_.notify_all();
    return 0;
  }
  default:
    return 0;
  }
}
