#include "unity_socket.hpp"

#include <stdexcept>
#include <string>

#include "log.hpp"
#include "ws_server.hpp"

namespace tessaline {

namespace {

constexpr std::pair<std::string_view, UnityWebSocket::Slot> kSlots[] = {
#define TESSALINE_EDITOR_ROW(event, slot) {event, &UnityWebSocket::slot},
    TESSALINE_EDITOR_EVENTS(TESSALINE_EDITOR_ROW)
#undef TESSALINE_EDITOR_ROW
};

}  // namespace

UnityWebSocket::UnityWebSocket(int port) { serve(nullptr, port); }

UnityWebSocket::UnityWebSocket(boost::asio::io_context& loop, int port) { serve(&loop, port); }

void UnityWebSocket::serve(boost::asio::io_context* loop, int port) {
  log::root().info("Creating Unity socket");
  WebSocketServer::Callbacks callbacks;
  // No callback comes once stop() has run (the destructor runs it), so they may hold `this`.
  callbacks.on_open = [this](WebSocketServer::ClientId) {
    new_client();
    clients_changed();
  };
  callbacks.on_message = [this](WebSocketServer::ClientId id, std::string_view message) {
    on_message(message);
    if (!hold_reading) return;
    std::weak_ptr<WebSocketServer> weak = server_;
    if (hold_reading([weak, id] {
          if (auto server = weak.lock()) server->resume_reading(id);
        }))
      server_->pause_reading(id);
  };
  callbacks.on_close = [this](WebSocketServer::ClientId) { clients_changed(); };
  server_ = loop ? std::make_shared<WebSocketServer>(*loop, "127.0.0.1", port, std::move(callbacks))
                 : std::make_shared<WebSocketServer>("127.0.0.1", port, std::move(callbacks));
}

UnityWebSocket::~UnityWebSocket() { stop(); }

void UnityWebSocket::start() {
  if (!server_->owns_loop()) return server_->start();
  try {
    server_->run();
  } catch (const std::exception& e) {
    log::root().error("The Unity socket server failed: ", e.what());
    throw;
  }
}

void UnityWebSocket::stop() { server_->stop(); }
std::size_t UnityWebSocket::client_count() const { return server_->client_count(); }
std::size_t UnityWebSocket::take_largest_broadcast() { return server_->take_largest_broadcast(); }
int UnityWebSocket::port() const { return server_->port(); }

void UnityWebSocket::event_default(const UnityResponseData&) {}

std::span<const std::pair<std::string_view, UnityWebSocket::Slot>> UnityWebSocket::slots() {
  return kSlots;
}

bool UnityWebSocket::send(std::string_view action, const json::Value& context,
                          const json::Value& settings, const json::Value& state) {
  if (server_->client_count() == 0) return false;
  std::string text;
  text.reserve(96 + action.size());
  text += "{\"action\": ";
  json::dump_string_to(text, action);
  text += ", \"context\": ";
  json::dump_to(text, context);
  text += ", \"settings\": ";
  json::dump_to(text, settings);
  text += ", \"state\": ";
  json::dump_to(text, state);
  text += '}';
  return server_->broadcast(std::make_shared<const std::string>(std::move(text)));
}

void UnityWebSocket::new_client() { send("open-socket"); }

void UnityWebSocket::clients_changed() const {
  if (on_clients_changed) on_clients_changed(server_->client_count());
}

void UnityWebSocket::on_message(std::string_view message) const {
  log::root().debug(message);
  const UnityResponseData data(message);
  // The event names a slot as a dictionary key would: containers cannot be keys.
  if (data.event.is_array()) throw json::TypeError(python::unhashable("list"));
  if (data.event.is_object()) throw json::TypeError(python::unhashable("dict"));
  Handler handler = event_default;
  if (data.event.is_string()) {
    const std::string& event = data.event.as_string();
    for (const auto& [name, slot] : kSlots)
      if (event == name) {
        handler = this->*slot;
        break;
      }
  }
  handler(data);
}

}  // namespace tessaline
