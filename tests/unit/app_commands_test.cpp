// The three shared operations on the Stream Deck link, through a recorder.
#include <gtest/gtest.h>

#include "app_recorders.hpp"
#include "main/commands.hpp"

namespace tessaline {
namespace {

using test::j;
using test::Texts;

// Registers a dial action "V" whose settings hold a "value" and a menu action "N" without one,
// then calls the operations and compares the texts the recording link took, as one ordered list.
// Registry and link are shared with the code under test, so the actions must be in place before a
// test body runs. The second test closes the link first and looks at what each call leaves behind.
class Commands : public test::MiddleTest {
 protected:
  void SetUp() override {
    MiddleTest::SetUp();
    actions.insert(json::Value("V"),
                   std::make_shared<DialInvokeAction>(json::Value("V"), j(R"({"value": "1.5"})"),
                                                      json::Value(), json::Value(0)));
    actions.insert(json::Value("N"), std::make_shared<ExecuteMenuAction>(
                                         json::Value("N"), j("{}"), json::Value(), json::Value(0)));
  }
};

TEST_F(Commands, SentForRegisteredContextsAsPassedIn) {
  set_state(json::Value("V"), j(R"({"odd": [true]})"));
  // No setState for "gone" is in the expected list: an unregistered context is passed over without
  // a failure.
  set_state(json::Value("gone"), json::Value(1));
  set_dial_feedback(json::Value("V"));
  set_dial_feedback(json::Value("N"));  // no "value": nothing, and no failure
  show_alert(json::Value("gone"));      // alerts need no registered context
  EXPECT_EQ(
      link->take(),
      (Texts{R"({"event": "setState", "context": "V", "payload": {"state": {"odd": [true]}}})",
             R"({"event": "setFeedback", "context": "V", "payload": {"value": "1.5"}})",
             R"({"event": "showAlert", "context": "gone"})"}));
  EXPECT_EQ(actions.get(json::Value("V"))->state(), j(R"({"odd": [true]})"));
  // Feedback reads the action's settings, so here an unknown context is an error.
  EXPECT_THROW(set_dial_feedback(json::Value("gone")), KeyError);
}

TEST_F(Commands, AClosedLinkFailsStateAndAlertButNotFeedback) {
  link->close();
  EXPECT_ANY_THROW(set_state(json::Value("V"), json::Value(1)));
  EXPECT_EQ(actions.get(json::Value("V"))->state(), json::Value(0));  // learnt only after the send
  EXPECT_ANY_THROW(show_alert(json::Value("V")));
  // "V" does have a "value", so this is not the nothing-to-send case of "N".
  EXPECT_NO_THROW(set_dial_feedback(json::Value("V")));
}

}  // namespace
}  // namespace tessaline
