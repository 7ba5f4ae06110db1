#pragma once
// The values both links share: the constants, the four command-line texts, the
// registry of live actions, the device store and the two connection handles.

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "actions.hpp"
#include "json.hpp"
#include "python/errors.hpp"

namespace tessaline {

class CommandSink;
class EditorSink;

// A lookup of a key that is not there; the message is the key as Python's repr shows it.
using KeyError = python::KeyError;

// The identity of a JSON value used as a map key: equal exactly when Python
// would find the same dict entry (1, 1.0 and true are one key). Arrays and
// objects cannot be keys: json::TypeError, as Python's "unhashable type".
inline std::string key_of(const json::Value& key) { return json::dict_key(key); }
// Python's repr of a key, for KeyError messages.
inline std::string key_repr(const json::Value& key) { return json::repr(key); }

// Context -> action object, in insertion order. Thread-safe; a snapshot is an
// immutable view that later insertions and removals do not touch.
class ActionRegistry {
 public:
  struct Entry {
    json::Value context;
    std::shared_ptr<Action> action;
  };
  using Snapshot = std::shared_ptr<const std::vector<Entry>>;

  ActionRegistry();
  bool contains(const json::Value& context) const;
  // nullptr when the context is not registered.
  std::shared_ptr<Action> get(const json::Value& context) const;
  // Adds at the end; an existing entry is never replaced (returns false).
  bool insert(const json::Value& context, std::shared_ptr<Action> action);
  bool remove(const json::Value& context);
  Snapshot snapshot() const;
  void clear();

 private:
  struct State {
    std::vector<Entry> entries;
    std::unordered_map<std::string, std::size_t> index;
  };
  // Copy-on-write: writers (only the Stream Deck thread) build a new State,
  // so a walk never holds the lock and never sees a change half made.
  std::shared_ptr<const State> state() const;

  mutable std::mutex mutex_;
  std::shared_ptr<const State> state_;
};

// Device identifier -> device information, insert-only, in insertion order. Thread-safe.
class DeviceStore {
 public:
  bool contains(const json::Value& device) const;
  // Stores the information unless the device is known already; returns whether it stored.
  bool insert(const json::Value& device, json::Value info);
  // The store as a JSON object, device identifiers as member names.
  json::Object snapshot() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  json::Object devices_;
  std::unordered_map<std::string, bool> keys_;
};

// Contexts whose property inspector is open, each with the action identifier
// its "propertyInspectorDidAppear" named, in the order they opened. Thread-safe.
class InspectorSet {
 public:
  struct Entry {
    json::Value context;
    json::Value action;
  };
  // Adds the context, or gives an open one its new action identifier.
  void open(const json::Value& context, json::Value action);
  void close(const json::Value& context);
  std::vector<Entry> snapshot() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

// A handle set once by one thread and read by others. Thread-safe.
template <class T>
class Handle {
 public:
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<T> value_;
};

// Written by start-up before any other thread exists, read-only afterwards.
extern std::string BASE_PLUGIN_NAME;
extern int UNITY_PORT;
extern std::string SD_PORT;
extern std::string SD_PLUGIN_UUID;
extern std::string SD_REGISTER_EVENT;
extern std::string SD_INFO;

// Never destroyed: the registration thread may still use them while the process exits.
extern ActionRegistry& actions;
extern DeviceStore& devices;
extern InspectorSet& inspectors;
// The Stream Deck link and the editor endpoint, each behind the seam that a test replaces.
extern Handle<CommandSink>& sd_socket;
extern Handle<EditorSink>& u_socket;

// Sets the shared values to their start-up state.
void init_plugin_state();

// The action identifier of a kind: BASE_PLUGIN_NAME "." short name.
std::string get_action_name(std::string_view action_name);

}  // namespace tessaline
