// SPDX-License-Identifier: MIT
// Live view, playback and download reads through the exports against simulated cameras.
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api_interface/library_fixture.h"
#include "api_interface/stream_host.h"

namespace VexlorCameraTests {
namespace {

using namespace std::chrono_literals;
using VexlorSim::SimCamera;
using VexlorSim::StreamFaults;

constexpr uint32_t FULL = STREAM_FRAME_START | STREAM_FRAME_END;
constexpr uint32_t MiB = VX_STREAM_BUFFER_MIN;

// From construction on, `camera` stops answering control requests but keeps
// its connections up, while a settings read of another host thread waits for
// its answer on the camera's service thread. `speak` (at the latest the
// destructor) lets the answers go and waits for that read.
class SilentControl {
public:
  SilentControl(SimCamera &camera, VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE handle) : camera_(camera) {
    const std::size_t before = camera.requests(VexlorSim::kGvcpProtocol).size();
    camera.hold_control();
    reader_ = std::thread([client, handle] {
      VX_COMMAND command;
      VX_command_init(&command, sizeof command);
      VX_command_syn(client, handle, &command, &command);
    });
    waiting = camera.wait_for_requests(before + 1, 20s, VexlorSim::kGvcpProtocol);
  }
  ~SilentControl() { speak(); }

  void speak() {
    if (!reader_.joinable())
      return;
    camera_.release_control();
    reader_.join();
  }

  bool waiting = false; // the settings read reached the camera

private:
  SimCamera &camera_;
  std::thread reader_;
};

// A client with a callback, subscribed to one simulated camera.
class StreamReads : public LibraryTest {
protected:
  StreamReads() : LibraryTest(&StreamHost::callback, &host_) {}

  void SetUp() override {
    LibraryTest::SetUp();
    if (HasFatalFailure())
      return;
    camera_ = open(sim_.address());
    ASSERT_NE(camera_, nullptr);
    subscribe(client_, camera_);
  }

  void TearDown() override {
    EXPECT_EQ(VX_release_handle(client_, camera_), 0);
    LibraryTest::TearDown();
  }

  static void subscribe(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera) {
    EXPECT_EQ(VX_subscribe(client, camera), 0);
  }

  // After a broken or refused stream: the next live-view read opens a new
  // session and gets a whole frame, intact.
  void expect_next_read_whole(std::size_t slot) {
    const std::size_t before = host_.delivered().size();
    ASSERT_EQ(VX_live(client_, camera_, host_.record(slot)), 0);
    ASSERT_EQ(VX_live_enable(client_, camera_, 1), 0);
    const auto next = host_.wait_for(before + 1);
    ASSERT_EQ(next.size(), before + 1);
    EXPECT_EQ(next.back().flags, FULL);
    EXPECT_TRUE(next.back().intact);
    ASSERT_EQ(VX_live(client_, camera_, nullptr), 0);
    EXPECT_TRUE(sim_.wait_for_open_connections(0, 20s, VexlorSim::kLiveViewProtocol));
  }

  // The values of the download start stores the camera received.
  std::vector<Json::Value> start_stores() const {
    std::vector<Json::Value> values;
    for (const auto &request : sim_.requests(VexlorSim::kGvcpProtocol))
      if (request.json["action"] == "store" && request.json["fields"][0].isMember("0xC290"))
        values.push_back(request.json["fields"][0]["0xC290"]);
    return values;
  }

  // A recording of frames `first` to `last` to download.
  void record_frames(uint32_t first, uint32_t last) {
    sim_.finish_recording();
    sim_.set_register("0xC2B4", first);
    sim_.set_register("0xC2B8", last);
  }

  SimCamera sim_{"127.0.0.2"};
  StreamHost host_{4};
  VX_CAMERA_HANDLE camera_ = nullptr;
};

TEST_F(StreamReads, LiveViewFramesArriveIntactAndInOrder) {
  sim_.set_frame_length(300000);
  host_.repost = [this](VX_READ_STREAM *record) { VX_live(client_, camera_, record); };
  host_.reposting = true;
  for (std::size_t index = 0; index < host_.size(); ++index)
    ASSERT_EQ(VX_live(client_, camera_, host_.record(index)), 0) << log();
  ASSERT_EQ(VX_live_enable(client_, camera_, 1), 0);
  const auto reads = host_.wait_for(12);
  ASSERT_GE(reads.size(), 12u);
  for (std::size_t index = 0; index < 12; ++index) {
    EXPECT_EQ(reads[index].event, VX_EVENT_LIVEVIEW_DATA);
    EXPECT_EQ(reads[index].flags, FULL) << index;
    EXPECT_EQ(reads[index].bytes, 300000u);
    EXPECT_EQ(reads[index].frame_length, 300000u);
    EXPECT_EQ(reads[index].frame_id, index + 1);
    EXPECT_TRUE(reads[index].intact) << index;
    EXPECT_EQ(reads[index].slot, static_cast<int>(index % host_.size()));
  }
  host_.reposting = false;
  ASSERT_EQ(VX_live_enable(client_, camera_, 0), 0);
  ASSERT_TRUE(sim_.wait_for_requests(2, 20s, VexlorSim::kLiveViewProtocol));
  ASSERT_EQ(VX_live(client_, camera_, nullptr), 0);
  EXPECT_TRUE(host_.wait_for_final(host_.size()));
  for (const Delivered &read : host_.delivered())
    EXPECT_TRUE(read.intact);
  EXPECT_TRUE(sim_.wait_for_open_connections(0, 20s, VexlorSim::kLiveViewProtocol));
  const auto switches = sim_.requests(VexlorSim::kLiveViewProtocol);
  ASSERT_EQ(switches.size(), 2u);
  EXPECT_EQ(switches[0].text, "{\"liveview\":\"ON\"}\n");
  EXPECT_EQ(switches[1].text, "{\"liveview\":\"OFF\"}\n");
}

TEST_F(StreamReads, SwitchOnWithNoReadQueuedOpensTheConnectionAndHoldsTheCameraBack) {
  sim_.set_frame_length(MiB);
  ASSERT_EQ(VX_live_enable(client_, camera_, 1), 0);
  ASSERT_TRUE(sim_.wait_for_requests(1, 20s, VexlorSim::kLiveViewProtocol)) << log();
  EXPECT_EQ(sim_.accepted_connections(VexlorSim::kLiveViewProtocol), 1u);
  EXPECT_EQ(sim_.requests(VexlorSim::kLiveViewProtocol)[0].text, "{\"liveview\":\"ON\"}\n");
  // Nothing to fill: the camera finds its socket full, and nothing is reported.
  ASSERT_TRUE(sim_.wait_for_held_back(VexlorSim::kLiveViewProtocol, 20s));
  EXPECT_TRUE(host_.delivered().empty());
  // The first read gets the first frame whole: nothing was dropped meanwhile.
  ASSERT_EQ(VX_live(client_, camera_, host_.record(0)), 0);
  const auto reads = host_.wait_for(1);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].frame_id, 1u);
  EXPECT_EQ(reads[0].flags, FULL);
  EXPECT_TRUE(reads[0].intact);
  EXPECT_EQ(sim_.accepted_connections(VexlorSim::kLiveViewProtocol), 1u);
  ASSERT_EQ(VX_live(client_, camera_, nullptr), 0);
  EXPECT_TRUE(sim_.wait_for_open_connections(0, 20s, VexlorSim::kLiveViewProtocol));
}

