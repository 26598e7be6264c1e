// SPDX-License-Identifier: MIT
// Capture state: every value within its limits, and a bit mode the camera supports.
#include "packages/camera_package.h"
#include "packages/packages.h"

namespace VexlorPackages {
namespace {

void expect_within(const char *what, uint32_t value, uint32_t min, uint32_t max) {
  expect(min <= value && value <= max, "The %s %u lies outside %u to %u", what, value, min, max);
}

class CapturePackage : public CameraPackage {
public:
  CapturePackage() : CameraPackage("capture", "Capture state") {}

protected:
  void check(const OpenCamera &camera) override {
    const VX_CAPTURE_SETTINGS c =
        read_state(camera, VX_capture_settings_init, VX_setup_capture_syn, "capture");

    const bool one_bit = c.bit_mode != 0 && (c.bit_mode & (c.bit_mode - 1)) == 0;
    expect(one_bit && (c.bit_mode & c.bit_mode_supported) != 0,
           "Bit mode 0x%X is not one of the supported 0x%X", c.bit_mode, c.bit_mode_supported);
    expect_within("ROI width", c.roi_width, c.roi_width_min, c.roi_width_max);
    expect_within("ROI height", c.roi_height, c.roi_height_min, c.roi_height_max);
    expect(c.roi_width_step != 0 && c.roi_height_step != 0, "An ROI step is 0");
    expect_within("record length", c.record_length, 1, c.record_length_max);
    expect_within("trigger position", c.trigger_position, 0, c.record_length);
    expect_within("frame rate", c.frame_rate, c.frame_rate_min, c.frame_rate_max);
    expect_within("exposure", c.exposure, c.exposure_min, c.exposure_max);
  }
};

} // namespace

std::unique_ptr<VexlorTest::TestPackage> make_capture_package() {
  return std::make_unique<CapturePackage>();
}

} // namespace VexlorPackages
