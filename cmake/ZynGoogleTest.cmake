# GoogleTest and GoogleMock for a cross-build: built from the sources Debian
# ships in /usr/src/googletest with the cross toolchain, under the target
# names find_package(GTest) gives a native build.
set(ZYN_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT EXISTS ${ZYN_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${ZYN_GOOGLETEST_SOURCE_DIR} "
                      "(Debian package googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${ZYN_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(_gt gtest gtest_main gmock gmock_main)
  # GoogleTest's own sources are not held to this project's -Werror.
  get_target_property(_opts ${_gt} COMPILE_OPTIONS)
  if(_opts)
    list(REMOVE_ITEM _opts -Werror)
    set_target_properties(${_gt} PROPERTIES COMPILE_OPTIONS "${_opts}")
  endif()
  if(NOT TARGET GTest::${_gt})
    add_library(GTest::${_gt} ALIAS ${_gt})
  endif()
endforeach()
