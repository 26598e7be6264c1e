// SPDX-License-Identifier: MIT
// Example C# host: opens a camera through the CS_VX_ twins, prints its information and capture state.
using System;
using System.Runtime.InteropServices;

[StructLayout(LayoutKind.Sequential, CharSet = CharSet.Ansi)]
struct CameraInformation {
  public ushort major;
  public ushort minor;
  public uint overall_flags;
  [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 33)] public string device_version;
  public uint device_version_flags;
  [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 49)] public string manufacturer_info;
  public uint manufacturer_info_flags;
  [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 33)] public string manufacturer_name;
  public uint manufacturer_name_flags;
  [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 33)] public string model_name;
  public uint model_name_flags;
  [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 33)] public string serial_number;
  public uint serial_number_flags;
  [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 17)] public string user_defined_name;
  public uint user_defined_name_flags;
}

[StructLayout(LayoutKind.Sequential)]
struct CaptureSettings {
  public ushort major;
  public ushort minor;
  public uint overall_flags;

  public uint geometry_group_flags;
  public uint bit_mode, bit_mode_flags, bit_mode_supported;
  public uint roi_width, roi_width_flags, roi_width_max, roi_width_min, roi_width_step;
  public uint roi_height, roi_height_flags, roi_height_max, roi_height_min, roi_height_step;

  public uint timing_group_flags;
  public uint record_length, record_length_flags, record_length_max;
  public uint trigger_position, trigger_position_flags;
  public uint frame_rate, frame_rate_flags, frame_rate_max, frame_rate_min, frame_rate_step;

  public uint exposure_group_flags;
  public uint exposure, exposure_flags, exposure_max, exposure_min, exposure_step;
}

// The twins this host uses. The calling convention matters on 32-bit x86 only.
static class Vexlor {
  const string Library = "vexlor";
  const CallingConvention StdCall = CallingConvention.StdCall;

  [DllImport(Library, EntryPoint = "CS_VX_VersionMaj", CallingConvention = StdCall)]
  public static extern int VersionMaj();
  [DllImport(Library, EntryPoint = "CS_VX_VersionMin", CallingConvention = StdCall)]
  public static extern int VersionMin();
  // The text lives in the library's buffer: never let the marshaller free it.
  [DllImport(Library, EntryPoint = "CS_VX_str_flags", CallingConvention = StdCall)]
  public static extern IntPtr StrFlags(uint flags);

  [DllImport(Library, EntryPoint = "CS_VX_register", CallingConvention = StdCall)]
  public static extern int Register(ref IntPtr client, IntPtr callback, IntPtr userData);
  [DllImport(Library, EntryPoint = "CS_VX_unregister", CallingConvention = StdCall)]
  public static extern int Unregister(IntPtr client);
  [DllImport(Library, EntryPoint = "CS_VX_get_handle_by_name", CallingConvention = StdCall)]
  public static extern int GetHandleByName(IntPtr client, ref IntPtr camera, string name);
  [DllImport(Library, EntryPoint = "CS_VX_release_handle", CallingConvention = StdCall)]
  public static extern int ReleaseHandle(IntPtr client, IntPtr camera);

  [DllImport(Library, EntryPoint = "CS_VX_camera_information_init", CallingConvention = StdCall)]
  public static extern int CameraInformationInit(ref CameraInformation record, int size);
  [DllImport(Library, EntryPoint = "CS_VX_get_camera_information_syn", CallingConvention = StdCall)]
  public static extern int GetCameraInformation(IntPtr client, IntPtr camera,
                                                ref CameraInformation record);
  [DllImport(Library, EntryPoint = "CS_VX_capture_settings_init", CallingConvention = StdCall)]
  public static extern int CaptureSettingsInit(ref CaptureSettings record, int size);
  [DllImport(Library, EntryPoint = "CS_VX_setup_capture_syn", CallingConvention = StdCall)]
  public static extern int SetupCapture(IntPtr client, IntPtr camera, ref CaptureSettings input,
                                        ref CaptureSettings output);

  public static string FlagText(uint flags) { return Marshal.PtrToStringAnsi(StrFlags(flags)); }
}

static class CameraInfo {
  const uint FlagErr = 0x4;

  static void Fail(string reason) { throw new Exception(reason); }

  static void CheckVersion(string record, ushort major, ushort minor) {
    if (major != Vexlor.VersionMaj() || minor != Vexlor.VersionMin())
      Fail(String.Format("the {0} record has version {1}.{2}, the library {3}.{4}", record, major,
                         minor, Vexlor.VersionMaj(), Vexlor.VersionMin()));
  }

