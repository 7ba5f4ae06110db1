/*
 * Puts the editor protocol on top of a WebSocketServer. Incoming text passes from the server's
 * callbacks through on_message(), which parses it and hands the record to on_event; outgoing
 * messages are serialised once by message_text() and then broadcast or sent to one editor. The
 * constructor wires the callbacks, and the hooks they call are public members that may be left
 * empty.
 */
#include "net/unity_socket.hpp"

#include <stdexcept>
#include <string>

#include "log/log.hpp"
#include "net/ws_server.hpp"

namespace tessaline {

UnityWebSocket::UnityWebSocket(boost::asio::io_context& loop, int port) {
  log::root().info("Creating Unity socket");
  WebSocketServer::Callbacks callbacks;
  // No callback comes once stop() has run (the destructor runs it), so they may hold `this`.
  callbacks.on_open = [this](WebSocketServer::ClientId id) {
    // The greeting goes out before the hooks run, so whatever they send to this editor comes after
    // it.
    new_client();
    clients_changed();
    if (on_editor_opened) on_editor_opened(id);
  };
  callbacks.on_message = [this](WebSocketServer::ClientId id, std::string_view message) {
    // If handling throws, the exception leaves the callback here and hold_reading is not asked.
    on_message(id, message);
    if (!hold_reading) return;
    // A weak pointer, so that a kept `resume` neither prolongs the server's life nor touches it
    // once it is gone.
    std::weak_ptr<WebSocketServer> weak = server_;
    if (hold_reading([weak, id] {
          if (auto server = weak.lock()) server->resume_reading(id);
        }))
      server_->pause_reading(id);
  };
  // What the plugin knew of the editor goes before the count is told, so that
  // the count and the list of editors agree.
  callbacks.on_close = [this](WebSocketServer::ClientId id) {
    if (on_editor_closed) on_editor_closed(id);
    clients_changed();
  };
  server_ = std::make_shared<WebSocketServer>(loop, "127.0.0.1", port, std::move(callbacks));
}

UnityWebSocket::~UnityWebSocket() { stop(); }

void UnityWebSocket::start() { server_->start(); }

void UnityWebSocket::stop() { server_->stop(); }
std::size_t UnityWebSocket::client_count() const { return server_->client_count(); }
std::size_t UnityWebSocket::take_largest_broadcast() { return server_->take_largest_broadcast(); }
int UnityWebSocket::port() const { return server_->port(); }

namespace {

// {"action", "context", "settings", "state"} in that order, as every editor reads it.
SharedText message_text(std::string_view action, const json::Value& context,
                        const json::Value& settings, const json::Value& state) {
  std::string text;
  // The fixed text takes 50 bytes, which leaves 46 for quotes and small values; a larger context
  // or settings makes the string grow.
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
  return std::make_shared<const std::string>(std::move(text));
}

}  // namespace

bool UnityWebSocket::send(std::string_view action, const json::Value& context,
                          const json::Value& settings, const json::Value& state) {
  // With nobody connected the message is not even built, which spares serialising large settings.
  if (server_->client_count() == 0) return false;
  return server_->broadcast(message_text(action, context, settings, state));
}

bool UnityWebSocket::send_to(std::uint64_t editor, std::string_view action,
                             const json::Value& context, const json::Value& settings,
                             const json::Value& state) {
  return server_->send_to(editor, message_text(action, context, settings, state));
}

// Copies the server's pair into this class's own type, so the header can leave WebSocketServer as
// a forward declaration.
std::optional<UnityWebSocket::Ends> UnityWebSocket::ends(std::uint64_t editor) const {
  auto ends = server_->ends(editor);
  if (!ends) return std::nullopt;
  return Ends{std::move(ends->client), std::move(ends->server)};
}

// Goes through send(), so editors that were already connected receive this greeting again whenever
// another one joins.
void UnityWebSocket::new_client() { send("open-socket"); }

void UnityWebSocket::clients_changed() const {
  if (on_clients_changed) on_clients_changed(server_->client_count());
}

void UnityWebSocket::on_message(std::uint64_t editor, std::string_view message) const {
  log::root().debug(message);
  // The record lives only for this call; a handler that needs its data later must copy it.
  const UnityResponseData data(message);
  if (on_event) on_event(editor, data);
}

}  // namespace tessaline
