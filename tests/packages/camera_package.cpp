// SPDX-License-Identifier: MIT
// Option parsing, camera opening and the check helper of vexlor-test's packages.
#include "packages/camera_package.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace VexlorPackages {

void expect(bool holds, const char *format, ...) {
  if (holds)
    return;
  va_list arguments;
  va_start(arguments, format);
  va_list measuring;
  va_copy(measuring, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  std::vector<char> text(length > 0 ? static_cast<std::size_t>(length) + 1 : 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, arguments);
  va_end(arguments);
  throw VexlorTest::Failure(text.data());
}

OpenCamera::OpenCamera(const std::string &address) {
  expect(VX_register(&client_, nullptr, nullptr) == 0, "Cannot register a client");
  if (VX_get_handle_by_name(client_, &camera_, address.c_str()) != 0) {
    VX_unregister(client_);
    expect(false, "Cannot open camera %s", address.c_str());
  }
}

OpenCamera::~OpenCamera() {
  VX_release_handle(client_, camera_);
  VX_unregister(client_);
}

void CameraPackage::help(FILE *stream) const {
  std::fprintf(stream, "  -T %s [-a ADDRESS] -X\n      %s of the camera at ADDRESS (127.0.0.2)\n",
               name_.c_str(), title_.c_str());
}

bool CameraPackage::parse_options(int argc, char **argv) {
  for (; optind < argc && std::strcmp(argv[optind], "-X") != 0; ++optind) {
    if (std::strcmp(argv[optind], "-a") == 0 && optind + 1 < argc) {
      address_ = argv[++optind];
      continue;
    }
    std::fprintf(stderr, "%s: unknown option %s\n", name_.c_str(), argv[optind]);
    return false;
  }
  selected = true;
  return true;
}

void CameraPackage::run() {
  OpenCamera camera(address_);
  check(camera);
}

} // namespace VexlorPackages