  static void PrintInformation(IntPtr client, IntPtr camera) {
    var info = new CameraInformation();
    if (Vexlor.CameraInformationInit(ref info, Marshal.SizeOf(typeof(CameraInformation))) != 0)
      Fail("the information record's layout does not match the library's");
    CheckVersion("information", info.major, info.minor);
    if (Vexlor.GetCameraInformation(client, camera, ref info) != 0 || (info.overall_flags & FlagErr) != 0)
      Fail("the information read did not complete");
    Console.WriteLine("Camera information");
    Console.WriteLine("  manufacturer       {0}", info.manufacturer_name);
    Console.WriteLine("  model              {0}", info.model_name);
    Console.WriteLine("  device version     {0}", info.device_version);
    Console.WriteLine("  manufacturer info  {0}", info.manufacturer_info);
    Console.WriteLine("  serial number      {0}", info.serial_number);
    Console.WriteLine("  user-defined name  {0}", info.user_defined_name);
  }

  static void PrintCapture(IntPtr client, IntPtr camera) {
    var c = new CaptureSettings();
    if (Vexlor.CaptureSettingsInit(ref c, Marshal.SizeOf(typeof(CaptureSettings))) != 0)
      Fail("the capture record's layout does not match the library's");
    CheckVersion("capture", c.major, c.minor);
    var input = c;
    if (Vexlor.SetupCapture(client, camera, ref input, ref c) != 0 || (c.overall_flags & FlagErr) != 0)
      Fail("the capture read did not complete");
    Console.WriteLine("Capture");
    Console.WriteLine("  bit mode           0x{0:X3} (supported 0x{1:X3})", c.bit_mode, c.bit_mode_supported);
    Console.WriteLine("  ROI width          {0} ({1} to {2}, step {3})", c.roi_width, c.roi_width_min,
                      c.roi_width_max, c.roi_width_step);
    Console.WriteLine("  ROI height         {0} ({1} to {2}, step {3})", c.roi_height, c.roi_height_min,
                      c.roi_height_max, c.roi_height_step);
    Console.WriteLine("  record length      {0} frames (at most {1})", c.record_length, c.record_length_max);
    Console.WriteLine("  trigger position   frame {0}", c.trigger_position);
    Console.WriteLine("  frame rate         {0} fps ({1} to {2}, step {3})", c.frame_rate, c.frame_rate_min,
                      c.frame_rate_max, c.frame_rate_step);
    Console.WriteLine("  exposure           {0} us ({1} to {2}, step {3})", c.exposure, c.exposure_min,
                      c.exposure_max, c.exposure_step);
    Console.WriteLine("  flags              {0}", Vexlor.FlagText(c.overall_flags));
  }

  // A name that does not resolve gives no handle and leaves the host's untouched.
  static void CheckUnresolvableName(IntPtr client, IntPtr camera) {
    IntPtr untouched = camera;
    if (Vexlor.GetHandleByName(client, ref untouched, "no-such-camera.invalid") != 1)
      Fail("an unresolvable camera name was opened");
    if (untouched != camera)
      Fail("a failed open wrote the host's handle");
  }

  static int Main(string[] args) {
    if (args.Length != 1) {
      Console.Error.WriteLine("usage: camera-info-cs.exe CAMERA-ADDRESS");
      return 2;
    }
    IntPtr client = IntPtr.Zero;
    if (Vexlor.Register(ref client, IntPtr.Zero, IntPtr.Zero) != 0) {
      Console.Error.WriteLine("camera-info-cs: cannot register a client");
      return 1;
    }
    IntPtr camera = IntPtr.Zero;
    int status = 0;
    try {
      if (Vexlor.GetHandleByName(client, ref camera, args[0]) != 0)
        Fail("cannot open camera " + args[0]);
      Console.WriteLine("Camera {0}, handle 0x{1:X8}", args[0], camera.ToInt64());
      PrintInformation(client, camera);
      PrintCapture(client, camera);
      CheckUnresolvableName(client, camera);
    } catch (Exception e) {
      Console.Error.WriteLine("camera-info-cs: {0}", e.Message);
      status = 1;
    }
    if (camera != IntPtr.Zero && Vexlor.ReleaseHandle(client, camera) != 0)
      status = 1;
    if (Vexlor.Unregister(client) != 0)
      status = 1;
    return status;
  }
}
