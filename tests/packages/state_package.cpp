// SPDX-License-Identifier: MIT
// Download, playback and command state: complete reads, values within their limits.
#include "packages/camera_package.h"
#include "packages/packages.h"

namespace VexlorPackages {
namespace {

void expect_at_most(const char *what, uint32_t value, uint32_t max) {
  expect(value <= max, "The %s %u lies above its maximum %u", what, value, max);
}

bool one_bit_of(uint32_t value, uint32_t mask) {
  return value != 0 && (value & (value - 1)) == 0 && (value & mask) == value;
}

class StatePackage : public CameraPackage {
public:
  StatePackage() : CameraPackage("state", "Download, playback and command state") {}

protected:
  void check(const OpenCamera &camera) override {
    check_download(camera);
    check_playback(camera);
    check_command(camera);
  }

private:
  void check_download(const OpenCamera &camera) const {
    const VX_DOWNLOAD_SETTINGS d = read_state(camera, VX_download_settings_init, VX_setup_download_syn, "download");
    expect_at_most("download start frame", d.start_frame, d.start_frame_max);
    expect_at_most("download end frame", d.end_frame, d.end_frame_max);
    expect(d.jpeg_quality_min <= d.jpeg_quality && d.jpeg_quality <= d.jpeg_quality_max,
           "The JPEG quality %u lies outside %u to %u", d.jpeg_quality, d.jpeg_quality_min,
           d.jpeg_quality_max);
    expect(one_bit_of(d.format, d.format_supported), "Format 0x%X is not one of the supported 0x%X",
           d.format, d.format_supported);
  }

  void check_playback(const OpenCamera &camera) const {
    const VX_PLAYBACK_SETTINGS p = read_state(camera, VX_playback_settings_init, VX_setup_playback_syn, "playback");
    expect(one_bit_of(p.command, VX_PLAY_RUN | VX_PLAY_RUN_ALT | VX_PLAY_PAUSE),
           "Playback command 0x%X is none of the playback commands", p.command);
    expect_at_most("current frame", p.current_frame, p.current_frame_max);
    expect_at_most("cut-in", p.cut_in, p.cut_in_max);
    expect_at_most("cut-out", p.cut_out, p.cut_out_max);
  }

  void check_command(const OpenCamera &camera) const {
    const VX_COMMAND k = read_state(camera, VX_command_init, VX_command_syn, "command");
    expect(one_bit_of(k.state, VX_STATE_1 | VX_STATE_2 | VX_STATE_3 | VX_STATE_RECORDED),
           "State 0x%X is none of the camera states", k.state);
    expect((k.allowed & ~(VX_CMD_1 | VX_CMD_2 | VX_CMD_3)) == 0,
           "Allowed commands 0x%X hold more than the commands", k.allowed);
  }
};

} // namespace

std::unique_ptr<VexlorTest::TestPackage> make_state_package() {
  return std::make_unique<StatePackage>();
}

} // namespace VexlorPackages
