/*
 * Turns the process's soft descriptor limit into the number of connections to accept, with
 * kMostConnections as the ceiling.
 */
#include "net/connection_cap.hpp"

#include <algorithm>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace tessaline {

std::size_t connection_cap(std::optional<std::size_t> descriptor_limit) {
  if (!descriptor_limit) return kMostConnections;
  // A limit too small for the margin still leaves a few connections.
  const std::size_t room = *descriptor_limit > 2 * kDescriptorMargin
                               ? *descriptor_limit - kDescriptorMargin
                               : std::max<std::size_t>(*descriptor_limit / 2, 1);
  // With the margin of 64, a limit of 1024 gives 960 and one of 4096 is cut to 2048; 100 gives 50,
  // and 1 still gives 1.
  return std::min(kMostConnections, room);
}

std::optional<std::size_t> descriptor_limit() {
#ifdef _WIN32
  return std::nullopt;
#else
  rlimit limit{};
  // A failed query counts as no limit, just as an infinite one does.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::size_t>(limit.rlim_cur);
#endif
}

}  // namespace tessaline
