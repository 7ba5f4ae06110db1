// The limit of the load benchmark: a relay with the plugin's command line and
// its two links, but without any of its work. Every text frame from the Stream
// Deck application goes to every editor, every frame from an editor goes to the
// application, and nothing is parsed. One thread and asynchronous I/O, so it
// pays no thread hand-off either: what remains is the cost of the sockets and
// of Beast's framing, which the plugin cannot go below.
//
// Usage: tessaline-bare-relay -port P -pluginUUID U -registerEvent E -info I
// Ends when the application's connection ends, as the plugin does.

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Text = std::shared_ptr<const std::string>;

constexpr unsigned short kEditorPort = 2245;
constexpr std::size_t kMaxMessageBytes = 64 * 1024 * 1024;

// The plugin greets each editor that joins, and the load tool waits for that
// greeting; the relay sends the same text so that both are driven alike.
const Text kGreeting = std::make_shared<const std::string>(
    R"({"action": "open-socket", "context": null, "settings": null, "state": 0})");

void tune(websocket::stream<tcp::socket>& ws) {
  ws.next_layer().set_option(tcp::no_delay(true));
  ws.read_message_max(kMaxMessageBytes);
  ws.auto_fragment(false);
  // The application link is a client and masks through this buffer: the same
  // 64 KiB the plugin's link uses, so a large frame costs both the same number
  // of writes (Beast's 4 KiB default would make the yardstick the slower one).
  ws.write_buffer_bytes(64 * 1024);
  ws.text(true);
}

// One WebSocket connection with its queue of frames still to write: Beast
// allows one write in flight per stream. Used only on the relay's thread.
class Peer : public std::enable_shared_from_this<Peer> {
 public:
  explicit Peer(websocket::stream<tcp::socket> ws) : ws_(std::move(ws)) { tune(ws_); }
  virtual ~Peer() = default;

  void send(Text text) {
    if (closed_) return;
    queue_.push_back(std::move(text));
    if (queue_.size() == 1) write_front();
  }

  websocket::stream<tcp::socket>& ws() { return ws_; }

 protected:
  // Reads frames until the connection ends, handing each one to on_frame.
  void read_loop() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->closed_ = true;
        self->on_end();
        return;
      }
      auto text =
          std::make_shared<const std::string>(beast::buffers_to_string(self->buffer_.data()));
      self->buffer_.consume(self->buffer_.size());
      self->on_frame(std::move(text));
      self->read_loop();
    });
  }

  virtual void on_frame(Text text) = 0;
  virtual void on_end() = 0;

 private:
  void write_front() {
    ws_.async_write(net::buffer(*queue_.front()),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                      if (ec) {
                        self->closed_ = true;
                        self->queue_.clear();
                        return;
                      }
                      self->queue_.pop_front();
                      if (!self->queue_.empty()) self->write_front();
                    });
  }

  websocket::stream<tcp::socket> ws_;
  beast::flat_buffer buffer_;
  std::deque<Text> queue_;
  bool closed_ = false;
};

class Editor;

struct Relay {
  std::shared_ptr<Peer> app;
  std::vector<std::shared_ptr<Editor>> editors;
  void to_editors(const Text& text);
};

class Editor : public Peer {
 public:
  Editor(websocket::stream<tcp::socket> ws, Relay& relay) : Peer(std::move(ws)), relay_(relay) {}

  void start() {
    ws().async_accept(
        [self = std::static_pointer_cast<Editor>(shared_from_this())](beast::error_code ec) {
          if (ec) return;
          self->relay_.editors.push_back(self);
          self->relay_.to_editors(kGreeting);
          self->read_loop();
        });
  }

 private:
  void on_frame(Text text) override { relay_.app->send(std::move(text)); }
  void on_end() override {
    auto& list = relay_.editors;
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->get() == this) {
        list.erase(it);
        break;
      }
    }
  }

  Relay& relay_;
};

class App : public Peer {
 public:
  App(websocket::stream<tcp::socket> ws, Relay& relay, net::io_context& io)
      : Peer(std::move(ws)), relay_(relay), io_(io) {}
  void start() { read_loop(); }

 private:
  void on_frame(Text text) override { relay_.to_editors(text); }
  // The plugin's life is the application's connection.
  void on_end() override { io_.stop(); }

  Relay& relay_;
  net::io_context& io_;
};

void Relay::to_editors(const Text& text) {
  for (const auto& editor : editors) editor->send(text);
}

void accept_editors(tcp::acceptor& acceptor, Relay& relay) {
  acceptor.async_accept([&acceptor, &relay](beast::error_code ec, tcp::socket socket) {
    if (!ec) {
      auto editor =
          std::make_shared<Editor>(websocket::stream<tcp::socket>(std::move(socket)), relay);
      editor->start();
    }
    accept_editors(acceptor, relay);
  });
}

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  std::string port, uuid, register_event;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view flag = argv[i];
    if (flag == "-port") port = argv[i + 1];
    if (flag == "-pluginUUID") uuid = argv[i + 1];
    if (flag == "-registerEvent") register_event = argv[i + 1];
  }
  if (port.empty()) {
    std::fprintf(stderr, "usage: %s -port P -pluginUUID U -registerEvent E -info I\n", argv[0]);
    return 1;
  }
  try {
    net::io_context io(1);
    Relay relay;

    // Listening first, as the plugin's editor thread starts before its Stream Deck link.
    tcp::acceptor acceptor(io);
    tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), kEditorPort);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(net::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
    accept_editors(acceptor, relay);

    websocket::stream<tcp::socket> app_ws(io);
    tcp::resolver resolver(io);
    net::connect(app_ws.next_layer(), resolver.resolve("127.0.0.1", port));
    app_ws.handshake("127.0.0.1:" + port, "/");
    auto app = std::make_shared<App>(std::move(app_ws), relay, io);
    relay.app = app;
    app->send(std::make_shared<const std::string>("{\"event\": " + quoted(register_event) +
                                                  ", \"uuid\": " + quoted(uuid) + "}"));
    app->start();
    io.run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bare relay: %s\n", e.what());
    return 1;
  }
  // Editor connections may still be open; like the plugin, end without tearing them down.
  std::fflush(nullptr);
  std::_Exit(0);
}
