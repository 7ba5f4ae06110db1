/*
 * Keeps an action's JSON values and supplies the default reactions: a key press, a release or a
 * dial turn stores its argument as the state. Settings are read and written by member, and
 * settings that are no object raise a TypeError worded as Python would. Titles are cut from a
 * settings member instead, and unsuitable settings give an empty one. Nothing here takes a lock.
 */
#include "actions/action.hpp"

#include "python/errors.hpp"

namespace tessaline {
namespace {

// What Python says when settings[member] meets settings that are no dict.
std::string subscript_error(const json::Value& settings) {
  if (settings.is_string()) return python::string_index_not("str");
  if (settings.is_array()) return python::list_index_not("str");
  return python::not_subscriptable(json::python_type(settings));
}

// A string needs no case of its own: Python refuses item assignment on a str whatever the index,
// while a list objects to the index.
std::string item_assignment_error(const json::Value& settings) {
  if (settings.is_array()) return python::list_index_not("str");
  return python::no_item_assignment(json::python_type(settings));
}

}  // namespace

Action::Action(json::Value context, json::Value settings, json::Value coordinates,
               json::Value state)
    : context_(std::move(context)),
      coordinates_(std::move(coordinates)),
      state_(std::move(state)),
      settings_(std::move(settings)) {}

Action::~Action() = default;

std::string Action::get_action_name() const { return "action"; }

void Action::set_settings(json::Value settings) { settings_ = std::move(settings); }

void Action::set_state(json::Value state) { set_state_field(std::move(state)); }

void Action::on_key_down(const json::Value& state) { set_state_field(state); }

void Action::on_key_up(const json::Value& state) { set_state_field(state); }

void Action::on_dial_rotate(const json::Value& ticks) { set_state_field(ticks); }

std::string Action::default_title() const { return {}; }

// Walks back over `parts` separators, at least 1, and returns what follows the last one found:
// "a/b/c" with '/' and 2 stops at index 1 and gives "b/c". With too few separators the text stays
// whole.
std::string Action::title_from(TitleSetting from) const {
  if (!settings_.is_object()) return {};
  const json::Object& settings = settings_.as_object();
  const json::Value* value = settings.find(from.member);
  if (!value || !value->is_string()) return {};
  const std::string& text = value->as_string();
  if (from.separator == '\0') return text;
  if (!from.whole_when.empty()) {
    const json::Value* whole = settings.find(from.whole_when);
    if (whole && whole->is_string() && !whole->as_string().empty()) return text;
  }
  std::size_t start = text.size();
  for (std::size_t n = 0; n < from.parts; ++n) {
    // At 0, `start - 1` would wrap round and rfind would search from the end again.
    const std::size_t at = start == 0 ? std::string::npos : text.rfind(from.separator, start - 1);
    if (at == std::string::npos) return text;
    start = at;
  }
  return text.substr(start + 1);
}

// Nullopt means the member is absent; a found one is copied out.
std::optional<json::Value> Action::setting(std::string_view member) const {
  if (!settings_.is_object()) throw json::TypeError(subscript_error(settings_));
  const json::Value* value = settings_.as_object().find(member);
  if (!value) return std::nullopt;
  return *value;
}

void Action::set_setting(std::string member, json::Value value) {
  if (!settings_.is_object()) throw json::TypeError(item_assignment_error(settings_));
  settings_.as_object().set(std::move(member), std::move(value));
}

void Action::set_state_field(json::Value state) { state_ = std::move(state); }

// Unlike set_state_field, this also overwrites the changed flag.
void Action::store_state(json::Value state, bool changed) {
  state_ = std::move(state);
  state_changed_ = changed;
}

}  // namespace tessaline
