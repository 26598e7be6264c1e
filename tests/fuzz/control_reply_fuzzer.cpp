// SPDX-License-Identifier: MIT
// Fuzz target: control replies, parsed as the control channel parses them and applied through
// every path a reply takes: the probe, each register cache of a database of each sensor family
// with the readers that follow its load, the text registers and the store statuses.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

#include "camera_services/orvane_operations.h"
#include "camera_services/sensor_operations.h"
#include "errors/logger.h"
#include "fuzz/cache_snapshot.h"
#include "fuzz/fuzz_target.h"
#include "websocket/camera_json.h"

namespace {

const std::string address = "127.0.0.2";
constexpr uint32_t handle = 0x0200007F;

template <size_t N> bool terminated(const char (&field)[N]) {
  return std::memchr(field, '\0', N) != nullptr;
}

// A load reply applied to a register cache changes all of it or nothing.
void load_registers(RegisterMap &cache, const Json::Value &reply) {
  static Snapshot<uint32_t> before;
  before.take(cache);
  uint8_t sn = 0x5A;
  const bool applied = succeeds([&] { CameraOperations::apply_register_reply(cache, reply, &sn); });
  FUZZ_CHECK(before.matches(cache, !applied));
  FUZZ_CHECK(applied || sn == 0x5A);
}

void load_strings(OrvaneOperations &database, const Json::Value &reply) {
  StringMap &strings = database.info_strings();
  static Snapshot<std::string> before;
  before.take(strings);
  uint8_t sn = 0x5A;
  const bool applied = succeeds([&] { CameraOperations::apply_string_reply(strings, reply, &sn); });
  FUZZ_CHECK(before.matches(strings, !applied));
  FUZZ_CHECK(applied || sn == 0x5A);
  database.parse_camera_information();
  const VX_CAMERA_INFORMATION &info = database.cached_info();
  FUZZ_CHECK(terminated(info.user_defined_name) && terminated(info.device_version) &&
             terminated(info.manufacturer_info) && terminated(info.manufacturer_name) &&
             terminated(info.model_name) && terminated(info.serial_number));
}

// The reply as the load of every cache of the database, each followed by what
// reads that cache: its reader, its merge and the memory formulas.
void apply_to_database(OrvaneOperations &database, const Json::Value &reply) {
  load_registers(database.capture_registers(), reply);
  if (succeeds([&] { database.read_capture_settings(); })) {
    VX_CAPTURE_SETTINGS settings;
    VX_capture_settings_init(&settings, sizeof settings);
    database.merge_capture_settings(settings);
    succeeds([&] { database.length_for_frames(database.cached_capture().record_length); });
  }

  load_registers(database.download_registers(), reply);
  database.read_download_settings();
  VX_DOWNLOAD_SETTINGS download;
  VX_download_settings_init(&download, sizeof download);
  database.merge_download_settings(download);

  load_registers(database.playback_registers(), reply);
  database.read_playback_settings();
  VX_PLAYBACK_SETTINGS playback;
  VX_playback_settings_init(&playback, sizeof playback);
  database.merge_playback_settings(playback);

  load_registers(database.command_registers(), reply);
  database.read_command_state();
  load_registers(database.progress_registers(), reply);
  database.read_progress();
  VX_PROGRESS progress;
  CameraOperations::progress_init(&progress);
  database.merge_progress(progress);

  load_strings(database, reply);
}

void apply_as_store_reply(const Json::Value &reply) {
  std::map<std::string, uint32_t> result;
  if (succeeds([&] { CameraOperations::parse_store_response(result, reply); }))
    for (const auto &entry : result)
      FUZZ_CHECK(entry.second == 0 || entry.second == VX_FLAG_ERR);
}

void apply_as_probe_reply(const Json::Value &reply) {
  std::unique_ptr<CameraOperations> database;
  succeeds([&] { database.reset(CameraOperations::from_probe_reply(reply, address, handle)); });
}

} // namespace

// The input is a sequence of replies separated by NUL bytes, which reach the
// same two databases in turn, as the loads of one camera do: a state in one
// reply governs how a later one is read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Log lines are formatted but go nowhere.
  [[maybe_unused]] static const bool quiet = (logger_console(0), true);

  OrvaneOperations lince(SensorOperations::create(SensorOperations::LINCE_COLOR), handle, address);
  OrvaneOperations lupa(SensorOperations::create(SensorOperations::LUPA_MONO), handle, address);
  for_each_text(data, size, [&](const char *text, size_t length) {
    Json::Value reply;
    // A reply that does not parse completes its request as a failed
    // exchange, which the database sees as a null reply.
    if (!parse_camera_json(text, length, reply))
      reply = Json::Value();
    apply_as_probe_reply(reply);
    apply_to_database(lince, reply);
    apply_to_database(lupa, reply);
    apply_as_store_reply(reply);
  });
  return 0;
}
