#include "main/plugin.hpp"

#include <chrono>
#include <cstdio>
#include <exception>
#include <variant>

#include <boost/system/system_error.hpp>

#include "log/log.hpp"
#include "main/announcements.hpp"
#include "main/command_sink.hpp"
#include "main/commands.hpp"
#include "main/dispatch.hpp"
#include "main/editor_proof.hpp"
#include "main/editor_sink.hpp"
#include "main/inspectors.hpp"
#include "main/key_check.hpp"
#include "main/live_values.hpp"
#include "main/outcomes.hpp"
#include "main/plugin_verification.hpp"
#include "main/unity_handlers.hpp"
#include "net/unity_socket.hpp"
#include "net/ws_client.hpp"
#include "net/ws_server.hpp"
#include "records/event_data.hpp"

namespace tessaline {
namespace {

// A Stream Deck event's handler reads the event's record; the inspector's
// request goes on whole, so its handler reads the message as parsed.
using RecordHandler = void (*)(Plugin&, const EventData&);
using MessageHandler = void (*)(Plugin&, const json::Value&);
struct StreamDeckEvent {
  std::string_view name;
  std::variant<RecordHandler, MessageHandler> handler;
};

// Every Stream Deck event the plugin acts on; any other is dropped.
const StreamDeckEvent kStreamDeckEvents[] = {
    {"deviceDidConnect", RecordHandler{device_did_connect}},
    {"willAppear", RecordHandler{will_appear}},
    {"willDisappear", RecordHandler{will_disappear}},
    {"didReceiveSettings", RecordHandler{did_receive_settings}},
    {"keyDown", RecordHandler{key_down}},
    {"dialDown", RecordHandler{key_down}},
    {"touchTap", RecordHandler{key_down}},
    {"keyUp", RecordHandler{key_up}},
    {"dialUp", RecordHandler{key_up}},
    {"dialRotate", RecordHandler{dial_rotate}},
    {"propertyInspectorDidAppear", RecordHandler{property_inspector_did_appear}},
    {"propertyInspectorDidDisappear", RecordHandler{property_inspector_did_disappear}},
    {"sendToPlugin", MessageHandler{send_to_plugin}},
};

// Most editor events read only the message; those answered to their sender alone
// also take the editor it came from.
using EditorHandler = void (*)(Plugin&, const UnityResponseData&);
using SenderHandler = void (*)(Plugin&, EditorId, const UnityResponseData&);
struct EditorEvent {
  std::string_view name;
  std::variant<EditorHandler, SenderHandler> handler;
  // Answered to every editor, or made on behalf of one: under the connection's budget.
  bool budgeted = false;
  // Counts only from an editor that proved it runs as this user; from any
  // other it is dropped with a DEBUG record.
  bool proved_only = false;
};

// Every editor event the plugin acts on; any other is dropped.
const EditorEvent kEditorEvents[] = {
    {"setState", EditorHandler{on_set_state}},
    {"playModeStateChanged", SenderHandler{on_play_mode_state_changed}},
    {"pauseModeStateChanged", SenderHandler{on_pause_mode_state_changed}},
    {"setTitle", EditorHandler{on_set_title}},
    {"setImage", EditorHandler{on_set_image}},
    {"setValue", EditorHandler{on_set_value}},
    {"getDevices", EditorHandler{on_get_devices}, true},
    {"provePlugin", SenderHandler{on_prove_plugin}, true},
    {"namesListed", EditorHandler{on_names_listed}},
    {"proveEditor", SenderHandler{on_prove_editor}, true},
    {"editorProof", SenderHandler{on_editor_proof}, true},
    {"editorHello", SenderHandler{on_editor_hello}, false, true},
    {"editorStatus", SenderHandler{on_editor_status}, false, true},
    {"editorFocus", SenderHandler{on_editor_focus}, false, true},
    {"pressOutcome", SenderHandler{on_press_outcome}, false, true},
    {"memberValue", SenderHandler{on_member_value}, false, true},
    {"checkKey", SenderHandler{on_check_key}, true, true},
};

// The row an "event" member names. Any value may stand there; only an array or
// an object cannot be looked up at all (Python's "unhashable type").
template <class Row, std::size_t N>
const Row* find_row(const Row (&table)[N], const json::Value* event) {
  if (!event) return nullptr;
  json::dict_key(*event);
  if (!event->is_string()) return nullptr;
  for (const Row& row : table)
    if (row.name == event->as_string()) return &row;
  return nullptr;
}

// What one write step of an editor connection takes.
constexpr std::size_t kWriteStep = 64 * 1024;
// While the editor port is taken (by a predecessor still ending, say) it is
// tried again at this pace for the life of the process.
constexpr std::chrono::seconds kPortRetry{2};

}  // namespace

std::string get_action_name(std::string_view short_name) {
  std::string id;
  id.reserve(kBasePluginName.size() + 1 + short_name.size());
  id += kBasePluginName;
  id += '.';
  id += short_name;
  return id;
}

// The Stream Deck connection as the plugin's command sink.
class Plugin::LinkSink : public CommandSink {
 public:
  explicit LinkSink(WebSocketClient& link) : link_(link) {}
  void send(std::string text) override { link_.send(std::move(text)); }

