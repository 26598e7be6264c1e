// SPDX-License-Identifier: MIT
// The camera simulator's frame streams, recording commands and stream faults.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim_camera.h"
#include "ws_test_client.h"

using namespace std::chrono_literals;
using VexlorSim::SimCamera;
using VexlorSim::StreamFaults;

namespace {

constexpr auto kBound = 10s;
constexpr std::uint32_t kFrameLength = 300000; // two full pieces and a short one

std::uint32_t big_endian(const std::string &bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t index = at; index < at + 4; ++index)
    value = value << 8 | static_cast<std::uint8_t>(bytes[index]);
  return value;
}

std::string header(std::uint32_t length, std::uint32_t id) {
  std::string bytes;
  for (std::uint32_t value : {length, id})
    for (int shift = 24; shift >= 0; shift -= 8)
      bytes.push_back(static_cast<char>(value >> shift));
  return bytes;
}

bool is_frame_data(std::uint32_t id, const std::string &data) {
  return VexlorSim::matching_frame_bytes(id, 0, data.data(), data.size()) == data.size();
}

class SimStreamTest : public ::testing::Test {
protected:
  SimStreamTest() {
    camera_.set_frame_length(kFrameLength);
    EXPECT_TRUE(control_.wait_established(kBound));
  }

  // Sends a store and returns the status the camera gave the register.
  std::string store(const std::string &name, std::uint32_t value) {
    control_.send("{\"action\":\"store\",\"fields\":[{\"" + name + "\":" + std::to_string(value) +
                  "}]}\n");
    EXPECT_TRUE(control_.wait_for_messages(++replies_, kBound));
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const std::string text = control_.messages().back();
    Json::Value reply;
    reader->parse(text.data(), text.data() + text.size(), &reply, nullptr);
    return reply["fields"][0][name].asString();
  }

  SimCamera camera_{"127.0.0.2"};
  WsTestClient control_{"127.0.0.2", VexlorSim::kGvcpProtocol};
  std::size_t replies_ = 0;
};

// Delivered bytes are checked against the pattern: a piece put in another
// piece's place, or taken from another frame, must not match it.
TEST(FramePattern, NoPieceOfAFrameMatchesAnotherPlaceOrFrame) {
  constexpr std::uint32_t kPiece = 0x20000;
  constexpr std::uint32_t kPieces = 128; // a frame of 16 MiB
  constexpr std::uint32_t kId = 7;
  std::vector<std::uint8_t> piece(kPiece);
  for (std::uint32_t index = 0; index < kPieces; ++index) {
    for (std::uint32_t at = 0; at < kPiece; ++at)
      piece[at] = VexlorSim::frame_byte(kId, index * kPiece + at);
    EXPECT_LT(VexlorSim::matching_frame_bytes(kId + 1, index * kPiece, piece.data(), kPiece), kPiece);
    for (std::uint32_t other = 0; other < kPieces; ++other) {
      if (other == index)
        continue;
      EXPECT_LT(VexlorSim::matching_frame_bytes(kId, other * kPiece, piece.data(), kPiece), kPiece)
          << "piece " << index << " at " << other;
    }
  }
}

TEST_F(SimStreamTest, CommandsFollowTheStateMachine) {
  EXPECT_EQ(store("0xD310", 4), "Error"); // no trigger while idle
  EXPECT_EQ(store("0xD310", 2), "Complete");
  EXPECT_EQ(camera_.register_value("0xE854"), 2u);
  EXPECT_EQ(store("0xD310", 4), "Complete");
  EXPECT_EQ(camera_.register_value("0xE854"), 8u);
  EXPECT_EQ(camera_.register_value("0xC100"), 3u);
  // 1920 x 1080 at one byte a pixel is 129,602 qw a frame; the session holds
  // 0x3F000000 - 0x1000 qw, and the trigger sits at 50 % of the frames.
  EXPECT_EQ(camera_.register_value("0xC140"), 8155u);
  EXPECT_EQ(camera_.register_value("0xC180"), 4077u);
  EXPECT_EQ(store("0xD310", 2), "Error"); // only back to idle from here
  EXPECT_EQ(store("0xD310", 1), "Complete");
  EXPECT_EQ(camera_.register_value("0xE854"), 1u);
  EXPECT_EQ(camera_.register_value("0xC140"), 0u);
}

TEST_F(SimStreamTest, DownloadSendsTheRequestedFramesInPiecesOnce) {
  EXPECT_EQ(store("0xC290", 0x801), "Error"); // nothing recorded yet
  camera_.finish_recording();
  camera_.set_register("0xC2B4", 2);
  camera_.set_register("0xC2B8", 4);
  // The start may reach the camera before the download connection is up.
  EXPECT_EQ(store("0xC290", 0x801), "Complete");
  WsTestClient download("127.0.0.2", VexlorSim::kDownloadProtocol);

  ASSERT_TRUE(download.wait_for_messages(6, kBound));
  auto messages = download.messages();
  ASSERT_EQ(messages.size(), 6u);
  for (std::uint32_t frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(messages[2 * frame], header(kFrameLength, frame + 2));
    EXPECT_EQ(messages[2 * frame + 1].size(), kFrameLength);
    EXPECT_TRUE(is_frame_data(frame + 2, messages[2 * frame + 1]));
  }
  for (const auto &piece : download.pieces())
    EXPECT_LE(piece.data.size(), 0x20000u);
}