TEST_F(StreamReads, FrameLargerThanABufferSpansReads) {
  sim_.set_frame_length(MiB + MiB / 2);
  for (std::size_t index = 0; index < host_.size(); ++index)
    ASSERT_EQ(VX_live(client_, camera_, host_.record(index)), 0);
  ASSERT_EQ(VX_live_enable(client_, camera_, 1), 0);
  const auto reads = host_.wait_for(4);
  ASSERT_EQ(reads.size(), 4u);
  const uint32_t flags[] = {STREAM_FRAME_START, STREAM_FRAME_END, STREAM_FRAME_START, STREAM_FRAME_END};
  const uint64_t bytes[] = {MiB, MiB / 2, MiB, MiB / 2};
  for (std::size_t index = 0; index < 4; ++index) {
    EXPECT_EQ(reads[index].flags, flags[index]) << index;
    EXPECT_EQ(reads[index].bytes, bytes[index]) << index;
    EXPECT_EQ(reads[index].frame_length, MiB + MiB / 2);
    EXPECT_EQ(reads[index].frame_id, index / 2 + 1);
    EXPECT_TRUE(reads[index].intact) << index;
  }
  // With no buffer queued the camera is held back, and a stop closes the session.
  ASSERT_EQ(VX_live(client_, camera_, nullptr), 0);
  EXPECT_TRUE(sim_.wait_for_open_connections(0, 20s, VexlorSim::kLiveViewProtocol));
}

TEST_F(StreamReads, StopHandsQueuedReadsBackClosedWithoutAnEventOfItsOwn) {
  for (std::size_t index = 0; index < 2; ++index)
    ASSERT_EQ(VX_play(client_, camera_, host_.record(index)), 0);
  ASSERT_TRUE(sim_.wait_for_open_connections(1, 20s, VexlorSim::kPlaybackProtocol));
  ASSERT_EQ(VX_play(client_, camera_, nullptr), 0);
  const auto reads = host_.wait_for(2);
  ASSERT_EQ(reads.size(), 2u);
  for (const Delivered &read : reads) {
    EXPECT_EQ(read.event, VX_EVENT_PLAYBACK_DATA);
    EXPECT_FALSE(read.stop);
    EXPECT_EQ(read.flags, STREAM_CLOSED);
    EXPECT_EQ(read.bytes, 0u);
  }
  // A stop with no session: nothing happens, no event.
  ASSERT_EQ(VX_live(client_, camera_, nullptr), 0);
  ASSERT_TRUE(sim_.wait_for_open_connections(0, 20s, VexlorSim::kPlaybackProtocol));
  EXPECT_EQ(host_.delivered().size(), 2u);
}

TEST_F(StreamReads, PlaybackFramesReachTheHost) {
  sim_.set_frame_length(4096);
  record_frames(0, 0);
  for (std::size_t index = 0; index < 2; ++index)
    ASSERT_EQ(VX_play(client_, camera_, host_.record(index)), 0);
  ASSERT_TRUE(sim_.wait_for_open_connections(1, 20s, VexlorSim::kPlaybackProtocol));
  sim_.play(true);
  const auto reads = host_.wait_for(2);
  ASSERT_EQ(reads.size(), 2u);
  for (const Delivered &read : reads) {
    EXPECT_EQ(read.event, VX_EVENT_PLAYBACK_DATA);
    EXPECT_EQ(read.flags, FULL);
    EXPECT_EQ(read.bytes, 4096u);
    EXPECT_TRUE(read.intact);
  }
  sim_.play(false);
  ASSERT_EQ(VX_play(client_, camera_, nullptr), 0);
}

