// The shared registry and device store, the lookups by settings and kind, and
// the command texts: the parts of the plugin that need no connection.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "main/commands.hpp"
#include "main/plugin_state.hpp"
#include "main/unity_handlers.hpp"
#include "support/json_testing.hpp"

namespace tessaline {
namespace {

// Checks the action registry, the device store, the two lookups and the command texts by filling
// the shared state directly and reading it back. Tests describe settings as JSON text, which obj
// parses; add puts an action with such settings into the registry, and contexts lists the
// registry's keys in order. The registry outlives a single test, so the fixture resets it around
// each one. The last test walks the registry in one thread while another changes it.
json::Value obj(std::string_view text) { return test::j(text); }

// Returns the same object that it registers, so a test can look at its state afterwards. The state
// starts at 0. The result of insert is not checked, so each test must use a new context.
std::shared_ptr<Action> add(const char* context, std::string_view settings) {
  auto action = std::make_shared<ExecuteMenuAction>(json::Value(context), obj(settings),
                                                    json::Value(), json::Value(0));
  actions.insert(json::Value(context), action);
  return action;
}

std::vector<std::string> contexts() {
  std::vector<std::string> out;
  // The named variable holds the snapshot for the whole loop; a temporary dereferenced in the loop
  // header could be gone before the first pass.
  const auto view = actions.snapshot();
  for (const auto& e : *view) out.push_back(e.context.as_string());
  return out;
}

// Resets on both sides of a test: before, so that expected lists start from an empty registry, and
// after, so that nothing is left for tests of other fixtures.
class PluginState : public ::testing::Test {
 protected:
  void SetUp() override { init_plugin_state(); }
  void TearDown() override { init_plugin_state(); }
};

TEST_F(PluginState, RegistryKeepsInsertionOrderAndReinsertGoesToTheEnd) {
  add("a", "{}");
  add("b", "{}");
  add("c", "{}");
  // A second insert under a present key is refused, and "b" keeps its place in the middle. Only
  // removal followed by insert moves a key to the end, as "a" shows below.
  EXPECT_FALSE(actions.insert(json::Value("b"), std::make_shared<ScriptedAction>(
                                                    json::Value("b"), obj("{}"), json::Value())));
  EXPECT_EQ(contexts(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(actions.remove(json::Value("a")));
  EXPECT_FALSE(actions.remove(json::Value("a")));
  add("a", "{}");
  EXPECT_EQ(contexts(), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_TRUE(actions.get(json::Value("c")) != nullptr);
  EXPECT_TRUE(actions.get(json::Value("zzz")) == nullptr);
}

TEST_F(PluginState, SnapshotOutlivesRemoval) {
  auto kept = add("a", R"({"id": 1})");
  auto view = actions.snapshot();
  actions.remove(json::Value("a"));
  // With the registry entry and this pointer gone, the snapshot has to keep the action alive by
  // itself.
  kept.reset();
  ASSERT_EQ(view->size(), 1u);
  EXPECT_EQ(view->front().action->setting("id"), json::Value(1));
  EXPECT_TRUE(actions.snapshot()->empty());
}

// Python treats 1, 1.0 and True as one dictionary key, and 0 and False as another, while the text
// "1" stays apart from the number.
TEST_F(PluginState, KeysFollowPythonDictEquality) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"1", "1.0", true},     {"1", "true", true},      {"0", "false", true}, {"\"1\"", "1", false},
      {"null", "null", true}, {"\"a\"", "\"a\"", true}, {"2.5", "2.5", true}, {"2.5", "2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(key_of(obj(c.a)) == key_of(obj(c.b)), c.same);
  }
  // Lists and dicts are unhashable in Python, so they fail as keys with a TypeError instead of
  // comparing unequal.
  EXPECT_THROW(key_of(obj("[1]")), json::TypeError);
  EXPECT_THROW(key_of(obj("{}")), json::TypeError);
}

TEST_F(PluginState, DeviceStoreIsInsertOnly) {
  EXPECT_TRUE(devices.insert(json::Value("dev1"), obj(R"({"name": "first"})")));
  EXPECT_FALSE(devices.insert(json::Value("dev1"), obj(R"({"name": "second"})")));
  EXPECT_TRUE(devices.insert(json::Value("dev0"), json::Value()));
  // The refused second insert left "first" in place, and "dev1" stays before "dev0": the order is
  // that of insertion, not of the names.
  EXPECT_EQ(json::dump(json::Value(devices.snapshot())),
            R"({"dev1": {"name": "first"}, "dev0": null})");
}

TEST_F(PluginState, ActionIdentifier) {
  EXPECT_EQ(get_action_name("invoke-method"), "com.velmora.tessaline.invoke-method");
  EXPECT_EQ(get_action_name("scripted"), "com.velmora.tessaline.scripted");
}

TEST_F(PluginState, LookupBySettings) {
  add("none", "{}");
  add("text-one", R"({"group-id": "g", "id": "1"})");
  add("num-one", R"({"group-id": "g", "id": 1})");
  // Its id 1.0 equals the 1 of "num-one", so only the order of registration decides between the
  // two.
  add("num-one-again", R"({"group-id": "g", "id": 1.0})");
  // Null settings would answer an empty request as well; "none" is registered earlier and so wins.
  add("null-settings", "null");
  struct Case {
    const char* group;
    const char* id;
    const char* expected;  // nullptr: no match
  };
  const Case cases[] = {
      {R"("g")", R"("1")", "text-one"},
      {R"("g")", "1", "num-one"},     // first match wins; the text
                                      // "1" never equals 1
      {R"("g")", "1.0", "num-one"},   // 1 == 1.0
      {R"("g")", "true", "num-one"},  // true == 1
      {R"("")", R"("")", "none"},     // empty asks match absent settings
      {"null", "null", "none"},
      {"0", "0", "none"},
      {R"("g")", "2", nullptr},
      {R"("h")", R"("1")", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.group) + " / " + c.id);
    // For "g" and true the walk passes "none" and "text-one", whose id is a text, and stops at
    // "num-one".
    auto found = get_action_context_by_settings(obj(c.group), obj(c.id));
    if (c.expected) {
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(found->as_string(), c.expected);
    } else {
      EXPECT_FALSE(found.has_value());
    }
  }
}

TEST_F(PluginState, SettingsThatAreNotAnObjectDoNotBreakTheLookup) {
  // Registered first, so the search for "k" has to get past the null settings before it reaches
  // "key".
  add("odd", "null");
  add("key", R"({"group-id": "g", "id": "k"})");
  auto found = get_action_context_by_settings(obj(R"("g")"), obj(R"("k")"));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->as_string(), "key");
  // Neither setting present: it answers the empty address.
  EXPECT_EQ(get_action_context_by_settings(obj(R"("")"), obj(R"("")"))->as_string(), "odd");
}

TEST_F(PluginState, LookupByKindIncludesOnlyThatKind) {
  auto play = std::make_shared<PlayModeAction>(json::Value("p1"), obj("{}"), json::Value());
  actions.insert(json::Value("p1"), play);
  add("x", "{}");
  actions.insert(json::Value("p2"),
                 std::make_shared<PlayModeAction>(json::Value("p2"), obj("{}"), json::Value()));
  actions.insert(json::Value("q"),
                 std::make_shared<PauseModeAction>(json::Value("q"), obj("{}"), json::Value()));
  // The contexts come back in registration order, with "x" and "q" left out although they sit
  // between or after the matches.
  auto found = get_actions_context_by_class<PlayModeAction>();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].as_string(), "p1");
  EXPECT_EQ(found[1].as_string(), "p2");
  EXPECT_TRUE(get_actions_context_by_class<DialInvokeAction>().empty());
}

