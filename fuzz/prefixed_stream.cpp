// The prefixed stream (net/prefixed_stream.hpp) over Beast's in-memory test
// stream: the bytes already read with the opening request, then the socket's.
// The input gives the prefix, the bytes the socket then holds and the sizes
// of the reads (one buffer or two, empty ones among them), and whether the
// peer is gone at the end.
//
// Input: a byte of flags (0x01 the peer closes at the end), a byte of prefix
// length, that many bytes, a byte of socket length, that many bytes, then one
// byte per read: its first buffer's size in the low five bits, a second buffer
// of the next byte's low five bits when 0x20 is set.
//
// What must hold, beyond ASan and UBSan: no read completes inside its own
// initiation; each read reports the bytes it filled, within the buffers'
// size, empty only for empty buffers; what the reads return is the prefix,
// then the socket's bytes, in order, none lost or repeated; once both are
// consumed and the peer is gone, a read ends with end of file.
#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.hpp"
#include "net/prefixed_stream.hpp"
#include "ws_frames.hpp"

namespace {

namespace asio = boost::asio;
using Stream = boost::beast::test::stream;
using tessaline::fuzz::require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tessaline::fuzz::Bytes in{data, size};
  const std::uint8_t flags = in.next();
  const std::string prefix = in.take(in.next());
  const std::string later = in.take(in.next());
  const std::string expected = prefix + later;

  asio::io_context ioc;
  Stream peer(ioc);
  tessaline::BasicPrefixedStream<Stream> stream{Stream(ioc)};
  peer.connect(stream.next_layer());
  stream.set_prefix(prefix);
  if (!later.empty()) peer.write_some(asio::buffer(later));
  if (flags & 0x01) peer.close();

  std::string got;
  bool eof = false;
  // Outside the loop: a read still waiting at the end completes when the stream closes.
  std::array<char, 31> first{};
  std::array<char, 31> second{};
  bool initiating = true, done = false;
  boost::system::error_code result;
  std::size_t filled = 0;
  while (!in.empty() && !eof) {
    const std::uint8_t b = in.next();
    const std::size_t n1 = b & 0x1f;
    const std::size_t n2 = (b & 0x20) ? (in.next() & 0x1f) : 0;
    const std::array<asio::mutable_buffer, 2> buffers = {asio::buffer(first.data(), n1),
                                                         asio::buffer(second.data(), n2)};
    initiating = true;
    done = false;
    stream.async_read_some(buffers, [&](boost::system::error_code ec, std::size_t n) {
      require(!initiating, "never completes inside its own initiation");
      done = true;
      result = ec;
      filled = n;
    });
    initiating = false;
    ioc.restart();
    while (ioc.poll() != 0) {
    }
    if (!done) {
      // Nothing to read and the peer still there: the read waits, as a socket's does.
      require(!(flags & 0x01) && got.size() >= prefix.size(), "waits only for a peer still there");
      break;
    }
    if (result) {
      require(result == asio::error::eof, "fails only at the end", {result.message()});
      require(got.size() == expected.size(), "the end only once everything was read");
      eof = true;
      continue;
    }
    require(filled <= n1 + n2, "fills at most its buffers");
    require(filled != 0 || n1 + n2 == 0, "empty only for empty buffers");
    got.append(first.data(), filled < n1 ? filled : n1);
    if (filled > n1) got.append(second.data(), filled - n1);
    require(expected.starts_with(got), "the prefix, then the socket's bytes", {got, expected});
  }
  if (eof || (!in.empty() && got.size() == expected.size()))
    require(got == expected, "everything, once", {got, expected});
  stream.next_layer().close();
  ioc.restart();
  ioc.poll();
  return 0;
}
