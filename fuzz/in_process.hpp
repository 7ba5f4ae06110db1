#pragma once
// The plugin's middle, in process: the Stream Deck dispatch and the editor
// handlers with recorders in place of the two links. An input is a run of
// messages, one a line; the shared state is reset around each input.
//
// What every run must keep, beyond ASan and UBSan:
// - a handler fails only with a std::runtime_error (the receive loops catch
//   those and go on); a logic_error, bad_alloc or bad_variant_access is a defect;
// - every command is a JSON object the reader reads back to the same text,
//   naming a known command and a context;
// - a command about a key (all but the inspector's) names a registered one;
// - every message to the editors is written as the endpoint writes it;
// - the registry never holds a context twice, and after "willDisappear" the
//   context is gone, after a "willAppear" that succeeded it is there.
//
// Not thread-safe: a fuzz target runs one input at a time on one thread.

#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <variant>
#include <vector>

#include "check.hpp"
#include "json/json.hpp"
#include "log/log.hpp"
#include "main/command_sink.hpp"
#include "main/editor_sink.hpp"
#include "main/plugin.hpp"

namespace tessaline::fuzz {

inline const std::set<std::string, std::less<>>& known_commands() {
  static const std::set<std::string, std::less<>> names = {"setState",
                                                           "setTitle",
                                                           "setImage",
                                                           "setSettings",
                                                           "setFeedback",
                                                           "showAlert",
                                                           "sendToPropertyInspector"};
  return names;
}

// A text that must be one JSON object written in the plugin's own form.
inline json::Object written_object(std::string_view what, const std::string& text) {
  json::Value v;
  try {
    v = json::parse(text);
  } catch (const json::ParseError& e) {
    fail(what, {"not JSON", text, e.what()});
  }
  require(v.is_object(), what, {"not an object", text});
  require(json::dump(v) == text, what, {"not in the plugin's written form", text, json::dump(v)});
  return v.as_object();
}

// The one plugin of the process, with the recorders below as its links.
Plugin& plugin();

class RecordingCommands : public CommandSink {
 public:
  void send(std::string text) override {
    json::Object command = written_object("a command", text);
    const json::Value* event = command.find("event");
    require(event && event->is_string() && known_commands().count(event->as_string()) == 1,
            "a command names a known command", {text});
    const json::Value* context = command.find("context");
    require(context != nullptr, "a command names a context", {text});
    if (event->as_string() != "sendToPropertyInspector") {
      bool registered = false;
      try {
        registered = plugin().actions().contains(*context);
      } catch (const std::exception& e) {
        fail("a command's context is a registry key", {text, e.what()});
      }
      require(registered, "a command about a key names a registered one", {text});
    }
    ++count;
  }
  std::size_t count = 0;
};

class RecordingEditors : public EditorSink {
 public:
  bool send(std::string_view action, const json::Value& context, const json::Value& settings,
            const json::Value& state) override {
    json::Object message;
    message.append_unique("action", json::Value(action));
    message.append_unique("context", context);
    message.append_unique("settings", settings);
    message.append_unique("state", state);
    const std::string text = json::dump(json::Value(std::move(message)));
    written_object("an editor message", text);
    ++count;
    return connected;
  }
  bool send_to(EditorId, std::string_view action, const json::Value& context,
               const json::Value& settings, const json::Value& state) override {
    return send(action, context, settings, state);
  }
  std::optional<EditorEnds> ends(EditorId) const override {
    if (!connected) return std::nullopt;
    return EditorEnds{"127.0.0.1:50000", "127.0.0.1:2245"};
  }
  std::size_t client_count() const override { return connected ? 1 : 0; }
  bool connected = true;
  std::size_t count = 0;
};

struct Links {
  std::shared_ptr<RecordingCommands> commands = std::make_shared<RecordingCommands>();
  std::shared_ptr<RecordingEditors> editors = std::make_shared<RecordingEditors>();
};

// Once per process: every record formatted as in debug mode, and thrown away.
inline Links& links() {
  static Links* l = [] {
    log::configure_debug_file("/dev/null");
    auto* made = new Links;
    plugin().use_commands(made->commands.get());
    plugin().use_editors(made->editors.get());
    return made;
  }();
  return *l;
}

inline Plugin& plugin() {
  static Plugin* p = new Plugin;  // never destroyed: the links above point into it
  return *p;
}

inline void reset() {
  plugin().actions().clear();
  plugin().devices().clear();
  plugin().inspectors().clear();
  plugin().titles().clear();
}

// Starts an input on fresh shared state: a leading "!" means no editor is
// connected for it. Returns the rest of the input.
inline std::string_view begin_input(const std::uint8_t* data, std::size_t size) {
  Links& l = links();
  reset();
  std::string_view input = as_text(data, size);
  l.editors->connected = !input.starts_with("!");
  if (!l.editors->connected) input.remove_prefix(1);
  return input;
}

// Runs one handler; false when it failed as handlers may (a runtime_error).
template <class F>
bool handled(std::string_view input, F&& handler) {
  try {
    handler();
    return true;
  } catch (const std::runtime_error&) {
    return false;
  } catch (const std::exception& e) {
    fail("a handler fails only with a runtime_error", {input, typeid(e).name(), e.what()});
  }
}

inline void check_registry(std::string_view input) {
  const ActionRegistry& actions = plugin().actions();
  std::set<std::string> keys;
  for (const auto& entry : actions.entries()) {
    require(keys.insert(json::dict_key(entry.context)).second, "the registry holds a context once",
            {input});
    require(actions.get(entry.context) == entry.action, "a lookup finds the registered object",
            {input});
  }
}

// The "event" and "context" of a message, when it reads as an object.
struct Named {
  std::string event;
  json::Value context;
  bool hashable_context = false;
};
inline Named named(std::string_view line) {
  Named n;
  try {
    const json::Value v = json::parse(line);
    if (!v.is_object()) return n;
    if (const json::Value* e = v.find("event"); e && e->is_string()) n.event = e->as_string();
    if (const json::Value* c = v.find("context")) n.context = *c;
    json::dict_key(n.context);
  } catch (const std::runtime_error&) {
    return n;  // not an object, or a context no registry can hold: nothing to model
  }
  n.hashable_context = true;
  return n;
}

// The messages of an input: its lines that are not empty, the first 64 of
// them. Without the cap libFuzzer learns that more of the same cheap failure
// counts as new behaviour, and grows inputs of a thousand empty messages.
inline std::vector<std::string_view> lines_of(std::string_view text) {
  constexpr std::size_t kMaxMessages = 64;
  std::vector<std::string_view> lines;
  while (!text.empty() && lines.size() < kMaxMessages) {
    const std::size_t nl = text.find('\n');
    if (nl != 0) lines.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

}  // namespace tessaline::fuzz
