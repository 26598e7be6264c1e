// SPDX-License-Identifier: MIT
// The discovery transport in-process: the commands on every Ethernet adapter,
// the acknowledgements it keeps, its failures and its stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/camera_handle.h"
#include "discovery/discovery_message.h"
#include "discovery/discovery_rx_tx.h"
#include "errors/exception.h"
#include "sim/discovery_responder.h"
#include "support/child_network.h"
#include "support/descriptor_limit.h"
#include "support/error_path_warm_up.h"
#include "support/log_capture.h"
#include "support/process_counts.h"

namespace {

using VexlorSim::DiscoveryAnswer;
using VexlorSim::DiscoveryResponder;
using VexlorTestSupport::ChildNamespace;
using VexlorTestSupport::LogCapture;
using VexlorTestSupport::open_descriptor_count;

constexpr std::chrono::seconds patience{30};

// Stands in for the discovery thread: keeps a copy of every acknowledgement
// and counts the ticks.
class Collector : public Vexlor::Thread {
public:
  struct Received {
    std::string sender;
    std::array<uint8_t, Vexlor::ACKNOWLEDGEMENT_BYTES> datagram;
  };

  ~Collector() override { halt_and_join(); }

  void handle_message(Vexlor::Message *message) override {
    if (message->type == Vexlor::Message::HALT) {
      message->forward();
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto *ack = dynamic_cast<DiscoveryMessage *>(message)) {
      received_.push_back({dotted_address(ack->sender.sin_addr.s_addr), ack->datagram});
    } else if (dynamic_cast<DiscoveryTick *>(message) != nullptr) {
      ++ticks_;
    }
    delete message;
    changed_.notify_all();
  }

  std::vector<Received> wait_for_acknowledgements(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, patience, [&] { return received_.size() >= count; });
    return received_;
  }

  // Waits (bounded) until at least `count` ticks have been handled; returns how many were.
  int wait_for_ticks(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, patience, [&] { return ticks_ >= count; });
    return ticks_;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Received> received_;
  int ticks_ = 0;
};

uint16_t command_id(const VexlorSim::LoggedCommand &command) {
  return static_cast<uint16_t>(command.bytes.at(6) << 8 | command.bytes.at(7));
}

// Adapter A with two subnets, B with a third, C down; a responder on each
// subnet's broadcast address in the namespace across the link.
class DiscoveryTransportTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(a_.ok() && b_.ok() && c_.ok());
    ASSERT_TRUE(a_.link("vxa", {"10.1.1.1/24", "10.1.2.1/24"}, "vxa1",
                        {"10.1.1.2/24", "10.1.2.2/24", "10.1.1.10/24"}));
    ASSERT_TRUE(b_.link("vxb", {"10.2.1.1/24"}, "vxb1", {"10.2.1.2/24"}));
    ASSERT_TRUE(c_.link("vxc", {"10.3.1.1/24"}, "vxc1", {"10.3.1.2/24"}));
    ASSERT_TRUE(VexlorTestSupport::ip("link set vxc down"));
    a_first_ = std::make_unique<DiscoveryResponder>("10.1.1.255", a_.path());
    a_second_ = std::make_unique<DiscoveryResponder>("10.1.2.255", a_.path());
    b_subnet_ = std::make_unique<DiscoveryResponder>("10.2.1.255", b_.path());
    c_subnet_ = std::make_unique<DiscoveryResponder>("10.3.1.255", c_.path());
  }

  ChildNamespace a_, b_, c_;
  std::unique_ptr<DiscoveryResponder> a_first_, a_second_, b_subnet_, c_subnet_;
  Collector collector_;
};

TEST_F(DiscoveryTransportTest, SendsOneCommandPerTickToEachEthernetAdaptersFirstSubnet) {
  const auto started = std::chrono::steady_clock::now();
  auto rx_tx = std::make_unique<DiscoveryRxTx>(&collector_);
  ASSERT_TRUE(a_first_->wait_for_commands(3, patience));
  ASSERT_TRUE(b_subnet_->wait_for_commands(3, patience));
  rx_tx.reset();

  // The last command may still be on its way to one of them.
  auto a = a_first_->commands();
  auto b = b_subnet_->commands();
  a.resize(std::min(a.size(), b.size()));
  b.resize(a.size());
  const std::vector<uint8_t> first{0x42, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01};
  EXPECT_EQ(a[0].bytes, first);
  EXPECT_EQ(b[0].bytes, first);
  // The first goes out at once, the next ones a period apart; the bounds
  // leave room for a slow sanitizer build.
  EXPECT_LT(a[0].time - started, std::chrono::milliseconds(1500));
  for (std::size_t index = 0; index < a.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(command_id(a[index]), index + 1);
    EXPECT_EQ(command_id(b[index]), index + 1);
    EXPECT_EQ(a[index].source_address, "10.1.1.1");
    EXPECT_EQ(b[index].source_address, "10.2.1.1");
    EXPECT_EQ(a[index].source_port, a[0].source_port);
    EXPECT_EQ(b[index].source_port, a[0].source_port);
    if (index > 0) {
      const auto gap = a[index].time - a[index - 1].time;
      EXPECT_GT(gap, std::chrono::milliseconds(1000));
      EXPECT_LT(gap, std::chrono::milliseconds(3000));
    }
  }
  EXPECT_TRUE(a_second_->commands().empty());
  EXPECT_TRUE(c_subnet_->commands().empty());
  // Each command's tick was posted before it; the collector may still be handling them.
  EXPECT_GE(collector_.wait_for_ticks(static_cast<int>(a.size())), static_cast<int>(a.size()));
}

