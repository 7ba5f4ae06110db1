// The connection-bound proof, and the digests against Python's hashlib and hmac
// on random inputs.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "crypto/hmac.hpp"
#include "crypto/proof.hpp"
#include "crypto/sha256.hpp"
#include "support/python_oracle.hpp"

namespace tessaline::crypto {
namespace {

// The same vector is in the package's tests (ProofAnswerTests.cs): both sides
// must write the same answer for the same connection.
constexpr const char* vector_key = "fedcba9876543210fedcba9876543210";
// 32 hex digits, the same shape as the names the random test cuts from a digest.
constexpr const char* vector_file = "0123456789abcdef0123456789abcdef";
constexpr const char* vector_client = "127.0.0.1:50312";
constexpr const char* vector_server = "127.0.0.1:2245";

// The text is a label that depends on the prover, then file, client and server, joined by single
// newlines with none at the end. One byte more or less would change the answer.
TEST(Proof, TheTextByteForByte) {
  EXPECT_EQ(proof_text(Prover::plugin, vector_file, vector_client, vector_server),
            "tessaline-proof-1\n0123456789abcdef0123456789abcdef\n127.0.0.1:50312\n127.0.0.1:2245");
  EXPECT_EQ(proof_text(Prover::editor, "f", "c", "s"), "tessaline-editor-proof-1\nf\nc\ns");
}

TEST(Proof, TheSharedVector) {
  EXPECT_EQ(proof_answer(Prover::plugin, vector_key, vector_file, vector_client, vector_server),
            "4c95ddcf637aeb9b46b5d14358d27bd97350b39abb87a13715455644a5ed11c6");
  // Key, file and endpoints are the same as for the plugin. Only the label differs, and that is
  // enough for another answer, so one side's answer does not serve as the other's.
  EXPECT_EQ(proof_answer(Prover::editor, vector_key, vector_file, vector_client, vector_server),
            "b43fdc799247952fcdd27a4d439359efde4d9caf441cd635ae09a0129b593541");
}

TEST(Proof, EndpointsInDottedDecimal) {
  struct Case {
    std::uint32_t address;
    std::uint16_t port;
    const char* text;
  };
  // The highest byte of the address is written first: 0x0a00ff00 gives 10, 0, 255, 0. The ports
  // include both ends of the 16-bit range.
  const std::vector<Case> cases = {
      {0x7f000001, 2245, "127.0.0.1:2245"}, {0x7f000002, 2245, "127.0.0.2:2245"},
      {0x7f000001, 0, "127.0.0.1:0"},       {0x7f000001, 65535, "127.0.0.1:65535"},
      {0x0a00ff00, 80, "10.0.255.0:80"},
  };
  for (const auto& c : cases) EXPECT_EQ(endpoint_text(c.address, c.port), c.text);
}

// A relay through another connection changes one of the endpoints; each such
// change, the same port from another loopback address included, changes the answer.
TEST(Proof, AnyOtherConnectionOrFileGivesAnotherAnswer) {
  const std::string real =
      proof_answer(Prover::plugin, vector_key, vector_file, vector_client, vector_server);
  // Each row holds key, file, client and server in the order proof_answer takes them after the
  // prover. The fourth row only swaps the two endpoints, so it shows that their roles count and
  // not just their values.
  const std::vector<std::vector<std::string>> others = {
      {vector_key, vector_file, "127.0.0.2:50312", vector_server},
      {vector_key, vector_file, "127.0.0.1:50313", vector_server},
      {vector_key, vector_file, vector_client, "127.0.0.2:2245"},
      {vector_key, vector_file, vector_server, vector_client},
      {vector_key, "0123456789abcdef0123456789abcdee", vector_client, vector_server},
      {"fedcba9876543210fedcba9876543211", vector_file, vector_client, vector_server},
  };
  for (const auto& o : others) {
    EXPECT_NE(proof_answer(Prover::plugin, o[0], o[1], o[2], o[3]), real) << o[1] << " " << o[2];
  }
}

TEST(Proof, AgreesWithPythonOnRandomInputs) {
  // The fixed seed repeats the same inputs on each run of a build, so a failing case can be
  // reproduced.
  std::mt19937 random(20);
  // Bytes take any value, zero and newline included, which is why they go to the oracle as hex.
  auto random_bytes = [&random](std::size_t size) {
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(random() & 0xff));
    return bytes;
  };
  auto hex_or_dash = [](const std::string& bytes) {
    // Fields are separated by spaces, so an empty message or key needs a visible mark.
    return bytes.empty() ? std::string("-")
                         : to_hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                            bytes.size()));
  };
  // Filled side by side: the case at an index belongs to the expected result at the same index.
  // Each pass adds three of both, 900 in all.
  std::vector<std::string> cases, expected;
  for (int i = 0; i < 300; ++i) {
    const std::string message = random_bytes(random() % 300);
    // Up to 199 bytes, so keys fall on both sides of the 64-byte block, beyond which HMAC hashes
    // the key first.
    const std::string key = random_bytes(random() % 200);
    cases.push_back("sha256 " + hex_or_dash(message));
    expected.push_back(to_hex(sha256(message)));
    cases.push_back("hmac " + hex_or_dash(key) + " " + hex_or_dash(message));
    expected.push_back(to_hex(hmac_sha256(key, message)));
    const std::string name = to_hex(sha256(key)).substr(0, 32);
    // Keeps 127 as the first byte and fills the other three at random, so the client is some
    // loopback address. The cast keeps the low 16 bits as the port.
    const std::string client =
        endpoint_text(0x7f000000u | (random() & 0xffffff), static_cast<std::uint16_t>(random()));
    const std::string server = endpoint_text(0x7f000001u, 2245);
    const Prover prover = i % 2 ? Prover::plugin : Prover::editor;
    // The label is spelled out again instead of being taken from proof_text, so a change there
    // shows up as a mismatch with Python.
    cases.push_back(std::string("proof ") +
                    (prover == Prover::plugin ? "tessaline-proof-1" : "tessaline-editor-proof-1") +
                    " " + hex_or_dash(key) + " " + name + " " + client + " " + server);
    expected.push_back(proof_answer(prover, key, name, client, server));
  }
  // One call answers the whole batch. The loop below relies on one answer per case, in the order
  // of the cases.
  const auto answers = test::ask_oracle("crypto_oracle.py", cases);
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(answers[i], expected[i]) << cases[i];
}

}  // namespace
}  // namespace tessaline::crypto
