#pragma once
// What differs between the desktop platforms, in one place.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tessaline::platform {

// Process-wide settings made once at start-up (e.g. no SIGPIPE on POSIX:
// a peer that vanished is an error on the socket, not the end of the process).
void prepare_process();

// Raises the soft limit on open descriptors to the hard limit: each editor
// connection holds a socket, and apps on macOS start with 256. No-op on Windows.
void raise_descriptor_limit();

// The command line as UTF-8 texts (on Windows read wide and converted).
std::vector<std::string> arguments(int argc, char** argv);

// An environment variable as UTF-8, or nothing when it is not set.
std::optional<std::string> environment(const char* name);

// Fills `out` with `size` bytes from the operating system's random source
// (getrandom, arc4random_buf, BCryptGenRandom); false when it gave none.
bool random_bytes(unsigned char* out, std::size_t size);

// Ends the process now with `status`, after flushing what was written. Static
// destructors do not run: editor connections still open need no tearing down.
[[noreturn]] void exit_now(int status);

}  // namespace tessaline::platform
