// The editor message record: three members as parsed, null for "no value".
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "records/unity_response_data.hpp"
#include "support/json_testing.hpp"

namespace tessaline {
namespace {

using test::j;

TEST(UnityResponseData, FieldsAsParsed) {
  struct Case {
    const char* text;
    const char* event;
    const char* context;
    const char* payload;
  };
  // A null payload and an absent one both come out as null. In the setTitle row the top-level
  // group-id, id and title are accepted without affecting the three fields. In the last row b
  // appears twice, so 3 replaces 1.
  const Case cases[] = {
      {"{}", "null", "null", "null"},
      {R"({"event": "getDevices"})", R"("getDevices")", "null", "null"},
      {R"({"event": "setTitle", "payload": null, "group-id": "g", "id": "i", "title": "t"})",
       R"("setTitle")", "null", "null"},
      {R"({"event": "setState", "context": "abc", "payload": {"state": 1}})", R"("setState")",
       R"("abc")", R"({"state": 1})"},
      // Whatever stands there is kept: no type check, no conversion.
      {R"({"event": 5, "context": [1], "payload": "text"})", "5", "[1]", R"("text")"},
      {R"({"payload": {"b": 1, "a": 2, "b": 3}, "event": null, "context": 1.5})", "null", "1.5",
       R"({"b": 3, "a": 2})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const UnityResponseData data(c.text);
    EXPECT_EQ(data.event, j(c.event));
    EXPECT_EQ(data.context, j(c.context));
    EXPECT_EQ(data.payload, j(c.payload));
  }
}

TEST(UnityResponseData, ConstructionFailures) {
  EXPECT_THROW(UnityResponseData{"not json"}, json::ParseError);
  EXPECT_THROW(UnityResponseData{""}, json::ParseError);
  // Each text is valid JSON but not an object, so even null is refused rather than read as an
  // empty message.
  for (const char* text : {"[]", "null", R"("setTitle")", "0", "false"}) {
    SCOPED_TRACE(text);
    // The braces matter: UnityResponseData(text) as a statement would declare a new variable
    // called text and parse nothing.
    EXPECT_THROW(UnityResponseData{text}, json::TypeError);
  }
}

TEST(UnityResponseData, LargeImageArrivesWhole) {
  const std::string image = "data:image/png;base64," + std::string(1 << 20, 'Q');
  // The closing piece ends the image string, then payload, then the message.
  const UnityResponseData data(
      R"({"event": "setImage", "payload": {"group-id": "g", "id": "i", "image": ")" + image +
      "\"}}");
  EXPECT_EQ(data.payload.at("image").as_string(), image);
}

}  // namespace
}  // namespace tessaline
