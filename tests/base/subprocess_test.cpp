#include "base/subprocess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace subprocess_test {
namespace {

using strev::Context;
using strev::RunSubprocess;
using strev::SubprocessOptions;

TEST(RunSubprocess, CollectsBothStreamsAndHowTheChildEnded) {
  struct Case {
    std::string script;
    std::string out;
    std::string err;
    bool exited;
    int code;
  };
  const Case cases[] = {
      {"printf out; printf err >&2", "out", "err", true, 0},
      {"printf partial; exit 3", "partial", "", true, 3},
      {"kill -TERM $$", "", "", false, 0},
  };
  Context ctx = Context::Background();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    auto ran = RunSubprocess(ctx, "/bin/sh", {"-c", c.script});
    ASSERT_TRUE(ran) << ran.error().message();
    EXPECT_EQ(ran->stdout_data, c.out);
    EXPECT_EQ(ran->stderr_data, c.err);
    EXPECT_EQ(ran->exited, c.exited);
    EXPECT_EQ(ran->exit_code, c.code);
    EXPECT_FALSE(ran->killed);
    if (!c.exited) EXPECT_NE(ran->signal, 0);
  }
}

TEST(RunSubprocess, KeepsOnlyTheLimitAndStillReadsTheRest) {
  Context ctx = Context::Background();
  auto ran = RunSubprocess(ctx, "/bin/sh", {"-c", "head -c 200000 /dev/zero; printf abcdef >&2"},
                           SubprocessOptions{.stdout_limit = 10, .stderr_limit = 3});
  ASSERT_TRUE(ran) << ran.error().message();
  EXPECT_EQ(ran->stdout_data.size(), 10u);
  EXPECT_TRUE(ran->stdout_exceeded);
  EXPECT_EQ(ran->stderr_data, "abc");
  EXPECT_TRUE(ran->stderr_exceeded);
  EXPECT_TRUE(ran->exited);
}

TEST(RunSubprocess, RunsInTheGivenDirectory) {
  Context ctx = Context::Background();
  auto ran = RunSubprocess(ctx, "/bin/pwd", {}, SubprocessOptions{.directory = "/tmp"});
  ASSERT_TRUE(ran) << ran.error().message();
  EXPECT_EQ(ran->stdout_data, "/tmp\n");
}

// The grandchild holds the output pipe too: only killing the whole group ends the read.
TEST(RunSubprocess, AnEndedContextKillsTheChildsProcessGroup) {
  Context ctx = Context::Background().WithCancel();
  std::jthread canceller([ctx] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ctx.Cancel();
  });
  auto ran = RunSubprocess(ctx, "/bin/sh", {"-c", "sleep 600 & sleep 600"});
  ASSERT_TRUE(ran) << ran.error().message();
  EXPECT_TRUE(ran->killed);
  EXPECT_FALSE(ran->exited);
}

TEST(RunSubprocess, AProgramThatCannotStartIsAnError) {
  Context ctx = Context::Background();
  auto ran = RunSubprocess(ctx, "/nonexistent/program", {});
  ASSERT_FALSE(ran);
  EXPECT_TRUE(ran.error().message().starts_with("start /nonexistent/program: ")) << ran.error().message();
}

}  // namespace
}  // namespace subprocess_test
