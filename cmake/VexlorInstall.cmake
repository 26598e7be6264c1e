# Install rules: the shared library, its public header, a CMake package and a pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS vexlor EXPORT vexlorTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/vexlor/vexlor.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vexlor)
install(EXPORT vexlorTargets NAMESPACE vexlor:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vexlor)

configure_package_config_file(cmake/vexlorConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/vexlorConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vexlor)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/vexlorConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vexlorConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/vexlorConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vexlor)

# The prefix is found from the file's own place, so that an install with
# `cmake --install --prefix DIR` (or a moved tree) is found as well.
file(RELATIVE_PATH VEXLOR_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
string(REGEX REPLACE "/$" "" VEXLOR_PC_TO_PREFIX "${VEXLOR_PC_TO_PREFIX}")
configure_file(cmake/vexlor.pc.in ${CMAKE_CURRENT_BINARY_DIR}/vexlor.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vexlor.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
