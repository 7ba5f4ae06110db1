# Boost.Beast and Asio are header-only, so the host's Boost headers serve a
# cross-build too. The host include folder itself must never be on a cross
# compiler's path (its C library headers would shadow the target's), so the
# build folder gets a folder of its own holding nothing but a link to boost/.
# Included by the cross toolchain files.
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