 private:
  WebSocketClient& link_;
};

// The editor endpoint as the plugin's editor sink.
class Plugin::EndpointSink : public EditorSink {
 public:
  explicit EndpointSink(UnityWebSocket& endpoint) : endpoint_(endpoint) {}
  bool send(std::string_view action, const json::Value& context, const json::Value& settings,
            const json::Value& state) override {
    return endpoint_.send(action, context, settings, state);
  }
  bool send_to(EditorId editor, std::string_view action, const json::Value& context,
               const json::Value& settings, const json::Value& state) override {
    return endpoint_.send_to(editor, action, context, settings, state);
  }
  std::optional<EditorEnds> ends(EditorId editor) const override {
    auto ends = endpoint_.ends(editor);
    if (!ends) return std::nullopt;
    return EditorEnds{std::move(ends->client), std::move(ends->server)};
  }
  std::size_t client_count() const override { return endpoint_.client_count(); }

 private:
  UnityWebSocket& endpoint_;
};

Plugin::Plugin(CommandLine command_line, int editor_port)
    : command_line_(std::move(command_line)), editor_port_(editor_port) {}

Plugin::~Plugin() = default;

void Plugin::on_streamdeck_message(const std::string& message) {
  log::root().debug(message);
  json::Value parsed = json::parse(message);
  const json::Value* name = parsed.is_object() ? parsed.find("event") : nullptr;
  // The whole message is read only by the handler that takes it whole: the
  // record is built first, so a malformed message fails as a record would.
  if (name && name->is_string()) {
    const StreamDeckEvent* row = find_row(kStreamDeckEvents, name);
    if (row && std::holds_alternative<MessageHandler>(row->handler))
      return std::get<MessageHandler>(row->handler)(*this, parsed);
  }
  const EventData data = EventData::from_parsed(std::move(parsed));
  const StreamDeckEvent* row = find_row(kStreamDeckEvents, &data.event);
  if (row) std::get<RecordHandler>(row->handler)(*this, data);
}

void Plugin::on_editor_message(EditorId editor, const UnityResponseData& data) {
  const EditorEvent* row = find_row(kEditorEvents, &data.event);
  if (!row) return;
  if (row->proved_only) {
    const EditorState* state = editor_states_.find(editor);
    if (!state || !state->proved) {
      log::root().debug(row->name, " dropped: editor ", std::to_string(editor),
                        " has not proved that it runs as this user");
      return;
    }
  }
  if (row->budgeted && !within_budget(editor)) return;
  if (const auto* handler = std::get_if<SenderHandler>(&row->handler))
    return (*handler)(*this, editor, data);
  std::get<EditorHandler>(row->handler)(*this, data);
}

bool Plugin::within_budget(EditorId editor) {
  const auto now = RequestBudget::Clock::now();
  if (request_budget_.take(editor, now)) return true;
  if (auto warning = request_budget_.warning(now)) log::root().warning(*warning);
  return false;
}

void Plugin::on_editors_changed(std::size_t count) { on_clients_changed(*this, count); }

void Plugin::on_editor_closed(EditorId editor) {
  request_budget_.forget(editor);
  forget_editor(*this, editor);
}

void Plugin::serve_editors() {
  if (!open_endpoint(true)) retry_endpoint();
}

bool Plugin::open_endpoint(bool report) {
  std::string failure;
  try {
    auto endpoint = std::make_unique<UnityWebSocket>(loop_, editor_port_);
    endpoint->on_event = [this](std::uint64_t editor, const UnityResponseData& data) {
      on_editor_message(editor, data);
    };
    endpoint->on_clients_changed = [this](std::size_t count) { on_editors_changed(count); };
    endpoint->on_editor_closed = [this](std::uint64_t editor) { on_editor_closed(editor); };
    // Backpressure: an editor whose commands filled the Stream Deck link's
    // queue past its bound is read from again once the queue has drained.
    endpoint->hold_reading = [this](std::function<void()> resume) {
      return link_ && link_->hold_sender(std::move(resume));
    };
    endpoint->start();
    endpoint_ = std::move(endpoint);
    endpoint_sink_ = std::make_unique<EndpointSink>(*endpoint_);
    editors_ = endpoint_sink_.get();
    return true;
  } catch (const boost::system::system_error& e) {
    failure = e.code().message();  // what() would add the library's source location
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!report) return false;
  std::fprintf(stderr, "editor endpoint on 127.0.0.1:%d failed: %s\n", editor_port_,
               failure.c_str());
  std::fflush(stderr);
  return false;
}

void Plugin::retry_endpoint() {
  endpoint_retry_.expires_after(kPortRetry);
  endpoint_retry_.async_wait([this](const boost::system::error_code& ec) {
    if (ec) return;
    // Probed quietly: only a bind that will succeed goes through the endpoint again.
    if (!WebSocketServer::can_bind("127.0.0.1", editor_port_)) return retry_endpoint();
    log::root().info("Port ", std::to_string(editor_port_), " is free again: serving editors");
    if (!open_endpoint(false)) retry_endpoint();  // taken again between the probe and the bind
  });
}

void Plugin::connect_streamdeck() {
  link_ = std::make_unique<WebSocketClient>(
      loop_, "ws://127.0.0.1:" + command_line_.port,
      [this](WebSocketClient&, const std::string& message) { on_streamdeck_message(message); },
      [](WebSocketClient&, const std::string& error) { log::root().error(error); },
      // The plugin's life is this connection's.
      [this](WebSocketClient&) {
        loop_.stop();
        log::root().info("### Closed StreamDeck Socket ###");
      });
  link_->set_on_open(
      [this](WebSocketClient& link) { link.send(registration_text(command_line_)); });
  // Read pacing: after a Stream Deck message, the next waits as many turns of
  // the loop as the editors' writes of its broadcast take, a step per turn.
  link_->set_read_pace([this] {
    return endpoint_ ? endpoint_->take_largest_broadcast() / kWriteStep : std::size_t{0};
  });
  link_sink_ = std::make_unique<LinkSink>(*link_);
  commands_ = link_sink_.get();
  link_->start();
}

void Plugin::run() {
  for (;;) {
    try {
      loop_.run();
      return;
    } catch (const std::exception& e) {
      log::root().error("error in the event loop: ", e.what());
    } catch (...) {
      log::root().error("error in the event loop: unknown error");
    }
  }
}

std::size_t Plugin::streamdeck_queued_bytes() const { return link_ ? link_->queued_bytes() : 0; }

}  // namespace tessaline