TEST_F(StreamReads, PostedDownloadClosesAfterTheLastFrame) {
  sim_.set_frame_length(200000);
  record_frames(5, 7);
  for (std::size_t index = 0; index < host_.size(); ++index)
    ASSERT_EQ(VX_download(client_, camera_, host_.record(index)), 0) << log();
  const auto reads = host_.wait_for(4);
  ASSERT_EQ(reads.size(), 4u);
  for (std::size_t index = 0; index < 3; ++index) {
    EXPECT_EQ(reads[index].event, VX_EVENT_DOWNLOAD_DATA);
    EXPECT_EQ(reads[index].frame_id, index + 5);
    EXPECT_EQ(reads[index].bytes, 200000u);
    EXPECT_TRUE(reads[index].intact);
    EXPECT_EQ(reads[index].flags, index == 2 ? FULL | STREAM_CLOSED : FULL) << index;
  }
  EXPECT_EQ(reads[3].flags, STREAM_CLOSED); // queued when the session closed
  EXPECT_TRUE(logged("Begin download session shutdown for 127.0.0.2 (flags: 0x3, id: 7/7, length: 200000"));
  EXPECT_TRUE(sim_.wait_for_open_connections(0, 20s, VexlorSim::kDownloadProtocol));
}

TEST_F(StreamReads, SynchronousDownloadReadsEachFrameThenAgainAfterARangeChange) {
  sim_.set_frame_length(100000);
  record_frames(1, 3);
  for (uint32_t id = 1; id <= 3; ++id) {
    ASSERT_EQ(VX_download_syn(client_, camera_, host_.record(0)), 0) << log();
    EXPECT_EQ(host_.record(0)->frame_id, id);
    EXPECT_EQ(host_.record(0)->bytes, 100000u);
    EXPECT_EQ(host_.record(0)->flags, id == 3 ? FULL | STREAM_CLOSED : FULL);
    EXPECT_EQ(VexlorSim::matching_frame_bytes(id, 0, host_.record(0)->buffer, 100000), 100000u);
    // Later reads continue the download without starting it again.
    EXPECT_EQ(start_stores().size(), 1u) << "after read " << id;
  }
  EXPECT_EQ(sim_.accepted_connections(VexlorSim::kDownloadProtocol), 1u);
  // The next download starts afresh with the range now on the camera.
  sim_.set_register("0xC2B4", 9);
  sim_.set_register("0xC2B8", 9);
  ASSERT_EQ(VX_download_syn(client_, camera_, host_.record(0)), 0);
  EXPECT_EQ(host_.record(0)->frame_id, 9u);
  EXPECT_EQ(host_.record(0)->flags, FULL | STREAM_CLOSED);
  EXPECT_EQ(start_stores().size(), 2u);
  EXPECT_EQ(sim_.accepted_connections(VexlorSim::kDownloadProtocol), 2u);
}

TEST_F(StreamReads, EndFrameClosesTheDownloadOnlyWhereItEnds) {
  sim_.set_frame_length(MiB + MiB / 2);
  record_frames(1, 2);
  for (std::size_t index = 0; index < host_.size(); ++index)
    ASSERT_EQ(VX_download(client_, camera_, host_.record(index)), 0);
  const auto reads = host_.wait_for(4);
  ASSERT_EQ(reads.size(), 4u);
  const uint32_t flags[] = {STREAM_FRAME_START, STREAM_FRAME_END, STREAM_FRAME_START,
                            STREAM_FRAME_END | STREAM_CLOSED};
  for (std::size_t index = 0; index < 4; ++index) {
    EXPECT_EQ(reads[index].flags, flags[index]) << index; // the end frame's first part leaves it open
    EXPECT_EQ(reads[index].frame_id, index / 2 + 1);
    EXPECT_TRUE(reads[index].intact);
  }
  EXPECT_TRUE(sim_.wait_for_open_connections(0, 20s, VexlorSim::kDownloadProtocol));
}

TEST_F(StreamReads, StartStoresTheFormatOfTheLastDownloadSetUp) {
  sim_.set_frame_length(4096);
  record_frames(1, 1);
  VX_DOWNLOAD_SETTINGS settings;
  VX_download_settings_init(&settings, sizeof settings);
  settings.format = VX_FORMAT_3; // the camera's format code 2
  settings.format_flags = VX_FLAG_SET;
  ASSERT_EQ(VX_setup_download_syn(client_, camera_, &settings, &settings), 0);
  EXPECT_EQ(settings.format_flags & VX_FLAG_ERR, 0u) << log();
  ASSERT_EQ(VX_download_syn(client_, camera_, host_.record(0)), 0);
  EXPECT_EQ(host_.record(0)->flags, FULL | STREAM_CLOSED);
  EXPECT_EQ(start_stores(), std::vector<Json::Value>{Json::Value(0x802)});
  EXPECT_TRUE(sim_.wait_for_open_connections(0, 20s, VexlorSim::kDownloadProtocol));
}

TEST_F(StreamReads, DownloadStopReportsNullAndClosesTheSession) {
  sim_.set_frame_length(MiB);
  record_frames(1, 1000000);
  ASSERT_EQ(VX_download(client_, camera_, host_.record(0)), 0);
  ASSERT_TRUE(sim_.wait_for_open_connections(1, 20s, VexlorSim::kDownloadProtocol));
  ASSERT_EQ(VX_download(client_, camera_, nullptr), 0);
  EXPECT_TRUE(sim_.wait_for_open_connections(0, 20s, VexlorSim::kDownloadProtocol));
  const auto reads = host_.wait_for(2);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(std::count_if(reads.begin(), reads.end(), [](const Delivered &read) { return read.stop; }), 1);
  for (const Delivered &read : reads)
    EXPECT_EQ(read.event, VX_EVENT_DOWNLOAD_DATA);
  EXPECT_TRUE(logged("Begin download session shutdown for 127.0.0.2")) << log();
}

