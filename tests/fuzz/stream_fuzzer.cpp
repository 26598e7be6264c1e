// SPDX-License-Identifier: MIT
// Fuzz target: a streaming session's reassembly of frames into host buffers. The input is a
// script of what the host and the camera do: queue buffers, establish the connection, send
// headers and data pieces (well-formed or not), shut down, fail. Every buffer handed back is
// checked against what the camera sent, and every host buffer is fenced, so that a byte written
// outside it stops the run.
#include <sys/mman.h>
#include <unistd.h>

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "camera_services/stream.h"
#include "errors/logger.h"
#include "fuzz/fuzz_target.h"
#include "thread/message.h"
#include "thread/thread.h"
#include "websocket/channel_sessions.h"

#if defined(__SANITIZE_ADDRESS__)
#define FUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FUZZ_ASAN 1
#endif
#endif

namespace {

constexpr std::uint32_t MiB = 0x100000;
constexpr std::uint32_t PIECE = StreamingSession::RX_PIECE;
constexpr std::uint32_t HEADER = 8;
constexpr std::size_t SLOTS = 4;
constexpr std::size_t REGION = 2 * MiB; // room for the largest buffer a script asks for

// The camera's frame data: byte `offset` of frame `id` is the pattern's byte
// (offset + id * 7919) mod PERIOD, so a piece out of place, repeated, lost or
// from another frame shows. A prime period lines up with no buffer or piece
// size. Data pieces are sent straight out of the pattern.
class FramePattern {
public:
  static constexpr std::uint32_t PERIOD = 65521;

  FramePattern() : bytes_(PERIOD + PIECE) {
    std::uint32_t state = 0x9E3779B9u;
    for (std::size_t index = 0; index < PERIOD; ++index) {
      state = state * 1664525u + 1013904223u;
      bytes_[index] = static_cast<std::uint8_t>(state >> 24);
    }
    for (std::size_t index = PERIOD; index < bytes_.size(); ++index)
      bytes_[index] = bytes_[index - PERIOD];
  }

  // At least PIECE bytes of frame `id` from `offset` on.
  const std::uint8_t *at(std::uint32_t id, std::uint64_t offset) const {
    return bytes_.data() + (offset + std::uint64_t{id} * 7919) % PERIOD;
  }

  // Whether `data` holds `length` bytes of frame `id` from `offset` on.
  bool matches(std::uint32_t id, std::uint64_t offset, const void *data, std::uint64_t length) const {
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    for (std::uint64_t done = 0; done < length; done += PIECE) {
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(PIECE, length - done));
      if (std::memcmp(bytes + done, at(id, offset + done), piece) != 0)
        return false;
    }
    return true;
  }

private:
  std::vector<std::uint8_t> bytes_;
};

// Host buffers, each ending at a page the process may not touch and preceded
// by memory that AddressSanitizer poisons (in a build without it, a canary
// pattern that is checked when the buffer comes back).
class HostBuffers {
public:
  HostBuffers() : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))), span_(REGION + 2 * page_) {
    void *memory = mmap(nullptr, SLOTS * span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    FUZZ_CHECK(memory != MAP_FAILED);
    base_ = static_cast<std::uint8_t *>(memory);
    for (std::size_t slot = 0; slot < SLOTS; ++slot) {
      FUZZ_CHECK(mprotect(base_ + slot * span_, page_, PROT_NONE) == 0);
      FUZZ_CHECK(mprotect(region(slot) + REGION, page_, PROT_NONE) == 0);
      ASAN_POISON_MEMORY_REGION(region(slot), REGION);
    }
  }

  // A buffer of `size` bytes (at most REGION), or null when every slot is in use.
  std::uint8_t *take(std::uint32_t size) {
    for (std::size_t slot = 0; slot < SLOTS; ++slot) {
      if (in_use_[slot] != 0)
        continue;
      in_use_[slot] = size;
      std::uint8_t *buffer = region(slot) + REGION - size;
      ASAN_UNPOISON_MEMORY_REGION(buffer, size);
#ifndef FUZZ_ASAN
      std::memset(region(slot), CANARY, REGION - size);
#endif
      return buffer;
    }
    return nullptr;
  }

  void give_back(const std::uint8_t *buffer) {
    const std::size_t slot = static_cast<std::size_t>(buffer - base_) / span_;
    FUZZ_CHECK(slot < SLOTS && in_use_[slot] != 0);
    FUZZ_CHECK(buffer == region(slot) + REGION - in_use_[slot]);
#ifndef FUZZ_ASAN
    const std::uint8_t *before = region(slot);
    FUZZ_CHECK(std::all_of(before, buffer, [](std::uint8_t byte) { return byte == CANARY; }));
#endif
    ASAN_POISON_MEMORY_REGION(region(slot), REGION);
    in_use_[slot] = 0;
  }

private:
#ifndef FUZZ_ASAN
  static constexpr std::uint8_t CANARY = 0xC3;
#endif

  std::uint8_t *region(std::size_t slot) const { return base_ + slot * span_ + page_; }

  const std::size_t page_;
  const std::size_t span_;
  std::uint8_t *base_ = nullptr;
  std::uint32_t in_use_[SLOTS] = {}; // the size of the buffer in each slot, 0 when free
};

