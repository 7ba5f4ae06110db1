/*
 * Builds the text that binds a proof to a prover, a file and both ends of a connection, and turns
 * it into an answer. proof_answer keys the HMAC with the file's bytes, so a change in any of these
 * inputs changes what is hashed.
 */
#include "crypto/proof.hpp"

#include "crypto/hmac.hpp"

namespace tessaline::crypto {

std::string endpoint_text(std::uint32_t ipv4_address, std::uint16_t port) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    text += std::to_string((ipv4_address >> shift) & 0xff);
    text += shift == 0 ? ':' : '.';
  }
  return text + std::to_string(port);
}

std::string proof_text(Prover prover, std::string_view file_name, std::string_view client_endpoint,
                       std::string_view server_endpoint) {
  std::string text = prover == Prover::plugin ? "tessaline-proof-1" : "tessaline-editor-proof-1";
  for (const std::string_view part : {file_name, client_endpoint, server_endpoint}) {
    text += '\n';
    text += part;
  }
  return text;
}

std::string proof_answer(Prover prover, std::string_view file_bytes, std::string_view file_name,
                         std::string_view client_endpoint, std::string_view server_endpoint) {
  const Digest mac =
      hmac_sha256(file_bytes, proof_text(prover, file_name, client_endpoint, server_endpoint));
  return to_hex(mac);
}

}  // namespace tessaline::crypto
