// SPDX-License-Identifier: MIT
// Fuzz target: listener notices, received in pieces and joined as the listener channel joins
// them, parsed as it parses them, checked and applied to the caches of a database of each sensor
// family; the events built from them are checked and freed.
#include <cstdint>
#include <cstring>
#include <string>

#include <json/value.h>

#include "callback/callback_request.h"
#include "camera_services/camera_notice.h"
#include "camera_services/orvane_operations.h"
#include "camera_services/sensor_operations.h"
#include "errors/logger.h"
#include "fuzz/cache_snapshot.h"
#include "fuzz/fuzz_target.h"
#include "websocket/camera_json.h"
#include "websocket/notice_assembler.h"

namespace {

const std::string address = "127.0.0.2";
constexpr uint32_t handle = 0x0200007F;
// The listener protocol's receive size: the largest piece of a notice.
constexpr size_t RX_PIECE = 1024;

// The order in which a notice's events come: capture, download, command, playback, progress.
constexpr int event_order[] = {VX_EVENT_CAPTURE_SETTINGS, VX_EVENT_DOWNLOAD_SETTINGS, VX_EVENT_COMMAND,
                               VX_EVENT_PLAYBACK_SETTINGS, VX_EVENT_PROGRESS};

// The overall flag word of an event's record.
uint32_t overall_flags(const CallbackRequest &event) {
  switch (event.event) {
  case VX_EVENT_CAPTURE_SETTINGS: return static_cast<const VX_CAPTURE_SETTINGS *>(event.data)->overall_flags;
  case VX_EVENT_DOWNLOAD_SETTINGS: return static_cast<const VX_DOWNLOAD_SETTINGS *>(event.data)->overall_flags;
  case VX_EVENT_COMMAND: return static_cast<const VX_COMMAND *>(event.data)->overall_flags;
  case VX_EVENT_PLAYBACK_SETTINGS: return static_cast<const VX_PLAYBACK_SETTINGS *>(event.data)->overall_flags;
  case VX_EVENT_PROGRESS: return static_cast<const VX_PROGRESS *>(event.data)->overall_flags;
  }
  return 0;
}

// One database's caches before a notice, to check that it named no register into them.
class CacheNames {
public:
  void take(OrvaneOperations &database) {
    for (int index = 0; index < 5; ++index)
      caches_[index].take(cache(database, index));
  }
  bool kept(OrvaneOperations &database) const {
    for (int index = 0; index < 5; ++index)
      if (!caches_[index].matches(cache(database, index), false))
        return false;
    return true;
  }

private:
  static RegisterMap &cache(OrvaneOperations &database, int index) {
    switch (index) {
    case 0: return database.capture_registers();
    case 1: return database.download_registers();
    case 2: return database.playback_registers();
    case 3: return database.progress_registers();
    default: return database.command_registers();
    }
  }

  Snapshot<uint32_t> caches_[5];
};

// Each group that changed gives one event, in the channel's order, for this
// camera, with a record whose overall word says it changed.
void apply(OrvaneOperations &database, const CameraNotice &notice) {
  static CacheNames before;
  before.take(database);
  const OrvaneOperations::Events events = database.apply_notice(notice);
  FUZZ_CHECK(before.kept(database));
  size_t next = 0;
  for (const auto &event : events) {
    while (next < sizeof event_order / sizeof event_order[0] && event_order[next] != event->event)
      ++next;
    FUZZ_CHECK(next < sizeof event_order / sizeof event_order[0]);
    ++next;
    FUZZ_CHECK(event->camera == handle && event->data != nullptr);
    FUZZ_CHECK((overall_flags(*event) & VX_FLAG_CHG) != 0);
  }
  FUZZ_CHECK(notice.complete || events.empty());
}

void deliver(const std::string &text, OrvaneOperations &lince, OrvaneOperations &lupa) {
  Json::Value json;
  if (!parse_camera_json(text.data(), text.size(), json))
    return;
  CameraNotice notice;
  // A malformed notice fails whole, before any cache is touched.
  if (!succeeds([&] { notice = CameraNotice::check(json, address); }))
    return;
  apply(lince, notice);
  apply(lupa, notice);
}

} // namespace

// The input is a sequence of notices separated by NUL bytes. Each starts with
// a byte that says how the camera sends it: bit 7 set for a binary message,
// the low 7 bits k for pieces of 8k bytes (k = 0: of the receive size). The
// notices reach the same two databases in turn, as those of one camera do.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  [[maybe_unused]] static const bool quiet = (logger_console(0), true);

  OrvaneOperations lince(SensorOperations::create(SensorOperations::LINCE_COLOR), handle, address);
  OrvaneOperations lupa(SensorOperations::create(SensorOperations::LUPA_MONO), handle, address);
  NoticeAssembler assembler;
  for_each_text(data, size, [&](const char *part, size_t length) {
    const uint8_t how = length > 0 ? static_cast<uint8_t>(part[0]) : 0;
    const bool binary = (how & 0x80) != 0;
    const size_t piece = (how & 0x7F) == 0 ? RX_PIECE : 8u * (how & 0x7F);
    const std::string text(part + (length > 0 ? 1 : 0), length > 0 ? length - 1 : 0);

    size_t offset = 0;
    NoticeAssembler::Result result;
    do {
      const size_t count = std::min(piece, text.size() - offset);
      const bool last = offset + count == text.size();
      result = assembler.add(text.data() + offset, count, last);
      offset += count;
      FUZZ_CHECK((result == NoticeAssembler::Result::PARTIAL) == !last);
    } while (offset < text.size());
    FUZZ_CHECK(assembler.length() == text.size());
    if (text.size() > NoticeAssembler::MAX_NOTICE) {
      FUZZ_CHECK(result == NoticeAssembler::Result::TOO_LONG);
      return;
    }
    FUZZ_CHECK(result == NoticeAssembler::Result::WHOLE && assembler.text() == text);
    // The channel drops a binary message unread.
    if (!binary)
      deliver(assembler.text(), lince, lupa);
  });
  return 0;
}
