// SPDX-License-Identifier: MIT
// Camera handles: one handle per address, however often it is opened; no handle for a bad name.
#include <cinttypes>

#include "packages/camera_package.h"
#include "packages/packages.h"

namespace VexlorPackages {
namespace {

class HandlesPackage : public CameraPackage {
public:
  HandlesPackage() : CameraPackage("handles", "Camera handles") {}

protected:
  void check(const OpenCamera &camera) override {
    VX_CAMERA_HANDLE again = nullptr;
    expect(VX_get_handle_by_name(camera.client(), &again, address().c_str()) == 0,
           "Cannot open camera %s a second time", address().c_str());
    const bool same = again == camera.camera();
    VX_release_handle(camera.client(), again);
    expect(same, "Camera %s opened twice gave handles 0x%08" PRIXPTR " and 0x%08" PRIXPTR,
           address().c_str(), reinterpret_cast<uintptr_t>(camera.camera()),
           reinterpret_cast<uintptr_t>(again));

    VX_CAMERA_HANDLE untouched = camera.camera();
    expect(VX_get_handle_by_name(camera.client(), &untouched, "no-such-camera.invalid") == 1,
           "An unresolvable camera name was opened");
    expect(untouched == camera.camera(), "A failed open wrote its result");
  }
};

} // namespace

std::unique_ptr<VexlorTest::TestPackage> make_handles_package() {
  return std::make_unique<HandlesPackage>();
}

} // namespace VexlorPackages