// The script's bytes; past the end every value reads as 0.
class Script {
public:
  Script(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return position_ >= size_; }
  std::uint32_t take(int bytes) {
    std::uint32_t value = 0;
    for (int index = 0; index < bytes; ++index)
      value = value << 8 | (position_ < size_ ? data_[position_++] : 0);
    return value;
  }

private:
  const std::uint8_t *data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

class NoCalls : public LwsCalls {
public:
  int rx_flow_control(lws *, int) override { return 0; }
  int callback_on_writable(lws *) override { return 0; }
  int write(lws *, unsigned char *, size_t length, lws_write_protocol) override {
    return static_cast<int>(length);
  }
  void kill_async(lws *) override {}
};

// What the camera has sent of the current frame, and what of it came back.
struct FrameState {
  bool in_frame = false; // a header was sent and its frame has not ended
  std::uint32_t length = 0;
  std::uint32_t id = 0;
  std::uint64_t sent = 0;   // data bytes sent
  std::uint64_t handed = 0; // data bytes handed back in buffers
};

class StreamRun;

// The one hop of every read's route, standing in for the callback thread:
// takes each read handed back at once, on the session's caller, and gives it
// to the run that queued it.
class ReadReceiver : public Vexlor::Thread {
public:
  void post(Vexlor::Message *message) override;
  void handle_message(Vexlor::Message *) override {}

  StreamRun *run = nullptr;
};

// One script's run. Each read handed back is checked and its buffer returned
// to the pool at once.
class StreamRun {
public:
  StreamRun(HostBuffers &buffers, const FramePattern &pattern, ReadReceiver &receiver)
      : buffers_(buffers), pattern_(pattern), receiver_(receiver) {
    receiver_.run = this;
  }
  ~StreamRun() { receiver_.run = nullptr; }

  void play(Script &script);

  void handed_back(const VX_READ_STREAM &record, int status) {
    const auto queued = sizes_.find(record.buffer);
    FUZZ_CHECK(queued != sizes_.end()); // handed back once only
    const std::uint32_t size = queued->second;
    FUZZ_CHECK(record.size == size && record.bytes <= size);
    if ((record.flags & STREAM_CLOSED) != 0)
      check_closed(record, status);
    else
      check_data(record, size, status);
    sizes_.erase(queued);
    buffers_.give_back(static_cast<const std::uint8_t *>(record.buffer));
  }

private:
  // A data hand-back: the next bytes of the current frame, from the buffer's
  // first byte; handed back because the frame ended or less than a piece is free.
  void check_data(const VX_READ_STREAM &record, std::uint32_t size, int status) {
    FUZZ_CHECK(status == 1 && frame_.in_frame);
    FUZZ_CHECK(record.frame_length == frame_.length && record.frame_id == frame_.id);
    FUZZ_CHECK(record.bytes > 0 && frame_.handed + record.bytes <= sending_up_to_);
    const bool ends = frame_.handed + record.bytes == frame_.length;
    const std::uint32_t expected = (frame_.handed == 0 ? STREAM_FRAME_START : 0u) | (ends ? STREAM_FRAME_END : 0u);
    FUZZ_CHECK(record.flags == expected);
    FUZZ_CHECK(ends || size - record.bytes < PIECE);
    FUZZ_CHECK(pattern_.matches(frame_.id, frame_.handed, record.buffer, record.bytes));
    frame_.handed += record.bytes;
  }

