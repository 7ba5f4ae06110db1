// The editor endpoint's connection, server side: the session the plugin runs
// for every editor (net/ws_session.hpp, over the prefixed stream), here over
// Beast's in-memory test stream, fed what a client sends, in chunks the input
// chooses, so that frames arrive with the request (the prefix), split, or
// whole. The input also decides when the message handler holds the client
// back (the backpressure pause) and when it lets it go on, and whether the
// handler fails on one message.
//
// Input: a byte of flags, a byte of policy, a byte naming the message the
// handler fails on (from 0xe0 on: the low five bits); then either the client's bytes as they are
// (flag 0x01), or a run of frames after the usual opening request, each a byte of kind (low four
// bits the opcode; 0x10 fin; 0x20 RSV1; 0x40 unmasked; 0x80 the chunk ends after it), a byte of
// length (from 250 on, 200 to 1,200 bytes of "x") and the payload.
//
// What must hold, beyond ASan and UBSan:
// - the session joins, leaves and ends in that order, each at most once, and
//   ends when the client is gone; no message before it joined or after it left;
// - no message arrives while the handler holds the client back;
// - a request with Origin is answered 403 and never joins; the usual request
//   without it is answered 101 and joins;
// - over frames the input describes, the messages are exactly those RFC 6455
//   makes of them, in order (all of them once the run is over and nothing is
//   held back, a prefix before), none after a frame it refuses or a close;
// - what the server writes back is frames whose text messages are the echoes
//   it was handed, in order.
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "check.hpp"
#include "log/log.hpp"
#include "net/ws_session.hpp"
#include "ws_frames.hpp"

