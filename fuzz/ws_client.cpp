// The Stream Deck link, client side: the link the plugin runs to the Stream
// Deck application (net/ws_client_link.hpp), here over Beast's in-memory test
// stream, reading what the "application" sends: the answer to the opening
// request, then frames, in chunks the input chooses. The input also paces the
// reads (the turns of the loop the link waits after each message) and has the
// link send replies while it reads.
//
// Input: a byte of flags, a byte of policy; then either the application's
// bytes as they are (flag 0x01; "@@@@" stands for the Sec-WebSocket-Accept the
// request calls for), or a run of frames after the usual answer, each a byte of
// kind (low four bits the opcode; 0x10 fin; 0x20 RSV1; 0x40 masked; 0x80 the
// chunk ends after it), a byte of length (from 250 on, 200 to 1,200 bytes of
// "x") and the payload.
//
// What must hold, beyond ASan and UBSan:
// - the link opens at most once, ends exactly once (an error at most once,
//   before the close), and delivers no message before it opened or after it ended;
// - over frames the input describes, the messages are exactly those RFC 6455
//   makes of them, in order, none after a frame it refuses; a close frame
//   ends the link without an error, a refused frame with one;
// - what the link writes is the opening request, then masked frames whose
//   text messages are the replies it was handed, in order.
#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/websocket/detail/hybi13.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "check.hpp"
#include "log/log.hpp"
#include "net/ws_client.hpp"
#include "net/ws_client_link.hpp"
#include "ws_frames.hpp"

namespace {

namespace asio = boost::asio;
using Stream = boost::beast::test::stream;
using Link = tessaline::detail::ClientLink<Stream>;
using tessaline::fuzz::require;

constexpr std::uint8_t kNoMask[4] = {0, 0, 0, 0};

void drain(asio::io_context& ioc) {
  ioc.restart();
  while (ioc.poll() != 0) {
  }
}

// The callbacks' first argument names the client; the link only passes it on.
tessaline::WebSocketClient& owner() {
  static asio::io_context* idle = new asio::io_context;
  static tessaline::WebSocketClient* client =
      new tessaline::WebSocketClient(*idle, "ws://127.0.0.1:9", {}, {}, {});
  return *client;
}

struct Record {
  bool opened = false, errored = false, closed = false;
  std::vector<std::string> messages;
  std::vector<std::string> replies;
  std::string error;
};

std::string accept_for(std::string_view request) {
  constexpr std::string_view name = "Sec-WebSocket-Key: ";
  const std::size_t at = request.find(name);
  if (at == std::string_view::npos) return "none";
  const std::size_t end = request.find("\r\n", at);
  boost::beast::websocket::detail::sec_ws_accept_type accept;
  boost::beast::websocket::detail::make_sec_ws_accept(
      accept, request.substr(at + name.size(), end - at - name.size()));
  return std::string(accept.data(), accept.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    tessaline::log::configure_debug_file("/dev/null");
    return true;
  }();
  (void)quiet;

  tessaline::fuzz::Bytes in{data, size};
  const std::uint8_t flags = in.next();
  const bool raw = flags & 0x01, close_at_end = !(flags & 0x02);
  const std::uint8_t policy = in.next();

  std::vector<std::string> chunks(1);
  tessaline::fuzz::FrameModel model(false, 0);
  if (raw) {
    chunks.back() = in.rest();
  } else {
    chunks.back() =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
        "Connection: Upgrade\r\nSec-WebSocket-Accept: @@@@\r\n\r\n";
    while (!in.empty()) {
      const std::uint8_t kind = in.next();
      const std::uint8_t length = in.next();
      const std::string payload =
          length >= 250 ? std::string((length - 249) * 200u, 'x') : in.take(length);
      const unsigned opcode = kind & 0x0f;
      const bool fin = kind & 0x10, rsv1 = kind & 0x20, masked = kind & 0x40;
      model.add(opcode, fin, rsv1, masked, payload);
      chunks.back() += tessaline::fuzz::frame(opcode, fin, rsv1, masked, payload, kNoMask);
      if (kind & 0x80) chunks.emplace_back();
    }
  }

  asio::io_context ioc;
  Record r;
  bool stopping = false;
  std::unique_ptr<Link> link;
  link = std::make_unique<Link>(
      owner(), ioc,
      [&](tessaline::WebSocketClient&, const std::string& message) {
        require(r.opened && !r.closed, "a message only while open", {message});
        const std::size_t index = r.messages.size();
        r.messages.push_back(message);
        // A reply for the messages the policy's low bits pick, as a key press gets its command.
        if ((policy >> (index % 4)) & 1) {
          r.replies.push_back("reply " + std::to_string(index));
          link->send(r.replies.back());
        }
      },
      [&](tessaline::WebSocketClient&, const std::string& error) {
        require(!r.errored && !r.closed, "an error at most once, before the close", {error});
        r.errored = true;
        r.error = error;
      },
      [&](tessaline::WebSocketClient&) {
        require(!r.closed, "closes once");
        r.closed = true;
      });
  link->on_open_ = [&](tessaline::WebSocketClient&) {
    require(!r.opened && !r.closed, "opens once, before it closes");
    r.opened = true;
  };
  std::size_t paced = 0;
  link->read_pace_ = [&] { return static_cast<std::size_t>((policy >> 4) >> (paced++ % 2)) & 3; };

  Stream application(ioc);
  application.connect(link->socket());
  link->handshake("127.0.0.1:28196", "/");
  drain(ioc);
  const std::string request(application.str());
  application.clear();
  const std::string accept = accept_for(request);
  require(request.starts_with("GET / HTTP/1.1\r\n"), "the opening request first", {request});

  // The answer's head is the first chunk's start, up to its blank line: only there is "@@@@" the
  // key.
  const std::size_t blank = chunks.front().find("\r\n\r\n");
  std::string head = chunks.front().substr(0, blank);
  for (std::size_t at = head.find("@@@@"); at != std::string::npos; at = head.find("@@@@", at))
    head.replace(at, 4, accept);
  chunks.front().replace(0, blank == std::string::npos ? std::string::npos : blank, head);
  for (const std::string& chunk : chunks) {
    if (!chunk.empty()) application.write_some(asio::buffer(chunk));
    drain(ioc);
  }
  if (close_at_end) application.close();
  drain(ioc);
  const bool ended_by_application = r.closed;
  stopping = true;
  link->finish("stopped");
  drain(ioc);
  require(r.closed, "closes when stopped");

  if (!raw) {
    require(r.opened, "the usual answer opens the link");
    const auto& expected = model.messages();
    require(r.messages == expected, "every message the frames make, and no other",
            {std::to_string(r.messages.size()), std::to_string(expected.size())});
    if (model.closed())
      require(ended_by_application && !r.errored, "a close frame ends the link without an error",
              {r.error});
    if (model.refused())
      require(ended_by_application && r.errored, "a refused frame ends the link with an error");
    if (!model.over() && close_at_end)
      require(ended_by_application && r.errored, "the application gone ends the link");
  }
  std::string_view written = application.str();
  while (auto f = tessaline::fuzz::read_frame(written)) {
    if (f->opcode != 1) continue;
    require(f->fin, "a message in one frame");
    require(!r.replies.empty() && f->payload == r.replies.front(), "the replies in order",
            {f->payload});
    r.replies.erase(r.replies.begin());
  }
  (void)stopping;
  link.reset();
  return 0;
}
