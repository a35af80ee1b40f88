#include "json/codec.h"

#include <gtest/gtest.h>

#include "json/record.h"

namespace strev::json::testing {

STREV_NAMED_TEXT(Kind);

struct Inner {
  std::string Name;
  int64_t Count = 0;
  bool operator==(const Inner&) const = default;
};
STREV_JSON_RECORD(Inner, STREV_JSON_FIELD(Name, "name"), STREV_JSON_FIELD(Count, "count", kOmitEmpty))

struct Base {
  std::string Shared;
  std::string Hidden;
  bool operator==(const Base&) const = default;
};
STREV_JSON_RECORD(Base, STREV_JSON_FIELD(Shared, "shared"), STREV_JSON_FIELD(Hidden, "hidden"))

struct Outer {
  Kind K;
  Base B;  // embedded
  std::string Hidden;
  std::optional<std::vector<std::string>> Tags;
  std::vector<int64_t> Numbers;
  std::map<std::string, Inner> ByName;
  std::optional<int64_t> Limit;
  Inner Nested;
  Time When;
  double Ratio = 0;
  Value Extra;
  std::string NotSerialised;
  bool operator==(const Outer&) const = default;
};
STREV_JSON_RECORD(Outer,
                  STREV_JSON_FIELD(K, "kind"),
                  STREV_JSON_EMBED(B),
                  STREV_JSON_FIELD(Hidden, "hidden"),
                  STREV_JSON_FIELD(Tags, "tags"),
                  STREV_JSON_FIELD(Numbers, "numbers"),
                  STREV_JSON_FIELD(ByName, "byName", kOmitEmpty),
                  STREV_JSON_FIELD(Limit, "limit", kOmitEmpty),
                  STREV_JSON_FIELD(Nested, "nested", kOmitEmpty),
                  STREV_JSON_FIELD(When, "when", kOmitZero),
                  STREV_JSON_FIELD(Ratio, "ratio", kOmitEmpty),
                  STREV_JSON_FIELD(Extra, "extra", kOmitEmpty))

TEST(CodecTest, RecordsFollowDeclarationOrderAndOmitRules) {
  Outer o;
  o.K = Kind("movie");
  o.B.Shared = "s";
  o.B.Hidden = "inner";
  o.Hidden = "outer";
  EXPECT_EQ(*Marshal(o),
            R"({"kind":"movie","shared":"s","hidden":"outer","tags":null,"numbers":[],"nested":{"name":""}})");

  o.Tags = std::vector<std::string>{};
  o.Limit = 0;
  o.ByName["b"] = Inner{"x", 2};
  o.ByName["a"] = Inner{"y", 0};
  o.When = Time::FromCivil(2024, 1, 2, 3, 4, 5, 600'000'000);
  o.Ratio = 0.5;
  o.Extra = Value::MakeObject({{"z", Value::Int(1)}, {"a", Value::Bool(true)}});
  EXPECT_EQ(*Marshal(o), R"({"kind":"movie","shared":"s","hidden":"outer","tags":[],"numbers":[],)"
                         R"("byName":{"a":{"name":"y"},"b":{"name":"x","count":2}},"limit":0,"nested":{"name":""},)"
                         R"("when":"2024-01-02T03:04:05.6Z","ratio":0.5,"extra":{"a":true,"z":1}})");
}

TEST(CodecTest, RoundTripKeepsEverythingSerialised) {
  Outer o;
  o.K = Kind("tv");
  o.B.Shared = "s";
  o.Tags = std::vector<std::string>{"a", "b"};
  o.Numbers = {1, -2};
  o.ByName["k"] = Inner{"n", 3};
  o.Limit = 7;
  o.When = Time::FromCivil(2024, 1, 2, 3, 4, 5, 6, 3600);
  o.Ratio = 1e-7;
  o.NotSerialised = "dropped";
  Outer back;
  ASSERT_TRUE(Unmarshal(*Marshal(o), back));
  Outer want = o;
  want.NotSerialised.clear();
  EXPECT_EQ(back, want);
}

TEST(CodecTest, DecodingMatchesExactKeysFirstThenIgnoringCase) {
  Outer o;
  ASSERT_TRUE(Unmarshal(R"({"KIND":"a","kind":"b","Shared":"x","unknown":1,"LIMIT":4})", o));
  EXPECT_EQ(o.K.str(), "b") << "the last member that maps to a field wins";
  EXPECT_EQ(o.B.Shared, "x");
  EXPECT_EQ(o.Limit, 4);
  Outer p;
  ASSERT_TRUE(Unmarshal(R"({"hidden":"h"})", p));
  EXPECT_EQ(p.Hidden, "h") << "the outer field hides the embedded one";
  EXPECT_EQ(p.B.Hidden, "");
}

TEST(CodecTest, NullLeavesPlainFieldsAndClearsOptionalOnes) {
  Outer o;
  o.K = Kind("keep");
  o.Tags = std::vector<std::string>{"x"};
  o.Limit = 3;
  o.Numbers = {1};
  ASSERT_TRUE(Unmarshal(R"({"kind":null,"tags":null,"limit":null,"numbers":null})", o));
  EXPECT_EQ(o.K.str(), "keep");
  EXPECT_FALSE(o.Tags.has_value());
  EXPECT_FALSE(o.Limit.has_value());
  EXPECT_TRUE(o.Numbers.empty());
}

TEST(CodecTest, TypeMismatchNamesTheField) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {R"({"limit":"3"})", "json: cannot unmarshal string into field Outer.limit of type int64"},
      {R"({"limit":2.5})", "json: cannot unmarshal number 2.5 into field Outer.limit of type int64"},
      {R"({"nested":{"count":true}})", "json: cannot unmarshal bool into field Outer.nested.count of type int64"},
      {R"({"tags":[1]})", "json: cannot unmarshal number into field Outer.tags of type string"},
      {R"({"when":"yesterday"})", R"(parsing time "yesterday": not an RFC 3339 timestamp)"},
      {R"([])", "json: cannot unmarshal array into value of type Outer"},
  };
  for (const auto& c : cases) {
    Outer o;
    auto r = Unmarshal(c.in, o);
    ASSERT_FALSE(r) << c.in;
    EXPECT_EQ(r.error().message(), c.want);
  }
}

