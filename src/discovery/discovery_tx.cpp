// SPDX-License-Identifier: MIT
// The transmit ticker: the discovery command on every Ethernet adapter, every two seconds.
#include "discovery/discovery_tx.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <vector>

#include "discovery/discovery_datagram.h"
#include "discovery/discovery_message.h"
#include "errors/exception.h"
#include "errors/logger.h"
#include "platform/network_adapters.h"

DiscoveryTx::DiscoveryTx(Vexlor::Thread *protocol, int sock)
    : Vexlor::Ticker(PERIOD_US), protocol_(protocol), sock_(sock) {}

DiscoveryTx::~DiscoveryTx() { stop(); }

void DiscoveryTx::tick() {
  protocol_->post(new DiscoveryTick);
  const Vexlor::DiscoveryCommand command = Vexlor::discovery_command(request_id_);
  request_id_ = Vexlor::next_request_id(request_id_);

  std::vector<Vexlor::NetworkAdapter> adapters;
  try {
    adapters = Vexlor::ethernet_adapters();
  } catch (const Vexlor::Exception &error) {
    logger_print(__FILE__, __LINE__, "%s", error.str().c_str());
    return;
  }
  for (const Vexlor::NetworkAdapter &adapter : adapters) {
    try {
      send_to(adapter.broadcast(), command.data(), command.size());
    } catch (const Vexlor::Exception &error) {
      // One adapter that cannot send leaves the others their command.
      logger_print(__FILE__, __LINE__, "%s", error.str().c_str());
    }
  }
}

void DiscoveryTx::send_to(uint32_t broadcast, const uint8_t *command, std::size_t length) const {
  sockaddr_in addr_to{};
  addr_to.sin_family = AF_INET;
  addr_to.sin_port = htons(Vexlor::GVCP_PORT);
  addr_to.sin_addr.s_addr = broadcast;
  ssize_t sent;
  do
    sent = sendto(sock_, command, length, 0, reinterpret_cast<const sockaddr *>(&addr_to),
                  sizeof addr_to);
  while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(length))
    Vexlor::throw_errno(__FILE__, __LINE__, "Could not send discovery command",
                        sent < 0 ? errno : EMSGSIZE);
}
