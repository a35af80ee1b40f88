#include "bbcode/comparison/comparison.h"

#include <gtest/gtest.h>

namespace comparison_test {

using namespace strev::bbcode::comparison;

// Renders the blocks of a text as the text of each range, for readable expectations.
std::vector<std::string> Blocks(std::string_view text) {
  std::vector<std::string> out;
  for (const auto& r : BlockRanges(text)) out.emplace_back(text.substr(r.Start, r.End - r.Start));
  return out;
}

TEST(BlockRanges, WhichTagsOpenAndCloseBlocks) {
  struct Case {
    std::string text;
    std::vector<std::string> blocks;
  };
  const Case cases[] = {
      {"no tags at all", {}},
      {"x[comparison=Source, Encode]a b[/comparison]y", {"[comparison=Source, Encode]a b[/comparison]"}},
      {"[COMPARISON=A,B]x[/Comparison]", {"[COMPARISON=A,B]x[/Comparison]"}},
      {"[comparison]x[/comparison]", {"[comparison]x[/comparison]"}},
      {"[spoiler=Comparison]x[/spoiler]", {"[spoiler=Comparison]x[/spoiler]"}},
      {"[spoiler = comparisons ]x[/spoiler]", {"[spoiler = comparisons ]x[/spoiler]"}},
      {"[SPOILER=Comparison]x[/SPOILER]", {"[SPOILER=Comparison]x[/SPOILER]"}},
      // Spoilers with any other title, or none, are ordinary spoilers.
      {"[spoiler]x[/spoiler]", {}},
      {"[spoiler=Comparison shots]x[/spoiler]", {}},
      {"[spoiler=Notes]x[/spoiler]", {}},
      {"[spoiler=\"comparison\"]x[/spoiler]", {}},
      {"[spoiler=]x[/spoiler]", {}},
      // Nested tags balance by kind; the other kind's closing tag is ignored inside a block.
      {"[spoiler=comparison][spoiler=Notes]x[/spoiler]y[/spoiler]z",
       {"[spoiler=comparison][spoiler=Notes]x[/spoiler]y[/spoiler]"}},
      {"[comparison=A,B][spoiler]x[/spoiler][/comparison]", {"[comparison=A,B][spoiler]x[/spoiler][/comparison]"}},
      {"[comparison=A,B]x[/spoiler]y[/comparison]", {"[comparison=A,B]x[/spoiler]y[/comparison]"}},
      {"[comparison][comparison]a[/comparison]b[/comparison]", {"[comparison][comparison]a[/comparison]b[/comparison]"}},
      // Stray closing tags outside blocks are ignored.
      {"[/comparison][/spoiler][comparison]a[/comparison]", {"[comparison]a[/comparison]"}},
      // Unclosed blocks give no range; a closed block before one still counts.
      {"[comparison=A,B]never closed", {}},
      {"[comparison]a[/comparison] then [comparison]b", {"[comparison]a[/comparison]"}},
      // Not tags for this module: blanks before "=" of a comparison, or before "]".
      {"[comparison =x]a[/comparison]", {}},
      {"[comparison ]a[/comparison]", {}},
      {"[spoiler=comparison]a[/spoiler ]", {}},
      {"[comparison]a[/comparison ]", {}},
      // Two blocks that touch.
      {"[comparison]a[/comparison][spoiler=comparison]b[/spoiler]",
       {"[comparison]a[/comparison]", "[spoiler=comparison]b[/spoiler]"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Blocks(c.text), c.blocks) << c.text;
}

TEST(BlockRanges, OffsetsAreBytes) {
  std::string text = "é[comparison]a[/comparison]";  // "é" is two bytes
  auto ranges = BlockRanges(text);
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(ranges[0], (Range{2, text.size()}));
}

TEST(MapOutsideBlocks, TransformsEveryGapOnceInOrder) {
  struct Case {
    std::string text;
    std::vector<std::string> gaps;
    std::string mapped;
  };
  const Case cases[] = {
      {"plain text", {"plain text"}, "PLAIN TEXT"},
      {"x[comparison=Source, Encode]a b[/comparison]y", {"x", "y"}, "X[comparison=Source, Encode]a b[/comparison]Y"},
      {"[comparison]a[/comparison]tail", {"", "tail"}, "[comparison]a[/comparison]TAIL"},
      {"head[comparison]a[/comparison]", {"head", ""}, "HEAD[comparison]a[/comparison]"},
      {"[comparison]a[/comparison][spoiler=comparison]b[/spoiler]",
       {"", "", ""},
       "[comparison]a[/comparison][spoiler=comparison]b[/spoiler]"},
      {"", {""}, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> seen;
    std::string out = MapOutsideBlocks(c.text, [&](std::string_view gap) {
      seen.emplace_back(gap);
      std::string up(gap);
      for (auto& ch : up) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      return up;
    });
    EXPECT_EQ(seen, c.gaps) << c.text;
    EXPECT_EQ(out, c.mapped) << c.text;
  }
  // The transformation may change the length of what it returns.
  EXPECT_EQ(MapOutsideBlocks("ab[comparison]x[/comparison]cd", [](std::string_view g) { return std::string(g) + "!!"; }),
            "ab!![comparison]x[/comparison]cd!!");
}

TEST(RemoveComparisonBlocks, CutsBlocksOutAndNothingElse) {
  EXPECT_EQ(RemoveComparisonBlocks("x[comparison=Source, Encode]a b[/comparison]y"), "xy");
  EXPECT_EQ(RemoveComparisonBlocks(" a [spoiler=comparison]b[/spoiler] c [comparison]d[/comparison]"), " a  c ");
  EXPECT_EQ(RemoveComparisonBlocks("[spoiler]kept[/spoiler]"), "[spoiler]kept[/spoiler]");
  EXPECT_EQ(RemoveComparisonBlocks("[comparison]open"), "[comparison]open");
}

}  // namespace comparison_test
