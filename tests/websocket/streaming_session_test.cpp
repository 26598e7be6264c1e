// SPDX-License-Identifier: MIT
// A streaming session's reassembly, flow control and hand-backs, with libwebsockets' calls stood in for.
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camera_services/stream.h"
#include "errors/exception.h"
#include "sim/frame_pattern.h"
#include "support/log_capture.h"
#include "thread/message.h"
#include "thread/thread.h"
#include "websocket/channel_sessions.h"
#include "websocket/liveview_session.h"
#include "websocket/streaming_session.h"
#include "ws_test_support.h"

namespace {

using VexlorWsTest::count_lines;

constexpr std::uint32_t MiB = 0x100000;
constexpr std::uint32_t PIECE = 0x20000;
// Buffers claim the size a row gives; only this much of each is real memory.
constexpr std::size_t REAL_BYTES = 0x300000;

// Records what the session asks of libwebsockets.
class RecordedCalls : public LwsCalls {
public:
  int rx_flow_control(lws *, int enable) override {
    flow.push_back(enable);
    return 0;
  }
  int callback_on_writable(lws *) override {
    ++writable_requests;
    return 0;
  }
  int write(lws *, unsigned char *payload, size_t length, lws_write_protocol mode) override {
    EXPECT_EQ(mode, LWS_WRITE_TEXT);
    texts.emplace_back(reinterpret_cast<const char *>(payload), length);
    return write_result >= 0 ? write_result : static_cast<int>(length);
  }
  void kill_async(lws *) override { ++kills; }

  std::vector<int> flow;
  int writable_requests = 0;
  int kills = 0;
  std::vector<std::string> texts;
  int write_result = -1; // -1: the whole text
};

struct Handed {
  std::uint64_t bytes;
  std::uint32_t flags;
  std::uint64_t length;
  std::uint32_t id;
  int status;

  bool operator==(const Handed &other) const {
    return bytes == other.bytes && flags == other.flags && length == other.length && id == other.id &&
           status == other.status;
  }
};

std::ostream &operator<<(std::ostream &out, const Handed &read) {
  return out << "{bytes " << read.bytes << ", flags " << read.flags << ", length " << read.length << ", id "
             << read.id << ", status " << read.status << "}";
}

// The one hop of every read's route: takes each handed-back read at once,
// on the session's thread, and checks its data against the frame pattern.
class Receiver : public Vexlor::Thread {
public:
  void post(Vexlor::Message *message) override {
    std::unique_ptr<Vexlor::Message> owned(message);
    auto *read = dynamic_cast<_Stream *>(message);
    VX_READ_STREAM record;
    read->copy_out(&record);
    handed.push_back({record.bytes, record.flags, record.frame_length, record.frame_id, message->status});
    std::uint64_t &offset = frame_offsets[record.frame_id];
    if (record.flags & STREAM_FRAME_START)
      offset = 0;
    EXPECT_EQ(VexlorSim::matching_frame_bytes(record.frame_id, static_cast<std::uint32_t>(offset),
                                              record.buffer, record.bytes),
              record.bytes)
        << "read " << handed.size();
    offset += record.bytes;
  }
  void handle_message(Vexlor::Message *) override {}

