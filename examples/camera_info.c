/* SPDX-License-Identifier: MIT */
/* Example host: opens a camera by address, prints its information and state, releases it. */
#include <inttypes.h>
#include <stdio.h>

#include "vexlor/vexlor.h"

/* A read whose processing ended early (a lost connection, a malformed reply)
 * still returns 0, with Err in the record's overall flag word. */
static int report(const char *what, uint32_t overall_flags) {
  char text[16];
  if ((overall_flags & VX_FLAG_ERR) == 0)
    return 0;
  VX_str_flags(overall_flags, text, sizeof text);
  fprintf(stderr, "camera-info: the %s read did not complete (flags %s)\n", what, text);
  return 1;
}

static int print_information(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera) {
  VX_CAMERA_INFORMATION info;
  if (VX_get_camera_information_syn(client, camera, &info) != 0)
    return 1;
  printf("Camera information\n");
  printf("  manufacturer       %s\n", info.manufacturer_name);
  printf("  model              %s\n", info.model_name);
  printf("  device version     %s\n", info.device_version);
  printf("  manufacturer info  %s\n", info.manufacturer_info);
  printf("  serial number      %s\n", info.serial_number);
  printf("  user-defined name  %s\n", info.user_defined_name);
  return report("information", info.overall_flags);
}

static int print_capture(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera) {
  VX_CAPTURE_SETTINGS c;
  VX_capture_settings_init(&c, sizeof c);
  if (VX_setup_capture_syn(client, camera, &c, &c) != 0)
    return 1;
  printf("Capture\n");
  printf("  bit mode           0x%03X (supported 0x%03X)\n", c.bit_mode, c.bit_mode_supported);
  printf("  ROI width          %u (%u to %u, step %u)\n", c.roi_width, c.roi_width_min,
         c.roi_width_max, c.roi_width_step);
  printf("  ROI height         %u (%u to %u, step %u)\n", c.roi_height, c.roi_height_min,
         c.roi_height_max, c.roi_height_step);
  printf("  record length      %u frames (at most %u)\n", c.record_length, c.record_length_max);
  printf("  trigger position   frame %u\n", c.trigger_position);
  printf("  frame rate         %u fps (%u to %u, step %u)\n", c.frame_rate, c.frame_rate_min,
         c.frame_rate_max, c.frame_rate_step);
  printf("  exposure           %u us (%u to %u, step %u)\n", c.exposure, c.exposure_min,
         c.exposure_max, c.exposure_step);
  return report("capture", c.overall_flags);
}

static int print_download(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera) {
  VX_DOWNLOAD_SETTINGS d;
  VX_download_settings_init(&d, sizeof d);
  if (VX_setup_download_syn(client, camera, &d, &d) != 0)
    return 1;
  printf("Download\n");
  printf("  frames             %u to %u (at most %u to %u)\n", d.start_frame, d.end_frame,
         d.start_frame_max, d.end_frame_max);
  printf("  JPEG quality       %u (%u to %u)\n", d.jpeg_quality, d.jpeg_quality_min,
         d.jpeg_quality_max);
  printf("  format             0x%02X (supported 0x%02X)\n", d.format, d.format_supported);
  return report("download", d.overall_flags);
}

static int print_playback(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera) {
  VX_PLAYBACK_SETTINGS p;
  VX_playback_settings_init(&p, sizeof p);
  if (VX_setup_playback_syn(client, camera, &p, &p) != 0)
    return 1;
  printf("Playback\n");
  printf("  command            0x%X (supported 0x%X)\n", p.command, p.command_supported);
  printf("  current frame      %u (at most %u)\n", p.current_frame, p.current_frame_max);
  printf("  cut in, cut out    %u (at most %u), %u (at most %u)\n", p.cut_in, p.cut_in_max,
         p.cut_out, p.cut_out_max);
  printf("  rate               %u\n", p.rate);
  printf("  trigger frame      %u\n", p.trigger_frame);
  return report("playback", p.overall_flags);
}

static int print_command(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE camera) {
  VX_COMMAND k;
  VX_command_init(&k, sizeof k);
  if (VX_command_syn(client, camera, &k, &k) != 0)
    return 1;
  printf("Command\n");
  printf("  state              0x%X%s\n", k.state,
         k.state == VX_STATE_RECORDED ? " (holds a recording)" : "");
  printf("  allowed commands   0x%X\n", k.allowed);
  return report("command", k.overall_flags);
}

int main(int argc, char **argv) {
  VX_CLIENT_HANDLE client;
  VX_CAMERA_HANDLE camera;
  int failed;

  if (argc != 2) {
    fprintf(stderr, "usage: %s CAMERA-ADDRESS\n", argv[0]);
    return 2;
  }
  if (VX_register(&client, NULL, NULL) != 0)
    return 1;
  if (VX_get_handle_by_name(client, &camera, argv[1]) != 0) {
    fprintf(stderr, "%s: cannot open camera %s\n", argv[0], argv[1]);
    VX_unregister(client);
    return 1;
  }
  printf("Camera %s, handle 0x%08" PRIXPTR "\n", argv[1], (uintptr_t)camera);

  failed = print_information(client, camera);
  failed |= print_capture(client, camera);
  failed |= print_download(client, camera);
  failed |= print_playback(client, camera);
  failed |= print_command(client, camera);

  failed |= VX_release_handle(client, camera) != 0;
  failed |= VX_unregister(client) != 0;
  return failed ? 1 : 0;
}
