// SPDX-License-Identifier: MIT
// Camera information: a complete read of terminated strings from the series' maker.
#include <strings.h>

#include <cstring>

#include "packages/camera_package.h"
#include "packages/packages.h"

namespace VexlorPackages {
namespace {

class InformationPackage : public CameraPackage {
public:
  InformationPackage() : CameraPackage("information", "Camera information") {}

protected:
  void check(const OpenCamera &camera) override {
    VX_CAMERA_INFORMATION info;
    expect(VX_get_camera_information_syn(camera.client(), camera.camera(), &info) == 0,
           "Cannot read the information of camera %s", address().c_str());
    expect(info.major == VX_API_VERSION_MAJOR && info.minor == VX_API_VERSION_MINOR,
           "Information record of version %u.%u", info.major, info.minor);
    expect((info.overall_flags & VX_FLAG_ERR) == 0, "The information read did not complete");

    const struct {
      const char *what;
      const char *text;
      std::size_t size;
    } strings[] = {
        {"device version", info.device_version, sizeof info.device_version},
        {"manufacturer information", info.manufacturer_info, sizeof info.manufacturer_info},
        {"manufacturer name", info.manufacturer_name, sizeof info.manufacturer_name},
        {"model name", info.model_name, sizeof info.model_name},
        {"serial number", info.serial_number, sizeof info.serial_number},
        {"user-defined name", info.user_defined_name, sizeof info.user_defined_name},
    };
    for (const auto &string : strings)
      expect(std::memchr(string.text, '\0', string.size) != nullptr, "The %s is not terminated",
             string.what);
    expect(strcasecmp(info.manufacturer_name, "vexlor") == 0, "Manufacturer \"%s\" is not Vexlor",
           info.manufacturer_name);
    expect(info.model_name[0] != '\0' && info.device_version[0] != '\0',
           "The camera names no model or device version");
  }
};

} // namespace

std::unique_ptr<VexlorTest::TestPackage> make_information_package() {
  return std::make_unique<InformationPackage>();
}

} // namespace VexlorPackages
