// Limits, retained-storage ledgers, the shared budget and the failure record's text.
#include <gtest/gtest.h>

#include <thread>

#include "hevc/limits.h"
#include "hevc/memory.h"
#include "hevc/support.h"

namespace limits_memory_test {

using namespace strev::hevc;
using hevctest::DV;
using hevctest::HDR;

const Limits kDefaults{2'000'000, 536'870'912, 134'217'728, 67'108'864, 65'536, 65'536, 1'048'576, 64, 32};

TEST(Limits, ZeroFieldsTakeTheDefaults) {
  for (const Flavour* flavour : {&DV(), &HDR()}) {
    auto limits = Limits{}.normalized(*flavour);
    ASSERT_TRUE(limits.has_value());
    EXPECT_EQ(*limits, kDefaults);
  }
  Limits some;
  some.MaxFrames = 7;
  some.MaxReorderPictures = 3;
  auto limits = some.normalized(DV());
  ASSERT_TRUE(limits.has_value());
  EXPECT_EQ(limits->MaxFrames, 7);
  EXPECT_EQ(limits->MaxReorderPictures, 3);
  EXPECT_EQ(limits->MaxSEIBytes, 1'048'576);
}

struct LimitCase {
  const char* name;
  const Flavour& (*flavour)();
  Limits limits;
  const char* want;  // "" = accepted; else the error text
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class LimitsRule : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LimitsRule, Normalises) {
  const LimitCase& c = GetParam();
  auto got = c.limits.normalized(c.flavour());
  if (std::string(c.want).empty()) {
    EXPECT_TRUE(got.has_value()) << got.error().message();
    return;
  }
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), c.want);
  EXPECT_TRUE(got.error().Is(c.flavour().invalidOptions));
}

constexpr int64_t k59 = (int64_t{1} << 59) - 1;

