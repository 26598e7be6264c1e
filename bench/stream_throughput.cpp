// SPDX-License-Identifier: MIT
// Stream reads through the library against a bare libwebsockets client reading the same frames.
//
// Run it inside the network wrapper:
//   tools/isolated build/default/bench/stream_throughput [seconds per row [simulator]]
// It starts the simulated cameras in a process of their own, so that the CPU
// time measured here is the reader's alone.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <libwebsockets.h>

#include "bare_client.h"
#include "errors/logger.h"
#include "sim/frame_pattern.h"
#include "vexlor/vexlor.h"

// Counts every heap allocation of the process, the library's included.
namespace {
std::atomic<unsigned long long> allocations{0};
}

void *operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void *memory = std::malloc(size == 0 ? 1 : size))
    return memory;
  throw std::bad_alloc();
}
void operator delete(void *memory) noexcept { std::free(memory); }
void operator delete(void *memory, std::size_t) noexcept { std::free(memory); }

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kBuffer = 0x100000;
constexpr int kReadsPerStream = 4;
constexpr unsigned kSamples = 8; // bytes checked per read, spread over it
constexpr int kMaxCameras = 8;
// How long the bench waits for the simulator, or for its reads to come back, before it gives up.
constexpr std::chrono::seconds kPatience{20};

std::string camera_address(int index) { return "127.0.0." + std::to_string(index + 2); }

// The lines of a pipe, each waited for until a deadline.
class LineReader {
public:
  explicit LineReader(int fd) : fd_(fd) {}
  ~LineReader() { close(fd_); }
  LineReader(const LineReader &) = delete;
  LineReader &operator=(const LineReader &) = delete;

  // The next line, without its newline; false at the end of the pipe or at `deadline`.
  bool next(std::string &line, Clock::time_point deadline) {
    for (;;) {
      const std::size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        line.assign(pending_, 0, end);
        pending_.erase(0, end + 1);
        return true;
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0)
        return false;
      pollfd readable{fd_, POLLIN, 0};
      const int ready = poll(&readable, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR)
        continue;
      if (ready <= 0)
        return false;
      char chunk[512];
      const ssize_t got = read(fd_, chunk, sizeof chunk);
      if (got <= 0)
        return false;
      pending_.append(chunk, static_cast<std::size_t>(got));
    }
  }

private:
  int fd_;
  std::string pending_;
};

// The simulated cameras, in a process of their own.
class Simulator {
public:
  Simulator(const char *program, std::uint32_t frame_length) {
    std::vector<std::string> args{program};
    for (int index = 0; index < kMaxCameras; ++index)
      args.push_back(camera_address(index));
    for (const char *option : {"--recorded", "--frame-length"})
      args.push_back(option);
    args.push_back(std::to_string(frame_length));
    args.push_back("--download-range");
    args.push_back("0");
    args.push_back("4000000000");
    std::vector<char *> argv;
    for (auto &arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0)
      std::exit(1);
    const pid_t parent = getpid();
    // The library's threads may hold the heap's locks at the fork: the child
    // makes only system calls until it runs the simulator.
    pid_ = fork();
    if (pid_ == 0) {
      // Gone with the bench, however it ends.
      if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
        _exit(127);
      dup2(out[1], 1);
      close(out[0]);
      execv(program, argv.data());
      _exit(127);
    }
    close(out[1]);
    lines_ = std::make_unique<LineReader>(out[0]);
    // One "serving" line per camera once it listens.
    const auto deadline = Clock::now() + kPatience;
    std::string line;
    int serving = 0;
    while (serving < kMaxCameras && lines_->next(line, deadline))
      serving += line.find("serving") != std::string::npos;
    if (serving < kMaxCameras) {
      std::fprintf(stderr, "stream_throughput: the simulator did not start: %d of %d cameras serving within %lld s\n",
                   serving, kMaxCameras, static_cast<long long>(kPatience.count()));
      std::exit(1);
    }
  }
  ~Simulator() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

  // The frame data that the cameras' streams of `protocol` have written so far.
  unsigned long long bytes_written(const char *protocol) {
    kill(pid_, SIGUSR1);
    const auto deadline = Clock::now() + kPatience;
    unsigned long long total = 0;
    std::string line;
    for (;;) {
      if (!lines_->next(line, deadline)) {
        std::fprintf(stderr, "stream_throughput: no \"end of streams\" from the simulator within %lld s\n",
                     static_cast<long long>(kPatience.count()));
        std::exit(1);
      }
      if (line.find("end of streams") != std::string::npos)
        return total;
      char name[64];
      unsigned long long frames = 0, bytes = 0;
      if (std::sscanf(line.c_str(), "vexlor-camera-sim: stream %*s %63s frames %llu bytes %llu", name, &frames,
                      &bytes) == 3 &&
          std::strcmp(name, protocol) == 0)
        total += bytes;
    }
  }

private:
  pid_t pid_;
  std::unique_ptr<LineReader> lines_;
};