// A camera that stops answering control requests holds up its service
// thread, never its posted download reads: they stream on, a stop brings them
// back, and a stop that overtakes its download's start leaves the camera
// unstarted.
TEST_F(StreamReads, PostedDownloadReadsAndStopsNeverWaitOnASilentControlChannel) {
  sim_.set_frame_length(256 * 1024);
  record_frames(1, 1000000);
  host_.repost = [this](VX_READ_STREAM *record) { VX_download(client_, camera_, record); };
  host_.reposting = true;
  for (std::size_t index = 0; index < host_.size(); ++index)
    ASSERT_EQ(VX_download(client_, camera_, host_.record(index)), 0);
  ASSERT_GE(host_.wait_for(8).size(), 8u) << log();
  {
    SilentControl silent(sim_, client_, camera_);
    ASSERT_TRUE(silent.waiting);
    const std::size_t before = host_.delivered().size();
    EXPECT_GE(host_.wait_for(before + 8).size(), before + 8) << "the download stalled";
    host_.reposting = false;
    ASSERT_EQ(VX_download(client_, camera_, nullptr), 0);
    EXPECT_TRUE(host_.wait_for_final(host_.size())) << "the stop left reads out";

    ASSERT_EQ(VX_download(client_, camera_, host_.record(0)), 0); // a new session, its start waiting
    ASSERT_EQ(VX_download(client_, camera_, nullptr), 0);
    EXPECT_TRUE(host_.wait_for_final(host_.size() + 1));
    EXPECT_EQ(host_.delivered().back().flags, STREAM_CLOSED);
  }
  // Queued behind the called-off start: answered once that start is done with.
  VX_COMMAND command;
  VX_command_init(&command, sizeof command);
  EXPECT_EQ(VX_command_syn(client_, camera_, &command, &command), 0);
  EXPECT_TRUE(logged("Download start for 127.0.0.2 called off")) << log();
  EXPECT_EQ(start_stores().size(), 1u);
}

// A start that fails late, once its session has ended and a newer session of
// the camera has asked for its own start, leaves the newer session streaming.
TEST_F(StreamReads, ALateFailedStartLeavesTheNextSessionOfTheCameraStreaming) {
  sim_.set_frame_length(4096);
  record_frames(1, 1);
  sim_.queue_store_behaviours("0xC290", {VexlorSim::StoreBehaviour::Refuse});
  const std::size_t before = sim_.requests(VexlorSim::kGvcpProtocol).size();
  sim_.hold_control(2); // the first start's two loads are answered, its store is held
  ASSERT_EQ(VX_download(client_, camera_, host_.record(0)), 0);
  ASSERT_TRUE(sim_.wait_for_requests(before + 3, 20s, VexlorSim::kGvcpProtocol)) << "the first start's store";
  ASSERT_TRUE(sim_.wait_for_open_connections(1, 20s, VexlorSim::kDownloadProtocol));
  sim_.close_connections(VexlorSim::kDownloadProtocol); // the first session ends, its start's answer still to come
  ASSERT_EQ(host_.wait_for(1).size(), 1u);
  ASSERT_TRUE(sim_.wait_for_open_connections(0, 20s, VexlorSim::kDownloadProtocol));
  ASSERT_EQ(VX_download(client_, camera_, host_.record(1)), 0);
  ASSERT_TRUE(sim_.wait_for_open_connections(1, 20s, VexlorSim::kDownloadProtocol));
  sim_.release_control();
  const auto reads = host_.wait_for(2);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[1].frame_id, 1u);
  EXPECT_EQ(reads[1].flags, FULL | STREAM_CLOSED) << log();
  EXPECT_EQ(reads[1].bytes, 4096u);
  EXPECT_TRUE(reads[1].intact);
  EXPECT_EQ(start_stores().size(), 2u);
  EXPECT_TRUE(logged("0xC290 <- 0x00000801, flags 0x00000004")) << "the first start was refused";
}

// The start of a download: the store it sends, and each way it can fail.
struct Start {
  const char *name;
  std::function<void(SimCamera &)> prepare; // after the recording, if there is one
  const char *logged;
  bool starts;
  std::size_t stores; // of 0xC290 = 0x801: the start, before any set-up, with format code 1
  bool recorded = true; // a recording of one frame to download
};

class DownloadStarts : public StreamReads, public ::testing::WithParamInterface<Start> {};

TEST_P(DownloadStarts, StoreTheStartOrFailTheRead) {
  sim_.set_frame_length(4096);
  if (GetParam().recorded)
    record_frames(1, 1);
  GetParam().prepare(sim_);
  ASSERT_EQ(VX_download_syn(client_, camera_, host_.record(0)), 0);
  EXPECT_TRUE(logged(GetParam().logged)) << log();
  if (GetParam().starts) {
    EXPECT_EQ(host_.record(0)->flags, FULL | STREAM_CLOSED);
    EXPECT_EQ(host_.record(0)->bytes, 4096u);
  } else {
    EXPECT_EQ(host_.record(0)->flags, STREAM_CLOSED | STREAM_ABORTED);
    EXPECT_EQ(host_.record(0)->bytes, 0u);
  }
  Json::Value start(Json::objectValue);
  start["0xC290"] = 0x801;
  std::size_t stores = 0;
  for (const auto &request : sim_.requests(VexlorSim::kGvcpProtocol))
    stores += request.json["action"] == "store" && request.json["fields"][0] == start;
  EXPECT_EQ(stores, GetParam().stores);
  EXPECT_TRUE(sim_.wait_for_open_connections(0, 20s, VexlorSim::kDownloadProtocol));
  if (!GetParam().starts) {
    // A posted read fails alike: the session closes and its read comes back,
    // told apart from a read the host stopped.
    ASSERT_EQ(VX_download(client_, camera_, host_.record(1)), 0);
    const auto reads = host_.wait_for(1);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].flags, STREAM_CLOSED | STREAM_ABORTED);
    EXPECT_EQ(reads[0].bytes, 0u);
  }
}

