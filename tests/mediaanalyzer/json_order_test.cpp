#include "mediaanalyzer/internal/json_order.h"

#include <gtest/gtest.h>

namespace strev::mediaanalyzer {
namespace json_order_test {

TEST(JSONExtraOrderTest, ParsesMembersWithRawValues) {
  auto members = ParseOrderedJSONObject(R"( { "a" : 1.50 , "b":{"x": [1, 2]}, "a":"\u003c" } trailing)");
  ASSERT_TRUE(members) << members.error().message();
  ASSERT_EQ(members->size(), 3u);
  EXPECT_EQ((*members)[0].value, "1.50");
  EXPECT_EQ((*members)[1].value, R"({"x": [1, 2]})") << "kept byte for byte";
  EXPECT_EQ((*members)[2].key, "a");
  EXPECT_EQ((*members)[2].value, R"("\u003c")");
  EXPECT_EQ(RenderOrderedJSONObject(*members), R"({"a":1.50,"b":{"x": [1, 2]},"a":"\u003c"})");

  EXPECT_TRUE(ParseOrderedJSONObject("  ")->empty());
  EXPECT_TRUE(ParseOrderedJSONObject("{}")->empty());
  EXPECT_EQ(ParseOrderedJSONObject("[1]").error().message(), "dynamic JSON extra is not an object");
  EXPECT_EQ(ParseOrderedJSONObject("\"s\"").error().message(), "dynamic JSON extra is not an object");
  EXPECT_EQ(ParseOrderedJSONObject("{1:2}").error().message(), "dynamic JSON extra key is not a string");
  EXPECT_FALSE(ParseOrderedJSONObject(R"({"a":1)"));
  EXPECT_FALSE(ParseOrderedJSONObject(R"({"a" 1})"));
  EXPECT_FALSE(ParseOrderedJSONObject(R"({"a":})"));
}

TEST(JSONExtraOrderTest, OrdersListedMembersInTheirPositions) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {R"({"compr":1,"X":2,"bsid":3,"dialnorm":4})", R"({"bsid":3,"X":2,"dialnorm":4,"compr":1})"},
      {R"({ "only" : 1 })", R"({ "only" : 1 })"},
      {R"({ "a" : 1, "b" : 2 })", R"({"a":1,"b":2})"},
      {R"([1,2])", R"([1,2])"},
      {R"("text")", R"("text")"},
      {R"({"bsid":1,"broken")", R"({"bsid":1,"broken")"},
      {R"({"compr":1,"bsid":2,"compr":3})", R"({"bsid":2,"compr":1,"compr":3})"},
  };
  for (const auto& c : cases) EXPECT_EQ(OrderMatroskaJSONExtra(c.in), c.want) << c.in;
  EXPECT_EQ(OrderJSONExtra(R"({"ConformanceErrors":1,"IsTruncated":true})", AVIJSONExtraOrder()),
            R"({"IsTruncated":true,"ConformanceErrors":1})");
  EXPECT_EQ(MatroskaJSONExtraOrder().size(), 43u);
}

TEST(JSONExtraOrderTest, RawMapsAreCopiedNotChanged) {
  const RawJSONMap without = {{"Format", "\"x\""}};
  EXPECT_EQ(WithMatroskaJSONExtraOrder(without), without);
  const RawJSONMap empty_extra = {{"extra", ""}};
  EXPECT_EQ(WithAVIJSONExtraOrder(empty_extra), empty_extra);

  const RawJSONMap with = {{"extra", R"({"ConformanceErrors":1,"IsTruncated":true})"}, {"Other", "1"}};
  const RawJSONMap ordered = WithAVIJSONExtraOrder(with);
  EXPECT_EQ(ordered.at("extra"), R"({"IsTruncated":true,"ConformanceErrors":1})");
  EXPECT_EQ(ordered.at("Other"), "1");
  EXPECT_EQ(with.at("extra"), R"({"ConformanceErrors":1,"IsTruncated":true})") << "the caller's map keeps its text";
}

}  // namespace json_order_test
}  // namespace strev::mediaanalyzer
