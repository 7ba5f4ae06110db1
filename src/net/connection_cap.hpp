#pragma once
// How many connections a server takes at once: far above real use (the
// benchmarks hold 1,000 idle editors), and below the process's limit on open
// descriptors with room to spare for its own files and sockets, so that a flood
// of connections is refused before the listener runs out of descriptors.

#include <cstddef>
#include <optional>

namespace tessaline {

inline constexpr std::size_t kMostConnections = 2048;
// Descriptors kept for everything that is not a connection.
inline constexpr std::size_t kDescriptorMargin = 64;

// The cap for a soft descriptor limit (nothing: no such limit).
std::size_t connection_cap(std::optional<std::size_t> descriptor_limit);

// The process's soft limit on open descriptors now (nothing where there is none, as on Windows).
std::optional<std::size_t> descriptor_limit();

}  // namespace tessaline