// What one side has received so far; written by its receiving thread.
struct Counters {
  std::atomic<unsigned long long> bytes{0};
  std::atomic<unsigned long long> frames{0};
  std::atomic<unsigned long long> reads{0};
  std::atomic<unsigned long long> bad{0};
};

// The checks both sides make of a frame: its id follows the previous one,
// its length is the simulator's, and sampled bytes match the pattern.
bool frame_ok(std::uint32_t &last_id, std::uint32_t id, std::uint64_t length, std::uint32_t expected_length,
              const std::uint8_t *data, std::uint64_t bytes) {
  bool ok = length == expected_length && bytes == length && (last_id == 0 || id == last_id + 1);
  last_id = id;
  for (unsigned sample = 0; ok && sample < kSamples; ++sample) {
    const std::uint64_t at = bytes * sample / kSamples;
    ok = data[at] == VexlorSim::frame_byte(id, static_cast<std::uint32_t>(at));
  }
  return ok;
}

double cpu_seconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

// Starts a new peak of the process's resident memory (VmHWM); false when the
// kernel does not let it.
bool reset_peak_rss() {
  FILE *file = std::fopen("/proc/self/clear_refs", "w");
  if (file == nullptr)
    return false;
  const bool written = std::fputs("5", file) >= 0;
  return std::fclose(file) == 0 && written;
}

// A memory figure of /proc/self/status in KiB ("VmHWM", "VmRSS"), -1 when missing.
long status_kib(const char *field) {
  FILE *file = std::fopen("/proc/self/status", "r");
  if (file == nullptr)
    return -1;
  const std::size_t length = std::strlen(field);
  long kib = -1;
  char line[256];
  while (kib < 0 && std::fgets(line, sizeof line, file) != nullptr)
    if (std::strncmp(line, field, length) == 0 && line[length] == ':')
      kib = std::strtol(line + length + 1, nullptr, 10);
  std::fclose(file);
  return kib;
}

struct Measured {
  double mb_per_s = 0;
  double frames_per_s = 0;
  double cpu_s_per_gb = 0;
  double allocations_per_read = 0;
  unsigned long long bad = 0;
};

// Waits out a warm-up, then measures one window.
Measured measure(const Counters &counters, double seconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto bytes0 = counters.bytes.load(), frames0 = counters.frames.load(), reads0 = counters.reads.load();
  const auto allocs0 = allocations.load();
  const double cpu0 = cpu_seconds();
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = cpu_seconds() - cpu0;
  const double bytes = static_cast<double>(counters.bytes.load() - bytes0);
  const double reads = static_cast<double>(counters.reads.load() - reads0);
  Measured result;
  result.mb_per_s = bytes / wall / 1e6;
  result.frames_per_s = static_cast<double>(counters.frames.load() - frames0) / wall;
  result.cpu_s_per_gb = bytes > 0 ? cpu / (bytes / 1e9) : 0;
  result.allocations_per_read = reads > 0 ? static_cast<double>(allocations.load() - allocs0) / reads : 0;
  result.bad = counters.bad.load();
  return result;
}

// ---- The library: four buffers per stream, each re-posted from the callback.

struct LibraryStream {
  VX_CAMERA_HANDLE camera = nullptr;
  std::uint32_t last_id = 0;
  std::vector<std::unique_ptr<std::uint8_t[]>> buffers;
  VX_READ_STREAM records[kReadsPerStream];
};

struct LibraryRun {
  bool download;
  std::uint32_t frame_length;
  std::chrono::milliseconds repost_delay{0};
  VX_CLIENT_HANDLE client = nullptr;
  std::vector<LibraryStream> streams;
  Counters counters;
  std::atomic<bool> running{true};
  std::atomic<int> outstanding{0};

  int post(LibraryStream &stream, VX_READ_STREAM *record) {
    return download ? VX_download(client, stream.camera, record) : VX_live(client, stream.camera, record);
  }
};

// A host that re-posts each returned buffer only after `repost_delay`.
class LateReposter {
public:
  explicit LateReposter(LibraryRun &run) : run_(run), thread_([this] { loop(); }) {}
  ~LateReposter() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  void returned(LibraryStream *stream, VX_READ_STREAM *record) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      due_.push_back({Clock::now() + run_.repost_delay, stream, record});
    }
    changed_.notify_all();
  }

