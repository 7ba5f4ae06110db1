/*
 * Keeps one record per editor connection and works out from the records which editor acts on a
 * key. Announcing and focusing stamp a record from one shared counter, and the active editor is
 * computed from those stamps on demand, not stored. Waiting key messages are queued per key, and
 * an answer is paired with the oldest one, so the pairing relies on answers arriving in sending
 * order.
 */
#include "main/editors.hpp"

#include <utility>

namespace tessaline {

std::optional<KeysAnswer> keys_answer(std::string_view text) {
  if (text == "answering") return KeysAnswer::answering;
  if (text == "switched-off") return KeysAnswer::switched_off;
  if (text == "refused") return KeysAnswer::refused;
  return std::nullopt;
}

std::string_view keys_answer_text(KeysAnswer answer) {
  switch (answer) {
    case KeysAnswer::answering:
      return "answering";
    case KeysAnswer::switched_off:
      return "switched-off";
    case KeysAnswer::refused:
      return "refused";
  }
  return "answering";
}

// Stops at the first message young enough, which suffices because messages are appended in time
// order. One sent exactly 120 seconds ago is already gone.
void InFlight::expire(std::deque<Sent>& sent, EditorClock::time_point now) {
  while (!sent.empty() && now - sent.front().at >= kLifetime) sent.pop_front();
}

void InFlight::sent(const std::string& key, EditorClock::time_point now, bool turn) {
  auto& sent = sent_[key];
  expire(sent, now);
  // With 64 waiting, the oldest makes room first, so the queue stays at 64.
  if (sent.size() >= kPerKey) sent.pop_front();
  sent.push_back(Sent{now, turn});
}

std::optional<bool> InFlight::answer(const std::string& key, EditorClock::time_point now) {
  auto it = sent_.find(key);
  if (it == sent_.end()) return std::nullopt;
  expire(it->second, now);
  if (it->second.empty()) {
    sent_.erase(it);
    return std::nullopt;
  }
  const bool turn = it->second.front().turn;
  it->second.pop_front();
  return turn;
}

EditorState* EditorStates::find(EditorId editor) {
  auto it = states_.find(editor);
  return it == states_.end() ? nullptr : &it->second;
}

const EditorState* EditorStates::find(EditorId editor) const {
  auto it = states_.find(editor);
  return it == states_.end() ? nullptr : &it->second;
}

std::optional<EditorState> EditorStates::forget(EditorId editor) {
  auto it = states_.find(editor);
  if (it == states_.end()) return std::nullopt;
  std::optional<EditorState> gone(std::move(it->second));
  states_.erase(it);
  return gone;
}

void EditorStates::announce(EditorId editor, EditorHello hello, KeysAnswer keys) {
  EditorState& state = at(editor);
  state.hello = std::move(hello);
  state.keys = keys;
  // Pre-increment makes the first stamp 1, leaving 0 free to mean "never".
  state.announced_at = ++order_;
}

void EditorStates::focus(EditorId editor) { at(editor).focused_at = ++order_; }

namespace {

// Whether `a` comes before `b` as the active editor.
bool precedes(const EditorState& a, const EditorState& b) {
  // Equal focus stamps mean neither was focused. Editors announced at 1 and 2 rank in that order;
  // once the second is focused at 3, it wins by 3 against 0.
  if (a.focused_at != b.focused_at) return a.focused_at > b.focused_at;
  return a.announced_at < b.announced_at;
}

}  // namespace

std::optional<EditorId> EditorStates::active_for(std::string_view project) const {
  std::optional<EditorId> best;
  const EditorState* best_state = nullptr;
  for (const auto& [id, state] : states_) {
    if (!state.announced()) continue;
    // A named project without an announced editor yields nothing; there is no fallback to the
    // active editor.
    if (!project.empty() && state.hello->project != project) continue;
    if (!best_state || precedes(state, *best_state)) {
      best = id;
      best_state = &state;
    }
  }
  return best;
}

std::optional<EditorId> EditorStates::active() const { return active_for({}); }

bool EditorStates::take_active_change() {
  const auto now_active = active();
  if (now_active == told_active_) return false;
  // Remembered here, so a second call reports no change until the choice moves again.
  told_active_ = now_active;
  return true;
}

std::size_t EditorStates::announced_count() const {
  std::size_t count = 0;
  for (const auto& entry : states_) count += entry.second.announced() ? 1 : 0;
  return count;
}

std::string key_project(const json::Value& settings) {
  if (!settings.is_object()) return {};
  const json::Value* project = settings.as_object().find("project");
  if (!project || !project->is_string()) return {};
  return project->as_string();
}

}  // namespace tessaline
