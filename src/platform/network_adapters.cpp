// SPDX-License-Identifier: MIT
// The host's Ethernet adapters, from getifaddrs.
#include "platform/network_adapters.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "errors/exception.h"

namespace Vexlor {

namespace {

struct FreeList {
  void operator()(ifaddrs *list) const { freeifaddrs(list); }
};

bool exists(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

bool wireless(const std::string &name) {
  const std::string device = "/sys/class/net/" + name;
  return exists(device + "/wireless") || exists(device + "/phy80211");
}

bool ethernet(const ifaddrs &entry) {
  if (entry.ifa_addr == nullptr || entry.ifa_addr->sa_family != AF_PACKET)
    return false;
  const auto *link = reinterpret_cast<const sockaddr_ll *>(entry.ifa_addr);
  return link->sll_hatype == ARPHRD_ETHER && (entry.ifa_flags & IFF_LOOPBACK) == 0 &&
         (entry.ifa_flags & IFF_UP) != 0 && !wireless(entry.ifa_name);
}

// Whether an address entry belongs to the interface `interface`. The entry's
// name may carry an address label ("eth0:1"); the interface is the part
// before the colon.
bool belongs_to(const ifaddrs &entry, std::string_view interface) {
  const std::string_view name = entry.ifa_name;
  return name.substr(0, name.find(':')) == interface;
}

const ifaddrs *first_ipv4(const ifaddrs *list, std::string_view interface) {
  for (const ifaddrs *entry = list; entry != nullptr; entry = entry->ifa_next)
    if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET &&
        entry->ifa_netmask != nullptr && belongs_to(*entry, interface))
      return entry;
  return nullptr;
}

uint32_t ipv4_of(const sockaddr *address) {
  return reinterpret_cast<const sockaddr_in *>(address)->sin_addr.s_addr;
}

} // namespace

std::vector<NetworkAdapter> ethernet_adapters() {
  ifaddrs *raw = nullptr;
  if (getifaddrs(&raw) != 0)
    throw_errno(__FILE__, __LINE__, "Could not get network interface list", errno);
  const std::unique_ptr<ifaddrs, FreeList> list(raw);
  std::vector<NetworkAdapter> adapters;
  for (const ifaddrs *entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
    if (!ethernet(*entry))
      continue;
    const ifaddrs *ipv4 = first_ipv4(list.get(), entry->ifa_name);
    if (ipv4 != nullptr)
      adapters.push_back({entry->ifa_name, ipv4_of(ipv4->ifa_addr), ipv4_of(ipv4->ifa_netmask)});
  }
  return adapters;
}

} // namespace Vexlor
