// SPDX-License-Identifier: MIT
// The WebSocket endpoint of one simulated camera: a libwebsockets server with its service thread.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/wire_message.h"
#include "thread/mutex.h"

struct lws;
struct lws_context;

namespace VexlorSim {

// Serves ADDRESS:7681, path "/", on the five sub-protocols, and passes every
// whole message a client sends to its handler. Connections are numbered from 1.
class CameraServer {
public:
  // Called on the server's service thread, and on the thread that destroys
  // the server while it closes the connections that are still open.
  class Handler {
  public:
    virtual ~Handler() = default;
    virtual void opened(const std::string &protocol, unsigned connection) = 0;
    // Returns what to write back on the connection.
    virtual std::vector<WireMessage> received(const std::string &protocol, unsigned connection,
                                              bool binary, std::string data) = 0;
    virtual void closed(const std::string &protocol, unsigned connection) = 0;
    // Asked whenever a connection can take more and has nothing queued: the
    // next output of a stream, or nothing.
    virtual std::vector<WireMessage> more(const std::string &protocol, unsigned connection) = 0;
    // Whether the handshake on `protocol` is answered.
    virtual bool accepts(const std::string &) { return true; }
    // A write left the connection's socket full: the client is not reading.
    virtual void held_back(const std::string &, unsigned) {}
  };

  // Binds ADDRESS:7681 and starts the service thread; throws
  // std::runtime_error when the address cannot be served.
  CameraServer(const std::string &address, Handler &handler);
  // Closes every connection and stops the service thread.
  ~CameraServer();

  CameraServer(const CameraServer &) = delete;
  CameraServer &operator=(const CameraServer &) = delete;

  // Thread safe. Queues output behind what a connection already has queued:
  // on one connection, or with connection 0 on every open connection of the
  // sub-protocol. Without output it only makes the connections ask their
  // handler for more.
  void send(const std::string &protocol, unsigned connection, std::vector<WireMessage> output);

  // Service thread only: the libwebsockets callback of the five sub-protocols.
  static int callback(lws *wsi, int reason, void *user, void *in, std::size_t length);

private:
  struct Connection {
    unsigned id;
    std::string protocol;
    lws *wsi;
    std::string received;
    std::deque<WireMessage> output;
  };
  struct Pending {
    std::string protocol;
    unsigned connection;
    std::vector<WireMessage> output;
  };

  int handle(lws *wsi, int reason, Connection **slot, void *in, std::size_t length);
  int write_next(Connection &connection);
  void queue(Connection &connection, std::vector<WireMessage> output);
  void deliver_pending();
  void run();

  Handler &handler_;
  lws_context *context_ = nullptr;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  // Service thread only (and the destructor once that thread has ended).
  std::map<unsigned, std::unique_ptr<Connection>> connections_;
  unsigned last_id_ = 0;
  std::vector<unsigned char> write_buffer_; // LWS_PRE bytes of room, then the piece being written

  Vexlor::Mutex pending_mutex_;
  std::vector<Pending> pending_ VX_GUARDED_BY(pending_mutex_);
};

} // namespace VexlorSim
