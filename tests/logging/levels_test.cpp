// Level parsing, effective levels, path labels and the entry's JSON form.
#include <gtest/gtest.h>

#include "json/codec.h"
#include "logging/logger.h"

namespace strev::logging {
namespace levels_test {

TEST(ParseLevel, Names) {
  struct Case {
    const char* text;
    Level want;
  };
  for (const Case& c : {Case{"  WARNING ", Level::kWarn}, Case{"", Level::kInfo}, Case{"Trace", Level::kTrace},
                        Case{"error", Level::kError}, Case{"debug\n", Level::kDebug}}) {
    auto got = ParseLevel(c.text);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(*got, c.want) << c.text;
  }
  auto bad = ParseLevel("verbose");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "logging: logging: unknown level \"verbose\"");
}

TEST(LevelString, UnknownValuesReadInfo) {
  EXPECT_EQ(LevelString(Level::kWarn), "warn");
  EXPECT_EQ(LevelString(static_cast<Level>(7)), "info");
  EXPECT_EQ(LevelLabel(Level::kWarn), "WARN");
}

TEST(ResolveEffectiveLevel, OverrideThenDebugThenConfigured) {
  EXPECT_EQ(ResolveEffectiveLevel(" info ", " trace ", true), "trace");
  EXPECT_EQ(ResolveEffectiveLevel("info", "  ", true), "debug");
  EXPECT_EQ(ResolveEffectiveLevel(" warn ", "", false), "warn");
}

TEST(DBRelativePathLabel, Markers) {
  struct Case {
    const char* path;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {R"(C:\Users\Me\.strev\tmp\Movie.2020\disc)", ".strev/tmp/Movie.2020/disc"},
      {"/home/me/.STREV/Cache/banned/list.json", ".STREV/Cache/banned/list.json"},
      {" .strev/logs/strev.log ", ".strev/logs/strev.log"},
      {"/srv/media/Movie.2020.mkv", std::nullopt},
      {"/home/me/x.strev/tmp/file", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(DBRelativePathLabel(c.path), c.want) << c.path;
}

TEST(Entry, JsonForm) {
  const Entry entry{.ID = 7, .Time = Time::FromCivil(2024, 5, 6, 7, 8, 9, 500000000), .Level = "warn",
                    .Message = "core: <x>"};
  auto encoded = json::Marshal(entry);
  ASSERT_TRUE(encoded.has_value());
  EXPECT_EQ(*encoded, R"({"id":7,"time":"2024-05-06T07:08:09.5Z","level":"warn","message":"core: \u003cx\u003e"})");
  Entry decoded;
  ASSERT_TRUE(json::Unmarshal(*encoded, decoded).has_value());
  EXPECT_EQ(decoded.Message, entry.Message);
  EXPECT_TRUE(decoded.Time.Equal(entry.Time));
}

}  // namespace levels_test
}  // namespace strev::logging