const Start starts[] = {
    {"Accepted", [](SimCamera &) {}, "Begin download session shutdown", true, 1},
    {"WrongPartition", [](SimCamera &camera) { camera.set_register("0xC100", 2); },
     "Cannot download (wrong camera/partition state: 0x00000008/0x00000002)", false, 0},
    {"NoRecording", [](SimCamera &) {}, "Cannot download (wrong camera/partition state: 0x00000001/0x00000000)",
     false, 0, false},
    {"Refused", [](SimCamera &camera) { camera.set_store_behaviour("0xC290", VexlorSim::StoreBehaviour::Refuse); },
     "0xC290 <- 0x00000801, flags 0x00000004", false, 1},
    {"StatusMissing",
     [](SimCamera &camera) { camera.set_store_behaviour("0xC290", VexlorSim::StoreBehaviour::Omit); },
     "Did not receive expected status for start download register (0xC290)", false, 1},
};

INSTANTIATE_TEST_SUITE_P(Table, DownloadStarts, ::testing::ValuesIn(starts),
                         [](const ::testing::TestParamInfo<Start> &info) { return std::string(info.param.name); });

// Breaks in one camera's stream close its session only: its reads come back,
// another camera streams on, and the next read works.
struct Break {
  const char *name;
  StreamFaults faults;
  const char *logged; // nullptr: the break adds no line to the log
  uint32_t flags;
  // Or the camera closes its connection where its stream is held.
  std::optional<VexlorSim::HoldPoint> close_at = std::nullopt;
  unsigned close_frame = 0;
  uint64_t bytes_before_close = 0; // the pieces of 0x20000 up to the hold
};

class BrokenStreams : public StreamReads, public ::testing::WithParamInterface<Break> {};

TEST_P(BrokenStreams, CloseOnlyTheirSession) {
  // Another camera streams on meanwhile, to a client of its own.
  SimCamera other("127.0.0.3");
  other.set_frame_length(300000);
  StreamHost other_host(2);
  VX_CLIENT_HANDLE other_client = nullptr;
  ASSERT_EQ(VX_register(&other_client, &StreamHost::callback, &other_host), 0);
  VX_CAMERA_HANDLE other_camera = nullptr;
  ASSERT_EQ(VX_get_handle_by_name(other_client, &other_camera, "127.0.0.3"), 0);
  subscribe(other_client, other_camera);
  other_host.repost = [&](VX_READ_STREAM *record) { VX_live(other_client, other_camera, record); };
  other_host.reposting = true;
  for (std::size_t index = 0; index < other_host.size(); ++index)
    ASSERT_EQ(VX_live(other_client, other_camera, other_host.record(index)), 0);
  ASSERT_EQ(VX_live_enable(other_client, other_camera, 1), 0);

  sim_.set_frame_length(300000);
  sim_.set_stream_faults(GetParam().faults);
  if (GetParam().close_at)
    sim_.hold_stream(VexlorSim::kLiveViewProtocol, GetParam().close_frame, *GetParam().close_at);
  const std::size_t quiet = log().size();
  for (std::size_t index = 0; index < 2; ++index)
    ASSERT_EQ(VX_live(client_, camera_, host_.record(index)), 0);
  ASSERT_EQ(VX_live_enable(client_, camera_, 1), 0);
  if (GetParam().close_at) {
    ASSERT_TRUE(sim_.wait_for_hold(20s));
    EXPECT_EQ(sim_.stream_stats(VexlorSim::kLiveViewProtocol).bytes, GetParam().bytes_before_close);
    sim_.release_stream(true);
  }
  const auto reads = host_.wait_for(2);
  ASSERT_EQ(reads.size(), 2u) << log();
  EXPECT_EQ(reads.back().flags & (STREAM_CLOSED | STREAM_ABORTED), GetParam().flags) << log();
  if (GetParam().logged != nullptr)
    EXPECT_TRUE(logged(GetParam().logged)) << log();
  else
    EXPECT_EQ(log().substr(quiet), "");
  ASSERT_TRUE(sim_.wait_for_open_connections(0, 20s, VexlorSim::kLiveViewProtocol));
  const std::size_t before = other_host.delivered().size();
  EXPECT_GE(other_host.wait_for(before + 4).size(), before + 4);
  other_host.reposting = false;
  ASSERT_EQ(VX_live(other_client, other_camera, nullptr), 0);
  EXPECT_TRUE(other_host.wait_for_final(other_host.size()));
  for (const Delivered &read : other_host.delivered())
    EXPECT_TRUE(read.intact);
  EXPECT_EQ(VX_release_handle(other_client, other_camera), 0);
  EXPECT_EQ(VX_unregister(other_client), 0);

  sim_.set_stream_faults(StreamFaults());
  expect_next_read_whole(2);
}

const Break breaks[] = {
    {"HeaderWithData", [] { StreamFaults f; f.header_with_data = true; return f; }(), "Bad state: 0",
     STREAM_CLOSED},
    {"SplitHeader", [] { StreamFaults f; f.split_header = true; return f; }(), "Bad state: 0", STREAM_CLOSED},
    {"ZeroLength", [] { StreamFaults f; f.zero_length_first = true; return f; }(),
     "> frame_length [0]. Did we drop a buffer?", STREAM_CLOSED | STREAM_ABORTED},
    {"ExtraBytes", [] { StreamFaults f; f.extra_bytes = 5; return f; }(),
     "frame_data_count [300005] > frame_length [300000]", STREAM_CLOSED | STREAM_ABORTED},
    {"ClosedMidFrame", {}, nullptr, STREAM_CLOSED | STREAM_ABORTED, VexlorSim::HoldPoint::Halfway, 1, 2 * 0x20000},
    {"ClosedBetweenFrames", {}, nullptr, STREAM_CLOSED, VexlorSim::HoldPoint::BeforeHeader, 2, 300000},
};