namespace {

namespace asio = boost::asio;
using Stream = boost::beast::test::stream;
using Session = tessaline::detail::ServerSession<Stream>;
using tessaline::fuzz::require;

constexpr std::size_t kMaxMessage = 512;
constexpr std::uint8_t kMask[4] = {0x37, 0xfa, 0x21, 0x3d};

struct Flags {
  bool raw, origin, handshake_timeout, close_at_end, pause_before_open;
  explicit Flags(std::uint8_t b)
      : raw(b & 0x01),
        origin(b & 0x02),
        handshake_timeout(b & 0x04),
        close_at_end(!(b & 0x08)),
        pause_before_open(b & 0x10) {}
};

std::string opening_request(bool origin) {
  std::string r =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1:2245\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
  if (origin) r += "Origin: http://example.com\r\n";
  return r + "\r\n";
}

// What the hooks saw, in order.
struct Record {
  std::shared_ptr<Session> session;
  bool joined = false, left = false, ended = false;
  bool held = false;
  std::vector<std::string> messages;
  std::vector<std::string> echoes;
  std::size_t fail_at = SIZE_MAX;
  std::uint8_t policy = 0;
};

void drain(asio::io_context& ioc) {
  ioc.restart();
  while (ioc.poll() != 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    tessaline::log::configure_debug_file("/dev/null");
    return true;
  }();
  (void)quiet;

  tessaline::fuzz::Bytes in{data, size};
  const Flags flags(in.next());
  Record r;
  r.policy = in.next();
  const std::uint8_t fail_byte = in.next();
  // Seldom: each failure is a report on standard error, which would flood the log.
  if ((fail_byte & 0xe0) == 0xe0) r.fail_at = fail_byte & 0x1f;

  // The client's bytes, cut into chunks; and the model of the frames, when the input describes
  // them.
  std::vector<std::string> chunks(1);
  tessaline::fuzz::FrameModel model(true, kMaxMessage);
  bool described = !flags.raw;
  if (flags.raw) {
    const std::string rest = in.rest();
    // Raw bytes arrive in pieces the policy sizes: 1 to 64 bytes, or all at once.
    const std::size_t piece = (r.policy & 0x40) ? 1 + (r.policy & 0x3f) : rest.size() + 1;
    for (std::size_t at = 0; at < rest.size(); at += piece)
      chunks.push_back(rest.substr(at, piece));
  } else {
    chunks.back() = opening_request(flags.origin);
    while (!in.empty()) {
      const std::uint8_t kind = in.next();
      const std::uint8_t length = in.next();
      const std::string payload =
          length >= 250 ? std::string((length - 249) * 200u, 'x') : in.take(length);
      const unsigned opcode = kind & 0x0f;
      const bool fin = kind & 0x10, rsv1 = kind & 0x20, masked = !(kind & 0x40);
      model.add(opcode, fin, rsv1, masked, payload);
      chunks.back() += tessaline::fuzz::frame(opcode, fin, rsv1, masked, payload, kMask);
      if (kind & 0x80) chunks.emplace_back();
    }
  }

  asio::io_context ioc;
  Stream client(ioc);
  Stream server_end(ioc);
  client.connect(server_end);

  tessaline::WebSocketServerOptions options;
  options.max_message_bytes = kMaxMessage;
  options.keep_buffer_bytes = 128;
  if (flags.handshake_timeout) options.handshake_timeout = std::chrono::milliseconds(0);

  tessaline::detail::SessionHooks<Stream> hooks;
  std::size_t step = 0;
  hooks.joined = [&](const std::shared_ptr<Session>&) {
    require(!r.joined && !r.ended, "joins once, before it ends");
    r.joined = true;
  };
  hooks.left = [&](std::uint64_t) {
    require(r.joined && !r.left && !r.ended, "leaves once, after joining, before it ends");
    r.left = true;
  };
  hooks.ended = [&](std::uint64_t) {
    require(!r.ended, "ends once");
    require(r.left == r.joined, "leaves before it ends when it joined");
    r.ended = true;
  };
  hooks.message = [&](std::uint64_t, std::string_view message) {
    require(r.joined && !r.left && !r.ended, "a message only while listed", {message});
    require(!r.held, "no message while the client is held back", {message});
    const std::size_t index = r.messages.size();
    r.messages.emplace_back(message);
    if (index == r.fail_at) throw std::runtime_error("the handler fails");
    // An echo goes into the write queue, as a reply to the editor would.
    auto echo = std::make_shared<const std::string>("echo " + std::to_string(index));
    r.echoes.push_back(*echo);
    r.session->deliver(echo);
    // Held back for the messages the policy's low bits pick, as a full queue holds an editor.
    if ((r.policy >> (index % 4)) & 1) {
      r.held = true;
      r.session->pause();
    }
  };
  hooks.large_message = [](std::size_t) {};
  // The server's budget and hold_message live above the session: here nothing is
  // kept, so a complete message always goes straight to the handler.
  hooks.partial = [](std::uint64_t, std::size_t) {};
  hooks.hold = [](std::uint64_t) { return false; };
  hooks.held = [](std::uint64_t) { require(false, "nothing held when hold says no"); };
  hooks.resumed = [](std::uint64_t) { require(false, "nothing resumed when nothing was held"); };

  r.session = std::make_shared<Session>(1, std::move(server_end), "('fuzz', 0)", std::nullopt,
                                        options, hooks);
  if (flags.pause_before_open) {
    r.held = true;
    r.session->pause();
  }
  r.session->start();

  const auto let_go = [&] {
    if (!r.held) return;
    r.held = false;
    r.session->resume();
  };
  for (const std::string& chunk : chunks) {
    if (!chunk.empty()) client.write_some(asio::buffer(chunk));
    drain(ioc);
    // Let go every other chunk when the policy says so; always at the end.
    if ((r.policy & 0x20) || (step++ & 1)) let_go();
    drain(ioc);
  }
  // Everything the client sent is handled once nothing holds it back.
  while (r.held && !r.ended) {
    let_go();
    drain(ioc);
  }
  if (flags.close_at_end) client.close();
  drain(ioc);
  const bool ended_by_client = r.ended;
  r.session->end();
  drain(ioc);
  require(r.ended, "ends when stopped");

  const std::string written(client.str());
  if (!flags.raw && !flags.handshake_timeout) {
    if (flags.origin) {
      require(!r.joined, "a request with Origin never joins");
      require(written.starts_with("HTTP/1.1 403 Forbidden\r\n"), "a request with Origin: 403",
              {written});
    } else {
      require(r.joined, "the usual request joins");
      require(written.starts_with("HTTP/1.1 101 Switching Protocols\r\n"), "the usual request: 101",
              {written});
    }
  }
  if (described && !flags.handshake_timeout && !flags.origin) {
    const auto& expected = model.messages();
    const std::size_t failed = r.fail_at < expected.size() ? r.fail_at + 1 : SIZE_MAX;
    const std::size_t want = failed < expected.size() ? failed : expected.size();
    require(r.messages.size() == want, "every message the frames make, and no other",
            {std::to_string(r.messages.size()), std::to_string(want)});
    for (std::size_t i = 0; i < want; ++i)
      require(r.messages[i] == expected[i], "each message as sent", {r.messages[i], expected[i]});
    if (model.over() || failed != SIZE_MAX || flags.close_at_end)
      require(ended_by_client, "a refused frame, a close, a failure or the client gone ends it");
  }
  // What went back after the handshake's answer: frames, the echoes among them in order.
  if (r.joined) {
    std::string_view rest = written;
    rest.remove_prefix(rest.find("\r\n\r\n") + 4);
    std::size_t echo = 0;
    while (auto f = tessaline::fuzz::read_frame(rest)) {
      if (f->opcode != 1) continue;
      require(f->fin, "a message in one frame");
      require(echo < r.echoes.size() && f->payload == r.echoes[echo], "the echoes in order",
              {f->payload});
      ++echo;
    }
  }
  r.session.reset();
  return 0;
}