  // A read handed back without data: by a shut-down, a broken stream, a
  // failed connection or the session's end, each with the flags of its own.
  void check_closed(const VX_READ_STREAM &record, int status) {
    FUZZ_CHECK(closing_flags_ != 0);
    FUZZ_CHECK(record.flags == closing_flags_ && status == closing_status_);
    FUZZ_CHECK(record.bytes == 0 && record.frame_length == 0 && record.frame_id == 0);
  }

  // The flags with which reads may come back closed from here on: mid-frame
  // a closed read is aborted as well.
  void expect_closing(int status, bool aborted) {
    closing_flags_ = STREAM_CLOSED | (aborted ? STREAM_ABORTED : 0u);
    closing_status_ = status;
  }

  void queue_buffer(std::uint32_t size);
  // Sends one receive; returns whether the session took it and stays open.
  bool deliver(const std::uint8_t *bytes, std::uint32_t count, bool well_formed);
  bool send_header(std::uint32_t length, std::uint32_t id);
  bool send_data(std::uint32_t count);
  bool send_overrun(std::uint32_t extra);
  void check_flow() const {
    FUZZ_CHECK(session_->rx_on() == (session_->total_queued_buffer_space() >= PIECE));
  }

  HostBuffers &buffers_;
  const FramePattern &pattern_;
  ReadReceiver &receiver_;
  NoCalls calls_;
  std::unique_ptr<PlaybackSession> session_ =
      std::make_unique<PlaybackSession>(nullptr, "127.0.0.2", calls_);
  std::vector<std::unique_ptr<VX_READ_STREAM>> records_; // the host's records, as a host keeps them
  std::map<const void *, std::uint32_t> sizes_;          // buffers queued and not yet handed back
  FrameState frame_;
  std::uint64_t sending_up_to_ = 0; // frame data sent once the current receive is taken
  bool established_ = false;
  std::uint32_t closing_flags_ = 0; // 0: no read may come back closed now
  int closing_status_ = 0;
};

void ReadReceiver::post(Vexlor::Message *message) {
  std::unique_ptr<Vexlor::Message> owned(message);
  auto *read = dynamic_cast<_Stream *>(message);
  FUZZ_CHECK(read != nullptr && run != nullptr);
  VX_READ_STREAM record;
  read->copy_out(&record);
  run->handed_back(record, message->status);
}

void StreamRun::queue_buffer(std::uint32_t size) {
  std::uint8_t *buffer = buffers_.take(size);
  if (buffer == nullptr)
    return;
  records_.push_back(std::make_unique<VX_READ_STREAM>());
  VX_READ_STREAM *record = records_.back().get();
  VX_read_stream_init(record, sizeof *record);
  record->buffer = buffer;
  record->size = size;
  auto read = std::make_unique<Stream<Vexlor::Message>>(PlaybackSession::NAME, record, true, false, nullptr,
                                                       "127.0.0.2", nullptr, 0);
  read->route.push_back(&receiver_);
  sizes_.emplace(buffer, size);
  session_->post_rx_buffer(read.get());
  read.release();
}

bool StreamRun::deliver(const std::uint8_t *bytes, std::uint32_t count, bool well_formed) {
  // A broken stream hands every read back and closes the connection.
  if (well_formed)
    closing_flags_ = 0;
  else
    expect_closing(2, frame_.in_frame);
  const int result = session_->receive(bytes, count);
  FUZZ_CHECK(result == (well_formed ? 0 : -1));
  if (!well_formed)
    FUZZ_CHECK(sizes_.empty());
  return well_formed;
}

bool StreamRun::send_header(std::uint32_t length, std::uint32_t id) {
  if (frame_.in_frame) // the camera is still sending a frame: this is more of its data
    return send_data(HEADER);
  std::uint8_t header[HEADER];
  for (int index = 0; index < 4; ++index) {
    header[index] = static_cast<std::uint8_t>(length >> (24 - 8 * index));
    header[4 + index] = static_cast<std::uint8_t>(id >> (24 - 8 * index));
  }
  if (!deliver(header, HEADER, true))
    return false;
  // A frame of no bytes is a camera's fault: whatever comes next breaks the stream.
  frame_ = FrameState{true, length, id, 0, 0};
  return true;
}

bool StreamRun::send_data(std::uint32_t count) {
  if (!frame_.in_frame) {
    // Data where a header is due; a piece of 8 bytes would be taken for a header.
    count = count == HEADER ? HEADER + 1 : count;
    return deliver(pattern_.at(0, 0), count, false);
  }
  const std::uint64_t remaining = frame_.length - frame_.sent;
  if (remaining == 0)
    return deliver(pattern_.at(frame_.id, 0), count, false);
  count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, remaining));
  sending_up_to_ = frame_.sent + count;
  if (!deliver(pattern_.at(frame_.id, frame_.sent), count, true))
    return false;
  frame_.sent += count;
  if (frame_.sent == frame_.length)
    frame_.in_frame = false;
  return true;
}