INSTANTIATE_TEST_SUITE_P(Faults, BrokenStreams, ::testing::ValuesIn(breaks),
                         [](const ::testing::TestParamInfo<Break> &info) { return std::string(info.param.name); });

// The exports' checks: each failure returns 1 with its one log line, and
// nothing reaches the camera.
struct Refusal {
  const char *name;
  std::function<int(VX_CLIENT_HANDLE, VX_CAMERA_HANDLE, VX_READ_STREAM *)> call;
  std::function<void(VX_READ_STREAM &)> spoil;
  const char *logged;
};

void no_change(VX_READ_STREAM &) {}

class ExportChecks : public StreamReads, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ExportChecks, RefuseAndPostNothing) {
  const Refusal &refusal = GetParam();
  VX_READ_STREAM record = *host_.record(0);
  refusal.spoil(record);
  EXPECT_EQ(refusal.call(client_, camera_, &record), 1);
  EXPECT_TRUE(logged(refusal.logged)) << log();
  EXPECT_EQ(sim_.accepted_connections(VexlorSim::kLiveViewProtocol) +
                sim_.accepted_connections(VexlorSim::kPlaybackProtocol) +
                sim_.accepted_connections(VexlorSim::kDownloadProtocol),
            0u);
}

const char *const BAD_BUFFER = "Received data buffer not valid in API call (NULL pointer, or size too small)";
auto small = [](VX_READ_STREAM &r) { r.size = MiB - 1; };
auto null_buffer = [](VX_READ_STREAM &r) { r.buffer = nullptr; };
auto version_1_1 = [](VX_READ_STREAM &r) { r.minor = 1; };
auto bad_client = [](auto export_call) {
  return [export_call](VX_CLIENT_HANDLE, VX_CAMERA_HANDLE camera, VX_READ_STREAM *record) {
    return export_call(reinterpret_cast<VX_CLIENT_HANDLE>(0x1234), camera, record);
  };
};
auto bad_camera = [](auto export_call) {
  return [export_call](VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE, VX_READ_STREAM *record) {
    return export_call(client, handle_of(127, 0, 0, 99), record);
  };
};
int live_enable(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, VX_READ_STREAM *) {
  return VX_live_enable(client, camera, 1);
}
int syn_null(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera, VX_READ_STREAM *) {
  return VX_download_syn(client, camera, nullptr);
}

const Refusal refusals[] = {
    {"LiveSmallBuffer", VX_live, small, BAD_BUFFER},
    {"PlayNullBuffer", VX_play, null_buffer, BAD_BUFFER},
    {"DownloadSmallBuffer", VX_download, small, BAD_BUFFER},
    {"SynNullBufferBeforeVersion", VX_download_syn,
     [](VX_READ_STREAM &r) {
       r.buffer = nullptr;
       r.minor = 1;
     },
     BAD_BUFFER},
    {"SynNullRecord", syn_null, no_change, "NULL pointer in API call"},
    {"LiveVersion", VX_live, version_1_1, "Wrong API version"},
    {"DownloadVersion", VX_download, version_1_1, "Wrong API version"},
    {"SynVersion", VX_download_syn, version_1_1, "Wrong API version"},
    {"LiveBadClient", bad_client(VX_live), no_change, "Client handle 0x00001234 not valid"},
    {"PlayBadClient", bad_client(VX_play), no_change, "Client handle 0x00001234 not valid"},
    {"DownloadBadCamera", bad_camera(VX_download), no_change, "Camera handle 0x6300007F not valid"},
    {"SynBadCamera", bad_camera(VX_download_syn), no_change, "Camera handle 0x6300007F not valid"},
    {"EnableBadCamera", bad_camera(live_enable), no_change, "Camera handle 0x6300007F not valid"},
};

INSTANTIATE_TEST_SUITE_P(Table, ExportChecks, ::testing::ValuesIn(refusals),
                         [](const ::testing::TestParamInfo<Refusal> &info) { return std::string(info.param.name); });

TEST_F(StreamReads, ReadOfAClientThatCannotBeToldIsRefused) {
  VX_CLIENT_HANDLE silent = nullptr;
  ASSERT_EQ(VX_register(&silent, nullptr, nullptr), 0);
  EXPECT_EQ(VX_live(silent, camera_, host_.record(0)), 1);
  VX_CLIENT_HANDLE unsubscribed = nullptr;
  ASSERT_EQ(VX_register(&unsubscribed, &StreamHost::callback, &host_), 0);
  EXPECT_EQ(VX_download(unsubscribed, camera_, host_.record(0)), 1);
  EXPECT_TRUE(logged("has no callback or has not subscribed to camera 0x0200007F")) << log();
  EXPECT_EQ(VX_unregister(silent), 0);
  EXPECT_EQ(VX_unregister(unsubscribed), 0);
  EXPECT_EQ(sim_.accepted_connections(VexlorSim::kLiveViewProtocol), 0u);
}

TEST_F(StreamReads, BufferOfExactlyTheMinimumIsTaken) {
  EXPECT_EQ(VX_live(client_, camera_, host_.record(0)), 0);
  EXPECT_TRUE(sim_.wait_for_open_connections(1, 20s, VexlorSim::kLiveViewProtocol));
  ASSERT_EQ(VX_live(client_, camera_, nullptr), 0);
  const auto reads = host_.wait_for(1);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].flags, STREAM_CLOSED);
}