TEST_F(SimStreamTest, LiveViewRunsFromOnUntilOffAndEndsOnAFrameBoundary) {
  WsTestClient live("127.0.0.2", VexlorSim::kLiveViewProtocol);
  live.send("{\"liveview\":\"ON\"}\n");
  ASSERT_TRUE(live.wait_for_messages(6, kBound));
  live.send("{\"liveview\":\"OFF\"}\n");
  ASSERT_TRUE(camera_.wait_for_active_streams(0, kBound, VexlorSim::kLiveViewProtocol));
  // The camera finished the frame it was sending: what it sent ends with a whole frame.
  ASSERT_TRUE(live.wait_until(
      [](const std::vector<WsTestClient::Piece> &pieces) {
        std::size_t bytes = 0;
        for (const auto &piece : pieces)
          bytes += piece.data.size();
        return bytes % (8 + kFrameLength) == 0 && pieces.back().final;
      },
      kBound));
  auto messages = live.messages();
  ASSERT_GE(messages.size(), 6u);
  for (std::uint32_t frame = 0; frame < messages.size() / 2; ++frame) {
    EXPECT_EQ(messages[2 * frame], header(kFrameLength, frame + 1));
    EXPECT_TRUE(is_frame_data(frame + 1, messages[2 * frame + 1]));
  }
}

TEST_F(SimStreamTest, StreamFaultsShapeTheFirstFrames) {
  struct Case {
    const char *what;
    StreamFaults faults;
    void (*check)(const std::vector<std::string> &messages);
  };
  auto faults = [](auto change) {
    StreamFaults value;
    change(value);
    return value;
  };
  const Case cases[] = {
      {"split header", faults([](StreamFaults &f) { f.split_header = true; }),
       [](const std::vector<std::string> &messages) {
         EXPECT_EQ(messages[0] + messages[1], header(kFrameLength, 1));
         EXPECT_EQ(messages[2].size(), kFrameLength);
       }},
      {"header with data", faults([](StreamFaults &f) { f.header_with_data = true; }),
       [](const std::vector<std::string> &messages) {
         EXPECT_EQ(messages[0].size(), 8 + kFrameLength);
         EXPECT_EQ(big_endian(messages[0], 0), kFrameLength);
         EXPECT_TRUE(is_frame_data(1, messages[0].substr(8)));
       }},
      {"zero-length first frame", faults([](StreamFaults &f) { f.zero_length_first = true; }),
       [](const std::vector<std::string> &messages) {
         EXPECT_EQ(messages[0], header(0, 1));
         EXPECT_EQ(messages[1], header(kFrameLength, 2));
       }},
      {"extra bytes", faults([](StreamFaults &f) { f.extra_bytes = 5; }),
       [](const std::vector<std::string> &messages) {
         EXPECT_EQ(messages[1].size(), kFrameLength + 5);
         EXPECT_TRUE(is_frame_data(1, messages[1]));
       }},
  };
  for (const auto &entry : cases) {
    SCOPED_TRACE(entry.what);
    camera_.set_stream_faults(entry.faults);
    WsTestClient live("127.0.0.2", VexlorSim::kLiveViewProtocol);
    live.send("{\"liveview\":\"ON\"}\n");
    ASSERT_TRUE(live.wait_for_messages(3, kBound));
    entry.check(live.messages());
  }
}

TEST_F(SimStreamTest, CloseMidFrameEndsTheConnectionHalfwayThroughTheData) {
  StreamFaults faults;
  faults.close_mid_frame = 2;
  camera_.set_stream_faults(faults);
  WsTestClient live("127.0.0.2", VexlorSim::kLiveViewProtocol);
  live.send("{\"liveview\":\"ON\"}\n");
  ASSERT_TRUE(live.wait_closed(kBound));
  auto pieces = live.pieces();
  std::size_t bytes = 0;
  for (const auto &piece : pieces)
    bytes += piece.data.size();
  EXPECT_EQ(bytes, 8 + kFrameLength + 8 + kFrameLength / 2);
  EXPECT_FALSE(pieces.back().final);
}

TEST_F(SimStreamTest, PlaybackLoopsBetweenTheCutsUntilPaused) {
  camera_.finish_recording();
  camera_.set_register("0xB814", 10);
  camera_.set_register("0xB818", 11);
  camera_.set_register("0xB81C", 11);
  camera_.set_frame_length(16);
  WsTestClient play("127.0.0.2", VexlorSim::kPlaybackProtocol);
  ASSERT_TRUE(camera_.wait_for_open_connections(1, kBound, VexlorSim::kPlaybackProtocol));
  EXPECT_EQ(store("0xB800", 1), "Complete");
  ASSERT_TRUE(play.wait_for_messages(8, kBound));
  EXPECT_EQ(store("0xB800", 0), "Complete");
  auto messages = play.messages();
  const std::uint32_t expected_ids[] = {11, 10, 11, 10};
  for (std::size_t frame = 0; frame < 4; ++frame)
    EXPECT_EQ(messages[2 * frame], header(16, expected_ids[frame]));
}

} // namespace
