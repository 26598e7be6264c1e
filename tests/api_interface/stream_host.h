// SPDX-License-Identifier: MIT
// A host of the stream exports: its buffers, its callback, and what the callback was given.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "sim/frame_pattern.h"
#include "support/host_read.h"
#include "vexlor/vexlor.h"

namespace VexlorCameraTests {

// One read as the host finds it in its record at the callback.
struct Delivered {
  int event;
  bool stop; // the callback's data was NULL
  uint32_t flags = 0;
  uint64_t bytes = 0;
  uint64_t frame_length = 0;
  uint32_t frame_id = 0;
  bool intact = true; // the bytes match the simulator's pattern at their place in the frame
  int slot = -1;      // which of the host's reads it was
};

// Reads of one size, each with its own record; the callback records each
// completed read, checking its data against where it lies in its frame.
// With `repost` set, the callback queues the same read again at once.
class StreamHost {
public:
  explicit StreamHost(std::size_t reads, std::size_t size = VX_STREAM_BUFFER_MIN) {
    for (std::size_t index = 0; index < reads; ++index)
      slots_.emplace_back(size);
  }

  static int callback(int event, VX_CLIENT_HANDLE, VX_CAMERA_HANDLE, void *data, void *user) {
    // A subscription also brings the camera's state events: not reads.
    if (event != VX_EVENT_DOWNLOAD_DATA && event != VX_EVENT_LIVEVIEW_DATA && event != VX_EVENT_PLAYBACK_DATA)
      return 0;
    static_cast<StreamHost *>(user)->delivered(event, static_cast<VX_READ_STREAM *>(data));
    return 0;
  }

  VX_READ_STREAM *record(std::size_t index) { return &slots_[index].record; }
  std::size_t size() const { return slots_.size(); }

  // Called from the callback for a read to queue again, while `reposting`.
  std::function<void(VX_READ_STREAM *)> repost;
  std::atomic<bool> reposting{false};

  // Waits until `count` reads have come back and were not queued again: the
  // host holds all its buffers once every read it queued is back.
  bool wait_for_final(std::size_t count, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return finals_ >= count; });
  }

  // Waits until `count` reads have been delivered; returns what was delivered.
  std::vector<Delivered> wait_for(std::size_t count,
                                  std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, bound, [&] { return delivered_.size() >= count; });
    return delivered_;
  }
  std::vector<Delivered> delivered() {
    std::lock_guard<std::mutex> lock(mutex_);
    return delivered_;
  }

private:
  void delivered(int event, VX_READ_STREAM *record) {
    Delivered read{event, record == nullptr};
    if (record != nullptr) {
      read.flags = record->flags;
      read.bytes = record->bytes;
      read.frame_length = record->frame_length;
      read.frame_id = record->frame_id;
      for (std::size_t index = 0; index < slots_.size(); ++index)
        if (&slots_[index].record == record)
          read.slot = static_cast<int>(index);
      uint64_t &offset = frame_offsets_[record->frame_id % kOffsets];
      if (record->flags & STREAM_FRAME_START)
        offset = 0;
      read.intact = VexlorSim::matching_frame_bytes(record->frame_id, static_cast<uint32_t>(offset),
                                                    record->buffer, record->bytes) == record->bytes;
      offset += record->bytes;
    }
    const bool again = record != nullptr && reposting.load() &&
                       (record->flags & (STREAM_CLOSED | STREAM_ABORTED)) == 0;
    if (again)
      repost(record);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      delivered_.push_back(read);
      if (!again && !read.stop)
        ++finals_;
    }
    changed_.notify_all();
  }

  static constexpr std::size_t kOffsets = 64;
  std::deque<VexlorTestSupport::HostRead> slots_; // a deque: its reads never move
  uint64_t frame_offsets_[kOffsets] = {}; // callback thread only
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Delivered> delivered_;
  std::size_t finals_ = 0;
};

} // namespace VexlorCameraTests
