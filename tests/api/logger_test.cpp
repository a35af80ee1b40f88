#include "api/logger.h"

#include <gtest/gtest.h>

namespace strev::api {
namespace logger_test {

TEST(LoggerTest, ParseLogLevel) {
  struct Case {
    std::string in, want, error;
  } cases[] = {
      {"", "info", ""},          {"info", "info", ""},      {"WARNING", "warn", ""}, {"warn", "warn", ""},
      {" Trace ", "trace", ""},  {"debug", "debug", ""},    {"error", "error", ""},
      {"verbose", "", "logging: unknown level \"verbose\""},
      {" loud ", "", "logging: unknown level \" loud \""},
  };
  for (const auto& c : cases) {
    auto got = ParseLogLevel(c.in);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.in;
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got) << c.in;
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
}

}  // namespace logger_test
}  // namespace strev::api
