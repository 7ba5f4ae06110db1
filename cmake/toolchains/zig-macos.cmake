# Cross-build for macOS with Zig's C/C++ driver, which brings its own libc++
# and the macOS libc headers, so no Apple SDK is needed. One architecture per
# build folder; scripts/build-macos builds both and joins them with lipo.
#
#   cmake -S . -B build-macos/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/zig-macos.cmake \
#         -DTESSALINE_ZIG=/path/to/zig -DTESSALINE_MACOS_ARCH=arm64
#
# The executable loads only /usr/lib/libSystem.B.dylib: libc++ is linked in.
# It is linked by `zig build-exe` rather than `zig c++`, stripped by the linker
# itself, and signed ad hoc by the linker: nothing may touch a slice after that
# (a later strip leaves the signature's page hashes stale, and arm64 macOS kills
# such a binary). Zig's linker signs arm64 on its own; for x86_64 it signs only
# when given an entitlements file, so that slice gets an empty one.

set(CMAKE_SYSTEM_NAME Darwin)
set(TESSALINE_MACOS_ARCH "arm64" CACHE STRING "Target architecture: arm64 or x86_64")
set(TESSALINE_MACOS_MINIMUM "12.0" CACHE STRING "Oldest macOS the executable runs on")
set(TESSALINE_ZIG "zig" CACHE FILEPATH "The zig executable (0.11)")
set(CMAKE_SYSTEM_PROCESSOR ${TESSALINE_MACOS_ARCH})
if(TESSALINE_MACOS_ARCH STREQUAL "arm64")
  set(_tessaline_zig_arch aarch64)
elseif(TESSALINE_MACOS_ARCH STREQUAL "x86_64")
  set(_tessaline_zig_arch x86_64)
else()
  message(FATAL_ERROR "TESSALINE_MACOS_ARCH must be arm64 or x86_64, not '${TESSALINE_MACOS_ARCH}'")
endif()
set(_tessaline_zig_target "${_tessaline_zig_arch}-macos.${TESSALINE_MACOS_MINIMUM}")

# The checks CMake compiles while configuring see the same settings.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TESSALINE_ZIG TESSALINE_MACOS_ARCH TESSALINE_MACOS_MINIMUM
     TESSALINE_ZIG_TOOLS)

# CMake wants one program per tool, and zig is one program with subcommands:
# small scripts in the build folder stand in for each. A check compiled while
# configuring finds them through the cache variable passed on above.
get_property(_tessaline_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT _tessaline_in_try_compile)
  set(TESSALINE_ZIG_TOOLS "${CMAKE_BINARY_DIR}/zig-tools" CACHE INTERNAL "")
  set(_tessaline_entitlements "")
  if(TESSALINE_MACOS_ARCH STREQUAL "x86_64")
    file(WRITE "${TESSALINE_ZIG_TOOLS}/empty.entitlements"
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n<dict/>\n</plist>\n")
    set(_tessaline_entitlements "--entitlements '${TESSALINE_ZIG_TOOLS}/empty.entitlements' ")
  endif()
  set(_tessaline_tools
      "c++|c++ -target ${_tessaline_zig_target}"
      "cc|cc -target ${_tessaline_zig_target}"
      "ar|ar"
      "ranlib|ranlib"
      # Object files and static libraries in, a stripped and signed executable out.
      "link|build-exe -target ${_tessaline_zig_target} -O ReleaseFast -fstrip ${_tessaline_entitlements}-lc++ -lc")
  foreach(_tool IN LISTS _tessaline_tools)
    string(REPLACE "|" ";" _tool "${_tool}")
    list(GET _tool 0 _name)
    list(GET _tool 1 _command)
    file(WRITE "${TESSALINE_ZIG_TOOLS}/${_name}.tmp" "#!/bin/sh\nexec '${TESSALINE_ZIG}' ${_command} \"$@\"\n")
    file(CHMOD "${TESSALINE_ZIG_TOOLS}/${_name}.tmp" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    file(RENAME "${TESSALINE_ZIG_TOOLS}/${_name}.tmp" "${TESSALINE_ZIG_TOOLS}/${_name}")
  endforeach()
endif()

set(CMAKE_C_COMPILER "${TESSALINE_ZIG_TOOLS}/cc")
set(CMAKE_CXX_COMPILER "${TESSALINE_ZIG_TOOLS}/c++")
set(CMAKE_AR "${TESSALINE_ZIG_TOOLS}/ar" CACHE FILEPATH "" FORCE)
set(CMAKE_RANLIB "${TESSALINE_ZIG_TOOLS}/ranlib" CACHE FILEPATH "" FORCE)
set(CMAKE_CXX_LINK_EXECUTABLE "${TESSALINE_ZIG_TOOLS}/link <OBJECTS> <LINK_LIBRARIES> -femit-bin=<TARGET>")
set(CMAKE_C_LINK_EXECUTABLE "${TESSALINE_ZIG_TOOLS}/link <OBJECTS> <LINK_LIBRARIES> -femit-bin=<TARGET>")

# No Apple SDK, no Xcode: CMake must not go looking for either.
set(CMAKE_OSX_SYSROOT "" CACHE PATH "" FORCE)
set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "" FORCE)
set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "" FORCE)

# Nothing of the host's: libraries and headers come with zig, programs from the host.
set(CMAKE_FIND_ROOT_PATH "${TESSALINE_ZIG_TOOLS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

include(${CMAKE_CURRENT_LIST_DIR}/host-boost.cmake)
