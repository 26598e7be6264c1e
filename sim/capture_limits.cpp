// SPDX-License-Identifier: MIT
// The limits a simulated camera holds its capture registers to, per sensor family.
#include "sim/capture_limits.h"

#include <algorithm>

#include "sim/recording.h"

namespace VexlorSim {
namespace {

constexpr std::uint32_t kSlowestRate = 24;

std::uint32_t get(const RegisterModel &model, const char *name) {
  return model.value(name).value_or(0);
}

bool is_lupa(SensorType sensor) { return sensor == SensorType::L13C || sensor == SensorType::L13M; }

// Lince: frames are read out row by row; a row takes `clocks` pixel clocks,
// with `lead` clocks before the first row and `tail` after the last.
struct LinceRow {
  std::uint32_t widest; // the widest ROI this row length serves
  std::uint64_t clocks, lead_slow, tail_slow, lead_fast, tail_fast;
};

const LinceRow lince_rows[] = {
    {1280, 84, 98, 211, 117, 251},
    {1920, 124, 168, 735, 203, 1022},
    {2048, 132, 168, 735, 203, 1022},
    {0xFFFFFFFFu, 165, 168, 723, 203, 858},
};

std::uint32_t lince_ceiling(std::uint32_t width, std::uint32_t height, std::uint32_t mode) {
  const std::uint32_t binning = mode & 0xFF;
  const std::uint32_t subsampling = (mode >> 8) & 0xFF;
  if (binning == 0 || subsampling == 0)
    return 0;
  const bool slow = (mode & 0x10000000u) != 0;
  std::uint64_t clocks = 52, lead = 203, tail = 680; // narrow binned read-out
  if (width > 768 || binning < 2) {
    const LinceRow &row = *std::find_if(std::begin(lince_rows), std::end(lince_rows),
                                        [&](const LinceRow &r) { return width <= r.widest; });
    clocks = row.clocks;
    lead = slow ? row.lead_slow : row.lead_fast;
    tail = slow ? row.tail_slow : row.tail_fast;
  }
  const std::uint64_t lead_rows = (lead + clocks - 1) / clocks;
  const std::uint64_t frame_clocks = clocks * (height + lead_rows + 8) + 2 + tail;
  return static_cast<std::uint32_t>((slow ? 72000000ull : 86400000ull) / frame_clocks);
}

// Lupa: the ROI is read out in kernels of 24 columns.
std::uint32_t lupa_ceiling(std::uint32_t width, std::uint32_t height, std::uint32_t x_offset) {
  const std::int64_t first = x_offset / 24;
  const std::int64_t last = (std::int64_t{x_offset} + width - 1) / 24;
  const double line = 2.0 * static_cast<double>(last - first + 1) + 12.0;
  const double rate = 63000000.0 / (line * height + 465.0);
  return rate >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(rate);
}

std::uint32_t rate_ceiling(const RegisterModel &model, SensorType sensor) {
  const std::uint32_t width = get(model, "0xD300");
  const std::uint32_t height = get(model, "0xD304");
  const std::uint32_t ceiling = is_lupa(sensor) ? lupa_ceiling(width, height, get(model, "0xE81C"))
                                                : lince_ceiling(width, height, get(model, "0xE84C"));
  return std::min(ceiling, get(model, "0xE830"));
}

std::uint32_t longest_exposure(const RegisterModel &model) {
  const std::uint32_t rate = std::max(get(model, "0xE824"), kSlowestRate);
  return 1000000 / rate - get(model, "0xC0F0");
}

bool known_bit_mode(SensorType sensor, std::uint32_t code) {
  static const std::uint32_t lince[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x20, 0x21, 0x23, 0x30};
  static const std::uint32_t lupa[] = {0x10, 0x11, 0x12, 0x20};
  if (is_lupa(sensor))
    return std::find(std::begin(lupa), std::end(lupa), code) != std::end(lupa);
  return std::find(std::begin(lince), std::end(lince), code) != std::end(lince);
}

bool within_roi(std::uint32_t value, std::uint32_t least, std::uint32_t most) {
  return value >= least && value <= most && value % 2 == 0;
}

std::uint32_t session_frames(const RegisterModel &model) {
  const std::uint64_t bytes = frame_bytes(model);
  const std::uint64_t frame_qw = (bytes + 31) / 32 * 2 + 2;
  const std::uint32_t length = get(model, "0xC010");
  const std::uint32_t overhead = get(model, "0xC01C");
  return length > overhead ? static_cast<std::uint32_t>((length - overhead) / frame_qw) : 0;
}

} // namespace

void guard_capture_limits(RegisterModel &model, SensorType sensor) {
  model.guard("0xC020", [sensor](const RegisterModel &, std::uint32_t code) {
    return known_bit_mode(sensor, code);
  });
  model.guard("0xD300", [](const RegisterModel &m, std::uint32_t width) {
    return within_roi(width, get(m, "0xC054"), get(m, "0xA020"));
  });
  model.guard("0xD304", [](const RegisterModel &m, std::uint32_t height) {
    return within_roi(height, get(m, "0xC058"), get(m, "0xA024"));
  });
  model.guard("0xE824", [sensor](const RegisterModel &m, std::uint32_t rate) {
    return rate >= kSlowestRate && rate <= rate_ceiling(m, sensor);
  });
  model.guard("0xE82C", [](const RegisterModel &m, std::uint32_t exposure) {
    return exposure >= get(m, "0xE83C") && exposure <= longest_exposure(m);
  });
  model.guard("0xA030", [](const RegisterModel &m, std::uint32_t units) {
    const std::uint32_t memory = get(m, "0xC014") - get(m, "0xC018");
    return (std::uint64_t{units} << 24) <= memory;
  });
  model.guard("0xC080", [](const RegisterModel &m, std::uint32_t position) {
    if ((position & 0x80000000u) == 0)
      return position <= 100; // per cent of the session
    return (position & 0x7FFFFFFFu) <= session_frames(m);
  });
}

bool affects_timing(const std::string &name) {
  static const char *const names[] = {"0xC020", "0xD300", "0xD304", "0xE81C",
                                      "0xE824", "0xE82C", "0xE830", "0xE84C"};
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

void settle_capture(RegisterModel &model, SensorType sensor, std::vector<std::string> &changed) {
  const std::uint32_t ceiling = rate_ceiling(model, sensor);
  if (get(model, "0xE824") > ceiling)
    model.update("0xE824", ceiling, changed);
  const std::uint32_t longest = longest_exposure(model);
  if (get(model, "0xE82C") > longest)
    model.update("0xE82C", longest, changed);
}

} // namespace VexlorSim