  std::vector<Handed> handed;
  std::map<std::uint32_t, std::uint64_t> frame_offsets;
};

class TestSession : public StreamingSession {
public:
  explicit TestSession(LwsCalls &calls) : StreamingSession(nullptr, "127.0.0.9", calls) {
    connect_info_.protocol = "vx-download-protocol";
  }
  void request_shutdown() { shutting_down_ = true; }
};

// One step of a row's script.
struct Step {
  // ASK to END: a download session's own steps.
  enum Kind { POST, ESTABLISH, HEADER, RAW, DATA, SHUTDOWN, WRITABLE, ABORT, ASK, ANSWER, STOP, END } kind;
  std::uint64_t value = 0; // POST: claimed size; HEADER: length; DATA: byte count
  std::uint32_t id = 0;    // HEADER: frame id
  std::string raw = {};    // RAW: bytes received as they are
};
// ANSWER: the start's answer, whether it started and the range's end frame
// (`value`); `id` 1 answers another session's start.

Step post(std::uint64_t size) { return {Step::POST, size}; }
Step establish() { return {Step::ESTABLISH}; }
Step header(std::uint64_t length, std::uint32_t id) { return {Step::HEADER, length, id}; }
Step raw(std::string bytes) { return {Step::RAW, 0, 0, std::move(bytes)}; }
Step data(std::uint64_t count) { return {Step::DATA, count}; }
std::vector<Step> data_pieces(unsigned pieces, std::uint32_t size = PIECE) {
  return std::vector<Step>(pieces, data(size));
}
Step shutdown() { return {Step::SHUTDOWN}; }
Step writable() { return {Step::WRITABLE}; }
Step abort() { return {Step::ABORT}; }

struct Row {
  const char *name;
  std::vector<std::vector<Step>> script; // concatenated in order
  std::vector<Handed> handed;
  std::vector<int> flow;
  std::string log = {}; // a line holding this text, or none at all when empty
  std::uint64_t queued_space = 0;
};

void PrintTo(const Row &row, std::ostream *out) { *out << row.name; }

std::string header_bytes(std::uint32_t length, std::uint32_t id) {
  std::string bytes;
  for (std::uint32_t value : {length, id})
    for (int shift = 24; shift >= 0; shift -= 8)
      bytes.push_back(static_cast<char>(value >> shift));
  return bytes;
}

TEST(HeaderBytes, AreBigEndian) {
  EXPECT_EQ(header_bytes(256, 0xFFFFFFFF), std::string("\x00\x00\x01\x00\xFF\xFF\xFF\xFF", 8));
}

// Runs a script of steps against a session, its reads' route ending at `receiver_`.
template <typename Param> class SessionScript : public ::testing::TestWithParam<Param> {
protected:
  void SetUp() override { ASSERT_TRUE(log_.opened()); }

  // The steps every streaming session takes; `other` takes the rest.
  void run_on(StreamingSession &session, const std::vector<std::vector<Step>> &script,
              const std::function<void(const Step &)> &other) {
    std::uint32_t id = 0;
    std::uint32_t offset = 0;
    for (const auto &part : script)
      for (const Step &step : part)
        switch (step.kind) {
        case Step::POST: {
          buffers_.emplace_back(new std::uint8_t[REAL_BYTES]);
          VX_READ_STREAM record;
          VX_read_stream_init(&record, sizeof record);
          record.buffer = buffers_.back().get();
          record.size = step.value;
          auto *read = new Stream<Vexlor::Message>("vx-download-protocol", &record, true, false, nullptr,
                                                   "127.0.0.9", nullptr, 0);
          read->route.push_back(&receiver_);
          session.post_rx_buffer(read);
          break;
        }
        case Step::ESTABLISH:
          session.established();
          break;
        case Step::HEADER: {
          const std::string bytes = header_bytes(static_cast<std::uint32_t>(step.value), step.id);
          id = step.id;
          offset = 0;
          session.receive(bytes.data(), bytes.size());
          break;
        }
        case Step::RAW:
          session.receive(step.raw.data(), step.raw.size());
          break;
        case Step::DATA: {
          std::vector<std::uint8_t> bytes(step.value);
          for (std::size_t index = 0; index < bytes.size(); ++index)
            bytes[index] = VexlorSim::frame_byte(id, offset + static_cast<std::uint32_t>(index));
          offset += static_cast<std::uint32_t>(bytes.size());
          session.receive(bytes.data(), bytes.size());
          break;
        }
        case Step::WRITABLE:
          session.writable();
          break;
        case Step::ABORT:
          session.abort_rx();
          break;
        default:
          other(step);
        }
  }

  VexlorTestSupport::LogCapture log_;
  RecordedCalls calls_;
  Receiver receiver_;
  std::vector<std::unique_ptr<std::uint8_t[]>> buffers_;
};

class StreamingReceive : public SessionScript<Row> {
protected:
  void run(const std::vector<std::vector<Step>> &script) {
    run_on(*session_, script, [this](const Step &step) {
      if (step.kind == Step::SHUTDOWN)
        session_->request_shutdown();
    });
  }