TEST_F(StreamReads, HeldBackCameraGoesOnIntactWhenBuffersComeBack) {
  sim_.set_frame_length(MiB);
  for (std::size_t index = 0; index < 2; ++index)
    ASSERT_EQ(VX_live(client_, camera_, host_.record(index)), 0);
  ASSERT_EQ(VX_live_enable(client_, camera_, 1), 0);
  ASSERT_EQ(host_.wait_for(2).size(), 2u);
  for (std::size_t round = 1; round <= 2; ++round) {
    // No buffer queued: the camera finds its socket full.
    ASSERT_TRUE(sim_.wait_for_held_back(VexlorSim::kLiveViewProtocol, 20s));
    sim_.clear_held_back(VexlorSim::kLiveViewProtocol);
    for (std::size_t index = 0; index < 2; ++index)
      ASSERT_EQ(VX_live(client_, camera_, host_.record(index)), 0);
    ASSERT_EQ(host_.wait_for(2 + 2 * round).size(), 2 + 2 * round);
  }
  const auto reads = host_.delivered();
  for (std::size_t index = 0; index < reads.size(); ++index) {
    EXPECT_EQ(reads[index].frame_id, index + 1); // none lost while held back
    EXPECT_EQ(reads[index].flags, FULL);
    EXPECT_TRUE(reads[index].intact) << index;
  }
  ASSERT_EQ(VX_live(client_, camera_, nullptr), 0);
  EXPECT_TRUE(sim_.wait_for_open_connections(0, 20s, VexlorSim::kLiveViewProtocol));
}

TEST_F(StreamReads, FrameHeldHalfwayIsHandedBackWholeOnceTheCameraGoesOn) {
  sim_.set_frame_length(300000);
  sim_.hold_stream(VexlorSim::kLiveViewProtocol, 1, VexlorSim::HoldPoint::Halfway);
  for (std::size_t index = 0; index < 2; ++index)
    ASSERT_EQ(VX_live(client_, camera_, host_.record(index)), 0);
  ASSERT_EQ(VX_live_enable(client_, camera_, 1), 0);
  ASSERT_TRUE(sim_.wait_for_hold(20s));
  EXPECT_TRUE(host_.delivered().empty()); // half a frame fills no read
  sim_.release_stream();
  const auto reads = host_.wait_for(2);
  ASSERT_EQ(reads.size(), 2u);
  for (std::size_t index = 0; index < 2; ++index) {
    EXPECT_EQ(reads[index].frame_id, index + 1);
    EXPECT_EQ(reads[index].flags, FULL);
    EXPECT_EQ(reads[index].bytes, 300000u);
    EXPECT_TRUE(reads[index].intact) << index;
  }
  ASSERT_EQ(VX_live(client_, camera_, nullptr), 0);
  EXPECT_TRUE(sim_.wait_for_open_connections(0, 20s, VexlorSim::kLiveViewProtocol));
}

TEST_F(StreamReads, RefusedHandshakeBringsTheReadBackAbortedAndTheNextReadWorks) {
  sim_.refuse_handshake(VexlorSim::kLiveViewProtocol);
  ASSERT_EQ(VX_live(client_, camera_, host_.record(0)), 0);
  const auto reads = host_.wait_for(1);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].flags, STREAM_CLOSED | STREAM_ABORTED);
  EXPECT_EQ(reads[0].bytes, 0u);
  EXPECT_TRUE(logged("Streaming connection to 127.0.0.2 on vx-liveview-protocol failed")) << log();

  sim_.refuse_handshake("");
  sim_.set_frame_length(4096);
  expect_next_read_whole(1);
}

// Pieces of any size and framing reassemble alike.
struct PieceShape {
  const char *name;
  bool separate;
  uint32_t bytes;
};

class PieceShapes : public StreamReads, public ::testing::WithParamInterface<PieceShape> {};

TEST_P(PieceShapes, FramesArriveIntact) {
  StreamFaults shape;
  shape.separate_pieces = GetParam().separate;
  shape.piece_bytes = GetParam().bytes;
  sim_.set_stream_faults(shape);
  sim_.set_frame_length(300000);
  for (std::size_t index = 0; index < 3; ++index)
    ASSERT_EQ(VX_live(client_, camera_, host_.record(index)), 0);
  ASSERT_EQ(VX_live_enable(client_, camera_, 1), 0);
  const auto reads = host_.wait_for(3);
  ASSERT_EQ(reads.size(), 3u);
  for (std::size_t index = 0; index < 3; ++index) {
    EXPECT_EQ(reads[index].flags, FULL);
    EXPECT_EQ(reads[index].bytes, 300000u);
    EXPECT_EQ(reads[index].frame_id, index + 1);
    EXPECT_TRUE(reads[index].intact);
  }
  ASSERT_EQ(VX_live(client_, camera_, nullptr), 0);
  EXPECT_TRUE(sim_.wait_for_open_connections(0, 20s, VexlorSim::kLiveViewProtocol));
}

const PieceShape piece_shapes[] = {
    {"SeparateMessages", true, 0},
    {"SmallFragments", false, 1000},
    {"SmallSeparateMessages", true, 4093},
};

INSTANTIATE_TEST_SUITE_P(Shapes, PieceShapes, ::testing::ValuesIn(piece_shapes),
                         [](const ::testing::TestParamInfo<PieceShape> &info) { return std::string(info.param.name); });

TEST_F(StreamReads, LastReleaseWithDownloadReadsQueuedReportsEachOnce) {
  sim_.set_frame_length(MiB);
  record_frames(1, 1000000);
  for (std::size_t index = 0; index < host_.size(); ++index)
    ASSERT_EQ(VX_download(client_, camera_, host_.record(index)), 0);
  ASSERT_TRUE(sim_.wait_for_open_connections(1, 20s, VexlorSim::kDownloadProtocol));
  ASSERT_EQ(VX_release_handle(client_, camera_), 0);
  // The download session closes with the camera's last handle.
  EXPECT_TRUE(sim_.wait_for_open_connections(0, 20s, VexlorSim::kDownloadProtocol));
  EXPECT_TRUE(host_.wait_for_final(host_.size()));
  EXPECT_EQ(host_.delivered().size(), host_.size());
  for (const Delivered &read : host_.delivered())
    EXPECT_TRUE(read.intact);
  ASSERT_EQ(VX_get_handle_by_name(client_, &camera_, sim_.address().c_str()), 0);
}

