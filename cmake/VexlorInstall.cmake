# Install rules: the shared library, its public header, a CMake package and a pkg-config file.
include(CMakePackageConfigHelpers)

# The target's install interface names the header folder already.
install(TARGETS vexlor EXPORT vexlorTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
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

# The pkg-config file is written at install time, when the prefix is known.
# The folders the linker searches by itself are those the loader searches too.
set(VEXLOR_LOADER_FOLDERS ${CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES}
    ${CMAKE_C_IMPLICIT_LINK_DIRECTORIES} ${CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES})
list(REMOVE_DUPLICATES VEXLOR_LOADER_FOLDERS)
configure_file(cmake/VexlorPkgConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/VexlorPkgConfig.cmake @ONLY)
install(SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/VexlorPkgConfig.cmake)
