// SPDX-License-Identifier: MIT
// The CS_VX_ twins against their plain functions: results, records, log and trace lines.
#include <cinttypes>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "api_interface/library_fixture.h"

namespace VexlorCameraTests {
namespace {

using VexlorSim::SimCamera;

// The log with every timestamp masked, so that the entries of two calls compare.
std::string unstamped(const std::string &text) {
  static const std::regex stamp("\\d{8} \\d{6}\\.\\d{6}: ");
  return std::regex_replace(text, stamp, "<T>: ");
}

// The messages the twins' own source unit logged, each with the line end of
// its format (the sink adds one more, which shows as an empty line).
std::vector<std::string> twin_messages(const std::string &text) {
  static const std::regex entry("\\d{8} \\d{6}\\.\\d{6}: .*src/port/csharp/vexlor_cs\\.cpp, \\d+: (.*)");
  std::vector<std::string> lines;
  std::string line;
  for (char c : text)
    if (c == '\n')
      lines.push_back(line), line.clear();
    else
      line += c;
  std::vector<std::string> messages;
  std::smatch match;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (std::regex_match(lines[i], match, entry))
      messages.push_back(match[1].str() + (i + 1 < lines.size() && lines[i + 1].empty() ? "\n" : ""));
  return messages;
}

std::string hex(const void *pointer) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%08" PRIXPTR, reinterpret_cast<uintptr_t>(pointer));
  return text;
}

template <typename Record> std::string bytes_of(const Record &record) {
  return std::string(reinterpret_cast<const char *>(&record), sizeof record);
}

// A record full of one byte, so that every byte a call writes shows.
template <typename Record> Record filled(unsigned char byte) {
  Record record;
  std::memset(&record, byte, sizeof record);
  return record;
}

struct Handles {
  VX_CLIENT_HANDLE client;
  VX_CAMERA_HANDLE camera;
  VX_CLIENT_HANDLE bad_client;
  VX_CAMERA_HANDLE unknown_camera;
};

// One call made once through the plain function and once through its twin;
// `written` receives the bytes the call left in the records it was given.
struct Row {
  std::string name;
  int expected; // the plain function's result
  std::function<int(bool twin, std::string &written)> call;
};

template <typename Record, typename Plain, typename Twin>
void add_setup_rows(std::vector<Row> &rows, const std::string &name, Plain plain, Twin twin,
                    int (*init)(Record *, int), const Handles &h) {
  const auto call = [=](bool use_twin, VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                        bool null_in, bool null_out, std::string &written) {
    Record in;
    init(&in, sizeof in);
    Record out = filled<Record>(0xA5);
    Record *in_argument = null_in ? nullptr : &in;
    Record *out_argument = null_out ? nullptr : &out;
    const int result = use_twin ? twin(client, camera, in_argument, out_argument)
                                : plain(client, camera, in_argument, out_argument);
    written = bytes_of(in) + bytes_of(out);
    return result;
  };
  rows.push_back({name + ", bad client handle", 1, [=](bool t, std::string &w) {
                    return call(t, h.bad_client, h.camera, false, false, w);
                  }});
  rows.push_back({name + ", unknown camera", 1, [=](bool t, std::string &w) {
                    return call(t, h.client, h.unknown_camera, false, false, w);
                  }});
  rows.push_back({name + ", NULL input record", 1, [=](bool t, std::string &w) {
                    return call(t, h.client, h.camera, true, false, w);
                  }});
  rows.push_back({name + ", NULL output record", 1, [=](bool t, std::string &w) {
                    return call(t, h.client, h.camera, false, true, w);
                  }});
  rows.push_back({name + ", good read", 0, [=](bool t, std::string &w) {
                    return call(t, h.client, h.camera, false, false, w);
                  }});
}

template <typename Record, typename Plain, typename Twin>
void add_init_rows(std::vector<Row> &rows, const std::string &name, Plain plain, Twin twin) {
  const auto call = [=](bool use_twin, bool null_record, int size, std::string &written) {
    Record record = filled<Record>(0x5A);
    Record *argument = null_record ? nullptr : &record;
    const int result = use_twin ? twin(argument, size) : plain(argument, size);
    written = bytes_of(record);
    return result;
  };
  const int size = static_cast<int>(sizeof(Record));
  rows.push_back({name + ", NULL record", 1,
                  [=](bool t, std::string &w) { return call(t, true, size, w); }});
  rows.push_back({name + ", size too small", 1,
                  [=](bool t, std::string &w) { return call(t, false, size - 4, w); }});
  rows.push_back({name + ", size too large", 1,
                  [=](bool t, std::string &w) { return call(t, false, size + 4, w); }});
  rows.push_back({name + ", good", 0, [=](bool t, std::string &w) { return call(t, false, size, w); }});
}

std::vector<Row> pairs(const Handles &h) {
  std::vector<Row> rows;
  add_setup_rows(rows, "setup_capture_syn", VX_setup_capture_syn, CS_VX_setup_capture_syn,
                 VX_capture_settings_init, h);
  add_setup_rows(rows, "setup_download_syn", VX_setup_download_syn, CS_VX_setup_download_syn,
                 VX_download_settings_init, h);
  add_setup_rows(rows, "setup_playback_syn", VX_setup_playback_syn, CS_VX_setup_playback_syn,
                 VX_playback_settings_init, h);
  add_setup_rows(rows, "command_syn", VX_command_syn, CS_VX_command_syn, VX_command_init, h);

  const auto information = [=](bool t, VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                               bool null_out, std::string &w) {
    VX_CAMERA_INFORMATION out = filled<VX_CAMERA_INFORMATION>(0xA5);
    VX_CAMERA_INFORMATION *argument = null_out ? nullptr : &out;
    const int result = t ? CS_VX_get_camera_information_syn(client, camera, argument)
                         : VX_get_camera_information_syn(client, camera, argument);
    w = bytes_of(out);
    return result;
  };
  rows.push_back({"get_camera_information_syn, bad client handle", 1, [=](bool t, std::string &w) {
                    return information(t, h.bad_client, h.camera, false, w);
                  }});
  rows.push_back({"get_camera_information_syn, unknown camera", 1, [=](bool t, std::string &w) {
                    return information(t, h.client, h.unknown_camera, false, w);
                  }});
  rows.push_back({"get_camera_information_syn, NULL record", 1, [=](bool t, std::string &w) {
                    return information(t, h.client, h.camera, true, w);
                  }});
  rows.push_back({"get_camera_information_syn, good read", 0, [=](bool t, std::string &w) {
                    return information(t, h.client, h.camera, false, w);
                  }});

  add_init_rows<VX_CAMERA_INFORMATION>(rows, "camera_information_init", VX_camera_information_init,
                                       CS_VX_camera_information_init);
  add_init_rows<VX_CAPTURE_SETTINGS>(rows, "capture_settings_init", VX_capture_settings_init,
                                     CS_VX_capture_settings_init);
  add_init_rows<VX_DOWNLOAD_SETTINGS>(rows, "download_settings_init", VX_download_settings_init,
                                      CS_VX_download_settings_init);
  add_init_rows<VX_PLAYBACK_SETTINGS>(rows, "playback_settings_init", VX_playback_settings_init,
                                      CS_VX_playback_settings_init);
  add_init_rows<VX_COMMAND>(rows, "command_init", VX_command_init, CS_VX_command_init);
  add_init_rows<VX_READ_STREAM>(rows, "read_stream_init", VX_read_stream_init,
                                CS_VX_read_stream_init);

  for (const bool subscribe : {true, false}) {
    const std::string name = subscribe ? "subscribe" : "unsubscribe";
    const auto call = [=](bool t, VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera) {
      if (subscribe)
        return t ? CS_VX_subscribe(client, camera) : VX_subscribe(client, camera);
      return t ? CS_VX_unsubscribe(client, camera) : VX_unsubscribe(client, camera);
    };
    rows.push_back({name + ", bad client handle", 1,
                    [=](bool t, std::string &) { return call(t, h.bad_client, h.camera); }});
    rows.push_back({name + ", unknown camera", 1,
                    [=](bool t, std::string &) { return call(t, h.client, h.unknown_camera); }});
  }
  // A client without a callback cannot subscribe.
  rows.push_back({"subscribe, client without a callback", 1, [=](bool t, std::string &) {
                    return t ? CS_VX_subscribe(h.client, h.camera) : VX_subscribe(h.client, h.camera);
                  }});

  // Stream reads the library refuses before it queues anything: a read that
  // succeeds starts a stream, which the stream tests cover.
  const auto buffer = std::make_shared<std::vector<unsigned char>>(VX_STREAM_BUFFER_MIN);
  using StreamCall = std::function<int(VX_CLIENT_HANDLE, VX_CAMERA_HANDLE, VX_READ_STREAM *)>;
  const struct {
    std::string name;
    StreamCall plain, twin;
  } reads[] = {
      {"download", VX_download, CS_VX_download},
      {"live", VX_live, CS_VX_live},
      {"play", VX_play, CS_VX_play},
      {"download_syn", VX_download_syn, CS_VX_download_syn},
  };
  for (const auto &read : reads) {
    const auto call = [=](bool t, VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera,
                          std::size_t size, bool null_record, std::string &w) {
      VX_READ_STREAM record;
      VX_read_stream_init(&record, sizeof record);
      record.buffer = size != 0 ? buffer->data() : nullptr;
      record.size = size;
      VX_READ_STREAM *argument = null_record ? nullptr : &record;
      const int result = t ? read.twin(client, camera, argument) : read.plain(client, camera, argument);
      w = bytes_of(record);
      return result;
    };
    const std::size_t full = buffer->size();
    rows.push_back({read.name + ", bad client handle", 1, [=](bool t, std::string &w) {
                      return call(t, h.bad_client, h.camera, full, false, w);
                    }});
    rows.push_back({read.name + ", unknown camera", 1, [=](bool t, std::string &w) {
                      return call(t, h.client, h.unknown_camera, full, false, w);
                    }});
    rows.push_back({read.name + ", no buffer", 1, [=](bool t, std::string &w) {
                      return call(t, h.client, h.camera, 0, false, w);
                    }});
    rows.push_back({read.name + ", buffer too small", 1, [=](bool t, std::string &w) {
                      return call(t, h.client, h.camera, full - 1, false, w);
                    }});
    if (read.name == "download_syn")
      rows.push_back({read.name + ", NULL record", 1, [=](bool t, std::string &w) {
                        return call(t, h.client, h.camera, full, true, w);
                      }});
    else // a posted read needs a client with a callback that has subscribed
      rows.push_back({read.name + ", client without a callback", 1, [=](bool t, std::string &w) {
                        return call(t, h.client, h.camera, full, false, w);
                      }});
  }
  for (const bool unknown_camera : {false, true})
    rows.push_back({std::string("live_enable, ") + (unknown_camera ? "unknown camera" : "bad client handle"),
                    1, [=](bool t, std::string &) {
                      const VX_CLIENT_HANDLE client = unknown_camera ? h.client : h.bad_client;
                      const VX_CAMERA_HANDLE camera = unknown_camera ? h.unknown_camera : h.camera;
                      return t ? CS_VX_live_enable(client, camera, 1) : VX_live_enable(client, camera, 1);
                    }});

  const auto open = [=](bool t, VX_CLIENT_HANDLE client, bool null_result, const char *name,
                        std::string &w) {
    VX_CAMERA_HANDLE camera = h.unknown_camera; // a sentinel
    VX_CAMERA_HANDLE *result = null_result ? nullptr : &camera;
    const int status = t ? CS_VX_get_handle_by_name(client, result, name)
                         : VX_get_handle_by_name(client, result, name);
    w = bytes_of(camera);
    if (status == 0)
      VX_release_handle(client, camera);
    return status;
  };
  rows.push_back({"get_handle_by_name, bad client handle", 1, [=](bool t, std::string &w) {
                    return open(t, h.bad_client, false, "127.0.0.2", w);
                  }});
  rows.push_back({"get_handle_by_name, unresolvable name", 1, [=](bool t, std::string &w) {
                    return open(t, h.client, false, "no-such-camera.invalid", w);
                  }});
  rows.push_back({"get_handle_by_name, NULL name", 1, [=](bool t, std::string &w) {
                    return open(t, h.client, false, nullptr, w);
                  }});
  rows.push_back({"get_handle_by_name, NULL result", 1, [=](bool t, std::string &w) {
                    return open(t, h.client, true, "127.0.0.2", w);
                  }});
  rows.push_back({"get_handle_by_name, open camera", 0, [=](bool t, std::string &w) {
                    return open(t, h.client, false, "127.0.0.2", w);
                  }});

  const auto release = [=](bool t, VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera) {
    return t ? CS_VX_release_handle(client, camera) : VX_release_handle(client, camera);
  };
  rows.push_back({"release_handle, bad client handle", 1,
                  [=](bool t, std::string &) { return release(t, h.bad_client, h.camera); }});
  rows.push_back({"release_handle, unknown camera", 1,
                  [=](bool t, std::string &) { return release(t, h.client, h.unknown_camera); }});
  rows.push_back({"release_handle, a second handle", 0, [=](bool t, std::string &) {
                    VX_CAMERA_HANDLE second = nullptr;
                    if (VX_get_handle_by_name(h.client, &second, "127.0.0.2") != 0)
                      return -1;
                    return release(t, h.client, second);
                  }});

  rows.push_back({"register, NULL result", 1, [](bool t, std::string &) {
                    return t ? CS_VX_register(nullptr, nullptr, nullptr)
                             : VX_register(nullptr, nullptr, nullptr);
                  }});
  rows.push_back({"unregister, bad client handle", 1, [=](bool t, std::string &) {
                    return t ? CS_VX_unregister(h.bad_client) : VX_unregister(h.bad_client);
                  }});
  rows.push_back({"register and unregister", 0, [](bool t, std::string &) {
                    VX_CLIENT_HANDLE client = nullptr;
                    if ((t ? CS_VX_register(&client, nullptr, nullptr)
                           : VX_register(&client, nullptr, nullptr)) != 0)
                      return -1;
                    return t ? CS_VX_unregister(client) : VX_unregister(client);
                  }});
  rows.push_back({"logger_file, while a log file is open", 1, [](bool t, std::string &) {
                    return t ? CS_VX_logger_file("/dev/null") : VX_logger_file("/dev/null");
                  }});
  return rows;
}

class Twins : public LibraryTest {
protected:
  void SetUp() override {
    LibraryTest::SetUp();
    camera_ = open("127.0.0.2");
  }
  void TearDown() override {
    VX_trace(0);
    EXPECT_EQ(VX_release_handle(client_, camera_), 0);
    LibraryTest::TearDown();
  }

