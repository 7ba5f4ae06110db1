#pragma once
// The process as one object: the event loop, the Stream Deck link, the editor
// endpoint and what the handlers of both share. The two links meet only in
// its wiring (plugin.cpp), which also holds the tables of Stream Deck and
// editor events. It lives on the loop's thread; nothing in it is touched from
// another, so nothing in it is locked.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "main/editor_sink.hpp"
#include "main/editors.hpp"
#include "main/live_values.hpp"
#include "main/request_budget.hpp"
#include "main/stores.hpp"
#include "records/unity_response_data.hpp"

namespace tessaline {

class CommandSink;
class WebSocketClient;
class UnityWebSocket;

// The identifiers of the plugin's actions begin with this and a dot.
inline constexpr std::string_view kBasePluginName = "com.velmora.tessaline";
// The port the editor package connects to.
inline constexpr int kEditorPort = 2245;

// The four values the Stream Deck application passes on the command line.
struct CommandLine {
  std::string port;
  std::string plugin_uuid;
  std::string register_event;
  std::string info;
};

// The action identifier of a kind: kBasePluginName "." short name.
std::string get_action_name(std::string_view short_name);

class Plugin {
 public:
  explicit Plugin(CommandLine command_line = {}, int editor_port = kEditorPort);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  boost::asio::io_context& loop() noexcept { return loop_; }
  const CommandLine& command_line() const noexcept { return command_line_; }

  ActionRegistry& actions() noexcept { return actions_; }
  DeviceStore& devices() noexcept { return devices_; }
  InspectorSet& inspectors() noexcept { return inspectors_; }
  EditorStates& editor_states() noexcept { return editor_states_; }
  const EditorStates& editor_states() const noexcept { return editor_states_; }
  TurnTimes& turn_times() noexcept { return turn_times_; }

  // The clock of deadlines and the key rules; a test may put its own in place.
  EditorClock::time_point now() const { return clock_ ? clock_() : EditorClock::now(); }
  void use_clock(std::function<EditorClock::time_point()> clock) { clock_ = std::move(clock); }

  // Where Stream Deck commands and editor messages go: the two links once
  // they exist, recorders in a test; nullptr while there is none.
  CommandSink* commands() const noexcept { return commands_; }
  EditorSink* editors() const noexcept { return editors_; }
  void use_commands(CommandSink* sink) noexcept { commands_ = sink; }
  void use_editors(EditorSink* sink) noexcept { editors_ = sink; }

  // One Stream Deck message through the table of Stream Deck events; throws
  // what the parse or the handler throws.
  void on_streamdeck_message(const std::string& message);
  // One editor message through the table of editor events; throws what the
  // handler throws (the endpoint then ends that editor's connection).
  void on_editor_message(EditorId editor, const UnityResponseData& data);
  // The number of editors changed: every open inspector hears it.
  void on_editors_changed(std::size_t count);
  // An editor's connection ended: what the plugin knew of it goes.
  void on_editor_closed(EditorId editor);

  // Serves editors on the editor port; while the port is taken, the plugin
  // runs without editors and tries again every two seconds.
  void serve_editors();
  // Connects to ws://127.0.0.1:<port>, registers once open, and stops the
  // loop when the connection has ended.
  void connect_streamdeck();
  // Runs the loop until it is stopped. A failure escaping a handler is the
  // loop's boundary: it is logged and the loop goes on.
  void run();

  // Bytes handed to the Stream Deck link and not yet written.
  std::size_t streamdeck_queued_bytes() const;

 private:
  class LinkSink;
  class EndpointSink;
  // false when the port cannot be bound, with a line on standard error if `report`.
  bool open_endpoint(bool report);
  void retry_endpoint();
  // Whether `editor` may make one more request answered to every editor; one
  // WARNING a second for those it may not.
  bool within_budget(EditorId editor);

  // First, so that it outlives every socket on it.
  boost::asio::io_context loop_{1};
  const CommandLine command_line_;
  const int editor_port_;
  ActionRegistry actions_;
  DeviceStore devices_;
  InspectorSet inspectors_;
  CommandSink* commands_ = nullptr;
  EditorSink* editors_ = nullptr;
  RequestBudget request_budget_;
  EditorStates editor_states_;
  TurnTimes turn_times_;
  std::function<EditorClock::time_point()> clock_;

  std::unique_ptr<UnityWebSocket> endpoint_;
  std::unique_ptr<EndpointSink> endpoint_sink_;
  boost::asio::steady_timer endpoint_retry_{loop_};
  std::unique_ptr<WebSocketClient> link_;
  std::unique_ptr<LinkSink> link_sink_;
};

}  // namespace tessaline
