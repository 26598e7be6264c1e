// SPDX-License-Identifier: MIT
// The list of Ethernet adapters, read in the test's own namespace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/camera_handle.h"
#include "platform/network_adapters.h"
#include "support/child_network.h"

namespace {

using VexlorTestSupport::ChildNamespace;

TEST(EthernetAdapters, ListsEachAdapterThatIsUpWithItsFirstIPv4Address) {
  ChildNamespace a, b, c, d;
  ASSERT_TRUE(a.ok() && b.ok() && c.ok() && d.ok());
  // A has two subnets, B one under an address label; C is down and D has no
  // IPv4 address.
  ASSERT_TRUE(a.link("vxa", {"10.1.1.1/24", "10.1.2.1/24"}, "vxa1", {"10.1.1.2/24"}));
  ASSERT_TRUE(b.link("vxb", {}, "vxb1", {"10.2.1.2/16"}));
  ASSERT_TRUE(VexlorTestSupport::ip("addr add 10.2.1.1/16 dev vxb label vxb:1"));
  ASSERT_TRUE(c.link("vxc", {"10.3.1.1/24"}, "vxc1", {"10.3.1.2/24"}));
  ASSERT_TRUE(VexlorTestSupport::ip("link set vxc down"));
  ASSERT_TRUE(d.link("vxd", {}, "vxd1", {}));

  const std::vector<Vexlor::NetworkAdapter> adapters = Vexlor::ethernet_adapters();
  ASSERT_EQ(adapters.size(), 2u);
  EXPECT_EQ(adapters[0].name, "vxa");
  EXPECT_EQ(dotted_address(adapters[0].address), "10.1.1.1");
  EXPECT_EQ(dotted_address(adapters[0].mask), "255.255.255.0");
  EXPECT_EQ(dotted_address(adapters[0].broadcast()), "10.1.1.255");
  EXPECT_EQ(adapters[1].name, "vxb");
  EXPECT_EQ(dotted_address(adapters[1].broadcast()), "10.2.255.255");
}

TEST(EthernetAdapters, LoopbackIsNoEthernetAdapter) {
  EXPECT_TRUE(Vexlor::ethernet_adapters().empty());
}

} // namespace
