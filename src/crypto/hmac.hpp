#pragma once
// HMAC-SHA-256 (RFC 2104 over FIPS 180-4), checked against RFC 4231.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "crypto/sha256.hpp"

namespace tessaline::crypto {

Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);
Digest hmac_sha256(std::string_view key, std::string_view message);

// Two lower-case hexadecimal digits per byte, most significant first, nothing between.
std::string to_hex(std::span<const std::uint8_t> bytes);

// Equality that takes as long whatever the first difference: an answer compared
// byte by byte with an early exit tells a prober how many leading bytes it got right.
bool equal_in_constant_time(std::string_view a, std::string_view b);

}  // namespace tessaline::crypto