TEST(CodecTest, IntegersAreExact) {
  uint64_t u = 0;
  ASSERT_TRUE(Unmarshal("18446744073709551615", u));
  EXPECT_EQ(u, UINT64_MAX);
  EXPECT_FALSE(Unmarshal("18446744073709551616", u));
  EXPECT_FALSE(Unmarshal("-1", u));
  EXPECT_FALSE(Unmarshal("1e2", u));
  int32_t small = 0;
  EXPECT_FALSE(Unmarshal("3000000000", small));
}

TEST(CodecTest, AnyNumbersBecomeDoubles) {
  Value v;
  ASSERT_TRUE(Unmarshal(R"({"n":12345678901234567891,"i":5,"f":1.50,"o":{"b":1,"a":2,"b":3}})", v));
  EXPECT_EQ(*Marshal(v), R"({"f":1.5,"i":5,"n":12345678901234567000,"o":{"a":2,"b":3}})");
}

TEST(CodecTest, AbsentEmptyAndNullStayApart) {
  std::optional<std::vector<int>> absent, empty = std::vector<int>{};
  std::optional<std::map<std::string, int>> no_map, empty_map = std::map<std::string, int>{};
  EXPECT_EQ(*Marshal(absent), "null");
  EXPECT_EQ(*Marshal(empty), "[]");
  EXPECT_EQ(*Marshal(no_map), "null");
  EXPECT_EQ(*Marshal(empty_map), "{}");
  std::optional<std::vector<int>> back = std::vector<int>{9};
  ASSERT_TRUE(Unmarshal("[]", back));
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(back->empty());
}

TEST(CodecTest, StrictDecodingRefusesUnknownMembers) {
  Outer o;
  ASSERT_TRUE(UnmarshalStrict(R"({"kind":"a","SHARED":"x","nested":{"name":"n"}})", o));
  EXPECT_EQ(o.B.Shared, "x");
  auto r = UnmarshalStrict(R"({"kind":"a","nested":{"name":"n","extra":1}})", o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "json: unknown field \"extra\"");
  EXPECT_TRUE(Unmarshal(R"({"extra":1})", o)) << "plain decoding still ignores unknown members";
}

}  // namespace strev::json::testing
