# Cross-build for 64-bit Windows with Debian's mingw-w64 (posix thread model,
# which gives std::thread and std::mutex without extra libraries).
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
#
# The result is one self-contained .exe: libstdc++, libgcc and winpthreads are
# linked statically (see the WIN32 blocks of the CMake files), so nothing has
# to ship beside it.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TESSALINE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TESSALINE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESSALINE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSALINE_MINGW_PREFIX}-windres)

# Libraries and headers come from the mingw sysroot only; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TESSALINE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Boost.Beast and Asio are header-only, so the host's Boost headers serve the
# cross-build too. The host include folder itself must never be on the cross
# compiler's path (its C library headers would shadow mingw's), so the build
# folder gets a folder of its own holding nothing but a link to boost/.
set(TESSALINE_HOST_BOOST "/usr/include/boost" CACHE PATH "The host's Boost header folder (the one holding version.hpp)")
get_property(_tessaline_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT _tessaline_in_try_compile)
  if(NOT EXISTS "${TESSALINE_HOST_BOOST}/version.hpp")
    message(FATAL_ERROR "No Boost headers at ${TESSALINE_HOST_BOOST} (install libboost-dev, or set TESSALINE_HOST_BOOST)")
  endif()
  set(_tessaline_boost_include "${CMAKE_BINARY_DIR}/boost-include")
  if(NOT EXISTS "${_tessaline_boost_include}/boost/version.hpp")
    file(MAKE_DIRECTORY "${_tessaline_boost_include}")
    file(CREATE_LINK "${TESSALINE_HOST_BOOST}" "${_tessaline_boost_include}/boost" SYMBOLIC)
  endif()
  set(Boost_INCLUDE_DIR "${_tessaline_boost_include}" CACHE PATH "Boost headers for the cross-build" FORCE)
  set(Boost_NO_BOOST_CMAKE ON)
  set(Boost_NO_SYSTEM_PATHS ON)
endif()
