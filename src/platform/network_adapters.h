// SPDX-License-Identifier: MIT
// The host's Ethernet adapters with their first IPv4 address.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vexlor {

// One Ethernet adapter and the first IPv4 address listed for it; addresses
// and masks in network byte order.
struct NetworkAdapter {
  std::string name;
  uint32_t address;
  uint32_t mask;

  // The directed broadcast address of the adapter's subnet.
  uint32_t broadcast() const { return address | ~mask; }
};

// The adapters that are Ethernet (link type ARPHRD_ETHER), not loopback, up
// and not wireless, that have an IPv4 address, in the order the system lists
// them. An adapter without IPv4 is left out. Throws RuntimeError "Could not
// get network interface list" with the system's error text when the list
// cannot be read. Thread safe.
std::vector<NetworkAdapter> ethernet_adapters();

} // namespace Vexlor
