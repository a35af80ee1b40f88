#include "json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/time.h"
#include "json/value.h"

namespace strev::json {
namespace writer_test {

std::string Str(std::string_view s) {
  Writer w;
  w.String(s);
  return *w.Take();
}

TEST(WriterTest, StringEscapes) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"<a href=x>&</a>", R"("\u003ca href=x\u003e\u0026\u003c/a\u003e")"},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      {"é/🎬\x7f", "\"é/🎬\x7f\""},
      {"a\xffz", "\"a\uFFFDz\""},
      {"\xe2\x82", "\"\uFFFD\uFFFD\""},  // each invalid byte becomes one replacement
  };
  for (const auto& c : cases) EXPECT_EQ(Str(c.in), c.want);
}

TEST(WriterTest, FloatsUseTheShortestRoundTripForm) {
  struct Case {
    double in;
    std::string want;
  } cases[] = {
      {0, "0"},          {-0.0, "-0"},        {1, "1"},           {2.5, "2.5"},
      {0.1, "0.1"},      {1e20, "100000000000000000000"},       {1e21, "1e+21"},
      {1e-6, "0.000001"}, {1e-7, "1e-7"},     {1.5e-7, "1.5e-7"}, {123456789.125, "123456789.125"},
      {1e100, "1e+100"}, {-2.5e-10, "-2.5e-10"}, {0.30000000000000004, "0.30000000000000004"},
      {1.2345678901234567e19, "12345678901234567000"}, {100, "100"}, {-1e21, "-1e+21"}, {5e-324, "5e-324"},
  };
  for (const auto& c : cases) {
    Writer w;
    w.Float(c.in);
    EXPECT_EQ(*w.Take(), c.want) << c.in;
  }
}

TEST(WriterTest, UnencodableValuesFail) {
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    Writer w;
    w.BeginArray();
    w.Float(bad);
    w.EndArray();
    EXPECT_FALSE(w.Take());
  }
  Writer w;
  w.Time(Time::FromCivil(10000, 1, 1));
  auto r = w.Take();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Time.MarshalJSON: year outside of range [0,9999]");
  Writer any;
  any.WriteValue(Value::Float(std::nan("")));
  EXPECT_FALSE(any.Take());
}

TEST(WriterTest, ContainersAreCompact) {
  Writer w;
  w.BeginObject();
  w.Key("a");
  w.BeginArray();
  w.Int(1);
  w.Null();
  w.BeginObject();
  w.EndObject();
  w.EndArray();
  w.Key("b");
  w.Bool(false);
  w.EndObject();
  EXPECT_EQ(*w.Take(), R"({"a":[1,null,{}],"b":false})");
}

TEST(WriterTest, AnyObjectsAreSortedAndTheLastDuplicateWins) {
  Value v = Value::MakeObject({{"b", Value::Int(1)}, {"a", Value::Int(2)}, {"b", Value::Int(3)}, {"é", Value()}});
  Writer w;
  w.WriteValue(v);
  EXPECT_EQ(*w.Take(), R"({"a":2,"b":3,"é":null})");
}

}  // namespace writer_test
}  // namespace strev::json
