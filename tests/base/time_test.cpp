#include "base/time.h"

#include <gtest/gtest.h>

namespace strev {
namespace time_test {

TEST(TimeTest, ZeroTimeIsYearOne) {
  Time zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(zero.FormatRFC3339Nano(), "0001-01-01T00:00:00Z");
  EXPECT_EQ(zero.Year(), 1);
  EXPECT_EQ(Time::FromCivil(1, 1, 1), zero);
  EXPECT_FALSE(Time::FromUnix(0).IsZero());
}

TEST(TimeTest, FormatTrimsTheFraction) {
  struct Case {
    Time t;
    std::string want;
  } cases[] = {
      {Time::FromCivil(2024, 5, 6, 7, 8, 9), "2024-05-06T07:08:09Z"},
      {Time::FromCivil(2024, 5, 6, 7, 8, 9, 500'000'000), "2024-05-06T07:08:09.5Z"},
      {Time::FromCivil(2024, 5, 6, 7, 8, 9, 123'456'789), "2024-05-06T07:08:09.123456789Z"},
      {Time::FromCivil(2024, 5, 6, 7, 8, 9, 1'000, 7200), "2024-05-06T07:08:09.000001+02:00"},
      {Time::FromCivil(1999, 12, 31, 23, 59, 59, 0, -(5 * 3600 + 30 * 60)), "1999-12-31T23:59:59-05:30"},
      {Time::FromUnix(0), "1970-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.t.FormatRFC3339Nano(), c.want);
}

TEST(TimeTest, ParseRoundTripsAndKeepsTheOffset) {
  for (const char* text : {"2024-05-06T07:08:09Z", "2024-05-06T07:08:09.5+02:00", "0001-01-01T00:00:00Z",
                           "9999-12-31T23:59:59.999999999Z", "2000-02-29T00:00:00-01:00"}) {
    auto t = Time::ParseRFC3339(text);
    ASSERT_TRUE(t) << text << ": " << t.error().message();
    EXPECT_EQ(t->FormatRFC3339Nano(), text);
  }
  auto t = *Time::ParseRFC3339("2024-05-06T07:08:09+02:00");
  EXPECT_EQ(t.UTC().FormatRFC3339(), "2024-05-06T05:08:09Z");
  EXPECT_TRUE(t.Equal(*Time::ParseRFC3339("2024-05-06T05:08:09Z")));
  EXPECT_FALSE(t == *Time::ParseRFC3339("2024-05-06T05:08:09Z")) << "== also compares the offset";
}

TEST(TimeTest, ParseRefusesMalformedText) {
  for (const char* text : {"", "2024-05-06", "2024-05-06 07:08:09Z", "2024-13-06T07:08:09Z", "2023-02-29T00:00:00Z",
                           "2024-05-06T07:08:09", "2024-05-06T07:08:09.Z", "2024-05-06T07:08:09.1234567890Z",
                           "2024-05-06T24:00:00Z", "2024-05-06T07:08:09+0200", "2024-05-06T07:08:09Zjunk"}) {
    EXPECT_FALSE(Time::ParseRFC3339(text)) << text;
  }
}

TEST(TimeTest, FixedFormatOrdersAsTimeDoes) {
  Time a = Time::FromCivil(2024, 1, 1, 0, 0, 0, 100'000'000);  // .1
  Time b = Time::FromCivil(2024, 1, 1, 0, 0, 0, 120'000'000);  // .12
  EXPECT_GT(a.FormatRFC3339Nano(), b.FormatRFC3339Nano()) << "trimmed fractions do not order as time";
  EXPECT_LT(a.FormatRFC3339Fixed(), b.FormatRFC3339Fixed());
  EXPECT_EQ(Time::FromCivil(2024, 1, 1, 2, 0, 0, 5, 3600).FormatRFC3339Fixed(), "2024-01-01T01:00:00.000000005Z");
}

TEST(TimeTest, ArithmeticAndRange) {
  Time t = Time::FromUnix(100, 900'000'000);
  EXPECT_EQ(t.Add(std::chrono::milliseconds(200)).UnixNano(), 101'100'000'000);
  EXPECT_EQ(t.Add(std::chrono::milliseconds(-1000)).UnixNano(), 99'900'000'000);
  EXPECT_EQ(t.Sub(Time::FromUnix(100)), std::chrono::milliseconds(900));
  EXPECT_TRUE(Time::FromUnix(1).After(Time::FromUnix(0)));
  EXPECT_TRUE(Time::FromCivil(9999, 12, 31).InRFC3339Range());
  EXPECT_FALSE(Time::FromCivil(10000, 1, 1).InRFC3339Range());
  EXPECT_EQ(Time::FromUnix(-1).FormatRFC3339(), "1969-12-31T23:59:59Z");
}

TEST(TimeTest, FakeClockMovesOnlyWhenTold) {
  FakeClock clock(Time::FromUnix(10));
  EXPECT_EQ(clock.Now().Unix(), 10);
  clock.Advance(std::chrono::seconds(5));
  EXPECT_EQ(clock.Now().Unix(), 15);
  const Clock& system = SystemClock();
  EXPECT_GT(system.Now().Year(), 2000);
}

}  // namespace time_test
}  // namespace strev
