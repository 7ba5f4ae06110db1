#include "main/streamdeck_link.hpp"

#include <boost/asio/io_context.hpp>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "json.hpp"
#include "log.hpp"
#include "main/command_sink.hpp"
#include "main/dispatch.hpp"
#include "main/plugin_state.hpp"
#include "main/unity_handlers.hpp"
#include "ws_client.hpp"

namespace tessaline {
namespace {
// Started by on_open on the main thread and joined by start-up on the same thread.
std::thread registration_thread;

// The link as the editor endpoint's backpressure sees it; set once it exists.
std::mutex link_mutex;
std::weak_ptr<WebSocketClient> link;

// The Stream Deck connection as the plugin's command sink.
class ClientSink : public CommandSink {
 public:
  explicit ClientSink(std::shared_ptr<WebSocketClient> client) : client_(std::move(client)) {}
  void send(std::string text) override { client_->send(std::move(text)); }

 private:
  const std::shared_ptr<WebSocketClient> client_;
};

// The connection on_open was called for; it lives as long as the process.
class ClientRef : public CommandSink {
 public:
  explicit ClientRef(WebSocketClient& client) : client_(client) {}
  void send(std::string text) override { client_.send(std::move(text)); }

 private:
  WebSocketClient& client_;
};
}  // namespace

void open_streamdeck_socket(boost::asio::io_context& loop) {
  const std::string url = "ws://127.0.0.1:" + SD_PORT;
  // The plugin's life is this connection's.
  auto closed = [&loop](WebSocketClient& ws) {
    loop.stop();
    on_close(ws);
  };
  auto ws = std::make_shared<WebSocketClient>(loop, url, on_message, on_error, closed);
  ws->set_on_open(on_open);
  ws->set_read_pace(editor_write_turns);
  {
    std::lock_guard lock(link_mutex);
    link = ws;
  }
  sd_socket.set(std::make_shared<ClientSink>(ws));
  ws->start();
}

void on_open(WebSocketClient& ws) {
  if (registration_thread.joinable()) return;  // one connection, one registration
  start_registration(std::make_shared<ClientRef>(ws));
}

void start_registration(std::shared_ptr<CommandSink> link) {
  std::promise<void> handed;
  std::future<void> handed_over = handed.get_future();
  registration_thread = std::thread([link = std::move(link), handed = std::move(handed)]() mutable {
    // An exception escaping a thread would end the process; a failed
    // registration only ends this thread.
    try {
      register_plugin(*link);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "registration failed: %s\n", e.what());
      std::fflush(stderr);
    }
    handed.set_value();
  });
  // Called on the receive loop's thread, which therefore cannot see the link
  // end before the registration is queued on it or has failed to be: a close
  // that came first would make the text vanish with no report at all.
  handed_over.wait();
}

void register_plugin(CommandSink& link) {
  std::string text = "{\"event\": ";
  json::dump_string_to(text, SD_REGISTER_EVENT);
  text += ", \"uuid\": ";
  json::dump_string_to(text, SD_PLUGIN_UUID);
  text += '}';
  link.send(std::move(text));
}

void on_error(WebSocketClient& /*ws*/, const std::string& error) { log::root().error(error); }

void on_close(WebSocketClient& /*ws*/) { log::root().info("### Closed StreamDeck Socket ###"); }

bool hold_editor_reading(std::function<void()> resume) {
  std::shared_ptr<WebSocketClient> ws;
  {
    std::lock_guard lock(link_mutex);
    ws = link.lock();
  }
  return ws && ws->hold_sender(std::move(resume));
}

void join_registration() {
  if (registration_thread.joinable()) registration_thread.join();
}

}  // namespace tessaline
