// SHA-256 against the NIST examples and HMAC-SHA-256 against every case of RFC 4231.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/hmac.hpp"
#include "crypto/sha256.hpp"

namespace tessaline::crypto {
namespace {

// Compares the digests and MACs, written as hex, with published values. The streaming hash is
// checked against the one-shot sha256, which the published examples tie down, so the two tests
// belong together. The last test covers the comparison helper, which must tell apart texts of
// different length as well as different content.
std::string hex_of(const Digest& d) { return to_hex(d); }

TEST(Sha256, NistExamples) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const std::vector<Case> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
       "o"
       "pqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    // Names the case by its length, since the last message is a million characters long.
    SCOPED_TRACE(std::to_string(c.message.size()) + " bytes");
    EXPECT_EQ(hex_of(sha256(c.message)), c.digest);
  }
}

// The padding's edge cases sit where the length no longer fits the last block,
// and in pieces that straddle block boundaries.
TEST(Sha256, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
  std::string message;
  // The bytes go up by 7 modulo 256, which runs through all 256 values before repeating, so
  // neighbouring 64-byte blocks differ and a block that is skipped or hashed twice changes the
  // digest.
  for (int i = 0; i < 300; ++i) message.push_back(static_cast<char>(i * 7 + 3));
  // Padding adds one byte and an 8-byte length: 55 + 1 + 8 fills a 64-byte block exactly, while 56
  // needs a second block. 119 and 120 are the same edge one block later.
  for (const std::size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 300u}) {
    const std::string whole = message.substr(0, length);
    for (const std::size_t piece : {1u, 3u, 63u, 64u, 65u}) {
      SCOPED_TRACE(std::to_string(length) + " in pieces of " + std::to_string(piece));
      Sha256 hash;
      // substr stops at the end of the text, so the last piece may be shorter: 55 bytes in pieces
      // of 3 end with a single byte.
      for (std::size_t at = 0; at < whole.size(); at += piece)
        hash.update(std::string_view(whole).substr(at, piece));
      EXPECT_EQ(hex_of(hash.finish()), hex_of(sha256(whole)));
    }
  }
}

TEST(HmacSha256, Rfc4231) {
  struct Case {
    std::string key;
    std::string data;
    const char* mac;
    // Rows that leave this out compare all 64 digits. With 32, substr keeps the first 16 bytes of
    // the full MAC, as the truncated case asks.
    std::size_t hex_digits = 64;  // case 5 is truncated to 128 bits
  };
  std::string key4;
  // The 25 bytes 0x01 to 0x19, in rising order.
  for (char b = 1; b <= 25; ++b) key4.push_back(b);
  const std::vector<Case> cases = {
      {std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {key4, std::string(50, '\xcd'),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {std::string(20, '\x0c'), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b", 32},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {std::string(131, '\xaa'),
       "This is a test using a larger than block-size key and a larger than block-size data. The "
       "key needs to be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  // Counts from 1 so that a failure carries the RFC's own case number.
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("RFC 4231 case " + std::to_string(++number));
    EXPECT_EQ(hex_of(hmac_sha256(c.key, c.data)).substr(0, c.hex_digits), c.mac);
  }
}

TEST(HmacSha256, ConstantTimeEqualityIsEquality) {
  EXPECT_TRUE(equal_in_constant_time("", ""));
  EXPECT_TRUE(equal_in_constant_time("ab12", "ab12"));
  EXPECT_FALSE(equal_in_constant_time("ab12", "ab13"));
  // The difference is in the first character here and in the last one above, so neither end may be
  // left out of the comparison.
  EXPECT_FALSE(equal_in_constant_time("bb12", "ab12"));
  EXPECT_FALSE(equal_in_constant_time("ab1", "ab12"));
  // The explicit length 2 keeps the zero byte in the string; built from the bare literal it would
  // end at the zero and equal "a". A trailing zero must not pass for missing data.
  EXPECT_FALSE(equal_in_constant_time(std::string("a\0", 2), "a"));
}

}  // namespace
}  // namespace tessaline::crypto
