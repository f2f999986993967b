# Installation and Debian packages (Linux builds).
#
#   cmake --install <build> --prefix <prefix>   the SDK library, its public
#       headers, CMake package and pkg-config file; the plug-in in
#       <libdir>/zyn-gev; zyn-host and zyn-gevd in <bindir>
#   cpack -G DEB (in <build>)                    three packages: runtime
#       (SDK library and plug-in), development (headers, CMake package,
#       pkg-config file, the library's link name), tools (zyn-host, zyn-gevd)
#
# The version is the project's (the top-level project() call) everywhere.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZYN_PLUGIN_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/zyn-gev)
set(_zyn_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/zynsdk)

# --- the SDK ---
install(TARGETS zynsdk EXPORT zynsdkTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sdk/include/zynsdk ${PROJECT_SOURCE_DIR}/sdk/seam/zynsdk
        ${PROJECT_BINARY_DIR}/sdk/include/zynsdk
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development FILES_MATCHING PATTERN "*.h")
install(EXPORT zynsdkTargets NAMESPACE zynsdk:: DESTINATION ${_zyn_cmake_dir}
  COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zynsdkConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zynsdkConfig.cmake INSTALL_DESTINATION ${_zyn_cmake_dir})
# 0.x: a minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zynsdkConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zynsdkConfig.cmake ${PROJECT_BINARY_DIR}/zynsdkConfigVersion.cmake
  DESTINATION ${_zyn_cmake_dir} COMPONENT development)
# The pkg-config file finds the prefix relative to itself, so the installed
# tree may be moved (and --prefix given at install time holds).
file(RELATIVE_PATH ZYN_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" ZYN_PC_TO_PREFIX "${ZYN_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/zynsdk.pc.in ${PROJECT_BINARY_DIR}/zynsdk.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zynsdk.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)

# --- the plug-in and the tools ---
# Installed programs find the SDK beside them; zyn-host finds the installed
# plug-in relative to itself.
set_target_properties(zyn_gev PROPERTIES INSTALL_RPATH "$ORIGIN/..")
install(TARGETS zyn_gev LIBRARY DESTINATION ${ZYN_PLUGIN_INSTALL_DIR} COMPONENT runtime)
file(RELATIVE_PATH _zyn_bin_to_plugin ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBDIR}/zyn-gev)
file(RELATIVE_PATH _zyn_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
foreach(_tool zyn-host zyn-gevd)
  if(TARGET ${_tool})
    set_target_properties(${_tool} PROPERTIES INSTALL_RPATH "$ORIGIN/${_zyn_bin_to_lib}")
    install(TARGETS ${_tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  endif()
endforeach()
if(TARGET zyn-host)
  target_compile_definitions(zyn-host PRIVATE
    ZYN_INSTALLED_PLUGIN="${_zyn_bin_to_plugin}/$<TARGET_FILE_NAME:zyn_gev>")
endif()

# --- Debian packages ---
set(CPACK_PACKAGE_NAME zyn-gev)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ZYN_GEV")
set(CPACK_PACKAGE_CONTACT "ZYN_GEV developers <zyn-gev@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "GigE Vision camera SDK and camera driver plug-in")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tools' dependency on the SDK library is resolved inside the packages.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/sdk)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME zyn-gev)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "GigE Vision camera SDK (libzynsdk) with its virtual IP engine, and the camera driver plug-in")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME zyn-gev-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "zyn-gev (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "Headers, CMake package and pkg-config file of the camera SDK")
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME zyn-gev-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "zyn-gev (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
    "zyn-host (drives the plug-in against virtual cameras) and zyn-gevd (virtual GigE Vision cameras)")
include(CPack)