  std::unique_ptr<TestSession> session_ = std::make_unique<TestSession>(calls_);
};

TEST_P(StreamingReceive, HandsBackReadsAndSwitchesTheFlow) {
  const Row &row = GetParam();
  run(row.script);
  EXPECT_EQ(receiver_.handed, row.handed);
  EXPECT_EQ(calls_.flow, row.flow);
  EXPECT_EQ(session_->total_queued_buffer_space(), row.queued_space);
  if (row.log.empty())
    EXPECT_EQ(log_.lines().size(), 0u) << log_.lines().front();
  else
    EXPECT_EQ(count_lines(log_, row.log), 1u) << row.log;
}

constexpr std::uint32_t FULL = STREAM_FRAME_START | STREAM_FRAME_END;
constexpr std::uint32_t CLOSED = STREAM_CLOSED;
constexpr std::uint32_t CLOSED_MID_FRAME = STREAM_CLOSED | STREAM_ABORTED;

const Row rows[] = {
    {"FrameFillingItsBufferExactly",
     {{post(MiB), establish(), header(MiB, 7)}, data_pieces(8)},
     {{MiB, FULL, MiB, 7, 1}},
     {0}},
    {"BufferWithFewerThanAPieceFreeGoesBackMidFrame",
     {{post(MiB), post(MiB), establish(), header(2000000, 3)}, data_pieces(20, 100000)},
     {{1000000, STREAM_FRAME_START, 2000000, 3, 1}, {1000000, STREAM_FRAME_END, 2000000, 3, 1}},
     {0}},
    {"ExactlyOnePieceFreeKeepsTheBuffer",
     {{post(MiB + PIECE), post(MiB), establish(), header(2 * MiB, 4)}, data_pieces(8)},
     {},
     {},
     {},
     PIECE + MiB},
    {"ExactlyOnePieceFreeThenFilled",
     {{post(MiB + PIECE), post(MiB), establish(), header(2 * MiB, 4)}, data_pieces(9)},
     {{MiB + PIECE, STREAM_FRAME_START, 2 * MiB, 4, 1}},
     {},
     {},
     MiB},
    {"FrameOverThreeBuffers",
     {{post(MiB), post(MiB), post(MiB), establish(), header(0x280000, 9)}, data_pieces(20)},
     {{MiB, STREAM_FRAME_START, 0x280000, 9, 1}, {MiB, 0, 0x280000, 9, 1}, {0x80000, STREAM_FRAME_END, 0x280000, 9, 1}},
     {0}},
    {"TwoFramesInOneBufferEach",
     {{post(MiB), post(MiB), establish(), header(200000, 1), data(PIECE), data(200000 - PIECE), header(5, 2),
       data(5)}},
     {{200000, FULL, 200000, 1, 1}, {5, FULL, 5, 2, 1}},
     {0}},
    {"TwoReadsBeforeEstablishmentStartWithTheFlowOn",
     {{post(MiB), post(MiB), establish()}},
     {},
     {},
     {},
     2 * MiB},
    {"EstablishedWithoutReadsStartsWithTheFlowOff",
     {{establish(), post(MiB)}},
     {},
     {0, 1},
     {},
     MiB},
    {"UnsignedBigEndianHeader",
     {{post(MiB), establish(), header(256, 0xFFFFFFFF), data(256)}},
     {{256, FULL, 256, 0xFFFFFFFF, 1}},
     {0}},
    {"BufferOfFiveGiBIsUsedUpTo4GiB",
     {{post(0x140000000ull), establish(), header(0x100, 5), data(0x100)}},
     {{0x100, FULL, 0x100, 5, 1}},
     {0}},
    {"QueuedSpacePast4GiB",
     {{post(0x100000000ull), post(0x100000000ull), post(MiB), establish(), header(0x100, 5), data(0x100)}},
     {{0x100, FULL, 0x100, 5, 1}},
     {},
     {},
     0xFFFFFFFFull + MiB},
    {"ZeroLengthFrameThenData",
     {{post(MiB), establish(), header(0, 1), data(16)}},
     {{0, CLOSED_MID_FRAME, 0, 0, 2}},
     {},
     "frame_data_count [16] > frame_length [0]. Did we drop a buffer?"},
    {"DataPastTheFrameEnd",
     {{post(MiB), establish(), header(100, 1), raw(std::string(101, 'x'))}},
     {{0, CLOSED_MID_FRAME, 0, 0, 2}},
     {},
     "frame_data_count [101] > frame_length [100]. Did we drop a buffer?"},
    {"HeaderWithItsDataInOneReceive",
     {{post(MiB), establish(), raw(header_bytes(4, 1) + "abcd")}},
     {{0, CLOSED, 0, 0, 2}},
     {},
     "Bad state: 0"},
    {"HeaderSplitFourAndFour",
     {{post(MiB), establish(), raw(header_bytes(4, 1).substr(0, 4))}},
     {{0, CLOSED, 0, 0, 2}},
     {},
     "Bad state: 0"},
    {"ReceiveWithTheFlowOff",
     {{post(MiB), establish(), header(MiB, 1)}, data_pieces(8), {header(4, 2)}},
     {{MiB, FULL, MiB, 1, 1}},
     {0},
     "vx-download-protocol LWS_CALLBACK_CLIENT_RECEIVE with rx_on false [127.0.0.9]"},
    {"ReceiveLongerThanAPiece",
     {{post(MiB), establish(), header(MiB, 1), data(PIECE + 1)}},
     {{0, CLOSED_MID_FRAME, 0, 0, 2}},
     {},
     "vx-download-protocol Got 131073 Rx bytes > max expected (131072) [127.0.0.9]"},
    {"ReceiveWithNoReadQueued",
     {{header(4, 1)}},
     {},
     {},
     "vx-download-protocol rx_queue empty; should not be [127.0.0.9]"},
    {"SecondEstablishment",
     {{post(MiB), establish(), establish()}},
     {{0, CLOSED, 0, 0, 2}},
     {},
     "Connection already established"},
    {"ShutDownMidFrame",
     {{post(MiB), post(MiB), establish(), header(MiB, 1), data(PIECE), shutdown(), writable()}},
     {{0, CLOSED_MID_FRAME, 0, 0, 2}, {0, CLOSED_MID_FRAME, 0, 0, 2}},
     {}},
    {"ShutDownBetweenFrames",
     {{post(MiB), post(MiB), establish(), header(4, 1), data(4), shutdown(), writable()}},
     {{4, FULL, 4, 1, 1}, {0, CLOSED, 0, 0, 2}},
     {}},
    {"ShutDownSwitchesTheFlowBackOn",
     {{establish(), shutdown(), writable()}},
     {},
     {0, 1}},
    {"ReceiveAfterAShutDownRequestIsIgnored",
     {{post(MiB), establish(), header(4, 1), shutdown(), data(4), writable()}},
     {{0, CLOSED_MID_FRAME, 0, 0, 2}},
     {}},
    {"ConnectionErrorMidFrame",
     {{post(MiB), post(MiB), establish(), header(MiB, 1), data(PIECE), abort()}},
     {{0, CLOSED_MID_FRAME, 0, 0, 1}, {0, CLOSED_MID_FRAME, 0, 0, 1}},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Table, StreamingReceive, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

TEST_F(StreamingReceive, DestructionHandsBackWhatIsStillQueued) {
  run({{post(MiB), post(MiB), establish(), header(MiB, 1), data(PIECE)}});
  session_.reset();
  EXPECT_EQ(receiver_.handed,
            (std::vector<Handed>{{0, CLOSED_MID_FRAME, 0, 0, 2}, {0, CLOSED_MID_FRAME, 0, 0, 2}}));
}

// Stopped before its connection is up, a session hands its reads back as on
// any shut-down and drops the connection, which may never be established.
TEST_F(StreamingReceive, ShutDownWhileConnectingHandsBackAtOnceAndDropsTheConnection) {
  run({{post(MiB), post(MiB)}});
  session_->shutdown();
  EXPECT_EQ(receiver_.handed, (std::vector<Handed>{{0, CLOSED, 0, 0, 2}, {0, CLOSED, 0, 0, 2}}));
  EXPECT_EQ(calls_.kills, 1);
  EXPECT_EQ(calls_.writable_requests, 0);
  EXPECT_EQ(session_->queued(), 0u);
}

TEST_F(StreamingReceive, RefusesAMessageThatIsNoRead) {
  Vexlor::Message other;
  try {
    session_->post_rx_buffer(&other);
    ADD_FAILURE() << "a message that is no read was queued";
  } catch (const Vexlor::LogicError &error) {
    EXPECT_NE(error.str().find("Wrong message type (need _Stream)"), std::string::npos);
  }
  EXPECT_EQ(session_->queued(), 0u);
}

// A download session's start and end: it keeps the reads it fills until its
// start is answered with the range's end frame, closes after the read that
// ends the last frame, closes with every read aborted when the start failed,
// calls off a start not yet answered when it is stopped or ends in any other
// way (a connection error, a broken stream), and ignores the
// answer to another session's start. Once it closes, the reads it holds come
// back only when it is gone (END).
struct DownloadRow {
  const char *name;
  std::vector<std::vector<Step>> script;
  std::vector<Handed> before_end;
  std::vector<Handed> at_end;
  bool called_off = false;
};

void PrintTo(const DownloadRow &row, std::ostream *out) { *out << row.name; }

Step ask() { return {Step::ASK}; }
Step answer(bool started, std::uint32_t end_frame, bool own = true) {
  return {Step::ANSWER, end_frame, own ? 0u : 1u, started ? "started" : ""};
}
Step stop() { return {Step::STOP}; }
Step end() { return {Step::END}; }

class DownloadSessionEnds : public SessionScript<DownloadRow> {
protected:
  void run(const std::vector<std::vector<Step>> &script) {
    run_on(*session_, script, [this](const Step &step) {
      switch (step.kind) {
      case Step::ASK:
        session_->ask_start(start_);
        break;
      case Step::ANSWER:
        session_->start_answered(step.id == 0 ? start_.get() : &other_start_, !step.raw.empty(),
                                 static_cast<std::uint32_t>(step.value));
        break;
      case Step::STOP:
        session_->shutdown();
        break;
      case Step::END:
        before_end_ = receiver_.handed;
        session_->stop_thread();
        session_.reset();
        break;
      default:
        FAIL() << "no such step for a download session";
      }
    });
  }

  std::shared_ptr<DownloadStart> start_ = std::make_shared<DownloadStart>();
  DownloadStart other_start_;
  std::vector<Handed> before_end_;
  std::unique_ptr<DownloadSession> session_ = std::make_unique<DownloadSession>(nullptr, "127.0.0.9", calls_);
};

TEST_P(DownloadSessionEnds, KeepCloseAndHandBackOnce) {
  const DownloadRow &row = GetParam();
  run(row.script);
  ASSERT_FALSE(session_) << "every row ends the session";
  EXPECT_EQ(before_end_, row.before_end);
  const std::vector<Handed> at_end(receiver_.handed.begin() + static_cast<std::ptrdiff_t>(before_end_.size()),
                                   receiver_.handed.end());
  EXPECT_EQ(at_end, row.at_end);
  EXPECT_EQ(start_->called_off.load(), row.called_off);
}

const DownloadRow download_rows[] = {
    {"EndFrameKnownFirst",
     {{post(MiB), post(MiB), post(MiB), establish(), ask(), answer(true, 2), header(4, 1), data(4), header(4, 2),
       data(4), writable(), end()}},
     {{4, FULL, 4, 1, 1}},
     {{4, FULL | CLOSED, 4, 2, 1}, {0, CLOSED, 0, 0, 2}}},
    {"EndFrameLearnedAfterTheFrames",
     {{post(MiB), post(MiB), post(MiB), establish(), ask(), header(4, 1), data(4), header(4, 2), data(4),
       answer(true, 2), writable(), end()}},
     {{4, FULL, 4, 1, 1}},
     {{4, FULL | CLOSED, 4, 2, 1}, {0, CLOSED, 0, 0, 2}}},
    {"EndFrameSpanningReadsClosesAtItsEnd",
     {{post(MiB), post(MiB), post(MiB), establish(), ask(), answer(true, 1), header(MiB + 4, 1)}, data_pieces(8),
      {data(4), writable(), end()}},
     {{MiB, STREAM_FRAME_START, MiB + 4, 1, 1}},
     {{4, STREAM_FRAME_END | CLOSED, MiB + 4, 1, 1}, {0, CLOSED, 0, 0, 2}}},
    {"FailedStart",
     {{post(MiB), post(MiB), establish(), ask(), answer(false, 0), writable(), end()}},
     {},
     {{0, CLOSED_MID_FRAME, 0, 0, 2}, {0, CLOSED_MID_FRAME, 0, 0, 2}}},
    {"FailedStartAfterAFrameKeepsItsData",
     {{post(MiB), post(MiB), establish(), ask(), header(4, 1), data(4), answer(false, 0), writable(), end()}},
     {},
     {{4, FULL, 4, 1, 1}, {0, CLOSED_MID_FRAME, 0, 0, 2}}},
    {"AnswerToAnotherSessionsStartIsIgnored",
     {{post(MiB), post(MiB), establish(), ask(), header(4, 1), data(4), answer(false, 0, false), answer(true, 1),
       writable(), end()}},
     {},
     {{4, FULL | CLOSED, 4, 1, 1}, {0, CLOSED, 0, 0, 2}}},
    {"StopBeforeTheAnswerCallsTheStartOff",
     {{post(MiB), post(MiB), establish(), ask(), header(4, 1), data(4), stop(), answer(true, 1), writable(),
       end()}},
     {},
     {{4, FULL, 4, 1, 1}, {0, CLOSED, 0, 0, 2}},
     true},
    {"StopAfterTheAnswer",
     {{post(MiB), post(MiB), establish(), ask(), answer(true, 9), header(4, 1), data(4), stop(), writable(),
       end()}},
     {{4, FULL, 4, 1, 1}},
     {{0, CLOSED, 0, 0, 2}}},
    {"ConnectionErrorBeforeTheAnswerCallsTheStartOff",
     {{post(MiB), post(MiB), establish(), ask(), header(4, 1), data(4), abort(), end()}},
     {},
     {{4, FULL, 4, 1, 1}, {0, CLOSED_MID_FRAME, 0, 0, 1}},
     true},
    {"EndBeforeTheAnswerCallsTheStartOff",
     {{post(MiB), establish(), ask(), end()}},
     {},
     {{0, CLOSED, 0, 0, 2}},
     true},
    {"NoStartAskedPassesReadsOnAtOnce",
     {{post(MiB), post(MiB), establish(), header(4, 1), data(4), abort(), end()}},
     {{4, FULL, 4, 1, 1}},
     {{0, CLOSED_MID_FRAME, 0, 0, 1}}},
};

INSTANTIATE_TEST_SUITE_P(Table, DownloadSessionEnds, ::testing::ValuesIn(download_rows),
                         [](const ::testing::TestParamInfo<DownloadRow> &info) {
                           return std::string(info.param.name);
                         });

// Live-view switches: one control text per writable callback, in order.
class LiveviewSwitches : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(log_.opened()); }

  void send_switch(bool on) {
    VX_READ_STREAM record;
    VX_read_stream_init(&record, sizeof record);
    session_.send(new Stream<Vexlor::Message>("vx-liveview-protocol", &record, on, false, nullptr, "127.0.0.9",
                                              nullptr, 0));
  }

  VexlorTestSupport::LogCapture log_;
  RecordedCalls calls_;
  LiveviewSession session_{nullptr, "127.0.0.9", calls_};
};

TEST_F(LiveviewSwitches, OnThenOffAreWrittenInOrderEachInItsOwnCallback) {
  session_.established();
  send_switch(true);
  send_switch(false);
  EXPECT_EQ(calls_.writable_requests, 1);
  EXPECT_EQ(session_.writable(), 0);
  EXPECT_EQ(calls_.writable_requests, 2);
  EXPECT_EQ(session_.writable(), 0);
  EXPECT_EQ(calls_.writable_requests, 2);
  EXPECT_EQ(calls_.texts, (std::vector<std::string>{"{\"liveview\":\"ON\"}\n", "{\"liveview\":\"OFF\"}\n"}));
  EXPECT_EQ(calls_.texts[0].size(), 18u);
  EXPECT_EQ(calls_.texts[1].size(), 19u);
}

TEST_F(LiveviewSwitches, SwitchBeforeEstablishmentWaitsForIt) {
  send_switch(true);
  EXPECT_EQ(calls_.writable_requests, 0);
  session_.established();
  EXPECT_EQ(calls_.writable_requests, 1);
  EXPECT_EQ(calls_.flow, std::vector<int>{0}); // no read queued
  EXPECT_EQ(session_.writable(), 0);
  EXPECT_EQ(calls_.texts, std::vector<std::string>{"{\"liveview\":\"ON\"}\n"});
}

TEST_F(LiveviewSwitches, StopDeletesQueuedSwitchesUnsent) {
  session_.established();
  send_switch(true);
  send_switch(false);
  session_.shutdown();
  EXPECT_EQ(session_.writable(), -1);
  EXPECT_TRUE(calls_.texts.empty());
  EXPECT_EQ(count_lines(log_, "Base class writable() returns error (perhaps just shutting down)"), 1u);
  EXPECT_EQ(count_lines(log_, "Live view error or shutdown; flush 2 messages from Tx queue"), 1u);
}

TEST_F(LiveviewSwitches, ShortWriteClosesTheConnectionAndFlushesTheRest) {
  session_.established();
  send_switch(true);
  send_switch(false);
  calls_.write_result = 5;
  EXPECT_EQ(session_.writable(), -1);
  EXPECT_EQ(calls_.texts.size(), 1u);
  EXPECT_EQ(count_lines(log_, "lws_write() live view returns 5 (expected 18 for \"{\"liveview\":\"ON\"}"), 1u);
  EXPECT_EQ(count_lines(log_, "Live view error or shutdown; flush 1 messages from Tx queue"), 1u);
}

} // namespace
