#include "base/error.h"

#include <gtest/gtest.h>

#include "base/result.h"

namespace strev {
namespace error_test {

const Error ErrBusy = Error::Sentinel("active input: busy");
const Error ErrOther = Error::Sentinel("active input: busy");  // same text, different identity

struct ExitCode {
  int code;
};

TEST(ErrorTest, SentinelIsFoundThroughThreeWraps) {
  Error err = Wrap(Wrapf(Wrap(ErrBusy, "open input"), "item {}", 3), "strev");
  EXPECT_EQ(err.message(), "strev: item 3: open input: active input: busy");
  EXPECT_TRUE(err.Is(ErrBusy));
  EXPECT_FALSE(err.Is(ErrOther)) << "identity, not text, decides";
  EXPECT_FALSE(ErrOther.Is(ErrBusy));
}

TEST(ErrorTest, TypedPayloadIsRecoveredThroughWraps) {
  Error typed = Error::Typed(ExitCode{2}, "unknown flag: --x", {ErrBusy});
  Error err = Wrap(Wrap(Wrap(typed, "parse CLI options"), "run"), "strev");
  const ExitCode* code = err.As<ExitCode>();
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->code, 2);
  EXPECT_TRUE(err.Is(ErrBusy)) << "a typed error unwraps to its sentinel";
  EXPECT_EQ(Wrap(ErrBusy, "x").As<ExitCode>(), nullptr);
}

TEST(ErrorTest, FirstPayloadDepthFirstWins) {
  Error inner = Error::Typed(ExitCode{1}, "inner");
  Error outer = Error::Typed(ExitCode{2}, "outer", {inner});
  EXPECT_EQ(Wrap(outer, "x").As<ExitCode>()->code, 2);
}

TEST(ErrorTest, JoinKeepsEveryMemberMatchable) {
  Error joined = Join({Wrap(ErrBusy, "a"), Errorf("b {}", 1)});
  EXPECT_EQ(joined.message(), "a: active input: busy\nb 1");
  EXPECT_TRUE(Wrap(joined, "outer").Is(ErrBusy));
}

TEST(ErrorTest, WrappingSeveralCauses) {
  Error a = Error::New("first");
  Error err = Error::Wrapping(fmt::format("{}; repository remains open: {}", a, ErrBusy), {a, ErrBusy});
  EXPECT_EQ(err.message(), "first; repository remains open: active input: busy");
  EXPECT_TRUE(err.Is(a));
  EXPECT_TRUE(err.Is(ErrBusy));
}

Result<int> Half(int v) {
  if (v % 2 != 0) return Wrapf(ErrBusy, "odd {}", v);
  return v / 2;
}

Result<int> Quarter(int v) {
  int h = TRY(Half(v));
  return TRY(Half(h));
}

Result<void> Check(int v) {
  TRY(Half(v));
  return Ok();
}

TEST(ErrorTest, TryYieldsValuesAndReturnsErrorsUnchanged) {
  EXPECT_EQ(*Quarter(8), 2);
  auto r = Quarter(6);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "odd 3: active input: busy");
  EXPECT_TRUE(r.error().Is(ErrBusy));
  EXPECT_TRUE(Check(2).has_value());
  EXPECT_FALSE(Check(3).has_value());
}

}  // namespace error_test
}  // namespace strev
