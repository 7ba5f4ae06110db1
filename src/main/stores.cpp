/*
 * Keeps actions and open inspectors in insertion order while finding them by context, and
 * remembers which devices are known. For the first two, a hash index maps the json::dict_key text
 * of a context to its position in a vector, so both containers must change together. Removal goes
 * through one shared helper that repairs the later positions. Devices are never removed singly, so
 * a key set beside the JSON object is enough.
 */
#include "main/stores.hpp"

#include <cstddef>

namespace tessaline {
namespace {

// Drops entry `gone` and renumbers the index after it.
template <class Entry>
void erase_at(std::vector<Entry>& entries, std::unordered_map<std::string, std::size_t>& index,
              std::unordered_map<std::string, std::size_t>::iterator at) {
  // Copied out first, because erasing from the index invalidates `at`.
  const std::size_t gone = at->second;
  index.erase(at);
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(gone));
  // With A, B, C at 0, 1, 2, removing B moves C to 1, so its index value drops from 2 to 1.
  for (auto& [key, i] : index) {
    if (i > gone) --i;
  }
}

// The member name Python's json module writes for a non-text dict key.
std::string member_name(const json::Value& key) {
  if (key.is_string()) return key.as_string();
  return json::dump(key);
}

}  // namespace

bool ActionRegistry::contains(const json::Value& context) const {
  return index_.count(json::dict_key(context)) != 0;
}

std::shared_ptr<Action> ActionRegistry::get(const json::Value& context) const {
  auto it = index_.find(json::dict_key(context));
  return it == index_.end() ? nullptr : entries_[it->second].action;
}

bool ActionRegistry::insert(const json::Value& context, std::shared_ptr<Action> action) {
  // The size before the push is the new entry's position; a known key leaves both containers
  // untouched.
  if (!index_.emplace(json::dict_key(context), entries_.size()).second) return false;
  entries_.push_back(Entry{context, std::move(action)});
  return true;
}

bool ActionRegistry::remove(const json::Value& context) {
  auto it = index_.find(json::dict_key(context));
  if (it == index_.end()) return false;
  erase_at(entries_, index_, it);
  return true;
}

void ActionRegistry::clear() {
  entries_.clear();
  index_.clear();
}

bool DeviceStore::contains(const json::Value& device) const {
  return keys_.count(json::dict_key(device)) != 0;
}

bool DeviceStore::insert(const json::Value& device, json::Value info) {
  // Both texts are made before the key is recorded, so a conversion that throws leaves the store
  // unchanged.
  std::string key = json::dict_key(device);
  std::string name = member_name(device);
  if (!keys_.emplace(std::move(key), true).second) return false;
  devices_.append_unique(std::move(name), std::move(info));
  return true;
}

void DeviceStore::clear() {
  devices_ = json::Object();
  keys_.clear();
}

void InspectorSet::open(const json::Value& context, json::Value action) {
  std::string key = json::dict_key(context);
  auto it = index_.find(key);
  if (it != index_.end()) {
    // Updated in place, so a reopened inspector keeps its position.
    entries_[it->second].action = std::move(action);
    return;
  }
  index_.emplace(std::move(key), entries_.size());
  entries_.push_back(Entry{context, std::move(action)});
}

void InspectorSet::close(const json::Value& context) {
  auto it = index_.find(json::dict_key(context));
  // A context that is not open is ignored.
  if (it != index_.end()) erase_at(entries_, index_, it);
}

void InspectorSet::clear() {
  entries_.clear();
  index_.clear();
}

}  // namespace tessaline
