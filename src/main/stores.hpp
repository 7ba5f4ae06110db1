#pragma once
// What the Stream Deck side tells the plugin and the editor side reads: the
// live actions, the devices and the open property inspectors. Each store
// lives on the loop's thread, as the plugin that owns it does.

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "actions/actions.hpp"
#include "json/json.hpp"

namespace tessaline {

// Context -> action object, in insertion order; contexts are told apart as
// Python's dict keys are (json::dict_key).
class ActionRegistry {
 public:
  struct Entry {
    json::Value context;
    std::shared_ptr<Action> action;
  };

  bool contains(const json::Value& context) const;
  // nullptr when the context is not registered.
  std::shared_ptr<Action> get(const json::Value& context) const;
  // Adds at the end; an existing entry is never replaced (returns false).
  bool insert(const json::Value& context, std::shared_ptr<Action> action);
  bool remove(const json::Value& context);
  // A handler walking these must not change the registry before it is done.
  const std::vector<Entry>& entries() const noexcept { return entries_; }
  void clear();

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

// Device identifier -> device information, insert-only, in insertion order.
class DeviceStore {
 public:
  bool contains(const json::Value& device) const;
  // Stores the information unless the device is known already; returns whether it stored.
  bool insert(const json::Value& device, json::Value info);
  // The store as a JSON object, device identifiers as member names.
  const json::Object& all() const noexcept { return devices_; }
  void clear();

 private:
  json::Object devices_;
  std::unordered_map<std::string, bool> keys_;
};

// Contexts whose property inspector is open, each with the action identifier
// its "propertyInspectorDidAppear" named, in the order they opened, and the
// serials of the name requests it made while open. An editor's answer counts
// only for a serial its inspector asked for lately: any local process may
// connect as an editor, and must not be able to push lists into a key.
class InspectorSet {
 public:
  using Clock = std::chrono::steady_clock;
  // The page asks a handful of lists at once and again on each change of scope:
  // a few dozen serials cover every request still worth answering.
  static constexpr std::size_t kAskedSerials = 32;
  // An editor answers within milliseconds; a late answer is stale anyway.
  static constexpr std::chrono::seconds kAnswerWindow{30};

  struct Entry {
    json::Value context;
    json::Value action;
  };
  // Adds the context, or gives an open one its new action identifier.
  void open(const json::Value& context, json::Value action);
  // Its asked serials go with it: an inspector opened again starts afresh.
  void close(const json::Value& context);
  const std::vector<Entry>& entries() const noexcept { return entries_; }
  void clear();

  // The open inspector of `context` asked for `serial` at `now`; false, and
  // nothing kept, when no inspector of that context is open.
  bool ask(const json::Value& context, const json::Value& serial, Clock::time_point now);
  // Whether the open inspector of `context` asked for `serial` within the window
  // before `now`. Serials are told apart as Python's dict keys are.
  bool asked(const json::Value& context, const json::Value& serial, Clock::time_point now) const;

 private:
  struct Asked {
    std::string serial;  // json::dict_key
    Clock::time_point at;
  };
  std::vector<Entry> entries_;
  // Parallel to entries_, oldest request first.
  std::vector<std::deque<Asked>> asked_;
  std::unordered_map<std::string, std::size_t> index_;
};

// What the plugin knows of each key's title: whether the user gave it one (as
// the application's "titleParametersDidChange" reports), and the default title
// the plugin showed last. The application reports the plugin's own titles too,
// so a reported title that the plugin sent lately counts as its own.
class TitleStore {
 public:
  // Titles sent whose report may still be on its way: a few cover a burst of
  // settings changes.
  static constexpr std::size_t kRecentTitles = 4;

  // The application reported `title` as the one `context` shows.
  void reported(const json::Value& context, const std::string& title);
  // Whether `title` should be sent as the default of `context`: the user gave it
  // none, and it shows another default (none yet counts as the empty one).
  bool due(const json::Value& context, const std::string& title) const;
  // `title` was sent as the default of `context`.
  void sent(const json::Value& context, std::string title);
  // The key has gone: a key appearing again shows no default of ours yet.
  void forget(const json::Value& context);
  void clear();

 private:
  struct Entry {
    bool user = false;
    std::string shown;
    std::deque<std::string> recent;
  };
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace tessaline
