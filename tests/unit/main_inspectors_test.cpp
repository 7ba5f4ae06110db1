// The property inspectors' traffic: requests to the editors, answers back to
// one inspector, and the editor count every open inspector hears.
#include <gtest/gtest.h>

#include <functional>

#include "main/plugin.hpp"
#include "main_recorders.hpp"

namespace tessaline {
namespace {

using test::j;
using test::Texts;

// Builds an inspector event as the Stream Deck application sends it. The kind is appended to the
// plugin's action prefix, so "execute-menu" becomes "com.velmora.tessaline.execute-menu".
std::string inspector(const char* event, const char* context, const char* kind) {
  return std::string(R"({"action": "com.velmora.tessaline.)") + kind + R"(", "event": ")" + event +
         R"(", "context": ")" + context + R"(", "device": "D1"})";
}

// The expected status message, compared as plain text, so the order of members and the spaces have
// to match what the plugin writes.
std::string status(const char* context, const char* kind, int editors) {
  return std::string(R"({"action": "com.velmora.tessaline.)") + kind +
         R"(", "event": "sendToPropertyInspector", "context": ")" + context +
         R"(", "payload": {"editors": )" + std::to_string(editors) + "}}";
}

// Fixture with one registered key, "F". feed() brings in messages from the Stream Deck side and
// answer() brings in messages from editor 1, while link and editors record what the plugin sends
// each way. Taking a recorder's texts empties it, so the tests drain it before the step they want
// to look at.
class Inspectors : public test::MiddleTest {
 protected:
  void SetUp() override {
    MiddleTest::SetUp();
    feed(
        R"({"action": "com.velmora.tessaline.set-field-property", "event": "willAppear", "context": "F",)"
        R"( "payload": {"settings": {}, "coordinates": {}}})");
    // What the key's appearance itself sends and logs is thrown away, so each test starts with
    // empty recorders. The argument true also takes debug records, which new_records() leaves out
    // by default.
    link->take();
    new_records(true);
  }
  void feed(const std::string& message) { plugin.on_streamdeck_message(message); }
  void answer(const std::string& message) {
    plugin.on_editor_message(1, UnityResponseData(message));
  }
};

TEST_F(Inspectors, StatusOnAppearAndOnEveryChangeWhileOpen) {
  editors->set_clients(2);
  feed(inspector("propertyInspectorDidAppear", "F", "set-field-property"));
  EXPECT_EQ(link->take(), (Texts{status("F", "set-field-property", 2)}));
  // "K" has not appeared as a key, yet its inspector gets the count: the status depends on the
  // open inspector and not on a registered key.
  feed(inspector("propertyInspectorDidAppear", "K", "execute-menu"));
  link->take();
  plugin.on_editors_changed(3);
  EXPECT_EQ(link->take(),
            (Texts{status("F", "set-field-property", 3), status("K", "execute-menu", 3)}));
  feed(inspector("propertyInspectorDidDisappear", "F", "set-field-property"));
  plugin.on_editors_changed(0);
  EXPECT_EQ(link->take(), (Texts{status("K", "execute-menu", 0)}));
  feed(inspector("propertyInspectorDidDisappear", "K", "execute-menu"));
  // A second close of the same inspector changes nothing and is not an error.
  feed(inspector("propertyInspectorDidDisappear", "K", "execute-menu"));
  plugin.on_editors_changed(1);
  EXPECT_EQ(link->take(), Texts{});
  EXPECT_EQ(editors->take(), Texts{});
}

TEST_F(Inspectors, WithoutAnEndpointTheStatusSaysNoEditors) {
  // A missing endpoint is reported as a count of 0, so the inspector still gets a status when it
  // opens.
  plugin.use_editors(nullptr);
  feed(inspector("propertyInspectorDidAppear", "F", "set-field-property"));
  EXPECT_EQ(link->take(), (Texts{status("F", "set-field-property", 0)}));
}

TEST_F(Inspectors, AClosedStreamDeckLinkCostsTheStatusNotTheEditor) {
  feed(inspector("propertyInspectorDidAppear", "F", "set-field-property"));
  link->close();
  // The call comes from the editors' side, so a failed send towards Stream Deck must not escape
  // into it. It ends as one warning, whose tail is the error's own text and is therefore not
  // compared.
  EXPECT_NO_THROW(plugin.on_editors_changed(2));
  const Texts records = new_records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].rfind(
                "WARNING:root:the editor count could not be sent to the property inspectors: ", 0),
            0u);
}

