// Keyed access to objects: the same answers for objects of any size, however they were built
// and changed.
#include <gtest/gtest.h>

#include <string>

#include "json/codec.h"
#include "json/value.h"

namespace strev::json {
namespace value_test {

// Small objects are searched, large ones indexed: every case runs at both sizes.
class KeyedAccessTest : public ::testing::TestWithParam<int> {
 protected:
  // An object with `GetParam()` members "k0", "k1", ... holding their numbers.
  Value Numbered() const {
    Value v = Value::MakeObject();
    for (int i = 0; i < GetParam(); ++i) v.Set("k" + std::to_string(i), Value::Int(i));
    return v;
  }
  static std::string Last(const Value& v) { return v.as_object().back().key; }
};

TEST_P(KeyedAccessTest, SetReplacesTheLastOfAKeyAndAppendsNewKeys) {
  Value v = Numbered();
  v.Set("k1", Value::String("again"));
  v.Set("new", Value::Bool(true));
  EXPECT_EQ(v.as_object().size(), static_cast<size_t>(GetParam()) + 1);
  EXPECT_EQ(v.Find("k1")->as_string(), "again");
  EXPECT_EQ(v.as_object()[1].value.as_string(), "again") << "replaced in place";
  EXPECT_EQ(Last(v), "new");
  EXPECT_EQ(v.Find("missing"), nullptr);
  ASSERT_NE(v.FindMutable("k0"), nullptr);
  *v.FindMutable("k0") = Value::Int(-1);
  EXPECT_EQ(v.Find("k0")->number_literal(), "-1");
}

TEST_P(KeyedAccessTest, DuplicatesFromTheParserResolveToTheLast) {
  std::string text = "{";
  for (int i = 0; i < GetParam(); ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += R"("k0":"second"})";
  Value v = *Parse(text);
  EXPECT_EQ(v.Find("k0")->as_string(), "second");
  v.Set("k0", Value::String("third"));
  EXPECT_EQ(v.as_object().size(), static_cast<size_t>(GetParam()) + 1) << "the last duplicate is replaced";
  EXPECT_EQ(v.as_object().back().value.as_string(), "third");
  EXPECT_EQ(v.as_object().front().value.number_literal(), "0");
  // Decoding into "any" keeps one member per key, the last value at the first position.
  Value any;
  ASSERT_TRUE(Unmarshal(text, any));
  EXPECT_EQ(any.as_object().size(), static_cast<size_t>(GetParam()));
  EXPECT_EQ(any.as_object().front().value.as_string(), "second");
}

TEST_P(KeyedAccessTest, DirectChangesOfTheMembersAreSeen) {
  Value v = Numbered();
  ASSERT_NE(v.FindMutable("k0"), nullptr);
  Object& members = v.as_object();
  members.front().key = "renamed";
  members.push_back(Member{"pushed", Value::Int(7)});
  EXPECT_EQ(v.Find("k0"), nullptr);
  EXPECT_EQ(v.FindMutable("k0"), nullptr);
  EXPECT_EQ(v.Find("renamed")->number_literal(), "0");
  EXPECT_EQ(v.FindMutable("pushed")->number_literal(), "7");
  v.as_object().erase(v.as_object().begin());
  v.Set("k1", Value::Int(11));
  EXPECT_EQ(v.as_object().front().value.number_literal(), "11");
  EXPECT_EQ(v.Find("renamed"), nullptr);
}

TEST_P(KeyedAccessTest, CopiesAreIndependent) {
  Value a = Numbered();
  a.Set("k0", Value::Int(0));
  Value b = a;
  b.Set("only-b", Value());
  a.Set("only-a", Value());
  EXPECT_EQ(a.Find("only-b"), nullptr);
  EXPECT_EQ(b.Find("only-a"), nullptr);
  Value moved = std::move(b);
  EXPECT_NE(moved.FindMutable("only-b"), nullptr);
  a = moved;
  EXPECT_NE(a.Find("only-b"), nullptr);
  EXPECT_EQ(a.Find("only-a"), nullptr);
  EXPECT_EQ(a, moved);
}

INSTANTIATE_TEST_SUITE_P(Sizes, KeyedAccessTest, ::testing::Values(3, 1000));

}  // namespace value_test
}  // namespace strev::json