private:
  struct Due {
    Clock::time_point at;
    LibraryStream *stream;
    VX_READ_STREAM *record;
  };
  void loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
      if (due_.empty()) {
        changed_.wait(lock);
        continue;
      }
      const Due next = due_.front();
      if (Clock::now() < next.at) {
        changed_.wait_until(lock, next.at);
        continue;
      }
      due_.erase(due_.begin());
      lock.unlock();
      if (!run_.running || run_.post(*next.stream, next.record) != 0)
        --run_.outstanding;
      lock.lock();
    }
    run_.outstanding -= static_cast<int>(due_.size());
  }

  LibraryRun &run_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Due> due_;
  bool stopping_ = false;
  std::thread thread_;
};

LateReposter *late_reposter = nullptr;

int library_callback(int event, VX_CLIENT_HANDLE, VX_CAMERA_HANDLE camera, void *data, void *user) {
  auto &run = *static_cast<LibraryRun *>(user);
  auto *record = static_cast<VX_READ_STREAM *>(data);
  if (record == nullptr || (event != VX_EVENT_LIVEVIEW_DATA && event != VX_EVENT_DOWNLOAD_DATA))
    return 0;
  LibraryStream *stream = nullptr;
  for (auto &candidate : run.streams)
    if (candidate.camera == camera)
      stream = &candidate;
  const bool closed = (record->flags & (STREAM_CLOSED | STREAM_ABORTED)) != 0;
  if (!closed) {
    run.counters.reads.fetch_add(1, std::memory_order_relaxed);
    run.counters.bytes.fetch_add(record->bytes, std::memory_order_relaxed);
    run.counters.frames.fetch_add((record->flags & STREAM_FRAME_END) != 0, std::memory_order_relaxed);
    if (record->flags != (STREAM_FRAME_START | STREAM_FRAME_END) ||
        !frame_ok(stream->last_id, record->frame_id, record->frame_length, run.frame_length,
                  static_cast<const std::uint8_t *>(record->buffer), record->bytes))
      run.counters.bad.fetch_add(1, std::memory_order_relaxed);
  }
  if (closed || !run.running.load()) {
    --run.outstanding;
    return 0;
  }
  if (late_reposter != nullptr) {
    late_reposter->returned(stream, record);
    return 0;
  }
  if (run.post(*stream, record) != 0)
    --run.outstanding;
  return 0;
}

// What a slow host leaves behind at one moment: the process's memory, and
// the frame data the cameras have written that the host has not had yet (in
// socket buffers, libwebsockets' and the library's).
struct Backlog {
  long rss_kib = 0;
  unsigned long long bytes_ahead = 0;
};

// The slow-host run: a backlog after one window and after a second one. Its
// memory is the peak since the run began when the peak could be reset (the
// earlier rows touched more buffers), else the resident memory of the moment.
struct SlowHost {
  Simulator &simulator;
  bool peak_reset;
  Backlog first, second;

  const char *rss_field() const { return peak_reset ? "VmHWM" : "VmRSS"; }
  const char *rss_label() const { return peak_reset ? "peak RSS" : "current RSS"; }
};

Backlog backlog(const SlowHost &slow_host, const Counters &counters) {
  Backlog now;
  now.rss_kib = status_kib(slow_host.rss_field());
  const unsigned long long delivered = counters.bytes.load(); // before the written count: never above it
  now.bytes_ahead = slow_host.simulator.bytes_written("vx-liveview-protocol") - delivered;
  return now;
}

