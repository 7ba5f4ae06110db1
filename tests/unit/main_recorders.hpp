#pragma once
// Recorders in place of the two links, and a log read back record by record,
// for the tests of dispatch and the handlers.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "log/log.hpp"
#include "main/command_sink.hpp"
#include "main/editor_sink.hpp"
#include "main/plugin.hpp"
#include "net/ws_client.hpp"
#include "records/unity_response_data.hpp"
#include "support/json_testing.hpp"

namespace tessaline::test {

// The Stream Deck link: every command text, in order. Closed, it throws as the
// real connection does.
class RecordingLink : public CommandSink {
 public:
  void send(std::string text) override {
    if (closed_) throw ConnectionClosed();
    texts_.push_back(text);
    if (on_send_) on_send_(text);
  }
  // What was sent since the last call.
  std::vector<std::string> take() { return std::exchange(texts_, {}); }
  void close() { closed_ = true; }
  // Runs after each text is recorded: lets a test act between two steps of a handler.
  void on_send(std::function<void(const std::string&)> hook) { on_send_ = std::move(hook); }

 private:
  std::vector<std::string> texts_;
  bool closed_ = false;
  std::function<void(const std::string&)> on_send_;
};

// The editors: every broadcast as the text the endpoint writes, nothing when
// no editor is connected.
class RecordingEditors : public EditorSink {
 public:
  explicit RecordingEditors(std::size_t clients = 1) : clients_(clients) {}
  bool send(std::string_view action, const json::Value& context, const json::Value& settings,
            const json::Value& state) override {
    if (clients_ == 0) return false;
    texts_.push_back(json::dump(json::Value(json::Object{{"action", json::Value(action)},
                                                         {"context", context},
                                                         {"settings", settings},
                                                         {"state", state}})));
    return true;
  }
  // One editor's messages are recorded with its number in front: "7 {...}".
  bool send_to(EditorId editor, std::string_view action, const json::Value& context,
               const json::Value& settings, const json::Value& state) override {
    if (clients_ == 0) return false;
    send(action, context, settings, state);
    texts_.back().insert(0, std::to_string(editor) + " ");
    return true;
  }
  // Every editor's client end is 127.0.0.1:<50000 + its number>.
  std::optional<EditorEnds> ends(EditorId editor) const override {
    if (clients_ == 0) return std::nullopt;
    return EditorEnds{"127.0.0.1:" + std::to_string(50000 + editor), "127.0.0.1:2245"};
  }
  std::size_t client_count() const override { return clients_; }
  void set_clients(std::size_t clients) { clients_ = clients; }
  std::vector<std::string> take() { return std::exchange(texts_, {}); }

 private:
  std::size_t clients_;
  std::vector<std::string> texts_;
};

using Texts = std::vector<std::string>;

// A fresh plugin with both recorders in place, and every log record from
// DEBUG up written to a file of the test's own.
class MiddleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin.use_commands(link.get());
    plugin.use_editors(editors.get());
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    log_path_ = std::filesystem::temp_directory_path() /
                ("tessaline_app_" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                 "_" + std::to_string(stamp) + ".log");
    log::configure_debug_file(log_path_.string());
  }
  void TearDown() override {
    log::configure_stderr();
    std::error_code ignored;
    std::filesystem::remove(log_path_, ignored);
  }
  // The records written since the last call, one per line; DEBUG records left out unless asked for.
  Texts new_records(bool with_debug = false) {
    log::flush();
    std::ifstream in(log_path_, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    std::istringstream fresh(text.substr(std::min(log_seen_, text.size())));
    log_seen_ = text.size();
    Texts records;
    for (std::string line; std::getline(fresh, line);) {
      if (with_debug || line.rfind("DEBUG:", 0) != 0) records.push_back(line);
    }
    return records;
  }

  std::shared_ptr<RecordingLink> link = std::make_shared<RecordingLink>();
  std::shared_ptr<RecordingEditors> editors = std::make_shared<RecordingEditors>();
  Plugin plugin;

 private:
  std::filesystem::path log_path_;
  std::size_t log_seen_ = 0;
};

// Editors that prove and announce themselves, keys added directly, a clock of
// the test's own. Public: tables of steps act on the fixture.
class AnnouncingTest : public MiddleTest {
 public:
  using MiddleTest::editors;
  using MiddleTest::link;
  using MiddleTest::new_records;
  using MiddleTest::plugin;

  void SetUp() override {
    MiddleTest::SetUp();
    plugin.use_clock([this] { return now; });
  }
  template <class Kind>
  void add(const std::string& context, const std::string& settings = "{}") {
    plugin.actions().insert(json::Value(context),
                            std::make_shared<Kind>(json::Value(context), json::parse(settings),
                                                   json::Value(), json::Value(0)));
  }
  // The key sits on a dial, as a willAppear naming the "Encoder" controller says.
  void on_dial(const std::string& context) {
    plugin.actions().get(json::Value(context))->set_on_dial(true);
  }
  // One editor message: {"event", "context", "payload"} from `editor`.
  void from(EditorId editor, const std::string& event, const std::string& payload = "{}",
            const std::string& context = "null") {
    plugin.on_editor_message(
        editor, UnityResponseData(R"({"event": ")" + event + R"(", "context": )" + context +
                                  R"(, "payload": )" + payload + "}"));
  }
  // The editor proved itself (the proof has tests of its own) and says hello.
  void hello(EditorId editor, const std::string& project, const std::string& keys = "answering",
             const std::string& speaks = kEverything) {
    plugin.editor_states().at(editor).proved = true;
    from(editor, "editorHello",
         R"({"project": ")" + project +
             R"(", "unity": "6000.0.23f1", "package": "0.3.0", "speaks": )" + speaks +
             R"(, "keys": ")" + keys + R"("})");
  }
  // A Stream Deck event for `context` of `kind`, e.g. "keyDown", with the payload's extra members.
  void deck(const std::string& event, const std::string& context, const std::string& kind,
            const std::string& extra = "") {
    plugin.on_streamdeck_message(
        R"({"event": ")" + event + R"(", "action": "com.velmora.tessaline.)" + kind +
        R"(", "context": ")" + context +
        R"(", "device": "D", "payload": {"settings": {}, "coordinates": {}, "state": 0)" + extra +
        "}}");
  }

  static constexpr const char* kEverything =
      R"(["active-editor", "key-settings", "key-gone", "key-check", "pressOutcome", "memberValue", "editorFocus", "editorStatus", "checkKey"])";
  EditorClock::time_point now = EditorClock::time_point() + std::chrono::hours(1);
};

}  // namespace tessaline::test
