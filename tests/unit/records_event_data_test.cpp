// The Stream Deck event record: members lifted as parsed, defaults only for
// absent payload members, and no payload fields at all without a payload.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "records/event_data.hpp"
#include "support/json_testing.hpp"

namespace tessaline {
namespace {

using test::j;

// Shared by the two tests where the payload is missing or null. Each of the five payload readers
// must throw json::TypeError rather than hand back a default, so the defaults apply only once a
// payload object exists.
void expect_no_payload(const EventData& data) {
  EXPECT_FALSE(data.has_payload());
  struct Field {
    const char* name;
    // A pointer to a const member function that returns a const reference. A reader whose
    // signature changes no longer fits this table, and the test stops compiling.
    const json::Value& (EventData::*read)() const;
  };
  const Field fields[] = {{"settings", &EventData::settings},
                          {"coordinates", &EventData::coordinates},
                          {"state", &EventData::state},
                          {"ticks", &EventData::ticks},
                          {"pressed", &EventData::pressed}};
  for (const Field& f : fields) {
    SCOPED_TRACE(f.name);
    try {
      (data.*f.read)();
      // ADD_FAILURE is not fatal, so the loop still checks the remaining fields after one of them
      // wrongly returns a value.
      ADD_FAILURE() << "read without a payload did not fail";
    } catch (const json::TypeError& e) {
      // The whole message is pinned, quotes included. For ticks it must read: 'EventData' object
      // has no attribute 'ticks'.
      EXPECT_EQ(std::string(e.what()),
                std::string("'EventData' object has no attribute '") + f.name + "'");
    }
  }
}

TEST(EventData, DeviceDidConnectHasNoPayloadFields) {
  const EventData data(
      R"({"event": "deviceDidConnect", "device": "D1", "deviceInfo": {"name": "SD+", "type": 7, "size": {"columns": 4, "rows": 2}}})");
  EXPECT_EQ(data.event, j(R"("deviceDidConnect")"));
  EXPECT_EQ(data.device, j(R"("D1")"));
  EXPECT_EQ(data.device_info,
            j(R"({"name": "SD+", "type": 7, "size": {"columns": 4, "rows": 2}})"));
  EXPECT_TRUE(data.action.is_null());
  EXPECT_TRUE(data.context.is_null());
  expect_no_payload(data);
}

TEST(EventData, NullPayloadIsLikeNoPayload) {
  // An explicit null takes the same path as a missing member: has_payload() is false and the
  // readers throw.
  const EventData data(R"({"event": "keyDown", "context": "c", "payload": null})");
  EXPECT_EQ(data.context, j(R"("c")"));
  expect_no_payload(data);
}

TEST(EventData, FullKeyEventKeepsEveryValueAsParsed) {
  // The members extra and controller have no counterpart checked below. Their presence must not
  // make construction fail.
  const EventData data(
      R"({"action": "com.velmora.tessaline.dial-invoke", "event": "dialRotate", "context": "ctx",
      "device": "D", "deviceInfo": null, "extra": 1,
      "payload": {"settings": {"value": "10", "steps": "0.25", "value": "11"}, "coordinates": {"column": 1, "row": 0},
                  "state": 1, "ticks": -3, "pressed": true, "controller": "Encoder"}})");
  EXPECT_EQ(data.action, j(R"("com.velmora.tessaline.dial-invoke")"));
  EXPECT_EQ(data.event, j(R"("dialRotate")"));
  EXPECT_EQ(data.context, j(R"("ctx")"));
  EXPECT_EQ(data.device, j(R"("D")"));
  EXPECT_TRUE(data.device_info.is_null());
  // Fatal on purpose: without a payload the readers below would throw instead of giving a
  // comparable value.
  ASSERT_TRUE(data.has_payload());
  // A member given twice keeps its first position and its last value.
  EXPECT_EQ(data.settings(), j(R"({"value": "11", "steps": "0.25"})"));
  EXPECT_EQ(data.coordinates(), j(R"({"column": 1, "row": 0})"));
  EXPECT_EQ(data.state(), json::Value(1));
  EXPECT_EQ(data.ticks(), json::Value(-3));
  EXPECT_EQ(data.pressed(), json::Value(true));
}

TEST(EventData, PayloadMembersDefaultOnlyWhenAbsent) {
  // Everything after payload is the expected value written as JSON text, which j parses before the
  // comparison.
  struct Case {
    const char* payload;
    const char* settings;
    const char* coordinates;
    const char* state;
    const char* ticks;
    const char* pressed;
  };
  // The first two rows mark the boundary. An empty payload gives state 0, ticks 0 and pressed
  // false, while the same members written as null stay null. The row with 30 digits uses a number
  // too large for a 64-bit integer.
  const Case cases[] = {
      {"{}", "null", "null", "0", "0", "false"},
      {R"({"state": null, "ticks": null, "pressed": null, "settings": null, "coordinates": null})",
       "null", "null", "null", "null", "null"},
      // Nothing is converted: a text stays text, a number stays the number it was.
      {R"({"state": "1", "ticks": 2.5, "pressed": 0})", "null", "null", R"("1")", "2.5", "0"},
      {R"({"state": 1.0, "ticks": 123456789012345678901234567890, "pressed": "false"})", "null",
       "null", "1.0", "123456789012345678901234567890", R"("false")"},
      {R"({"settings": [1, {"a": null}], "coordinates": "x", "state": {"s": 1}, "ticks": [], "pressed": {}})",
       R"([1, {"a": null}])", R"("x")", R"({"s": 1})", "[]", "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    // The row is spliced in as raw JSON, not as a quoted string, so "{}" becomes {"event":
    // "keyDown", "payload": {}}.
    const EventData data(std::string(R"({"event": "keyDown", "payload": )") + c.payload + "}");
    ASSERT_TRUE(data.has_payload());
    EXPECT_EQ(data.settings(), j(c.settings));
    EXPECT_EQ(data.coordinates(), j(c.coordinates));
    EXPECT_EQ(data.state(), j(c.state));
    EXPECT_EQ(data.ticks(), j(c.ticks));
    EXPECT_EQ(data.pressed(), j(c.pressed));
  }
}

TEST(EventData, TopLevelMembersAreNullWhenAbsent) {
  const EventData data("{}");
  for (const json::Value* v :
       {&data.action, &data.event, &data.context, &data.device, &data.device_info}) {
    EXPECT_TRUE(v->is_null());
  }
  EXPECT_FALSE(data.has_payload());
}

// Text that isn't valid JSON gives ParseError. Valid JSON of the wrong shape gives TypeError,
// whether the top level or the payload is not an object.
TEST(EventData, ConstructionFailures) {
  struct Case {
    const char* text;
    bool parse_error;
  };
  // The payload rows with 0 and false show that only null counts as no payload. Other
  // empty-looking values, such as [], are rejected.
  const Case cases[] = {
      {"", true},
      {"{", true},
      {R"({"event": "keyDown",})", true},
      {"[]", false},
      {R"("keyDown")", false},
      {"1", false},
      {"true", false},
      {"null", false},
      {R"({"payload": []})", false},
      {R"({"payload": "x"})", false},
      {R"({"payload": 0})", false},
      {R"({"payload": false})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.parse_error) {
      EXPECT_THROW(EventData{c.text}, json::ParseError);
    } else {
      EXPECT_THROW(EventData{c.text}, json::TypeError);
    }
  }
}

TEST(EventData, LargeSettingsArriveWhole) {
  // 1 << 20 is 1,048,576 characters, enough to expose a size limit or truncation on the way
  // through the parser.
  const std::string image(1 << 20, 'A');
  // The raw string ends with the opening quote of the image value. The last piece closes that
  // quote, then settings, payload and the top-level object.
  const EventData data(R"({"event": "didReceiveSettings", "payload": {"settings": {"image": ")" +
                       image + "\"}}}");
  const json::Value* got = data.settings().find("image");
  // Stops the test before the pointer is dereferenced if the member was not found.
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->as_string(), image);
}

}  // namespace
}  // namespace tessaline