bool StreamRun::send_overrun(std::uint32_t extra) {
  if (!frame_.in_frame) // a header cut short or running long
    return deliver(pattern_.at(0, 0), extra % 2 == 0 ? 1 + extra % (HEADER - 1) : HEADER + 1 + extra % HEADER,
                   false);
  const std::uint64_t remaining = frame_.length - frame_.sent;
  const std::uint32_t count = static_cast<std::uint32_t>(std::min<std::uint64_t>(remaining + 1 + extra, PIECE));
  if (count <= remaining)
    return send_data(count);
  // The camera's bytes up to the frame's end are right; the rest runs past it.
  sending_up_to_ = frame_.length;
  return deliver(pattern_.at(frame_.id, frame_.sent), count, false);
}

void StreamRun::play(Script &script) {
  for (std::uint32_t queued = script.take(1) % SLOTS; queued > 0; --queued)
    queue_buffer(MiB + 16 * script.take(2));
  bool open = true;
  while (open && !script.done()) {
    const std::uint32_t step = script.take(1) % 7;
    // libwebsockets delivers nothing before the connection is up or while
    // the flow is off: the camera is held back, and the step waits.
    const bool receiving = established_ && session_->rx_on();
    switch (step) {
    case 0:
      queue_buffer(MiB + 16 * script.take(2));
      break;
    case 1:
      if (!established_) {
        established_ = true;
        FUZZ_CHECK(session_->established() == 0);
      }
      break;
    case 2: {
      const std::uint32_t length = script.take(4);
      const std::uint32_t id = script.take(4);
      open = !receiving || send_header(length, id);
      break;
    }
    case 3: {
      const std::uint32_t count = script.take(3) % PIECE + 1;
      open = !receiving || send_data(count);
      break;
    }
    case 4: {
      const std::uint32_t extra = script.take(1);
      open = !receiving || send_overrun(extra);
      break;
    }
    case 5: // a shut-down: the reads come back and the connection closes
      expect_closing(2, frame_.in_frame);
      session_->shutdown();
      FUZZ_CHECK(session_->writable() == -1);
      FUZZ_CHECK(sizes_.empty());
      open = false;
      break;
    case 6: // the connection failed
      expect_closing(1, true);
      session_->abort_rx();
      FUZZ_CHECK(sizes_.empty());
      open = false;
      break;
    }
    if (open && established_)
      check_flow();
  }
  // Whatever is still queued comes back as the session is deleted.
  expect_closing(2, frame_.in_frame);
  session_.reset();
  FUZZ_CHECK(sizes_.empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Log lines are formatted but go nowhere. The pool, the pattern and the
  // receiver last for the process.
  [[maybe_unused]] static const bool quiet = (logger_console(0), true);
  static HostBuffers &buffers = *new HostBuffers;
  static const FramePattern &pattern = *new FramePattern;
  static ReadReceiver &receiver = *new ReadReceiver;

  Script script(data, size);
  StreamRun run(buffers, pattern, receiver);
  run.play(script);
  return 0;
}
