#pragma once
// SHA-256 (FIPS 180-4) of our own: the Windows and macOS builds have no
// OpenSSL from Debian, and the proof needs only this one hash.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tessaline::crypto {

using Digest = std::array<std::uint8_t, 32>;

// Incremental: feed any number of pieces, then take the digest once.
class Sha256 {
 public:
  static constexpr std::size_t block_size = 64;

  Sha256();
  void update(std::span<const std::uint8_t> bytes);
  void update(std::string_view text);
  // Pads and returns the digest; the object is spent afterwards.
  Digest finish();

 private:
  void compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, block_size> pending_{};
  std::size_t pending_size_ = 0;
  std::uint64_t total_bytes_ = 0;
};

Digest sha256(std::span<const std::uint8_t> bytes);
Digest sha256(std::string_view text);

}  // namespace tessaline::crypto
