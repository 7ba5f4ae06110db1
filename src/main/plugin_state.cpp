#include "main/plugin_state.hpp"

#include <cmath>

#include "unity_socket.hpp"
#include "ws_client.hpp"

namespace tessaline {

std::string BASE_PLUGIN_NAME;
int UNITY_PORT = 0;
std::string SD_PORT;
std::string SD_PLUGIN_UUID;
std::string SD_REGISTER_EVENT;
std::string SD_INFO;

ActionRegistry& actions = *new ActionRegistry;
DeviceStore& devices = *new DeviceStore;
Handle<WebSocketClient>& sd_socket = *new Handle<WebSocketClient>;
Handle<UnityWebSocket>& u_socket = *new Handle<UnityWebSocket>;

void init_plugin_state() {
  BASE_PLUGIN_NAME = "com.velmora.tessaline";
  devices.clear();
  actions.clear();
  sd_socket.set(nullptr);
  u_socket.set(nullptr);
  UNITY_PORT = 2245;
}

std::string get_action_name(std::string_view action_name) {
  std::string id;
  id.reserve(BASE_PLUGIN_NAME.size() + 1 + action_name.size());
  id += BASE_PLUGIN_NAME;
  id += '.';
  id += action_name;
  return id;
}

std::string key_of(const json::Value& key) {
  switch (key.type()) {
    case json::Type::string: return "s" + key.as_string();
    case json::Type::null: return "z";
    case json::Type::boolean: return key.as_bool() ? "n1" : "n0";
    case json::Type::integer: return "n" + std::to_string(key.as_int());
    case json::Type::big_integer: return "n" + key.as_big_int().digits;
    case json::Type::floating: {
      const double d = key.as_double();
      // An integral double is the same key as the integer it equals.
      if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18) {
        return "n" + std::to_string(static_cast<long long>(d));
      }
      return "d" + json::detail::format_double(d);
    }
    case json::Type::array: throw json::TypeError("unhashable type: 'list'");
    case json::Type::object: throw json::TypeError("unhashable type: 'dict'");
  }
  return "z";
}

std::string key_repr(const json::Value& key) {
  switch (key.type()) {
    case json::Type::null: return "None";
    case json::Type::boolean: return key.as_bool() ? "True" : "False";
    case json::Type::floating: {
      const double d = key.as_double();
      if (std::isnan(d)) return "nan";
      if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
      return json::detail::format_double(d);
    }
    case json::Type::string: break;
    default: return json::dump(key);
  }
  const std::string& s = key.as_string();
  const char quote = (s.find('\'') != std::string::npos && s.find('"') == std::string::npos) ? '"' : '\'';
  std::string out(1, quote);
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == quote || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7f) {
      static constexpr char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[u >> 4];
      out += hex[u & 15];
    } else {
      out += c;
    }
  }
  out += quote;
  return out;
}

ActionRegistry::ActionRegistry() : state_(std::make_shared<State>()) {}

std::shared_ptr<const ActionRegistry::State> ActionRegistry::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

bool ActionRegistry::contains(const json::Value& context) const {
  const std::string key = key_of(context);
  return state()->index.count(key) != 0;
}

std::shared_ptr<Action> ActionRegistry::get(const json::Value& context) const {
  const std::string key = key_of(context);
  auto s = state();
  auto it = s->index.find(key);
  return it == s->index.end() ? nullptr : s->entries[it->second].action;
}

bool ActionRegistry::insert(const json::Value& context, std::shared_ptr<Action> action) {
  std::string key = key_of(context);
  std::lock_guard lock(mutex_);
  if (state_->index.count(key)) return false;
  auto next = std::make_shared<State>(*state_);
  next->index.emplace(std::move(key), next->entries.size());
  next->entries.push_back(Entry{context, std::move(action)});
  state_ = std::move(next);
  return true;
}

bool ActionRegistry::remove(const json::Value& context) {
  const std::string key = key_of(context);
  std::shared_ptr<const State> old;  // released outside the lock
  std::lock_guard lock(mutex_);
  auto it = state_->index.find(key);
  if (it == state_->index.end()) return false;
  const std::size_t gone = it->second;
  auto next = std::make_shared<State>();
  next->entries.reserve(state_->entries.size() - 1);
  for (std::size_t i = 0; i < state_->entries.size(); ++i) {
    if (i == gone) continue;
    next->entries.push_back(state_->entries[i]);
  }
  for (const auto& [k, i] : state_->index) {
    if (i != gone) next->index.emplace(k, i > gone ? i - 1 : i);
  }
  old = std::exchange(state_, std::move(next));
  return true;
}

ActionRegistry::Snapshot ActionRegistry::snapshot() const {
  auto s = state();
  return Snapshot(s, &s->entries);
}

void ActionRegistry::clear() {
  std::lock_guard lock(mutex_);
  state_ = std::make_shared<State>();
}

namespace {
// The member name Python's json module writes for a non-text dict key.
std::string member_name(const json::Value& key) {
  if (key.is_string()) return key.as_string();
  return json::dump(key);
}
}  // namespace

bool DeviceStore::contains(const json::Value& device) const {
  const std::string key = key_of(device);
  std::lock_guard lock(mutex_);
  return keys_.count(key) != 0;
}

bool DeviceStore::insert(const json::Value& device, json::Value info) {
  std::string key = key_of(device);
  std::string name = member_name(device);
  std::lock_guard lock(mutex_);
  if (!keys_.emplace(std::move(key), true).second) return false;
  devices_.append_unique(std::move(name), std::move(info));
  return true;
}

json::Object DeviceStore::snapshot() const {
  std::lock_guard lock(mutex_);
  return devices_;
}

void DeviceStore::clear() {
  std::lock_guard lock(mutex_);
  devices_ = json::Object();
  keys_.clear();
}

}  // namespace tessaline