Measured run_library(bool download, int cameras, std::uint32_t frame_length, double seconds,
                     std::chrono::milliseconds repost_delay = std::chrono::milliseconds(0),
                     SlowHost *slow_host = nullptr) {
  LibraryRun run;
  run.download = download;
  run.frame_length = frame_length;
  run.repost_delay = repost_delay;
  run.streams.resize(cameras);
  if (VX_register(&run.client, library_callback, &run) != 0)
    std::exit(1);
  for (int index = 0; index < cameras; ++index) {
    LibraryStream &stream = run.streams[index];
    if (VX_get_handle_by_name(run.client, &stream.camera, camera_address(index).c_str()) != 0)
      std::exit(1);
    if (VX_subscribe(run.client, stream.camera) != 0)
      std::exit(1);
  }
  std::unique_ptr<LateReposter> reposter;
  if (repost_delay.count() > 0) {
    reposter = std::make_unique<LateReposter>(run);
    late_reposter = reposter.get();
  }
  for (LibraryStream &stream : run.streams) {
    for (int read = 0; read < kReadsPerStream; ++read) {
      stream.buffers.emplace_back(new std::uint8_t[kBuffer]);
      VX_read_stream_init(&stream.records[read], sizeof stream.records[read]);
      stream.records[read].buffer = stream.buffers.back().get();
      stream.records[read].size = kBuffer;
      ++run.outstanding;
      if (run.post(stream, &stream.records[read]) != 0)
        std::exit(1);
    }
    if (!download)
      VX_live_enable(run.client, stream.camera, 1);
  }
  Measured result = measure(run.counters, seconds);
  if (slow_host != nullptr) {
    slow_host->first = backlog(*slow_host, run.counters);
    measure(run.counters, seconds);
    slow_host->second = backlog(*slow_host, run.counters);
  }
  run.running = false;
  for (LibraryStream &stream : run.streams) {
    if (!download)
      VX_live_enable(run.client, stream.camera, 0);
    run.post(stream, nullptr);
  }
  const auto deadline = Clock::now() + kPatience;
  while (run.outstanding.load() > 0) {
    if (Clock::now() > deadline) {
      std::fprintf(stderr, "stream_throughput: %d reads still outstanding %lld s after the streams were stopped\n",
                   run.outstanding.load(), static_cast<long long>(kPatience.count()));
      std::exit(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  reposter.reset();
  late_reposter = nullptr;
  for (LibraryStream &stream : run.streams)
    VX_release_handle(run.client, stream.camera);
  VX_unregister(run.client);
  return result;
}

// ---- The bare client: one context on one thread, one connection per camera.

struct BareConnection {
  std::uint32_t last_id = 0;
  std::uint32_t length = 0;
  std::uint32_t id = 0;
  std::uint64_t received = 0;
  bool header_next = true;
  bool control = false; // the download's control connection
  std::unique_ptr<std::uint8_t[]> frame{new std::uint8_t[kBuffer]};
};

struct BareRun {
  bool download;
  std::uint32_t frame_length;
  Counters counters;
  std::atomic<bool> running{true};
  unsigned char out[LWS_PRE + 128];
};

int bare_callback(lws *wsi, lws_callback_reasons reason, void *user, void *in, size_t len) {
  auto *run = static_cast<BareRun *>(lws_context_user(lws_get_context(wsi)));
  auto *connection = static_cast<BareConnection *>(user);
  switch (reason) {
  case LWS_CALLBACK_CLIENT_ESTABLISHED:
    if (connection->control || !run->download)
      lws_callback_on_writable(wsi);
    return 0;
  case LWS_CALLBACK_CLIENT_WRITEABLE: {
    const std::string text = connection->control ? "{\"action\":\"store\",\"fields\":[{\"0xC290\":2049}]}\n"
                                                 : "{\"liveview\":\"ON\"}\n";
    std::memcpy(run->out + LWS_PRE, text.data(), text.size());
    lws_write(wsi, run->out + LWS_PRE, text.size(), LWS_WRITE_TEXT);
    return 0;
  }
  case LWS_CALLBACK_CLIENT_RECEIVE: {
    if (connection->control)
      return 0;
    const auto *bytes = static_cast<const std::uint8_t *>(in);
    if (connection->header_next) {
      if (len != 8) {
        run->counters.bad.fetch_add(1, std::memory_order_relaxed);
        return -1;
      }
      connection->length = bytes[0] << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
      connection->id = static_cast<std::uint32_t>(bytes[4]) << 24 | bytes[5] << 16 | bytes[6] << 8 | bytes[7];
      connection->received = 0;
      connection->header_next = false;
      return 0;
    }
    if (connection->received + len > std::min<std::uint64_t>(connection->length, kBuffer)) {
      run->counters.bad.fetch_add(1, std::memory_order_relaxed);
      return -1;
    }
    std::memcpy(connection->frame.get() + connection->received, in, len);
    connection->received += len;
    if (connection->received == connection->length) {
      run->counters.reads.fetch_add(1, std::memory_order_relaxed);
      run->counters.bytes.fetch_add(connection->received, std::memory_order_relaxed);
      run->counters.frames.fetch_add(1, std::memory_order_relaxed);
      if (!frame_ok(connection->last_id, connection->id, connection->length, run->frame_length,
                    connection->frame.get(), connection->received))
        run->counters.bad.fetch_add(1, std::memory_order_relaxed);
      connection->header_next = true;
    }
    return 0;
  }
  default:
    return 0;
  }
}

const lws_protocols bare_protocols[] = {
    {"vx-liveview-protocol", bare_callback, 0, 0x20000, 0, nullptr, 0},
    {"vx-download-protocol", bare_callback, 0, 0x20000, 0, nullptr, 0},
    {"vx-gvcp-protocol", bare_callback, 0, 1024, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

Measured run_bare(bool download, int cameras, std::uint32_t frame_length, double seconds) {
  BareRun run;
  run.download = download;
  run.frame_length = frame_length;
  lws_context *context = VexlorBench::bare_context(bare_protocols, &run, 0x20000);
  std::vector<std::unique_ptr<BareConnection>> connections;
  std::vector<std::string> addresses;
  for (int index = 0; index < cameras; ++index)
    addresses.push_back(camera_address(index));
  auto connect = [&](const std::string &address, const char *protocol, bool control) {
    connections.push_back(std::make_unique<BareConnection>());
    connections.back()->control = control;
    VexlorBench::bare_connect(context, address, protocol, connections.back().get());
  };
  for (const std::string &address : addresses) {
    connect(address, download ? "vx-download-protocol" : "vx-liveview-protocol", false);
    if (download)
      connect(address, "vx-gvcp-protocol", true);
  }
  std::thread service([&] {
    while (run.running)
      lws_service(context, 0);
  });
  Measured result = measure(run.counters, seconds);
  run.running = false;
  lws_cancel_service(context);
  service.join();
  lws_context_destroy(context);
  return result;
}

constexpr int kRounds = 3;

// The round of median throughput; its other figures come with it.
Measured median(std::vector<Measured> rounds) {
  std::sort(rounds.begin(), rounds.end(),
            [](const Measured &a, const Measured &b) { return a.mb_per_s < b.mb_per_s; });
  Measured middle = rounds[rounds.size() / 2];
  middle.bad = 0;
  for (const Measured &round : rounds)
    middle.bad += round.bad;
  return middle;
}

void print_row(const char *mode, int cameras, std::uint32_t frame, const Measured &library,
               const Measured &bare) {
  std::printf("%-9s %2d  0x%06X  %9.1f %9.1f  %6.3f  %9.0f %9.0f  %7.2f %7.2f  %6.2f  %s\n", mode, cameras,
              frame, library.mb_per_s, bare.mb_per_s, bare.mb_per_s > 0 ? library.mb_per_s / bare.mb_per_s : 0,
              library.frames_per_s, bare.frames_per_s, library.cpu_s_per_gb, bare.cpu_s_per_gb,
              library.allocations_per_read, library.bad + bare.bad == 0 ? "ok" : "BAD FRAMES");
  std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  const char *simulator_program = argc > 2 ? argv[2] : VEXLOR_CAMERA_SIM;
  lws_set_log_level(LLL_ERR, nullptr);
  logger_console(0); // the rows, not the library's log, on the console
  VX_logger_file("/dev/null");
  std::printf("mode    cams  frame      lib MB/s bare MB/s  ratio   lib fr/s bare fr/s  lib CPU bare CPU  "
              "allocs  frames\n");
  std::printf("                                                                    s/GB    s/GB   /read\n");
  for (std::uint32_t frame : {0x100000u, 0x10000u}) {
    Simulator simulator(simulator_program, frame);
    for (bool download : {true, false})
      for (int cameras : {1, 4, 8}) {
        // Alternated, and the median of each side kept: the machine's other
        // load then weighs on both alike.
        std::vector<Measured> library, bare;
        for (int round = 0; round < kRounds; ++round) {
          library.push_back(run_library(download, cameras, frame, seconds));
          bare.push_back(run_bare(download, cameras, frame, seconds));
        }
        print_row(download ? "download" : "live", cameras, frame, median(library), median(bare));
      }
  }
  {
    // The slow host: each buffer re-posted 10 ms after it came back. Peak
    // memory and the cameras' lead stay flat over a window twice as long.
    Simulator simulator(simulator_program, 0x100000);
    SlowHost slow_host{simulator, reset_peak_rss(), {}, {}};
    const Measured slow = run_library(false, 4, 0x100000, seconds, std::chrono::milliseconds(10), &slow_host);
    std::printf("slow host (live, 4 cameras, re-post after 10 ms): %.1f MB/s\n", slow.mb_per_s);
    for (const auto &[at, sample] : {std::pair<double, Backlog>{seconds + 0.3, slow_host.first},
                                     std::pair<double, Backlog>{2 * (seconds + 0.3), slow_host.second}})
      std::printf("  after %4.1f s: %s %ld KiB, simulator %llu KiB ahead of delivery\n", at,
                  slow_host.rss_label(), sample.rss_kib, sample.bytes_ahead / 1024);
  }
  VX_logger_file(nullptr);
  return 0;
}