INSTANTIATE_TEST_SUITE_P(
    Cases, LimitsRule,
    ::testing::Values(
        LimitCase{"Negative", &DolbyVisionFlavour, {.MaxNestingDepth = -1}, "invalid options: negative limit"},
        LimitCase{"NegativeHDR", &HDR10PlusFlavour, {.MaxFrames = 5, .MaxBlockBytes = -1},
                  "invalid HDR10+ plot options: negative limit"},
        LimitCase{"RetainedBelowDefaults", &DolbyVisionFlavour, {.MaxRetainedBytes = 65'535},
                  "invalid options: inconsistent storage limits"},
        LimitCase{"RetainedEqualsIndex", &HDR10PlusFlavour, {.MaxRetainedBytes = 134'217'728}, ""},
        LimitCase{"RetainedOneBelowIndex", &HDR10PlusFlavour, {.MaxRetainedBytes = 134'217'727},
                  "invalid HDR10+ plot options: inconsistent storage limits"},
        LimitCase{"FramesAtCeiling", &DolbyVisionFlavour, {.MaxFrames = 4'294'967'295}, ""},
        LimitCase{"FramesAboveCeiling", &DolbyVisionFlavour, {.MaxFrames = 4'294'967'296}, "invalid options"},
        LimitCase{"FramesUnboundedHDR", &HDR10PlusFlavour, {.MaxFrames = 4'294'967'296}, ""},
        LimitCase{"NestingAt59", &DolbyVisionFlavour, {.MaxNestingDepth = k59}, ""},
        LimitCase{"NestingAbove59", &DolbyVisionFlavour, {.MaxNestingDepth = k59 + 1}, "invalid options: negative limit"},
        LimitCase{"HugeHDR", &HDR10PlusFlavour, {.MaxNestingDepth = k59 + 1}, ""},
        // The first refused field wins: a bad retained ceiling after a negative one is not examined.
        LimitCase{"FirstFieldWins", &DolbyVisionFlavour, {.MaxFrames = -3, .MaxRetainedBytes = 1},
                  "invalid options: negative limit"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Limits, FramesAboveCeilingIsTheBareSentinel) {
  auto got = Limits{.MaxFrames = 4'294'967'296}.normalized(DV());
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().SameAs(dolbyvision::ErrInvalidOptions));
}

TEST(Accounting, ChargesCarryTheOverhead) {
  accounting account(DV(), 1000);
  auto zero = account.reserve(0);
  ASSERT_TRUE(zero.has_value());
  EXPECT_EQ(account.used(), 128);
  zero->release();
  EXPECT_EQ(account.used(), 0);

  auto full = account.reserve(872);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(account.used(), 1000);
  auto refused = account.reserve(0);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(),
            "resource limit exceeded: operation retained storage: request=0 overhead=128 used=1000 limit=1000");
  EXPECT_TRUE(refused.error().Is(dolbyvision::ErrResourceLimit));
  EXPECT_EQ(account.used(), 1000);
}

TEST(Accounting, RefusesOneByteMoreThanFits) {
  accounting account(HDR(), 1000);
  auto refused = account.reserve(873);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(),
            "extraction resource limit: operation retained storage: request=873 overhead=128 used=0 limit=1000");
  EXPECT_EQ(account.used(), 0);
  EXPECT_FALSE(account.reserve(-1).has_value());
}

TEST(Accounting, ParentIsCheckedBeforeTheBudget) {
  auto budget = NewMemoryBudget(HDR(), 10'000).value();
  auto parent = std::make_shared<accounting>(HDR(), 1000);
  auto held = parent->reserve(772);  // 900 with its overhead
  ASSERT_TRUE(held.has_value());
  accounting child(HDR(), 1000, budget, parent);
  auto refused = child.reserve(100);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "extraction resource limit: parent retained storage: request=228 used=900 limit=1000");
  EXPECT_TRUE(refused.error().Is(hdr10plus::ErrResourceLimit));
  EXPECT_EQ(parent->used(), 900);
  EXPECT_EQ(child.used(), 0);
  EXPECT_EQ(budget->Usage().first, 0);

  held->release();
  auto ok = child.reserve(100);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(parent->used(), 228);
  EXPECT_EQ(child.used(), 228);
  EXPECT_EQ(budget->Usage().first, 228);
}

TEST(Accounting, ChargesReachAncestorsAndTheBudgetAndReleaseOnce) {
  auto budget = NewMemoryBudget(DV(), 10'000).value();
  auto root = std::make_shared<accounting>(DV(), 5000);
  auto middle = std::make_shared<accounting>(DV(), 5000, nullptr, root);
  accounting leaf(DV(), 5000, budget, middle);
  auto a = leaf.reserve(100);
  auto b = leaf.reserve(200);
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ(leaf.used(), 556);
  EXPECT_EQ(middle->used(), 556);
  EXPECT_EQ(root->used(), 556);
  EXPECT_EQ(budget->Usage().first, 556);

  a->release();
  a->release();
  charge{}.release();
  EXPECT_FALSE(a->live());
  EXPECT_EQ(leaf.used(), 328);
  EXPECT_EQ(root->used(), 328);
  EXPECT_EQ(budget->Usage(), std::make_pair(int64_t{328}, int64_t{556}));

  leaf.release();
  EXPECT_EQ(leaf.used(), 0);
  EXPECT_EQ(root->used(), 0);
  EXPECT_EQ(budget->Usage().first, 0);
  EXPECT_FALSE(b->live());
  b->release();
  EXPECT_EQ(root->used(), 0);
  // The ledger stays usable.
  EXPECT_TRUE(leaf.reserve(10).has_value());
  EXPECT_EQ(leaf.used(), 138);
}

TEST(Accounting, BudgetRefusalChangesNothing) {
  auto budget = NewMemoryBudget(DV(), 200).value();
  accounting account(DV(), 10'000, budget);
  ASSERT_TRUE(account.reserve(50).has_value());  // 178
  auto refused = account.reserve(0);              // 128 more than 22 left
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "resource limit exceeded: shared retained storage: request=128 used=178 limit=200");
  EXPECT_EQ(account.used(), 178);
  EXPECT_EQ(budget->Usage().first, 178);
}

TEST(Accounting, DestroyingALedgerReturnsItsCharges) {
  auto budget = NewMemoryBudget(DV(), 10'000).value();
  charge kept;
  {
    accounting account(DV(), 10'000, budget);
    kept = account.reserve(1000).value();
    EXPECT_EQ(budget->Usage().first, 1128);
  }
  EXPECT_EQ(budget->Usage().first, 0);
  EXPECT_FALSE(kept.live());
  kept.release();
}

TEST(MemoryBudget, ReservesUpToItsMaximum) {
  auto budget = NewMemoryBudget(DV(), 100).value();
  auto first = budget->Reserve(60);
  ASSERT_TRUE(first.has_value());
  auto refused = budget->Reserve(41);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "resource limit exceeded: shared retained storage: request=41 used=60 limit=100");
  auto second = budget->Reserve(40);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(budget->Usage(), std::make_pair(int64_t{100}, int64_t{100}));
  first->Release();
  EXPECT_EQ(budget->Usage(), std::make_pair(int64_t{40}, int64_t{100}));
  auto nothing = budget->Reserve(0);
  ASSERT_TRUE(nothing.has_value());
  EXPECT_EQ(nothing->bytes(), 0);
}

TEST(MemoryBudget, RefusesBadArgumentsAndUninitialisedBudgets) {
  auto zero = NewMemoryBudget(HDR(), 0);
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error().message(), "invalid HDR10+ plot options: memory budget must be positive");
  auto budget = NewMemoryBudget(HDR(), 10).value();
  auto negative = budget->Reserve(-1);
  ASSERT_FALSE(negative.has_value());
  EXPECT_EQ(negative.error().message(), "invalid HDR10+ plot options: invalid reservation");
  MemoryBudget uninitialised(DV());
  auto refused = uninitialised.Reserve(0);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "invalid options: uninitialized budget");
  EXPECT_TRUE(refused.error().Is(dolbyvision::ErrInvalidOptions));
}

TEST(MemoryBudget, AReservationReleasedFromTwoThreadsReturnsItsBytesOnce) {
  auto budget = NewMemoryBudget(DV(), 1'000'000).value();
  auto other = budget->Reserve(7).value();
  for (int round = 0; round < 200; ++round) {
    Reservation reservation = budget->Reserve(1000).value();
    std::thread a([reservation] { reservation.Release(); });
    std::thread b([reservation] { reservation.Release(); });
    a.join();
    b.join();
    ASSERT_EQ(budget->Usage().first, 7);
  }
  other.Release();
  EXPECT_EQ(budget->Usage().first, 0);
}

TEST(MemoryBudget, DroppingTheLastCopyReleases) {
  auto budget = NewMemoryBudget(DV(), 100).value();
  { auto reservation = budget->Reserve(30).value(); }
  EXPECT_EQ(budget->Usage().first, 0);
}

TEST(ErrorText, DolbyVisionPrintsThePosition) {
  ExtractError record;
  record.Field = "duplicate-RPU";
  record.Offset = 4096;
  record.OffsetKnown = true;
  record.AU = 12;
  record.AUKnown = true;
  record.Err = dolbyvision::ErrInvalidBitstream;
  strev::Error err = extractError(DV(), record);
  EXPECT_EQ(err.message(),
            "Dolby Vision duplicate-RPU (offset=4096 known=true AU=12 known=true): invalid Dolby Vision bitstream");
  EXPECT_TRUE(err.Is(dolbyvision::ErrInvalidBitstream));
  ASSERT_NE(err.As<ExtractError>(), nullptr);
  EXPECT_EQ(err.As<ExtractError>()->AU, 12u);

  EXPECT_EQ(fieldError(DV(), "SPS", dolbyvision::ErrUnsupported).message(),
            "Dolby Vision SPS (offset=0 known=false AU=0 known=false): unsupported syntax or input");
}

TEST(ErrorText, HDR10PlusPrintsFieldAndCauseOnly) {
  ExtractError record;
  record.Field = "NAL-header";
  record.Offset = 99;
  record.OffsetKnown = true;
  record.Container = "TS";
  record.Err = truncation(HDR());
  strev::Error err = extractError(HDR(), record);
  EXPECT_EQ(err.message(), "HDR10+ NAL-header: invalid bitstream: incomplete extraction: unexpected EOF");
  EXPECT_TRUE(err.Is(hdr10plus::ErrIncompleteExtraction));
  EXPECT_TRUE(err.Is(ErrUnexpectedEOF));
  EXPECT_FALSE(err.Is(dolbyvision::ErrInvalidBitstream));
}

}  // namespace limits_memory_test
