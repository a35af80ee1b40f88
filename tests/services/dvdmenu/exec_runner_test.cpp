#include "services/dvdmenu/exec_runner.h"

#include <gtest/gtest.h>

#include <chrono>

namespace exec_runner_test {

using namespace strev;
using namespace strev::dvdmenu;

// Runs a shell script through the runner; the shell stands in for FFmpeg here.
Result<Output> Sh(Context& ctx, const std::string& script, size_t limit = 65536) {
  ExecRunner runner;
  return runner.Run(ctx, "sh", {"-c", script}, limit);
}

TEST(LimitWriter, KeepsUpToTheLimitAndReportsEveryByte) {
  LimitWriter w(5);
  EXPECT_EQ(w.Write("abc"), 3u);
  EXPECT_FALSE(w.exceeded());
  EXPECT_EQ(w.Write("defg"), 4u);
  EXPECT_TRUE(w.exceeded());
  EXPECT_EQ(w.Write("h"), 1u);
  EXPECT_EQ(w.data(), "abcde");
}

TEST(ExecRunner, CapturesBothStreamsAndPassesArgumentsUnchanged) {
  Context ctx = Context::Background();
  ExecRunner runner;
  auto got = runner.Run(ctx, "sh", {"-c", "printf '%s|' \"$@\"; printf err >&2", "sh", "a b", "", "$HOME;x"}, 100);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->Stdout, "a b||$HOME;x|");
  EXPECT_EQ(got->Stderr, "err");
}

TEST(ExecRunner, OutputLimits) {
  Context ctx = Context::Background();
  struct Case {
    std::string name, script;
    size_t limit;
    size_t want_out, want_err;
  };
  const Case cases[] = {
      // The limit wins over a successful exit.
      {"stderr past 64 KiB", "head -c 70000 /dev/zero >&2", 100, 0, 65536},
      {"stdout past the caller's limit", "head -c 1000 /dev/zero", 10, 10, 0},
      {"stdout past the limit and a failing exit", "head -c 20 /dev/zero; exit 3", 10, 10, 0},
  };
  for (const auto& c : cases) {
    auto got = Sh(ctx, c.script, c.limit);
    ASSERT_FALSE(got) << c.name;
    EXPECT_TRUE(got.error().Is(ErrCommandOutputLimit)) << c.name << ": " << got.error().message();
    const Output* kept = got.error().As<Output>();
    ASSERT_NE(kept, nullptr) << c.name;
    EXPECT_EQ(kept->Stdout.size(), c.want_out) << c.name;
    EXPECT_EQ(kept->Stderr.size(), c.want_err) << c.name;
  }
  // Exactly the limit is not past it.
  auto exact = Sh(ctx, "head -c 10 /dev/zero", 10);
  ASSERT_TRUE(exact) << exact.error().message();
  EXPECT_EQ(exact->Stdout.size(), 10u);
}

TEST(ExecRunner, Failures) {
  Context ctx = Context::Background();
  ExecRunner runner;
  EXPECT_EQ(runner.Run(ctx, "sh", {"-c", "true"}, 0).error().message(), "invalid stdout limit 0");

  auto missing = runner.Run(ctx, "strev-no-such-program", {}, 100);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("resolve FFmpeg executable: ")) << missing.error().message();

  auto status = Sh(ctx, "echo partial; exit 3");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "run FFmpeg: exit status 3");
  ASSERT_NE(status.error().As<Output>(), nullptr);
  EXPECT_EQ(status.error().As<Output>()->Stdout, "partial\n");
}

TEST(ExecRunner, AnEndedContextKillsTheChild) {
  Context ctx = Context::Background().WithTimeout(std::chrono::milliseconds(200));
  const auto start = std::chrono::steady_clock::now();
  // The grandchild keeps the pipes open unless the whole group is killed.
  auto got = Sh(ctx, "sleep 30 & sleep 30");
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(ErrDeadlineExceeded)) << got.error().message();
  EXPECT_TRUE(got.error().message().starts_with("run FFmpeg: ")) << got.error().message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace exec_runner_test
