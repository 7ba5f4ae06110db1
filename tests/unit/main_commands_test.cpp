// The three shared operations on the Stream Deck link, through a recorder.
#include <gtest/gtest.h>

#include "main/commands.hpp"
#include "main/plugin.hpp"
#include "main_recorders.hpp"

namespace tessaline {
namespace {

using test::j;
using test::Texts;

// Drives send_state, send_dial_feedback and show_alert, then compares the exact JSON texts that
// the link recorded, in the order sent. The fixture registers two actions, V with a "value" in its
// settings and N without one, so that feedback can be tried both ways. A closed link shows which
// operations pass a failed send on to the caller. The registration text is checked apart, from a
// command line alone.
class Commands : public test::MiddleTest {
 protected:
  void SetUp() override {
    MiddleTest::SetUp();
    plugin.actions().insert(v, std::make_shared<DialInvokeAction>(v, j(R"({"value": "1.5"})"),
                                                                  json::Value(), json::Value(0)));
    plugin.actions().insert(
        n, std::make_shared<ExecuteMenuAction>(n, j("{}"), json::Value(), json::Value(0)));
  }
  // Dereferences the lookup directly, so it is meant for V and N, which SetUp has registered.
  Action& action(const json::Value& context) { return *plugin.actions().get(context); }
  const json::Value v{"V"};
  const json::Value n{"N"};
};

TEST_F(Commands, SentForRegisteredContextsAsPassedIn) {
  send_state(plugin, action(v), v, j(R"({"odd": [true]})"));
  send_dial_feedback(plugin, action(v));
  send_dial_feedback(plugin, action(n));    // no "value": nothing, and no failure
  show_alert(plugin, json::Value("gone"));  // alerts need no registered context
  EXPECT_EQ(
      link->take(),
      (Texts{R"({"event": "setState", "context": "V", "payload": {"state": {"odd": [true]}}})",
             R"({"event": "setFeedback", "context": "V", "payload": {"value": "1.5"}})",
             R"({"event": "showAlert", "context": "gone"})"}));
  EXPECT_EQ(action(v).state(), j(R"({"odd": [true]})"));
}

TEST_F(Commands, AClosedLinkFailsStateAndAlertButNotFeedback) {
  link->close();
  EXPECT_ANY_THROW(send_state(plugin, action(v), v, json::Value(1)));
  EXPECT_EQ(action(v).state(), json::Value(0));  // learnt only after the send
  EXPECT_ANY_THROW(show_alert(plugin, v));
  // Feedback swallows the failed send that the other two operations report.
  EXPECT_NO_THROW(send_dial_feedback(plugin, action(v)));
}

TEST(Registration, TheTextNamesTheEventAndUuidOfTheCommandLine) {
  CommandLine command_line;
  command_line.register_event = "registerPlugin";
  command_line.plugin_uuid = "9F3C\"\u00fc";
  EXPECT_EQ(registration_text(command_line),
            R"({"event": "registerPlugin", "uuid": "9F3C\"\u00fc"})");
}

}  // namespace
}  // namespace tessaline
