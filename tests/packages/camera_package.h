// SPDX-License-Identifier: MIT
// The base of vexlor-test's packages: one camera, named by "-a ADDRESS", and the check helper.
#pragma once

#include <string>

#include "errors/note.h"
#include "test_runner/test_runner.h"
#include "vexlor/vexlor.h"

namespace VexlorPackages {

// Throws VexlorTest::Failure with the formatted reason unless `holds`.
void expect(bool holds, const char *format, ...) VX_PRINTF_FORMAT(2, 3);

// A client of its own with one handle on the camera at `address`, from
// construction (which throws Failure when the camera cannot be opened) to
// destruction.
class OpenCamera {
public:
  explicit OpenCamera(const std::string &address);
  ~OpenCamera();
  OpenCamera(const OpenCamera &) = delete;
  OpenCamera &operator=(const OpenCamera &) = delete;

  VX_CLIENT_HANDLE client() const { return client_; }
  VX_CAMERA_HANDLE camera() const { return camera_; }

private:
  VX_CLIENT_HANDLE client_ = nullptr;
  VX_CAMERA_HANDLE camera_ = nullptr;
};

// A package that checks what holds for any camera of the series. Its one
// option, "-a ADDRESS", names the camera (127.0.0.2 without it); it refuses
// every other.
class CameraPackage : public VexlorTest::TestPackage {
public:
  CameraPackage(const char *name, const char *title) : name_(name), title_(title) {}

  std::string name() const override { return name_; }
  std::string title() const override { return title_; }
  void help(FILE *stream) const override;
  bool parse_options(int argc, char **argv) override;
  void run() override;

protected:
  // The package's checks on the opened camera.
  virtual void check(const OpenCamera &camera) = 0;
  const std::string &address() const { return address_; }

  // The camera's `what` state, read with a fresh record as input; fails
  // unless the read returned 0 and completed.
  template <typename Record>
  Record read_state(const OpenCamera &camera, int (*init)(Record *, int),
                    int (*read)(VX_CLIENT_HANDLE, VX_CAMERA_HANDLE, const Record *, Record *),
                    const char *what) const {
    Record record;
    init(&record, sizeof record);
    expect(read(camera.client(), camera.camera(), &record, &record) == 0,
           "Cannot read the %s state of camera %s", what, address_.c_str());
    expect((record.overall_flags & VX_FLAG_ERR) == 0, "The %s read did not complete", what);
    return record;
  }

private:
  std::string name_;
  std::string title_;
  std::string address_ = "127.0.0.2";
};

} // namespace VexlorPackages
