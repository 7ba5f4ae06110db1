// The registry and device store, the lookup by settings, and the command
// texts: the parts of the plugin that need no connection.
#include <gtest/gtest.h>

#include "main/commands.hpp"
#include "main/plugin.hpp"
#include "main/unity_handlers.hpp"
#include "support/json_testing.hpp"

namespace tessaline {
namespace {

// Drives a plugin that was never given a Stream Deck link: tests fill its action registry and
// device store directly, then check their order, key equality, the lookup by settings and the JSON
// text of commands. Values are written as JSON text and parsed, so a case decides whether it
// passes a string, an integer, a float or null. The registry that add fills is the one contexts
// and find read back. gtest builds a new fixture for each test, so no entry carries over.
json::Value obj(std::string_view text) { return test::j(text); }

class Stores : public ::testing::Test {
 protected:
  std::shared_ptr<Action> add(const char* context, std::string_view settings) {
    // The state starts at 0, which lets a test see whether a later send changed it.
    auto action = std::make_shared<ExecuteMenuAction>(json::Value(context), obj(settings),
                                                      json::Value(), json::Value(0));
    // The result of insert is dropped, so adding the same context twice goes unreported here.
    actions.insert(json::Value(context), action);
    return action;
  }
  std::vector<std::string> contexts() const {
    std::vector<std::string> out;
    for (const auto& e : actions.entries()) out.push_back(e.context.as_string());
    return out;
  }
  // The context of the first match, as the editor handlers find it.
  std::optional<json::Value> find(std::string_view group, std::string_view id) const {
    // Both arguments are JSON text: "1" in inner quotes asks for a string, a bare 1 for a number.
    auto match = find_action_by_settings(actions, obj(group), obj(id));
    if (!match) return std::nullopt;
    return match->context;
  }

  // Must stay above the two references: members are initialised in declaration order, and both
  // bind to what this plugin returns.
  Plugin plugin;
  ActionRegistry& actions = plugin.actions();
  DeviceStore& devices = plugin.devices();
};

TEST_F(Stores, RegistryKeepsInsertionOrderAndReinsertGoesToTheEnd) {
  add("a", "{}");
  add("b", "{}");
  add("c", "{}");
  // A context already present is refused, even for an action of another kind, and the order stays
  // a, b, c.
  EXPECT_FALSE(actions.insert(json::Value("b"), std::make_shared<ScriptedAction>(
                                                    json::Value("b"), obj("{}"), json::Value())));
  EXPECT_EQ(contexts(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(actions.remove(json::Value("a")));
  EXPECT_FALSE(actions.remove(json::Value("a")));
  // Only removal gives up the place: with a gone and added again, the order is b, c, a.
  add("a", "{}");
  EXPECT_EQ(contexts(), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_TRUE(actions.get(json::Value("c")) != nullptr);
  EXPECT_TRUE(actions.get(json::Value("zzz")) == nullptr);
}

// In Python 1, 1.0 and True are equal and hash alike, so they are one dict key, while the text "1"
// is another. The command and lookup code depends on the same notion of equality.
TEST_F(Stores, KeysFollowPythonDictEquality) {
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
    EXPECT_EQ(json::dict_key(obj(c.a)) == json::dict_key(obj(c.b)), c.same);
  }
  // Lists and dicts are unhashable in Python, so they give no key at all but a TypeError.
  EXPECT_THROW(json::dict_key(obj("[1]")), json::TypeError);
  EXPECT_THROW(json::dict_key(obj("{}")), json::TypeError);
}

// The first description of a device stays and a later one is refused. The dump lists dev1 before
// dev0, so the order is that of insertion, not of the keys, and null is accepted as a description.
TEST_F(Stores, DeviceStoreIsInsertOnly) {
  EXPECT_TRUE(devices.insert(json::Value("dev1"), obj(R"({"name": "first"})")));
  EXPECT_FALSE(devices.insert(json::Value("dev1"), obj(R"({"name": "second"})")));
  EXPECT_TRUE(devices.insert(json::Value("dev0"), json::Value()));
  EXPECT_EQ(json::dump(json::Value(devices.all())), R"({"dev1": {"name": "first"}, "dev0": null})");
}

TEST_F(Stores, ActionIdentifier) {
  EXPECT_EQ(get_action_name("invoke-method"), "com.velmora.tessaline.invoke-method");
  EXPECT_EQ(get_action_name("scripted"), "com.velmora.tessaline.scripted");
}

// The lookup takes the first match in insertion order, so the order of these add calls is part of
// the test. "none" comes before "null-settings" and therefore answers every empty ask, and
// "num-one" hides "num-one-again" because 1 equals 1.0.
TEST_F(Stores, LookupBySettings) {
  add("none", "{}");
  add("text-one", R"({"group-id": "g", "id": "1"})");
  add("num-one", R"({"group-id": "g", "id": 1})");
  add("num-one-again", R"({"group-id": "g", "id": 1.0})");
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
    auto found = find(c.group, c.id);
    if (c.expected) {
      // Stops the test before the optional is dereferenced when nothing matched.
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(found->as_string(), c.expected);
    } else {
      EXPECT_FALSE(found.has_value());
    }
  }
}

TEST_F(Stores, SettingsThatAreNotAnObjectDoNotBreakTheLookup) {
  // Added first so that the search has to pass over null settings before it reaches "key".
  add("odd", "null");
  add("key", R"({"group-id": "g", "id": "k"})");
  auto found = find(R"("g")", R"("k")");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->as_string(), "key");
  // Neither setting present: it answers the empty address.
  EXPECT_EQ(find(R"("")", R"("")")->as_string(), "odd");
}

TEST_F(Stores, CommandsWithoutConnectionDoNothing) {
  auto action = add("a", R"({"value": "3"})");
  send_state(plugin, *action, json::Value("a"), json::Value(1));
  // Without a link send_state leaves the stored state alone: 1 was asked for, 0 remains. The two
  // calls below only have to return.
  EXPECT_EQ(action->state(), json::Value(0));
  show_alert(plugin, json::Value("a"));
  send_dial_feedback(plugin, *action);
}

// The texts are compared byte for byte: a space after each comma and colon, keys in the order they
// were given (b before a), non-ASCII letters escaped, and no payload key when a command has none.
TEST_F(Stores, CommandTexts) {
  auto action = add("ctx", R"({"b": 1, "a": "é"})");
  EXPECT_EQ(command_text("showAlert", json::Value("ctx")),
            R"({"event": "showAlert", "context": "ctx"})");
  EXPECT_EQ(command_text("setState", json::Value("ctx"), "state", json::Value(true)),
            R"({"event": "setState", "context": "ctx", "payload": {"state": true}})");
  EXPECT_EQ(settings_command_text(*action),
            R"({"event": "setSettings", "context": "ctx", "payload": {"b": 1, "a": "\u00e9"}})");
}

}  // namespace
}  // namespace tessaline
