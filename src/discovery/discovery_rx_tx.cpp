// SPDX-License-Identifier: MIT
// The receive thread: discovery's one UDP socket and the acknowledgements that reach it.
#include "discovery/discovery_rx_tx.h"

#include <sys/socket.h>

#include <cerrno>

#include "discovery/discovery_message.h"
#include "errors/exception.h"
#include "errors/logger.h"

DiscoveryRxTx::Socket::Socket()
    : FileDescriptor(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_UDP)) {
  if (get() < 0)
    Vexlor::throw_errno(__FILE__, __LINE__, "Could not create socket", errno);
  const int on = 1;
  if (setsockopt(get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
    Vexlor::throw_errno(__FILE__, __LINE__, "Could not set SO_BROADCAST", errno);
}

DiscoveryRxTx::DiscoveryRxTx(Vexlor::Thread *protocol)
    : Vexlor::Thread(true), protocol_(protocol), signal_("Could not create signal event") {
  tx_ = std::make_unique<DiscoveryTx>(protocol, sock_.get());
  // Started here rather than in the loop, so that no start can meet a ticker
  // that the destructor has already deleted.
  tx_->start();
  start();
}

DiscoveryRxTx::~DiscoveryRxTx() {
  tx_.reset();
  halt_and_join();
}

void DiscoveryRxTx::post(Vexlor::Message *message) {
  Vexlor::Thread::post(message);
  signal_.signal("Could not set the signalling event");
}

void DiscoveryRxTx::run() {
  try {
    for (;;) {
      while (Vexlor::Message *message = take_message()) {
        const bool halt = message->type == Vexlor::Message::HALT;
        handle_message(message);
        if (halt)
          return;
      }
      const Vexlor::InputReady ready = Vexlor::wait_for_input(signal_.fd(), sock_.get());
      if (ready.first)
        signal_.take();
      if (ready.second)
        receive();
    }
  } catch (const Vexlor::Exception &error) {
    logger_print(__FILE__, __LINE__, "Exception during Discovery Rx; terminating: %s",
                 error.str().c_str());
  }
}

void DiscoveryRxTx::receive() {
  sockaddr_in sender{};
  socklen_t sender_length = sizeof sender;
  const ssize_t received =
      recvfrom(sock_.get(), packet_buffer_.data(), packet_buffer_.size(), 0,
               reinterpret_cast<sockaddr *>(&sender), &sender_length);
  if (received < 0) {
    // A wake-up that finds nothing to read is no failure.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
      return;
    Vexlor::throw_errno(__FILE__, __LINE__, "Could not recvfrom()", errno);
  }
  if (sender.sin_family == AF_INET)
    on_datagram(packet_buffer_.data(), static_cast<std::size_t>(received), sender);
}

void DiscoveryRxTx::on_datagram(const uint8_t *bytes, std::size_t length,
                                const sockaddr_in &sender) {
  if (!Vexlor::is_discovery_acknowledgement(bytes, length))
    return;
  auto *message = new DiscoveryMessage;
  message->owner = this;
  Vexlor::keep_acknowledgement(bytes, length, message->datagram);
  message->sender = sender;
  protocol_->post(message);
}

void DiscoveryRxTx::handle_message(Vexlor::Message *message) {
  if (message->type == Vexlor::Message::HALT) {
    if (message->owner == this)
      delete message;
    else
      message->forward();
  } else if (dynamic_cast<DiscoveryMessage *>(message) != nullptr) {
    if (message->owner != this)
      throw Vexlor::LogicError(__FILE__, __LINE__, "Got DiscoveryMessage that is not mine");
    delete message;
  } else {
    logger_print(__FILE__, __LINE__, "Unrecognized message type\n");
    message->forward();
  }
}
