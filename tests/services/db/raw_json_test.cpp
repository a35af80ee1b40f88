// The JSON checks and member walks that the workflow storage splits payloads with: the check
// must accept exactly what the JSON parser accepts, and a walk that steps over nested values
// by their recorded extent must see what a walk that reads them through sees.
#include <gtest/gtest.h>

#include "json/value.h"
#include "services/db/internal/raw_json.h"

namespace strev::db {
namespace {

std::string Nested(int levels, char open, char close) {
  return std::string(levels, open) + std::string(levels, close);
}

TEST(RawJSONTest, TheCheckAgreesWithTheParser) {
  const std::vector<std::string> texts = {
      "", " ", "{}", " {} ", "[]", "null", "true", "false", "nul", "truex", "0", "-0", "01", "-", "1.", "1.5",
      "1e", "1e+", "1E-7", "-12.5e+3", "+1", ".5", R"("")", R"("a)", R"("\u00e9")", R"("\u00G9")", R"("\uD83D\uDE00")",
      R"("\uD83D")", R"("\x")", R"("\/\b\f\n\r\t\"\\")", "\"tab\there\"", "\"caf\xc3\xa9\"", "\"\xff\xfe\"",
      R"({"a":1,})", R"({"a":1 "b":2})", R"({"a" 1})", R"({a:1})", R"({"a":1}})", R"([1,])", R"([1 2])", "[,]",
      R"({"a":[1,{"b":null}],"c":"d"})", "{\"a\":1}\n", "\t[ 1 , 2 ]\r\n", "[1] [2]", "\v[]",
      Nested(512, '[', ']'), Nested(513, '[', ']'),
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(isValidJSON(text), static_cast<bool>(json::Parse(text))) << text;
    EXPECT_EQ(CheckedJSON::Check(text).has_value(), static_cast<bool>(json::Parse(text))) << text;
  }
  std::string deep_objects;
  for (int i = 0; i < 513; ++i) deep_objects += R"({"k":)";
  deep_objects += "1" + std::string(513, '}');
  EXPECT_FALSE(isValidJSON(deep_objects));
  EXPECT_FALSE(json::Parse(deep_objects));
  EXPECT_TRUE(isValidJSON(deep_objects.substr(5, deep_objects.size() - 6)));
}

TEST(RawJSONTest, WalksStepOverNestedValuesAsReadingThroughDoes) {
  const std::string text =
      R"( {"b":{"x":[1,{"y":"}"}],"z":"\"{"}, "a" : [ [], {} ] ,"c":"v","b":"again","\u0064":null,"e":-1.5e3} )";
  auto doc = CheckedJSON::Check(text);
  ASSERT_TRUE(doc);
  const RawObject want = {{"a", "[ [], {} ]"}, {"b", R"("again")"}, {"c", R"("v")"}, {"d", "null"}, {"e", "-1.5e3"}};
  EXPECT_EQ(decodeRawObject(text), want);
  EXPECT_EQ(decodeValidRawObject(text), want);
  EXPECT_EQ(decodeValidRawObject(text, &*doc), want);

  std::vector<std::string> seen;
  forEachValidRawMember(
      text,
      [&](std::string_view key, std::string_view value) {
        seen.push_back(std::string(key) + "=" + std::string(value));
        return key != "c";
      },
      &*doc);
  EXPECT_EQ(seen, (std::vector<std::string>{R"(b={"x":[1,{"y":"}"}],"z":"\"{"})", "a=[ [], {} ]", R"(c="v")"}));

  // A nested object taken out of the document walks by the same record.
  auto outer = decodeValidRawObjectView(text, &*doc);
  ASSERT_TRUE(outer);
  std::string_view first_b;
  forEachValidRawMember(text, [&](std::string_view key, std::string_view value) {
    if (key == "b") first_b = value;
    return first_b.empty();
  });
  auto inner = decodeValidRawObjectView(first_b, &*doc);
  ASSERT_TRUE(inner);
  EXPECT_EQ((*inner)["x"], R"([1,{"y":"}"}])");
  EXPECT_EQ((*inner)["z"], R"("\"{")");

  EXPECT_FALSE(decodeRawObject("[1]"));
  EXPECT_FALSE(decodeRawObject("null"));
  EXPECT_FALSE(decodeRawObject(R"({"a":})"));
  EXPECT_EQ(decodeRawString(R"("caf\u00e9 \"x\"")"), "caf\xc3\xa9 \"x\"");
  EXPECT_EQ(decodeRawString(R"("plain")"), "plain");
  EXPECT_FALSE(decodeRawString("1"));
}

}  // namespace
}  // namespace strev::db
