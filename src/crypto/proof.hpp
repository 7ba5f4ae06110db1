#pragma once
// The same-user proof bound to one connection. Whoever can read the proof file
// (only its owner, in the owner's private folder) answers with an HMAC keyed by
// the file's bytes over a text naming the file and both ends of the connection
// the answer is for; a relay through a connection of its own therefore carries
// an answer for the wrong pair of endpoints. docs/editor-protocol.md has the
// text byte for byte.

#include <cstdint>
#include <string>
#include <string_view>

namespace tessaline::crypto {

// Who proves: the plugin answers the editor's file, the editor the plugin's. The
// two texts differ in their first line, so that a peer cannot hand one side's
// question to the other and pass its answer back as its own.
enum class Prover { plugin, editor };

// One end of a loopback connection, IPv4 only: "127.0.0.1:2245". The address is
// a number in host order (as asio's address_v4::to_uint gives it), written in
// dotted decimal without leading zeros; the port in decimal.
std::string endpoint_text(std::uint32_t ipv4_address, std::uint16_t port);

// "<label>\n<file name>\n<client endpoint>\n<server endpoint>", no newline at the end;
// label "tessaline-proof-1" when the plugin proves, "tessaline-editor-proof-1" when the editor
// does.
std::string proof_text(Prover prover, std::string_view file_name, std::string_view client_endpoint,
                       std::string_view server_endpoint);

// The answer: HMAC-SHA-256 keyed by the file's bytes, as 64 lower-case hex digits.
std::string proof_answer(Prover prover, std::string_view file_bytes, std::string_view file_name,
                         std::string_view client_endpoint, std::string_view server_endpoint);

}  // namespace tessaline::crypto
