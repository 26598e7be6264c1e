// SPDX-License-Identifier: MIT
// The payloads exchanged with the WebSocket thread and the stream request they carry.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "camera_services/stream.h"
#include "errors/exception.h"
#include "thread/message.h"
#include "thread/sync_message.h"
#include "websocket/download_message.h"
#include "websocket/gvcp_listener_message.h"
#include "websocket/gvcp_message.h"
#include "websocket/web_socket_message.h"

namespace {

VX_READ_STREAM read_record(void *buffer, uint64_t size) {
  VX_READ_STREAM record;
  std::memset(&record, 0, sizeof record);
  record.major = 1;
  record.buffer = buffer;
  record.size = size;
  return record;
}

TEST(Payloads, ControlRequestStartsWithoutAReply) {
  GvcpMessage<Vexlor::SyncMessage> empty;
  EXPECT_TRUE(empty.request().isNull());
  EXPECT_TRUE(empty.response().isNull());
  EXPECT_TRUE(empty.address().empty());

  Json::Value request;
  request["action"] = "load";
  GvcpMessage<Vexlor::SyncMessage> message(request, "127.0.0.2");
  EXPECT_EQ(message.request(), request);
  EXPECT_TRUE(message.response().isNull());
  EXPECT_EQ(message.address(), "127.0.0.2");
}

TEST(Payloads, DownloadHandOverNeedsAStreamRequest) {
  char buffer[16];
  VX_READ_STREAM record = read_record(buffer, VX_STREAM_BUFFER_MIN);
  Stream<Vexlor::SyncMessage> read("vx-download-protocol", &record, true, false, nullptr, "127.0.0.9",
                                   nullptr, 9);
  DownloadMessage<Vexlor::SyncMessage> hand_over(&read);
  EXPECT_EQ(hand_over.address(), "127.0.0.9");
  EXPECT_EQ(hand_over.start(), nullptr);
  EXPECT_EQ(hand_over.stream(), &read);
  hand_over.clear_stream();
  EXPECT_EQ(hand_over.stream(), nullptr);
  EXPECT_EQ(read.buffer(), buffer);

  WebSocketMessage<Vexlor::SyncMessage> other(0, "127.0.0.9", "vx-download-protocol");
  try {
    DownloadMessage<Vexlor::SyncMessage> wrong(&other);
    FAIL() << "built from a message that is not a stream request";
  } catch (const Vexlor::LogicError &error) {
    EXPECT_NE(error.str().find("Wrong message type (need _Stream)"), std::string::npos);
  }
}

TEST(Payloads, ReceiversTellPayloadsApartByType) {
  Vexlor::Message *message = new WebSocketMessage<Vexlor::Message>(0, "127.0.0.2", "vx-gvcp-protocol");
  EXPECT_EQ(dynamic_cast<_GvcpMessage *>(message), nullptr);
  EXPECT_EQ(dynamic_cast<_GvcpListenerMessage *>(message), nullptr);
  EXPECT_EQ(dynamic_cast<_DownloadMessage *>(message), nullptr);
  EXPECT_EQ(dynamic_cast<_Stream *>(message), nullptr);
  auto *payload = dynamic_cast<_WebSocketMessage *>(message);
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(payload->protocol(), "vx-gvcp-protocol");
  delete message; // the whole chain: checked for leaks by the sanitizer build
}

TEST(Payloads, StreamRequestWorksOnItsOwnCopyOfTheRecord) {
  char buffer[16];
  VX_READ_STREAM record = read_record(buffer, 0x1FFFFFFFFull);
  Stream<Vexlor::Message> read("vx-liveview-protocol", &record, false, false, nullptr, "127.0.0.2", nullptr,
                               2);
  // A buffer beyond 4 GiB is used up to the largest 32-bit size, never wrapped.
  EXPECT_EQ(read.size(), 0xFFFFFFFFu);

  read.set_result(5000, 7, STREAM_FRAME_START | STREAM_FRAME_END, 5000);
  EXPECT_EQ(record.bytes, 0u);
  VX_READ_STREAM result;
  read.copy_out(&result);
  EXPECT_EQ(result.buffer, buffer);
  EXPECT_EQ(result.frame_length, 5000u);
  EXPECT_EQ(result.frame_id, 7u);
  EXPECT_EQ(result.flags, STREAM_FRAME_START | STREAM_FRAME_END);
  EXPECT_EQ(result.bytes, 5000u);

  record.minor = 1;
  EXPECT_THROW(Stream<Vexlor::Message>("vx-liveview-protocol", &record, false, false, nullptr, "127.0.0.2",
                                       nullptr, 2),
               Vexlor::RuntimeError);
}

} // namespace
