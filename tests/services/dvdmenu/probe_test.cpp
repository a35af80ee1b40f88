#include "services/dvdmenu/probe.h"

#include <gtest/gtest.h>

namespace probe_test {

using namespace strev;
using namespace strev::dvdmenu;

class Canned : public Runner {
 public:
  std::string out;
  std::optional<Error> err;
  std::vector<std::string> args;
  size_t limit = 0;
  Result<Output> Run(Context&, const std::string&, const std::vector<std::string>& a, size_t l) override {
    args = a;
    limit = l;
    if (err) return *err;
    return Output{out, ""};
  }
};

TEST(ProbeBluray, ReadsTheInputList) {
  Context ctx = Context::Background();
  struct Case {
    std::string out;
    bool want;
  };
  const Case cases[] = {
      {"Supported file protocols:\nInput:\n  file\n  bluray\nOutput:\n  file\n", true},
      {"Input:\r\n  file\r\nOutput:\r\n  bluray\r\n", false},  // listed for output only
      {"Input:\n  http\n", false},
  };
  for (const auto& c : cases) {
    Canned runner;
    runner.out = c.out;
    auto got = ProbeBluray(ctx, &runner, "/usr/bin/ffmpeg");
    ASSERT_TRUE(got) << c.out;
    EXPECT_EQ(*got, c.want) << c.out;
    EXPECT_EQ(runner.args, (std::vector<std::string>{"-hide_banner", "-protocols"}));
    EXPECT_EQ(runner.limit, 65536u);
  }
}

TEST(ProbeBluray, Failures) {
  Context ctx = Context::Background();
  Canned runner;
  EXPECT_EQ(ProbeBluray(ctx, nullptr, "ffmpeg").error().message(), "FFmpeg protocol runner unavailable");
  EXPECT_EQ(ProbeBluray(ctx, &runner, " ").error().message(), "FFmpeg protocol runner unavailable");
  runner.out = "Output:\n  bluray\n";
  EXPECT_EQ(ProbeBluray(ctx, &runner, "ffmpeg").error().message(), "FFmpeg protocol probe: missing input protocol list");
  runner.err = Error::New("boom");
  EXPECT_EQ(ProbeBluray(ctx, &runner, "ffmpeg").error().message(), "FFmpeg protocol probe: boom");
}

}  // namespace probe_test