TEST_F(Inspectors, RequestsForNamesGoToTheEditorsAsReceived) {
  struct Case {
    std::string payload;
    bool passed_on;
  };
  // The first payload has members the plugin does not need, including a nested list with 1.5 and
  // null, and the second puts "request" last. Both must arrive with their members and order
  // intact. The rejected ones have another request, a request that is not text, none at all, or a
  // payload that is no object.
  const std::vector<Case> cases = {
      {R"({"request": "names", "list": "members", "serial": 4, "target": "Main Camera", "component": "Camera", )"
       R"("kind": "set-field-property", "extra": [1.5, null]})",
       true},
      {R"({"serial": 1, "list": "objects", "request": "names"})", true},
      {R"({"request": "other", "list": "objects"})", false},
      {R"({"request": ["names"]})", false},
      {R"({"list": "objects"})", false},
      {R"("names")", false},
      {"null", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    feed(
        R"({"action": "com.velmora.tessaline.set-field-property", "event": "sendToPlugin", "context": "F", "payload": )" +
        c.payload + "}");
    // The payload becomes the "settings" of a list-names message, and the inspector's context goes
    // along so that the answer can find its way back.
    const Texts expected = c.passed_on
                               ? Texts{R"({"action": "list-names", "context": "F", "settings": )" +
                                       c.payload + R"(, "state": 0})"}
                               : Texts{};
    // No editor number stands in front of the text, unlike in messages addressed to a single
    // editor.
    EXPECT_EQ(editors->take(), expected);
    EXPECT_EQ(link->take(), Texts{});
    const Texts records = new_records(true);
    ASSERT_EQ(records.size(),
              c.passed_on ? 1u : 2u);  // the raw message, and the reason it was dropped
    if (!c.passed_on) {
      EXPECT_EQ(records[1],
                "DEBUG:root:sendToPlugin dropped: its payload is not a request for names");
    }
  }
  // The event name is read from the parsed message, escapes and all.
  feed(R"({"event": "sendTo\u0050lugin", "context": "F", "payload": {"request": "names"}})");
  EXPECT_EQ(editors->take(), (Texts{R"({"action": "list-names", "context": "F", "settings": )"
                                    R"({"request": "names"}, "state": 0})"}));
  // No editor connected: nothing is sent, and nothing fails.
  editors->set_clients(0);
  EXPECT_NO_THROW(
      feed(R"({"event": "sendToPlugin", "context": "F", "payload": {"request": "names"}})"));
  EXPECT_EQ(editors->take(), Texts{});
}

TEST_F(Inspectors, AnAnswerGoesOnlyToAnOpenInspectorForASerialItAskedFor) {
  // "G" is registered too, so the case where another inspector asks differs from the first in who
  // asked and not in whether the key is known.
  feed(R"({"action": "com.velmora.tessaline.execute-menu", "event": "willAppear", "context": "G",)"
       R"( "payload": {"settings": {}, "coordinates": {}}})");
  auto ask = [&](const char* context, int serial) {
    feed(std::string(R"({"event": "sendToPlugin", "context": ")") + context +
         R"(", "payload": {"request": "names", "list": "members", "serial": )" +
         std::to_string(serial) + "}}");
  };
  auto open = [&](const char* context) {
    feed(inspector("propertyInspectorDidAppear", context, "set-field-property"));
  };
  auto close = [&](const char* context) {
    feed(inspector("propertyInspectorDidDisappear", context, "set-field-property"));
  };
  auto names = [](int serial) {
    return R"({"list": "members", "serial": )" + std::to_string(serial) +
           R"(, "names": ["fieldOfView", "depth"]})";
  };
  // The answer's payload is passed on unchanged; the action name is that of the registered key
  // "F", since the answer itself names none.
  auto forwarded = [&](int serial) {
    return R"({"action": "com.velmora.tessaline.set-field-property", )"
           R"("event": "sendToPropertyInspector", "context": "F", "payload": )" +
           names(serial) + "}";
  };
  struct Case {
    const char* name;
    std::function<void()> before;
    int serial;
    bool reaches;
  };
  const std::vector<Case> cases = {
      {"open and asked",
       [&] {
         open("F");
         ask("F", 4);
       },
       4, true},
      {"no inspector open, nothing asked", [] {}, 4, false},
      {"asked while no inspector was open",
       [&] {
         // A serial asked for while no inspector is open is not remembered, so opening one
         // afterwards does not let the answer in.
         ask("F", 4);
         open("F");
       },
       4, false},
      {"open, another serial asked",
       [&] {
         open("F");
         ask("F", 3);
       },
       4, false},
      {"asked, then closed",
       [&] {
         open("F");
         ask("F", 4);
         close("F");
       },
       4, false},
      {"asked, closed and opened again",
       [&] {
         // Closing drops the serials asked so far, and the reopened inspector starts with none. A
         // late answer to the earlier one therefore does not reach it.
         open("F");
         ask("F", 4);
         close("F");
         open("F");
       },
       4, false},
      {"another inspector asked for it",
       [&] {
         open("F");
         open("G");
         // The serial is kept under the context that asked, here "G", while the answer below is
         // addressed to "F".
         ask("G", 4);
       },
       4, false},
      {"an older serial still in its window",
       [&] {
         // Asking for 3 does not replace 2; both are awaited side by side.
         open("F");
         ask("F", 2);
         ask("F", 3);
       },
       2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Closing both forgets what the previous case asked for. Without it, serial 4 from the first
    // case would still be awaited in the later ones.
    close("F");
    close("G");
    c.before();
    // Drops the statuses and list-names messages caused by the step, leaving the forwarded answers
    // as the only texts to compare.
    link->take();
    editors->take();
    answer(R"({"event": "namesListed", "context": "F", "payload": )" + names(c.serial) + "}");
    // Every editor answers the same request: each answer is forwarded.
    answer(R"({"event": "namesListed", "context": "F", "payload": )" + names(c.serial) + "}");
    EXPECT_EQ(link->take(),
              c.reaches ? (Texts{forwarded(c.serial), forwarded(c.serial)}) : Texts{});
    // An answer nobody waits for is normal traffic, so it is dropped without a warning.
    EXPECT_EQ(new_records(), Texts{});
  }
  // Nor to a context that is not a registered key, open inspector or not.
  open("gone");
  // With its inspector open and the serial asked for, "gone" lacks nothing but a registered key,
  // and that alone stops the answer.
  ask("gone", 4);
  link->take();
  answer(R"({"event": "namesListed", "context": "gone", "payload": )" + names(4) + "}");
  EXPECT_EQ(link->take(), Texts{});
}

TEST_F(Inspectors, MalformedAnswersAreOneWarningEach) {
  struct Case {
    std::string message;
    std::string warning;
  };
  // A missing member and one of the wrong type give the same warning: no context reads like the
  // context 5, and no payload like a list.
  const std::vector<Case> malformed = {
      {R"({"event": "namesListed", "context": 5, "payload": {}})",
       "namesListed dropped: its context is not text"},
      {R"({"event": "namesListed", "payload": {}})",
       "namesListed dropped: its context is not text"},
      {R"({"event": "namesListed", "context": "F", "payload": ["a"]})",
       "namesListed dropped: its payload is not an object"},
      {R"({"event": "namesListed", "context": "F"})",
       "namesListed dropped: its payload is not an object"},
  };
  for (const auto& c : malformed) {
    SCOPED_TRACE(c.message);
    EXPECT_NO_THROW(answer(c.message));
    EXPECT_EQ(new_records(), Texts{"WARNING:root:" + c.warning});
    EXPECT_EQ(link->take(), Texts{});
  }
}

TEST(InspectorSerials, KeptPerOpenInspectorForAWindowAndUpToABound) {
  using std::chrono::seconds;
  const json::Value context("F");
  // Times are passed into each call, so the test picks them freely and does not wait.
  const auto t0 = InspectorSet::Clock::time_point{} + seconds(1000);
  const auto serial = [](int n) { return json::Value(std::int64_t{n}); };
  InspectorSet set;
  EXPECT_FALSE(set.ask(context, serial(1), t0)) << "no inspector open";
  set.open(context, json::Value("a"));
  EXPECT_FALSE(set.asked(context, serial(1), t0));

  ASSERT_TRUE(set.ask(context, serial(1), t0));
  // The window includes its end: an answer exactly kAnswerWindow after the request counts, and one
  // second later it does not.
  EXPECT_TRUE(set.asked(context, serial(1), t0 + InspectorSet::kAnswerWindow));
  EXPECT_FALSE(set.asked(context, serial(1), t0 + InspectorSet::kAnswerWindow + seconds(1)));
  // Serials compare as Python's dict keys: 1 is 1.0, never "1".
  EXPECT_TRUE(set.asked(context, json::Value(1.0), t0));
  EXPECT_FALSE(set.asked(context, json::Value("1"), t0));
  EXPECT_FALSE(set.asked(json::Value("G"), serial(1), t0));

  // Asked again, a serial counts from then on, and once against the bound.
  set.ask(context, serial(1), t0 + seconds(20));
  // The second request restarted the count, so the serial is 20 seconds old here and not 40.
  EXPECT_TRUE(set.asked(context, serial(1), t0 + seconds(40)));
  // Serials 2 up to kAskedSerials together with 1 fill the set exactly. If the repeated request
  // for 1 had taken two places, 1 would already have been pushed out at the next check.
  for (int n = 2; n <= static_cast<int>(InspectorSet::kAskedSerials); ++n)
    set.ask(context, serial(n), t0 + seconds(20));
  EXPECT_TRUE(set.asked(context, serial(1), t0 + seconds(20)));
  // One more, and the oldest request is forgotten.
  set.ask(context, serial(100), t0 + seconds(21));
  // Serials 1 and 2 were asked at the same time, t0 + 20 s, so the order of asking decides which
  // goes first, not the time alone.
  EXPECT_FALSE(set.asked(context, serial(1), t0 + seconds(21)));
  EXPECT_TRUE(set.asked(context, serial(2), t0 + seconds(21)));
  EXPECT_TRUE(set.asked(context, serial(100), t0 + seconds(21)));

  set.close(context);
  EXPECT_FALSE(set.asked(context, serial(100), t0 + seconds(21)));
  set.open(context, json::Value("a"));
  EXPECT_FALSE(set.asked(context, serial(100), t0 + seconds(21))) << "reopened afresh";
}

}  // namespace
}  // namespace tessaline