// Eight host threads post reads, stops and switches on four cameras, on all
// three channels: every read queued is reported exactly once.
class StreamChurn : public LibraryTest {
protected:
  static constexpr int kCameras = 4;
  static constexpr int kThreads = 8;
  static constexpr int kReadsPerThread = 6;

  struct Read {
    VexlorTestSupport::HostRead host;
    std::atomic<int> queued{0}; // posted and not yet reported
    std::atomic<int> reported{0};
    std::atomic<int> twice{0};
  };

  static int callback(int, VX_CLIENT_HANDLE, VX_CAMERA_HANDLE, void *data, void *user) {
    if (data == nullptr)
      return 0; // a download stop
    auto *self = static_cast<StreamChurn *>(user);
    for (Read &read : self->reads_)
      if (&read.host.record == data) {
        if (read.queued.fetch_sub(1) != 1)
          read.twice.fetch_add(1);
        read.reported.fetch_add(1);
      }
    return 0;
  }

  StreamChurn() : LibraryTest(&StreamChurn::callback, this) {}

  void SetUp() override {
    LibraryTest::SetUp();
    if (HasFatalFailure())
      return;
    for (int index = 0; index < kCameras; ++index) {
      cameras_.push_back(std::make_unique<SimCamera>("127.0.0." + std::to_string(index + 2)));
      cameras_.back()->set_frame_length(4096);
      cameras_.back()->finish_recording();
      cameras_.back()->set_register("0xC2B4", 1);
      cameras_.back()->set_register("0xC2B8", 1000000);
      handles_.push_back(open(cameras_.back()->address()));
      ASSERT_NE(handles_.back(), nullptr);
      EXPECT_EQ(VX_subscribe(client_, handles_.back()), 0);
    }
  }

  void TearDown() override {
    for (VX_CAMERA_HANDLE handle : handles_)
      EXPECT_EQ(VX_release_handle(client_, handle), 0);
    LibraryTest::TearDown();
  }

  using Export = int (*)(VX_CLIENT_HANDLE, VX_CAMERA_HANDLE, VX_READ_STREAM *);
  static constexpr Export channels[3] = {VX_live, VX_play, VX_download};

  void churn(int thread) {
    const VX_CAMERA_HANDLE camera = handles_[thread % kCameras];
    for (int round = 0; round < 60; ++round) {
      const Export post = channels[(thread + round) % 3];
      for (int index = 0; index < kReadsPerThread; ++index) {
        Read &read = reads_[thread * kReadsPerThread + index];
        if (read.queued.load() != 0)
          continue;
        read.queued.fetch_add(1);
        if (post(client_, camera, &read.host.record) != 0)
          read.queued.fetch_sub(1);
      }
      if (round % 7 == 3)
        post(client_, camera, nullptr);
      if (round % 5 == 1)
        VX_live_enable(client_, camera, 1);
      std::this_thread::yield();
    }
  }

  std::vector<std::unique_ptr<SimCamera>> cameras_;
  std::vector<VX_CAMERA_HANDLE> handles_;
  Read reads_[kThreads * kReadsPerThread];
};

TEST_F(StreamChurn, EveryReadIsReportedOnce) {
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread)
    threads.emplace_back([this, thread] { churn(thread); });
  for (std::thread &thread : threads)
    thread.join();
  for (VX_CAMERA_HANDLE camera : handles_)
    for (Export post : channels)
      EXPECT_EQ(post(client_, camera, nullptr), 0);
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  auto outstanding = [this] {
    int count = 0;
    for (const Read &read : reads_)
      count += read.queued.load();
    return count;
  };
  while (outstanding() != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms); // polling the host's own counters, bounded above
  EXPECT_EQ(outstanding(), 0);
  int reported = 0;
  for (const Read &read : reads_) {
    EXPECT_EQ(read.twice.load(), 0);
    reported += read.reported.load();
  }
  EXPECT_GT(reported, 0);
}

// The last client with a callback leaves while its reads are queued: the
// reads come back later to a stopped callback thread, which frees them
// unreported, and nothing touches freed memory.
class StreamLifetimes : public LibraryTest {
protected:
  SimCamera sim_{"127.0.0.2"};
};

TEST_F(StreamLifetimes, ReadsOfALeavingCallbackClientAreFreedUnreported) {
  const VX_CAMERA_HANDLE kept = open(sim_.address());
  {
    StreamHost host(2);
    VX_CLIENT_HANDLE leaving = nullptr;
    ASSERT_EQ(VX_register(&leaving, &StreamHost::callback, &host), 0);
    VX_CAMERA_HANDLE handle = nullptr;
    ASSERT_EQ(VX_get_handle_by_name(leaving, &handle, "127.0.0.2"), 0);
    EXPECT_EQ(VX_subscribe(leaving, handle), 0);
    for (std::size_t index = 0; index < host.size(); ++index)
      ASSERT_EQ(VX_live(leaving, handle, host.record(index)), 0);
    ASSERT_TRUE(sim_.wait_for_open_connections(1, 20s, VexlorSim::kLiveViewProtocol));
    ASSERT_EQ(VX_release_handle(leaving, handle), 0);
    ASSERT_EQ(VX_unregister(leaving), 0);
    // Live view never ran: no data was written into the host's buffers.
    ASSERT_EQ(VX_live(client_, kept, nullptr), 0);
    EXPECT_TRUE(sim_.wait_for_open_connections(0, 20s, VexlorSim::kLiveViewProtocol));
    EXPECT_TRUE(host.delivered().empty());
  }
  EXPECT_EQ(VX_release_handle(client_, kept), 0);
}

} // namespace
} // namespace VexlorCameraTests
