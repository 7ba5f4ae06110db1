/*
 * Holds the process-wide state: connection settings, the registered actions, the known devices,
 * the open inspectors and the two sinks. init_plugin_state gives the base name and the port their
 * values, so it has to run before they are used. The action registry is copy-on-write: a writer
 * builds a new State and swaps it in under the lock, while readers keep the one they took and
 * search it unlocked. The device and inspector stores change in place under their locks and hand
 * out copies.
 */
#include "main/plugin_state.hpp"

#include <cmath>

#include "main/command_sink.hpp"
#include "main/editor_sink.hpp"

namespace tessaline {

// Plain variables without a lock: they must not be written while another thread may read them.
std::string BASE_PLUGIN_NAME;
int UNITY_PORT = 0;
std::string SD_PORT;
std::string SD_PLUGIN_UUID;
std::string SD_REGISTER_EVENT;
std::string SD_INFO;

// Allocated and never deleted, so no destructor runs at exit and the references stay valid for
// code that still runs then.
ActionRegistry& actions = *new ActionRegistry;
DeviceStore& devices = *new DeviceStore;
InspectorSet& inspectors = *new InspectorSet;
Handle<CommandSink>& sd_socket = *new Handle<CommandSink>;
Handle<EditorSink>& u_socket = *new Handle<EditorSink>;

// Each store is reset on its own, not all in one step, so no other thread should be using them
// meanwhile. The SD_ strings keep their values.
void init_plugin_state() {
  BASE_PLUGIN_NAME = "com.velmora.tessaline";
  devices.clear();
  actions.clear();
  inspectors.clear();
  sd_socket.set(nullptr);
  u_socket.set(nullptr);
  UNITY_PORT = 2245;
}

// For "play" the result is "com.velmora.tessaline.play"; before init_plugin_state it would be
// ".play".
std::string get_action_name(std::string_view action_name) {
  std::string id;
  id.reserve(BASE_PLUGIN_NAME.size() + 1 + action_name.size());
  id += BASE_PLUGIN_NAME;
  id += '.';
  id += action_name;
  return id;
}

ActionRegistry::ActionRegistry() : state_(std::make_shared<State>()) {}

// The lock covers only the copy of the pointer. A State is not altered once it is published here,
// which is what lets callers read it unlocked.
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
  // Held in a local so that the iterator and the entry stay valid if a writer swaps the state
  // meanwhile. The action returned outlives its removal from the registry.
  auto s = state();
  auto it = s->index.find(key);
  return it == s->index.end() ? nullptr : s->entries[it->second].action;
}

bool ActionRegistry::insert(const json::Value& context, std::shared_ptr<Action> action) {
  std::string key = key_of(context);
  std::lock_guard lock(mutex_);
  // The first action registered for a context stays; a second is refused.
  if (state_->index.count(key)) return false;
  auto next = std::make_shared<State>(*state_);
  // The index is taken before the push: with two entries present, the new one gets 2.
  next->index.emplace(std::move(key), next->entries.size());
  next->entries.push_back(Entry{context, std::move(action)});
  state_ = std::move(next);
  return true;
}

bool ActionRegistry::remove(const json::Value& context) {
  const std::string key = key_of(context);
  // Destroying the last reference to a State can destroy actions too, and that work should not
  // happen while other threads wait for the lock.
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
    // Positions after the gap move down by one: with A, B, C at 0, 1, 2, removing B leaves A at 0
    // and C at 1.
    if (i != gone) next->index.emplace(k, i > gone ? i - 1 : i);
  }
  old = std::exchange(state_, std::move(next));
  return true;
}

ActionRegistry::Snapshot ActionRegistry::snapshot() const {
  auto s = state();
  // Points at the entries but shares ownership of the whole State, so the list stays alive and
  // unchanged through later inserts and removals.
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
  // A device already known keeps its first info. keys_ is the duplicate test, so it and devices_
  // must change together under one lock.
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
  // A key left behind here would make insert refuse a device that devices_ no longer holds.
  keys_.clear();
}

void InspectorSet::open(const json::Value& context, json::Value action) {
  std::string key = key_of(context);
  std::lock_guard lock(mutex_);
  auto it = index_.find(key);
  if (it != index_.end()) {
    // Reopening a context replaces its action and keeps its place, so there is one entry per
    // context.
    entries_[it->second].action = std::move(action);
    return;
  }
  index_.emplace(std::move(key), entries_.size());
  entries_.push_back(Entry{context, std::move(action)});
}

void InspectorSet::close(const json::Value& context) {
  const std::string key = key_of(context);
  std::lock_guard lock(mutex_);
  auto it = index_.find(key);
  if (it == index_.end()) return;
  const std::size_t gone = it->second;
  index_.erase(it);
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(gone));
  // The index must follow the shifted vector: closing the first of three turns positions 1 and 2
  // into 0 and 1.
  for (auto& [k, i] : index_) {
    if (i > gone) --i;
  }
}

// A full copy, so the caller can walk it without the lock while inspectors open and close.
std::vector<InspectorSet::Entry> InspectorSet::snapshot() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

void InspectorSet::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  index_.clear();
}

}  // namespace tessaline
