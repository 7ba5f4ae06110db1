// The behaviour every kind shares: names, field storage, settings access and
// the values that pass through unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "actions/actions.hpp"
#include "support/json_testing.hpp"

namespace tessaline {
namespace {

using test::j;

using Factory = std::function<std::unique_ptr<Action>(json::Value settings, json::Value state)>;

// Hides the concrete kind behind one signature, so the tests can run the same steps over a table
// of kinds. Context is fixed to "ctx" and coordinates to null; only settings and state vary.
template <class Kind>
Factory factory() {
  return [](json::Value settings, json::Value state) {
    return std::make_unique<Kind>(json::Value("ctx"), std::move(settings), json::Value(),
                                  std::move(state));
  };
}

struct KindCase {
  const char* name;
  Factory make;
};

// The names are spelled out here instead of read from short_name, so a kind that changes its name
// fails these tests.
const KindCase kinds[] = {
    {"invoke-method", factory<InvokeMethodAction>()},
    {"set-field-property", factory<SetFieldPropertyAction>()},
    {"play-mode", factory<PlayModeAction>()},
    {"pause-mode", factory<PauseModeAction>()},
    {"execute-menu", factory<ExecuteMenuAction>()},
    {"dial-invoke", factory<DialInvokeAction>()},
    {"scripted", factory<ScriptedAction>()},
};

TEST(Action, EachKindCarriesItsOwnShortName) {
  for (const KindCase& k : kinds) {
    SCOPED_TRACE(k.name);
    auto action = k.make(j("{}"), json::Value(0));
    EXPECT_EQ(action->get_action_name(), k.name);
    EXPECT_FALSE(action->state_changed());
  }
  const Action base(json::Value("c"), j("{}"), json::Value());
  EXPECT_EQ(base.get_action_name(), "action");
}

// The list the dispatch builds its table from: every kind on it answers to its
// own short name, no two share one, and the seven the protocol names are there.
TEST(Action, KindListNamesEveryKindOnce) {
  std::vector<std::string> names;
  // The kind arrives as an explicit template argument, not as a value, so each kind on the list
  // must be constructible from context, settings and coordinates alone.
  ActionKinds::for_each([&names]<class Kind>() {
    const Kind action(json::Value("c"), j("{}"), json::Value());
    EXPECT_EQ(action.get_action_name(), Kind::short_name);
    names.emplace_back(Kind::short_name);
  });
  for (std::size_t i = 0; i < names.size(); ++i)
    for (std::size_t k = i + 1; k < names.size(); ++k) EXPECT_NE(names[i], names[k]);
  for (const KindCase& k : kinds)
    EXPECT_NE(std::find(names.begin(), names.end(), k.name), names.end()) << k.name;
}

TEST(Action, ConstructionStoresArgumentsUnchecked) {
  const DialInvokeAction fresh(json::Value("ctx"), j(R"({"b": 1, "a": 2})"), json::Value());
  EXPECT_EQ(fresh.get_action_name(), "dial-invoke");
  EXPECT_EQ(fresh.context(), json::Value("ctx"));
  // Left out of the constructor call, the state starts as the integer 0.
  EXPECT_EQ(fresh.state(), json::Value(0));
  EXPECT_FALSE(fresh.state_changed());
  EXPECT_TRUE(fresh.coordinates().is_null());
  EXPECT_EQ(fresh.settings(), j(R"({"b": 1, "a": 2})"));

  // Settings that are not an object are kept; only the reads of one member fail.
  const ScriptedAction odd(json::Value(7), j("[1, 2]"), j(R"({"column": 3, "row": 1})"),
                           json::Value("on"));
  EXPECT_EQ(odd.context(), json::Value(7));
  EXPECT_EQ(odd.coordinates(), j(R"({"column": 3, "row": 1})"));
  EXPECT_EQ(odd.state(), json::Value("on"));
  EXPECT_EQ(odd.settings(), j("[1, 2]"));
}

TEST(Action, KindsWithoutTheirOwnKeyHandlingStoreTheEventState) {
  for (const KindCase& k : kinds) {
    // A press on dial-invoke toggles its own state and ignores the one sent, so it cannot meet the
    // checks below.
    if (std::string(k.name) == "dial-invoke") continue;
    SCOPED_TRACE(k.name);
    auto action = k.make(j("{}"), json::Value(0));
    // The state goes 0, 1, 0, so both handlers have to write: one that did nothing would leave the
    // old value and fail.
    action->on_key_down(json::Value(1));
    EXPECT_EQ(action->state(), json::Value(1));
    action->on_key_up(json::Value(0));
    EXPECT_EQ(action->state(), json::Value(0));
  }
}

TEST(Action, DialTurnReportsTicksAsStateWhereNotOverridden) {
  // The kinds left out give a turn another meaning: invoke-method and set-field-property step
  // "value" by its type, and dial-invoke marks its state.
  for (const char* name : {"execute-menu", "scripted", "play-mode", "pause-mode"}) {
    SCOPED_TRACE(name);
    for (const KindCase& k : kinds) {
      if (std::string(k.name) != name) continue;
      auto action = k.make(j(R"({"value": "1"})"), json::Value(0));
      action->on_dial_rotate(json::Value(-3));
      EXPECT_EQ(action->state(), json::Value(-3));
      action->on_dial_rotate(json::Value(4));
      // The second turn gives 4, not -3 + 4 = 1: ticks replace the state and are not summed.
      EXPECT_EQ(action->state(), json::Value(4));
      EXPECT_EQ(action->settings(), j(R"({"value": "1"})"));
    }
  }
}

TEST(Action, StatesPassThroughExactly) {
  // The samples cover each JSON type, and the thirty-digit integer does not fit in 64 bits, so a
  // state squeezed through a native number would show.
  const char* states[] = {"null", R"("1")",         "true", "2.5",
                          "1.0",  R"({"on": [1]})", "[]",   "123456789012345678901234567890",
                          "-7"};
  for (const char* text : states) {
    SCOPED_TRACE(text);
    const json::Value state = j(text);
    ExecuteMenuAction action(json::Value("c"), j("{}"), json::Value(), state);
    EXPECT_EQ(action.state(), state);
    // Another value goes in between, so the check after it proves a real write and not the state
    // left from the constructor.
    action.set_state(json::Value(0));
    action.set_state(state);
    EXPECT_EQ(action.state(), state);
    action.on_key_down(json::Value(0));
    action.on_key_down(state);
    EXPECT_EQ(action.state(), state);
    action.on_key_up(state);
    EXPECT_EQ(action.state(), state);
    action.on_dial_rotate(state);
    EXPECT_EQ(action.state(), state);
  }
}

TEST(Action, SetSettingsReplacesTheWholeObject) {
  InvokeMethodAction action(json::Value("c"), j(R"({"type": "int", "value": "1"})"), json::Value());
  action.set_setting("added", json::Value(true));
  action.set_settings(j(R"({"value": "9"})"));
  EXPECT_EQ(action.settings(), j(R"({"value": "9"})"));
  // A missing member reads as nullopt, which is different from a member that holds null. Both
  // "added" and the original "type" are gone, so nothing was merged.
  EXPECT_EQ(action.setting("added"), std::nullopt);
  EXPECT_EQ(action.setting("type"), std::nullopt);
  // Null is kept as it is and not turned into an empty object.
  action.set_settings(j("null"));
  EXPECT_TRUE(action.settings().is_null());
}

TEST(Action, SettingMembersAreReadAndWrittenInPlace) {
  ScriptedAction action(json::Value("c"), j(R"({"id": "a", "value": "1", "group-id": "g"})"),
                        json::Value());
  EXPECT_EQ(action.setting("value"), json::Value("1"));
  EXPECT_EQ(action.setting("missing"), std::nullopt);
  action.set_setting("value", json::Value(2));
  // Writing null adds a member that holds null; it does not remove one. The check below compares
  // dumped text because the order of members matters here.
  action.set_setting("new", json::Value());
  // Replaced in place, added at the end.
  EXPECT_EQ(json::dump(action.settings()),
            R"({"id": "a", "value": 2, "group-id": "g", "new": null})");
}

TEST(Action, MemberAccessNeedsObjectSettings) {
  for (const char* settings : {"null", "[]", R"("text")", "3", "false"}) {
    SCOPED_TRACE(settings);
    ScriptedAction action(json::Value("c"), j(settings), json::Value());
    EXPECT_THROW(action.setting("value"), json::TypeError);
    // A write does not replace unsuitable settings with a new object: it throws and leaves them as
    // they were. Reads throw as well, where a missing member of an object would give nullopt.
    EXPECT_THROW(action.set_setting("value", json::Value(1)), json::TypeError);
    EXPECT_EQ(action.settings(), j(settings));
  }
}

TEST(Str2Bool, LowerCasedWordsOnly) {
  struct Case {
    const char* text;
    bool expected;
  };
  // After lower-casing, the whole text has to be "yes", "true", "t" or "1". Nothing is trimmed and
  // other texts are false without an error, so " true", "y" and "1.0" are all false.
  const Case cases[] = {
      {"yes", true},
      {"YES", true},
      {"Yes", true},
      {"true", true},
      {"TRUE", true},
      {"tRuE", true},
      {"t", true},
      {"T", true},
      {"1", true},
      {"no", false},
      {"false", false},
      {"0", false},
      {"", false},
      {" true", false},
      {"true ", false},
      {"y", false},
      {"tru", false},
      {"1.0", false},
      {"on", false},
      // Full-width letters lower-case to full-width letters, never to ASCII.
      {"\xef\xbc\xb4\xef\xbc\xb2\xef\xbc\xb5\xef\xbc\xa5", false},
      {"\xc4\xb0", false},  // U+0130 lower-cases to "i" and a combining dot
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(str2bool(json::Value(c.text)), c.expected);
  }
}

TEST(Str2Bool, OnlyTextIsAccepted) {
  struct Case {
    const char* value;
    const char* message;
  };
  // The texts are the ones Python gives for calling lower() on these types. The type decides, not
  // the content: the text "1" is true, but the number 1 is refused.
  const Case cases[] = {
      {"true", "'bool' object has no attribute 'lower'"},
      {"1", "'int' object has no attribute 'lower'"},
      {"null", "'NoneType' object has no attribute 'lower'"},
      {R"(["yes"])", "'list' object has no attribute 'lower'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    try {
      str2bool(j(c.value));
      ADD_FAILURE() << "no failure";
    } catch (const json::TypeError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace tessaline
