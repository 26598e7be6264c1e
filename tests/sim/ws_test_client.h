// SPDX-License-Identifier: MIT
// A bare libwebsockets client for testing the camera simulator.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "thread/mutex.h"

struct lws;
struct lws_context;

// One connection to ADDRESS:7681 on one sub-protocol, with its own service
// thread. Every public member is thread safe.
class WsTestClient {
public:
  struct Piece {
    std::string data;
    bool final; // the piece ends its message
  };

  WsTestClient(const std::string &address, const std::string &protocol,
               const std::string &path = "/");
  ~WsTestClient();

  bool wait_established(std::chrono::milliseconds bound);
  bool wait_closed(std::chrono::milliseconds bound);
  // Waits until `count` whole messages have arrived.
  bool wait_for_messages(std::size_t count, std::chrono::milliseconds bound);

  // Waits until `done` holds for the pieces received so far.
  template <typename Predicate> bool wait_until(Predicate done, std::chrono::milliseconds bound) {
    Vexlor::MutexLock lock(mutex_);
    return changed_.wait_for(lock, bound,
                             [&]() VX_NO_THREAD_SAFETY_ANALYSIS { return done(pieces_); });
  }

  void send(const std::string &text);
  // Every receive callback's piece in arrival order.
  std::vector<Piece> pieces() const;
  // The whole messages: pieces joined up to each final one.
  std::vector<std::string> messages() const;

  static int callback(lws *wsi, int reason, void *user, void *in, std::size_t length);

private:
  int handle(lws *wsi, int reason, void *in, std::size_t length);
  std::size_t count_messages() const VX_REQUIRES(mutex_);

  std::string address_;
  std::string protocol_;
  std::string path_;
  lws_context *context_ = nullptr;
  lws *wsi_ = nullptr; // service thread only
  bool stopping_ = false;
  std::thread thread_;

  mutable Vexlor::Mutex mutex_;
  mutable Vexlor::ConditionVariable changed_;
  bool established_ VX_GUARDED_BY(mutex_) = false;
  bool closed_ VX_GUARDED_BY(mutex_) = false;
  std::deque<std::string> outgoing_ VX_GUARDED_BY(mutex_);
  std::vector<Piece> pieces_ VX_GUARDED_BY(mutex_);
};
