// SPDX-License-Identifier: MIT
// Factory defaults of an Orvane-series camera's registers for each image sensor.
#include "sim/orvane_registers.h"

#include <libwebsockets.h>

#include <stdexcept>
#include <vector>

namespace VexlorSim {
namespace {

bool is_lupa(SensorType sensor) { return sensor == SensorType::L13C || sensor == SensorType::L13M; }

std::string sensor_text(SensorType sensor) {
  auto id = static_cast<std::uint32_t>(sensor);
  return {static_cast<char>(id >> 24), static_cast<char>(id >> 16), static_cast<char>(id >> 8),
          static_cast<char>(id)};
}

} // namespace

std::string framed_user_defined_name(const std::string &name) {
  // The encoder wants room for one more group and the terminator.
  std::vector<char> encoded(4 * (name.size() / 3 + 2) + 1);
  int length = lws_b64_encode_string(name.data(), static_cast<int>(name.size()), encoded.data(),
                                     static_cast<int>(encoded.size()));
  if (length < 0)
    throw std::runtime_error("base-64 encoding of the user-defined name failed");
  return "UDN:" + std::string(encoded.data(), static_cast<std::size_t>(length)) + ":UDNEND";
}

RegisterModel orvane_registers(SensorType sensor, const std::string &address) {
  RegisterModel model;
  const bool lupa = is_lupa(sensor);

  // Camera information (bootstrap strings); the camera never accepts a store to them.
  const std::pair<const char *, std::string> strings[] = {
      {"0x0048", "Vexlor"},
      {"0x0068", "Orvane " + sensor_text(sensor)},
      {"0x0088", "2.4.0"},
      {"0x00A8", "Simulated camera"},
      {"0x00D8", "SIM-" + address},
      {"0x00E8", framed_user_defined_name("Cam " + address)},
  };
  for (const auto &entry : strings) {
    model.set_text(entry.first, entry.second);
    model.set_store_behaviour(entry.first, StoreBehaviour::Refuse);
  }

  // Probe: sensor type, KRN mode off.
  model.set("0xC064", static_cast<std::uint32_t>(sensor));
  model.set("0xC7B0", 0);
  model.set("0xC7B4", 0x100000);

  // Geometry: a Lince sensor of 2560 x 2048 at 1920 x 1080 (at most 634 fps
  // with 1 x 1 read-out), a Lupa sensor of 1280 x 1024 in full (at most 510 fps).
  model.set("0xA020", lupa ? 1280 : 2560);
  model.set("0xA024", lupa ? 1024 : 2048);
  model.set("0xC054", 64);
  model.set("0xC058", 16);
  model.set("0xD300", lupa ? 1280 : 1920);
  model.set("0xD304", lupa ? 1024 : 1080);
  model.set("0xE81C", 0);
  model.set("0xE84C", 0x0101);
  model.set("0xE830", 100000);
  model.set("0xC020", 16);

  // Timing and exposure: 500 fps, 1000 us, longest exposure 1999 us.
  model.set("0xE824", 500);
  model.set("0xE82C", 1000);
  model.set("0xE83C", 2);
  model.set("0xC0F0", 1);
  model.set("0xE838", 0);
  model.set("0xC080", 50);

  // Memory in qw: 16 GiB of image memory less 256 MiB; the session takes all of it.
  model.set("0xC014", 0x40000000);
  model.set("0xC018", 0x01000000);
  model.set("0xC01C", 0x1000);
  model.set("0xA030", 0x3F);
  model.set("0xC010", 0x3F000000);
  model.link("0xA030", "0xC010", [](std::uint32_t units) {
    return units > 0xFF ? 0xFFFFFFFFu : units << 24;
  });

  // Download, playback, progress and state: idle, nothing recorded.
  const char *zero[] = {"0xC140", "0xC180", "0xC2B4", "0xC2B8", "0xB800", "0xB814", "0xB818",
                        "0xB81C", "0xC0F8", "0xD400", "0xA050", "0xA054", "0xA058", "0xC008",
                        "0xC08C", "0xC090", "0xC100", "0xC24C", "0xC290", "0xD310"};
  for (const char *name : zero)
    model.set(name, 0);
  model.set("0xC0AC", 90);
  model.set("0xC294", 1);
  model.set("0xE854", kStateIdle);
  return model;
}

} // namespace VexlorSim