TEST_F(DiscoveryTransportTest, KeepsWellFormedAcknowledgementsOnly) {
  DiscoveryAnswer kept;
  kept.serial_number = std::string(16, 'S');
  kept.user_defined_name = std::string(16, 'U');
  DiscoveryAnswer too_short = kept;
  too_short.size = 195;
  DiscoveryAnswer failed = kept;
  failed.status = 0x8001;
  DiscoveryAnswer other_code = kept;
  other_code.code = 0x0005;
  DiscoveryAnswer shortest = kept;
  shortest.size = 196;
  shortest.manufacturer_info = std::string(48, 'I');
  DiscoveryAnswer longest = kept;
  longest.size = 2000;
  // Sent in this order to each command; the last one kept shows that the
  // ones before it have been read.
  const std::vector<std::pair<std::string, DiscoveryAnswer>> cameras{
      {"10.1.1.10", kept},  {"10.1.1.11", too_short}, {"10.1.1.12", failed},
      {"10.1.1.13", other_code}, {"10.1.1.14", longest}, {"10.1.1.15", shortest}};
  for (std::size_t index = 1; index < cameras.size(); ++index)
    ASSERT_TRUE(a_.in_namespace("addr add " + cameras[index].first + "/24 dev vxa1"));
  for (const auto &camera : cameras)
    a_first_->add_camera(camera.first, camera.second);

  DiscoveryRxTx rx_tx(&collector_);
  const auto received = collector_.wait_for_acknowledgements(3);
  ASSERT_GE(received.size(), 3u);
  EXPECT_EQ(received[0].sender, "10.1.1.10");
  EXPECT_EQ(received[1].sender, "10.1.1.14");
  EXPECT_EQ(received[2].sender, "10.1.1.15");
  // The first 256 bytes are kept; a shorter datagram has zeros beyond its end.
  const auto &whole = received[0].datagram;
  EXPECT_EQ(std::string(whole.begin() + 240, whole.end()), std::string(16, 'U'));
  const auto &cut = received[2].datagram;
  EXPECT_EQ(std::string(cut.begin() + 176, cut.begin() + 196), std::string(20, 'I'));
  EXPECT_EQ(std::vector<uint8_t>(cut.begin() + 196, cut.end()), std::vector<uint8_t>(60, 0));
}

TEST_F(DiscoveryTransportTest, AnAdapterThatCannotSendIsLoggedEachTickAndTheOthersGoOn) {
  // The broadcast of A's first subnet, the first adapter listed, now has no route.
  ASSERT_TRUE(VexlorTestSupport::ip("route del broadcast 10.1.1.255 dev vxa table local"));
  ASSERT_TRUE(VexlorTestSupport::ip("route add unreachable 10.1.1.255/32"));
  LogCapture log;
  ASSERT_TRUE(log.opened());
  {
    DiscoveryRxTx rx_tx(&collector_);
    ASSERT_TRUE(b_subnet_->wait_for_commands(2, patience));
  }
  const auto b = b_subnet_->commands();
  ASSERT_GE(b.size(), 2u);
  EXPECT_EQ(command_id(b[0]), 1);
  EXPECT_EQ(command_id(b[1]), 2);
  EXPECT_TRUE(a_first_->commands().empty());
  const auto lines = log.lines();
  std::size_t failures = 0;
  for (std::size_t index = 0; index < lines.size(); ++index)
    if (lines[index].find(": Could not send discovery command") != std::string::npos) {
      ++failures;
      ASSERT_LT(index + 1, lines.size());
      EXPECT_NE(lines[index + 1].find("Errno indicates \"No route to host\""), std::string::npos)
          << lines[index + 1];
    }
  EXPECT_EQ(failures, b.size());
}

TEST(DiscoveryTransport, DeletedAtOnceItLeavesNothingOpen) {
  Collector collector;
  const int descriptors = open_descriptor_count();
  { DiscoveryRxTx rx_tx(&collector); }
  EXPECT_EQ(open_descriptor_count(), descriptors);
}

TEST(DiscoveryTransport, ASignalEventThatCannotBeMadeIsReportedAndLeavesNothingOpen) {
  {
    // Stopped before the limit: no thread may meet a type for the first time under it.
    Collector warm;
    DiscoveryRxTx warm_up(&warm);
  }
  VexlorTestSupport::warm_up_error_path();
  Collector collector;
  const int descriptors = open_descriptor_count();
  std::string text = "no exception";
  {
    VexlorTestSupport::DescriptorLimit limit(0);
    ASSERT_TRUE(limit.set());
    try {
      DiscoveryRxTx rx_tx(&collector);
    } catch (const Vexlor::RuntimeError &error) {
      text = error.str();
    }
  }
  EXPECT_EQ(open_descriptor_count(), descriptors);
  EXPECT_NE(text.find(": Could not create signal event\n"), std::string::npos) << text;
  EXPECT_NE(text.find(": Errno indicates \"Too many open files\""), std::string::npos) << text;
}

} // namespace
