#pragma once
// What the plugin knows of each editor connection beyond its socket: whether
// the editor proved that it runs as this user, what it announced of itself,
// whether it answers keys, when it was focused, and the key messages it has
// not answered yet. From these follows the active editor, the one that acts
// on keys when several are open. Lives on the loop's thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include <boost/asio/steady_timer.hpp>

#include "json/json.hpp"
#include "main/editor_sink.hpp"

namespace tessaline {

using EditorClock = std::chrono::steady_clock;

// What an editor says it does with keys.
enum class KeysAnswer { answering, switched_off, refused };
// "answering", "switched-off", "refused"; nothing for any other text.
std::optional<KeysAnswer> keys_answer(std::string_view text);
std::string_view keys_answer_text(KeysAnswer answer);

// What an editor announced once, after proving itself. Texts are kept as
// received and only ever written back into JSON strings.
struct EditorHello {
  std::string project;
  std::string unity;
  std::string package;
  std::set<std::string, std::less<>> speaks;
  bool speaks_message(std::string_view name) const { return speaks.count(name) != 0; }
};

// The plugin's question to one editor: a file only this user can read.
struct EditorChallenge {
  std::filesystem::path folder;
  std::string file;
  std::string nonce;
  EditorClock::time_point deadline;
  // Deletes the file at the deadline; destroyed (and so cancelled) with the challenge.
  std::unique_ptr<boost::asio::steady_timer> timer;
};

// Key messages sent to one editor and not answered yet, per key.
class InFlight {
 public:
  static constexpr std::size_t kPerKey = 64;
  static constexpr std::chrono::seconds kLifetime{120};
  // One more message for `key` (json::dict_key of its context), a dial turn's
  // or a press's; beyond kPerKey the oldest is forgotten.
  void sent(const std::string& key, EditorClock::time_point now, bool turn = false);
  // Takes the oldest unanswered message of `key` and tells whether it was a
  // turn's; nothing when there is none younger than kLifetime.
  std::optional<bool> answer(const std::string& key, EditorClock::time_point now);
  void forget(const std::string& key) { sent_.erase(key); }

 private:
  struct Sent {
    EditorClock::time_point at;
    bool turn;
  };
  void expire(std::deque<Sent>& sent, EditorClock::time_point now);
  std::unordered_map<std::string, std::deque<Sent>> sent_;
};

struct EditorState {
  bool proved = false;
  // One question per connection: once asked, never again, so that a wrong
  // answer leaves the connection unproved for its life.
  bool challenged = false;
  std::optional<EditorChallenge> challenge;
  std::optional<EditorHello> hello;
  KeysAnswer keys = KeysAnswer::answering;
  std::uint64_t announced_at = 0;
  std::uint64_t focused_at = 0;  // 0: never focused
  InFlight in_flight;
  // The last play and pause mode states this editor reported.
  std::optional<json::Value> play_state;
  std::optional<json::Value> pause_state;

  bool announced() const { return proved && hello.has_value(); }
};

class EditorStates {
 public:
  // The state of a connected editor, made on first use.
  EditorState& at(EditorId editor) { return states_[editor]; }
  EditorState* find(EditorId editor);
  const EditorState* find(EditorId editor) const;
  // The connection has ended: its state goes, handed back for the last cleanup.
  std::optional<EditorState> forget(EditorId editor);

  // A proved editor announced itself (once per connection).
  void announce(EditorId editor, EditorHello hello, KeysAnswer keys);
  // The editor gained focus: it becomes the most recently focused.
  void focus(EditorId editor);

  // The announced editor focused last; if none was ever focused, the one that
  // announced first. Nothing when no editor announced.
  std::optional<EditorId> active() const;
  // The editor a key acts through: for a key naming a project (non-empty) that
  // project's editor chosen as above among those of that project, else active().
  std::optional<EditorId> active_for(std::string_view project) const;

  // Whether active() differs from what it was at the last call (or, first,
  // from none); the editors are then told.
  bool take_active_change();

  std::size_t announced_count() const;
  const std::map<EditorId, EditorState>& all() const noexcept { return states_; }

 private:
  // In connection order, since editor numbers are never reused.
  std::map<EditorId, EditorState> states_;
  std::uint64_t order_ = 0;
  std::optional<EditorId> told_active_;
};

// The "project" setting a key names its editor by, or empty.
std::string key_project(const json::Value& settings);

}  // namespace tessaline
