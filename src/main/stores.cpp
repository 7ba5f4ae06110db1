/*
 * Holds the plugin's live state in memory: registered actions, known devices, open inspectors and
 * key titles. Identifiers are turned into text by json::dict_key before a lookup. The action and
 * inspector stores pair a vector in insertion order with a map from key to position, so a removal
 * has to renumber the map; the inspector store keeps a second vector in step with the first.
 * Nothing here locks, so calls must stay on one thread.
 */
#include "main/stores.hpp"

#include <cstddef>

namespace tessaline {
namespace {

// Drops entry `gone` and renumbers the index after it.
template <class Entry>
void erase_at(std::vector<Entry>& entries, std::unordered_map<std::string, std::size_t>& index,
              std::unordered_map<std::string, std::size_t>::iterator at) {
  // Copied first, since erasing from the map invalidates `at`. With positions 0, 1, 2 and `gone`
  // 1, the entry at 2 moves to 1 and the one at 0 stays. The walk makes a removal linear in the
  // number of entries.
  const std::size_t gone = at->second;
  index.erase(at);
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(gone));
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
  // The size before the push is the position the new entry will take. A known key makes emplace
  // fail, and the early return leaves both containers as they were.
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
    entries_[it->second].action = std::move(action);
    return;
  }
  index_.emplace(std::move(key), entries_.size());
  entries_.push_back(Entry{context, std::move(action)});
  asked_.emplace_back();
}

void InspectorSet::close(const json::Value& context) {
  auto it = index_.find(json::dict_key(context));
  if (it == index_.end()) return;
  // Has to precede erase_at, which invalidates `it`; both vectors lose the same position and so
  // stay parallel.
  asked_.erase(asked_.begin() + static_cast<std::ptrdiff_t>(it->second));
  erase_at(entries_, index_, it);
}

void InspectorSet::clear() {
  entries_.clear();
  asked_.clear();
  index_.clear();
}

bool InspectorSet::ask(const json::Value& context, const json::Value& serial,
                       Clock::time_point now) {
  auto it = index_.find(json::dict_key(context));
  if (it == index_.end()) return false;
  auto& asked = asked_[it->second];
  std::string key = json::dict_key(serial);
  // A serial asked again counts from now, once.
  for (auto a = asked.begin(); a != asked.end(); ++a) {
    if (a->serial == key) {
      asked.erase(a);
      break;
    }
  }
  // A repeated serial has just given up its own place, so only a 33rd distinct one pushes out the
  // oldest.
  if (asked.size() == kAskedSerials) asked.pop_front();
  asked.push_back(Asked{std::move(key), now});
  return true;
}

bool InspectorSet::asked(const json::Value& context, const json::Value& serial,
                         Clock::time_point now) const {
  auto it = index_.find(json::dict_key(context));
  if (it == index_.end()) return false;
  const std::string key = json::dict_key(serial);
  for (const Asked& a : asked_[it->second]) {
    // A serial is queued at most once, so the first match decides; an age of exactly 30 seconds
    // still counts.
    if (a.serial == key) return now - a.at <= kAnswerWindow;
  }
  return false;
}

void TitleStore::reported(const json::Value& context, const std::string& title) {
  Entry& entry = entries_[json::dict_key(context)];
  // An empty title is nobody's: the key shows none (the user has just cleared
  // theirs, say), and a default is due again.
  if (!title.empty()) {
    // The report of a title we sent returns here with `user` and `shown` untouched, so it neither
    // blocks later defaults nor causes a resend.
    for (const std::string& ours : entry.recent)
      if (ours == title) return;
  }
  entry.user = !title.empty();
  entry.shown.clear();
}

bool TitleStore::due(const json::Value& context, const std::string& title) const {
  auto it = entries_.find(json::dict_key(context));
  if (it == entries_.end()) return !title.empty();
  return !it->second.user && it->second.shown != title;
}

void TitleStore::sent(const json::Value& context, std::string title) {
  Entry& entry = entries_[json::dict_key(context)];
  // After a fifth title the first is forgotten, and a report of it arriving later would count as
  // the user's.
  if (entry.recent.size() == kRecentTitles) entry.recent.pop_front();
  entry.recent.push_back(title);
  entry.shown = std::move(title);
}

void TitleStore::forget(const json::Value& context) { entries_.erase(json::dict_key(context)); }

void TitleStore::clear() { entries_.clear(); }

}  // namespace tessaline