TEST_F(PluginState, CommandsWithoutConnectionDoNothing) {
  auto action = add("a", R"({"value": "3"})");
  set_state(json::Value("a"), json::Value(1));
  // The state is taken over only after a send, and without a connection there is none, so it stays
  // at 0.
  EXPECT_EQ(action->state(), json::Value(0));
  show_alert(json::Value("a"));
  set_dial_feedback(json::Value("a"));
  // The missing connection does not hide an unknown context: the KeyError comes all the same.
  EXPECT_THROW(set_dial_feedback(json::Value("unknown")), KeyError);
}

TEST_F(PluginState, CommandTexts) {
  auto action = add("ctx", R"({"b": 1, "a": "é"})");
  EXPECT_EQ(command_text("showAlert", json::Value("ctx")),
            R"({"event": "showAlert", "context": "ctx"})");
  EXPECT_EQ(command_text("setState", json::Value("ctx"), "state", json::Value(true)),
            R"({"event": "setState", "context": "ctx", "payload": {"state": true}})");
  EXPECT_EQ(settings_command_text(*action),
            R"({"event": "setSettings", "context": "ctx", "payload": {"b": 1, "a": "\u00e9"}})");
}

TEST_F(PluginState, ConcurrentWalksWhileKeysComeAndGo) {
  std::atomic<bool> stop{false};
  std::thread walker([&] {
    while (!stop) {
      // Each action inserted below has these settings, so a walk finds whichever entry comes first
      // at that moment, or nothing if the registry is empty.
      auto found = get_action_context_by_settings(obj(R"("g")"), obj(R"("k")"));
      if (found) {
        EXPECT_TRUE(found->is_string());
      }
    }
  });
  // Seven contexts are used in turn, and every third pass also removes the one three places ahead.
  // Pass 3 inserts c3 and removes c6; pass 6 puts c6 back and removes c2. An insert of a key still
  // present is refused, so the walker sees keys vanish and return at the end.
  for (int i = 0; i < 2000; ++i) {
    const std::string ctx = "c" + std::to_string(i % 7);
    auto action = std::make_shared<ScriptedAction>(
        json::Value(ctx), obj(R"({"group-id": "g", "id": "k"})"), json::Value());
    actions.insert(json::Value(ctx), action);
    if (i % 3 == 0) actions.remove(json::Value("c" + std::to_string((i + 3) % 7)));
  }
  // Must come before the join, which would otherwise wait forever. The join in turn must come
  // before stop goes out of scope, since the walker reads it by reference.
  stop = true;
  walker.join();
}

}  // namespace
}  // namespace tessaline
