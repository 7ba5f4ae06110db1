/*
 * Computes HMAC-SHA-256 and offers the hex text and the comparison that go with checking an
 * answer. The text overload views its arguments as bytes and calls the byte overload, which hashes
 * twice: first the masked key and the message, then the key under another mask and the first
 * digest. No state is kept between calls.
 */
#include "crypto/hmac.hpp"

#include <algorithm>

namespace tessaline::crypto {
namespace {

// The span refers to the caller's characters without copying them, so text must outlive it.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
  // A key longer than a block is hashed first; a shorter one is padded with zeros.
  std::array<std::uint8_t, Sha256::block_size> block{};
  if (key.size() > block.size()) {
    const Digest hashed = sha256(key);
    std::copy(hashed.begin(), hashed.end(), block.begin());
  } else {
    std::copy(key.begin(), key.end(), block.begin());
  }
  std::array<std::uint8_t, Sha256::block_size> pad;
  for (std::size_t i = 0; i < block.size(); ++i) pad[i] = block[i] ^ 0x36;
  Sha256 inner;
  inner.update(pad);
  inner.update(message);
  const Digest inner_digest = inner.finish();
  // block still holds the unmasked key, so the second mask starts from it and not from the first
  // pad.
  for (std::size_t i = 0; i < block.size(); ++i) pad[i] = block[i] ^ 0x5c;
  Sha256 outer;
  outer.update(pad);
  outer.update(inner_digest);
  return outer.finish();
}

Digest hmac_sha256(std::string_view key, std::string_view message) {
  return hmac_sha256(bytes_of(key), bytes_of(message));
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * bytes.size());
  for (const std::uint8_t b : bytes) {
    // The high half goes first: 0xa7 gives 'a', then '7'.
    text.push_back(digits[b >> 4]);
    text.push_back(digits[b & 0x0f]);
  }
  return text;
}

bool equal_in_constant_time(std::string_view a, std::string_view b) {
  // The lengths are public (an answer has one length), so only the bytes are hidden.
  if (a.size() != b.size()) return false;
  // Differing bits pile up here, so the result is 0 exactly when all pairs match; two empty texts
  // are equal.
  unsigned difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    difference |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  return difference == 0;
}

}  // namespace tessaline::crypto