  Handles handles() {
    return {client_, camera_, reinterpret_cast<VX_CLIENT_HANDLE>(&bad_client_),
            handle_of(127, 0, 0, 9)};
  }

  // What `call` logged.
  template <typename Call> std::string logged_by(Call &&call) {
    const std::size_t mark = log().size();
    call();
    return log().substr(mark);
  }

  SimCamera sim_{"127.0.0.2"};
  VX_CAMERA_HANDLE camera_ = nullptr;
  int bad_client_ = 0;
};

// At the trace word's start value a twin is its plain function: the same
// result, the same bytes in the records, the same log entries, no line of its own.
TEST_F(Twins, GiveThePlainResultRecordsAndLogLines) {
  for (const Row &row : pairs(handles())) {
    SCOPED_TRACE(row.name);
    std::string plain_written, twin_written;
    int plain = -1, twin = -1;
    const std::string plain_log = logged_by([&] { plain = row.call(false, plain_written); });
    const std::string twin_log = logged_by([&] { twin = row.call(true, twin_written); });
    EXPECT_EQ(plain, row.expected) << plain_log;
    EXPECT_EQ(twin, plain);
    EXPECT_TRUE(twin_written == plain_written) << "the records differ";
    EXPECT_EQ(unstamped(twin_log), unstamped(plain_log));
    // A failing call that takes a client handle, or VX_register, logs; the
    // initialisers and the log-file switch never do, and a success logs nothing.
    const bool logs = row.expected != 0 && row.name.find("_init") == std::string::npos &&
                      row.name.rfind("logger_file", 0) != 0;
    EXPECT_EQ(!plain_log.empty(), logs) << plain_log;
  }
}

// A download read that completes: one frame of a recording, read through the
// plain function and then through the twin into the same buffer.
TEST_F(Twins, SynchronousDownloadReadsWhatThePlainReadReads) {
  sim_.set_frame_length(1000);
  sim_.finish_recording();
  sim_.set_register("0xC2B4", 3);
  sim_.set_register("0xC2B8", 3);
  std::vector<unsigned char> buffer(VX_STREAM_BUFFER_MIN);
  const auto read = [&](bool twin, std::string &written) {
    std::fill(buffer.begin(), buffer.end(), 0x5A);
    VX_READ_STREAM record;
    VX_read_stream_init(&record, sizeof record);
    record.buffer = buffer.data();
    record.size = buffer.size();
    const int result = twin ? CS_VX_download_syn(client_, camera_, &record)
                            : VX_download_syn(client_, camera_, &record);
    written = bytes_of(record) + std::string(buffer.begin(), buffer.end());
    EXPECT_EQ(record.frame_id, 3u);
    EXPECT_EQ(record.bytes, 1000u);
    return result;
  };
  std::string plain_written, twin_written;
  int plain = -1, twin = -1;
  const std::string plain_log = logged_by([&] { plain = read(false, plain_written); });
  const std::string twin_log = logged_by([&] { twin = read(true, twin_written); });
  EXPECT_EQ(plain, 0) << plain_log;
  EXPECT_EQ(twin, 0) << twin_log;
  EXPECT_TRUE(twin_written == plain_written) << "the records or buffers differ";
  EXPECT_EQ(unstamped(twin_log), unstamped(plain_log));
}

TEST(TwinVersions, MatchEveryRecordHeader) {
  EXPECT_EQ(CS_VX_VersionMaj(), 1);
  EXPECT_EQ(CS_VX_VersionMin(), 0);
  VX_CAMERA_INFORMATION information;
  VX_CAPTURE_SETTINGS capture;
  VX_DOWNLOAD_SETTINGS download;
  VX_PLAYBACK_SETTINGS playback;
  VX_COMMAND command;
  VX_READ_STREAM stream;
  ASSERT_EQ(VX_camera_information_init(&information, sizeof information), 0);
  ASSERT_EQ(VX_capture_settings_init(&capture, sizeof capture), 0);
  ASSERT_EQ(VX_download_settings_init(&download, sizeof download), 0);
  ASSERT_EQ(VX_playback_settings_init(&playback, sizeof playback), 0);
  ASSERT_EQ(VX_command_init(&command, sizeof command), 0);
  ASSERT_EQ(VX_read_stream_init(&stream, sizeof stream), 0);
  const uint16_t versions[][2] = {{information.major, information.minor},
                                  {capture.major, capture.minor},
                                  {download.major, download.minor},
                                  {playback.major, playback.minor},
                                  {command.major, command.minor},
                                  {stream.major, stream.minor}};
  for (const auto &version : versions) {
    EXPECT_EQ(version[0], CS_VX_VersionMaj());
    EXPECT_EQ(version[1], CS_VX_VersionMin());
  }
}

TEST_F(Twins, CopyAHandleOnlyOnSuccess) {
  const VX_CAMERA_HANDLE sentinel = handle_of(1, 2, 3, 4);
  VX_CAMERA_HANDLE camera = sentinel;
  ASSERT_EQ(CS_VX_get_handle_by_name(client_, &camera, "127.0.0.2"), 0) << log();
  EXPECT_EQ(camera, handle_of(127, 0, 0, 2));
  EXPECT_EQ(VX_release_handle(client_, camera), 0);

  const struct {
    const char *what;
    VX_CLIENT_HANDLE client;
    const char *name;
  } failures[] = {
      {"unresolvable name", client_, "no-such-camera.invalid"},
      {"refused connection", client_, "127.0.0.9"},
      {"bad client handle", handles().bad_client, "127.0.0.2"},
  };
  for (const auto &failure : failures) {
    SCOPED_TRACE(failure.what);
    camera = sentinel;
    EXPECT_EQ(CS_VX_get_handle_by_name(failure.client, &camera, failure.name), 1);
    EXPECT_EQ(camera, sentinel);
  }

  VX_CLIENT_HANDLE client = &bad_client_;
  ASSERT_EQ(CS_VX_register(&client, nullptr, nullptr), 0) << log();
  EXPECT_NE(client, static_cast<VX_CLIENT_HANDLE>(&bad_client_));
  EXPECT_EQ(VX_unregister(client), 0) << "the copied handle is the registered one";
}

TEST_F(Twins, NullResultRegistersAndOpensNothing) {
  SimCamera unopened("127.0.0.3");
  VX_trace(1);
  const std::string text = logged_by([&] {
    EXPECT_EQ(CS_VX_register(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(CS_VX_get_handle_by_name(client_, nullptr, "127.0.0.3"), 1);
  });
  EXPECT_EQ(text.find("new @"), std::string::npos) << text;
  EXPECT_NE(text.find("NULL pointer in API call"), std::string::npos) << text;
  EXPECT_NE(text.find("NULL pointer or zero-length string in API call"), std::string::npos) << text;
  EXPECT_EQ(probes(unopened), 0u);
  EXPECT_EQ(unopened.accepted_connections(), 0u);
}

// Each twin's own trace lines, exactly, after CS_VX_trace switched them on.
struct TraceRow {
  std::function<void()> call;
  std::vector<std::string> expected;
};

TEST_F(Twins, TraceTheirArgumentsExactly) {
  const std::string C = hex(client_), K = hex(camera_);
  VX_CAMERA_HANDLE extra = nullptr;
  VX_CAMERA_INFORMATION information;
  VX_CAPTURE_SETTINGS capture_in, capture_out;
  VX_DOWNLOAD_SETTINGS download_in, download_out;
  VX_PLAYBACK_SETTINGS playback_in, playback_out;
  VX_COMMAND command_in, command_out;
  VX_READ_STREAM stream;
  const std::string I = hex(&information), S = hex(&stream);
  const VX_CLIENT_HANDLE bad = handles().bad_client;
  const std::string B = hex(bad);
  const auto in_out = [&](const void *in, const void *out) {
    return "cli_h=" + C + ", cam_h=" + K + ", in=" + hex(in) + ", out=" + hex(out) + "\n";
  };
  const std::vector<TraceRow> rows = {
      {[&] { CS_VX_get_handle_by_name(client_, &extra, "127.0.0.2"); },
       {"CS_VX_get_handle_by_name: [" + C + ", 127.0.0.2]\n",
        "CS_VX_get_handle_by_name: OK [" + C + ", " + hex(&extra) + "]\n"}},
      {[&] { CS_VX_release_handle(client_, extra); },
       {"CS_VX_release_handle: [" + C + ", " + K + "]\n"}},
      {[&] { CS_VX_get_handle_by_name(client_, nullptr, nullptr); },
       {"CS_VX_get_handle_by_name: [" + C + ", (null)]\n",
        "CS_VX_get_handle_by_name: ERROR [" + C + ", 0x00000000]\n"}},
      {[&] { CS_VX_str_flags(0xE); }, {"CS_VX_str_flags: 0xe returns 'Err | Set | Chg'\n"}},
      {[&] { CS_VX_camera_information_init(&information, sizeof information); },
       {"CS_VX_camera_information_init: s=" + I + ", size=248\n"}},
      {[&] { CS_VX_capture_settings_init(&capture_in, sizeof capture_in); },
       {"CS_VX_capture_settings_init: s=" + hex(&capture_in) + ", size=132\n"}},
      {[&] { CS_VX_command_init(&command_in, 3); },
       {"CS_VX_command_init: s=" + hex(&command_in) + ", size=3\n"}},
      {[&] { CS_VX_download_settings_init(&download_in, sizeof download_in); },
       {"CS_VX_download_settings_init: s=" + hex(&download_in) + ", size=60[60]\n"}},
      {[&] { CS_VX_playback_settings_init(&playback_in, 1); },
       {"CS_VX_playback_settings_init: s=" + hex(&playback_in) + ", size=1[72]\n"}},
      {[&] { CS_VX_read_stream_init(&stream, sizeof stream); },
       {"CS_VX_read_stream_init: s=" + S + ", size=" + std::to_string(sizeof stream) + "[" +
        std::to_string(sizeof stream) + "]\n"}},
      {[&] { CS_VX_get_camera_information_syn(client_, camera_, &information); },
       {"CS_VX_get_camera_information_syn: cli_h=" + C + ", cam_h=" + K + ", out=" + I + "\n"}},
      {[&] { CS_VX_setup_capture_syn(client_, camera_, &capture_in, &capture_out); },
       {"CS_VX_setup_capture_syn: " + in_out(&capture_in, &capture_out)}},
      {[&] { CS_VX_setup_download_syn(client_, camera_, &download_in, &download_out); },
       {"CS_VX_setup_download_syn: " + in_out(&download_in, &download_out)}},
      {[&] { CS_VX_setup_playback_syn(client_, camera_, &playback_in, &playback_out); },
       {"CS_VX_setup_playback_syn: " + in_out(&playback_in, &playback_out)}},
      {[&] { CS_VX_command_syn(client_, camera_, &command_in, &command_out); },
       {"CS_VX_command_syn: " + in_out(&command_in, &command_out)}},
      {[&] { CS_VX_subscribe(client_, camera_); }, {"CS_VX_subscribe: [" + C + ", " + K + "]\n"}},
      {[&] { CS_VX_unsubscribe(client_, camera_); },
       {"CS_VX_unsubscribe: [" + C + ", " + K + "]\n"}},
      // The stream twins, with a client handle the library refuses, so that no stream starts.
      {[&] { CS_VX_download(bad, camera_, &stream); },
       {"CS_VX_download: [" + B + ", " + K + "] info=" + S + "\n"}},
      {[&] { CS_VX_live(bad, camera_, &stream); },
       {"CS_VX_live: [" + B + ", " + K + "] info=" + S + "\n"}},
      {[&] { CS_VX_live_enable(bad, camera_, 1); },
       {"CS_VX_live_enable: [" + B + ", " + K + "] enable=1\n"}},
      {[&] { CS_VX_play(bad, camera_, &stream); },
       {"CS_VX_play: cli_h=" + B + ", cam_h=" + K + ", info=" + S + "\n"}},
      {[&] { CS_VX_download_syn(bad, camera_, &stream); },
       {"CS_VX_download_syn: cli_h=" + B + ", cam_h=" + K + ", info=" + S + "\n"}},
      {[&] {
         VX_CLIENT_HANDLE other = nullptr;
         CS_VX_register(&other, nullptr, nullptr);
         CS_VX_unregister(other);
         CS_VX_logger_file("/dev/null"); // refused: a log file is open
         CS_VX_VersionMaj();
         CS_VX_VersionMin();
       },
       {}},
  };
  for (const bool on : {true, false}) {
    CS_VX_trace(on ? 1 : 0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE("row " + std::to_string(i) + (on ? ", trace on" : ", trace off"));
      const std::string text = logged_by(rows[i].call);
      EXPECT_EQ(twin_messages(text), on ? rows[i].expected : std::vector<std::string>()) << text;
    }
  }
}

} // namespace
} // namespace VexlorCameraTests
