// The extension blocks of the display-management data, level by level.
#include <gtest/gtest.h>

#include "dolbyvision/errors.h"
#include "dolbyvision/rpu.h"
#include "dolbyvision/rpu_writer.h"

namespace blocks_test {

using namespace strev::dolbyvision;
using dvtest::BlockSpec;
using dvtest::RPUSpec;

strev::Result<RPU> withBlocks(std::vector<BlockSpec> cm29, std::optional<std::vector<BlockSpec>> cm40 = {},
                              int64_t maxBlocks = 0) {
  RPUSpec spec = dvtest::profile8();
  spec.cm29 = std::move(cm29);
  spec.cm40 = std::move(cm40);
  return ParseRPU(dvtest::writeRPU(spec), 0, maxBlocks);
}

std::string word(const strev::Result<RPU>& r) {
  if (r.has_value()) return "";
  const auto* record = r.error().As<ParseError>();
  return record == nullptr ? r.error().message() : record->Field;
}

struct Case {
  const char* name;
  std::vector<BlockSpec> cm29;
  std::optional<std::vector<BlockSpec>> cm40;
  const char* want;  // "" when accepted
  const strev::Error* sentinel;
};

TEST(Blocks, LevelRules) {
  using namespace dvtest;
  const std::vector<BlockSpec> l254{level254()};
  auto cm4 = [&](std::vector<BlockSpec> blocks) {
    blocks.push_back(level254());
    return std::optional(blocks);
  };
  std::vector<BlockSpec> eightL2;
  for (int i = 0; i < 8; ++i) eightL2.push_back(level2(i, 0));
  std::vector<BlockSpec> nineL2 = eightL2;
  nineL2.push_back(level2(9, 0));
  BlockSpec dirty = level1(1, 2, 3);
  dirty.padding = std::pair{4, 1};
  BlockSpec long5 = level5(0, 0, 0, 0);
  long5.length = 200;
  long5.padding = std::pair{4, 0};  // the declared bytes are not there

  const Case cases[] = {
      {"empty CM v2.9", {}, {}, "", nullptr},
      {"level 3 in CM v2.9", {level3(1, 2, 3)}, {}, "extension level/container", &ErrUnsupported},
      {"level 1 in CM v4.0", {}, cm4({level1(1, 2, 3)}), "extension level/container", &ErrUnsupported},
      {"second level 1", {level1(1, 2, 3), level1(1, 2, 3)}, {}, "extension cardinality", &ErrInvalidBitstream},
      {"eight level 2", eightL2, {}, "", nullptr},
      {"nine level 2", nineL2, {}, "extension cardinality", &ErrInvalidBitstream},
      {"ms weight -1", {level2(100, -1)}, {}, "", nullptr},
      {"ms weight -2", {level2(100, -2)}, {}, "L2 ms weight", &ErrInvalidBitstream},
      {"MaxCLL 10000", {level6(1000, 1, 10000, 400)}, {}, "", nullptr},
      {"MaxCLL 10001", {level6(1000, 1, 10001, 400)}, {}, "L6 luminance", &ErrInvalidBitstream},
      {"L8 of 12 bytes", {}, cm4({level8(12)}), "", nullptr},
      {"L8 of 11 bytes", {}, cm4({level8(11)}), "L8 length", &ErrInvalidBitstream},
      {"L10 preset 16", {}, cm4({level10(16, 0)}), "preset L10 target", &ErrInvalidBitstream},
      {"L10 custom without 255", {}, cm4({level10(2, 3, true)}), "custom primaries", &ErrInvalidBitstream},
      {"L10 custom", {}, cm4({level10(2, 255, true)}), "", nullptr},
      {"L9 short with 255", {}, cm4({level9(255)}), "custom primaries", &ErrInvalidBitstream},
      {"L11 first above 15", {}, cm4({level11(16, 0, 0, 0)}), "L11 fields", &ErrInvalidBitstream},
      {"L253 of 66", {}, cm4({level253(66)}), "", nullptr},
      {"L253 of 67", {}, cm4({level253(67)}), "L253 length", &ErrInvalidBitstream},
      {"L253 filler", {}, cm4({level253(4, 0x54)}), "L253 filler", &ErrInvalidBitstream},
      {"L254 alone", {}, l254, "", nullptr},
      {"CM v4.0 without L254", {}, std::optional(std::vector{level3(1, 2, 3)}), "CM4 L254 required",
       &ErrInvalidBitstream},
      {"two L254", {}, cm4({level254()}), "extension cardinality", &ErrInvalidBitstream},
      {"padding not zero", {dirty}, {}, "extension padding", &ErrInvalidBitstream},
      {"length beyond the payload", {long5}, {}, "extension length", &ErrIncompleteInput},
      {"L255", {level255(), level4(1, 2)}, {}, "", nullptr},
  };
  for (const Case& c : cases) {
    const auto result = withBlocks(c.cm29, c.cm40);
    EXPECT_EQ(word(result), c.want) << c.name;
    if (c.sentinel != nullptr && !result.has_value()) {
      EXPECT_TRUE(result.error().Is(*c.sentinel)) << c.name << ": " << result.error().message();
    }
  }
}

TEST(Blocks, KeptValues) {
  using namespace dvtest;
  const auto rpu = withBlocks({level2(300, -1), level5(1, 2, 276, 276)}, std::vector{level8(12, 7), level253(66), level254(0, 2)});
  ASSERT_TRUE(rpu.has_value()) << rpu.error().message();
  const auto& blocks = rpu->DM->Blocks;
  ASSERT_EQ(blocks.size(), 5u);
  EXPECT_EQ(blocks[0].Values.back(), -1);
  EXPECT_EQ(blocks[1].Values, (std::vector<int64_t>{1, 2, 276, 276}));
  EXPECT_EQ(rpu->DM->L5, (L5{.Left = 1, .Right = 2, .Top = 276, .Bottom = 276}));
  EXPECT_EQ(blocks[2].Length, 12);
  EXPECT_EQ(blocks[2].Values, (std::vector<int64_t>{7, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(blocks[3].Level, 253);
  EXPECT_TRUE(blocks[3].Values.empty());
  EXPECT_TRUE(rpu->DM->CM40);
}

TEST(Blocks, BlockLimit) {
  using namespace dvtest;
  const std::vector<BlockSpec> three{level1(1, 2, 3), level5(0, 0, 0, 0), level6(1, 1, 1, 1)};
  EXPECT_TRUE(withBlocks(three, {}, 3).has_value());
  const auto over = withBlocks(three, {}, 2);
  EXPECT_EQ(word(over), "extension blocks");
  EXPECT_TRUE(over.error().Is(ErrResourceLimit));
  // The limit counts both containers.
  EXPECT_EQ(word(withBlocks(three, std::vector{level254()}, 3)), "extension blocks");
}

}  // namespace blocks_test
