#include "trackers/screenshot_slots.h"

#include <gtest/gtest.h>

namespace screenshot_slots_test {

using namespace strev;
using namespace strev::trackers;

// One slot as "kind render url" for compact expectations.
std::vector<std::string> Summary(const std::vector<api::ScreenshotSlot>& slots) {
  std::vector<std::string> out;
  for (const auto& s : slots) {
    out.push_back(fmt::format("{} {} {}", s.SectionKind, s.RenderInScreenshots ? "render" : "hidden", s.OriginalURL));
  }
  return out;
}

TEST(DescriptionImageSlots, SectionsRenderingAndOrder) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> want;
  };
  const std::string a = "https://i.example/a.png", b = "https://i.example/b.png", c = "https://i.example/c.png";
  const Case cases[] = {
      {"blank", "  \n ", {}},
      {"no images", "Just words [b]bold[/b]", {}},
      {"one loose image", "[img]" + a + "[/img]", {"inline hidden " + a}},
      {"the same loose image twice", "[img]" + a + "[/img] [IMG]" + a + "[/IMG]", {"inline hidden " + a}},
      {"linked image names the displayed image once",
       "[url=https://i.example/page/1][img]" + a + "[/img][/url]",
       {"inline hidden " + a}},
      {"centred poster on the TMDB image host",
       "[center][img]https://image.tmdb.org/t/p/w500/x.jpg[/img][/center]",
       {"wrapped hidden https://image.tmdb.org/t/p/w500/x.jpg"}},
      {"centred block with two poster-host images renders both",
       "[center][img]https://image.tmdb.org/1.jpg[/img][img]https://image.tmdb.org/2.jpg[/img][/center]",
       {"wrapped render https://image.tmdb.org/1.jpg", "wrapped render https://image.tmdb.org/2.jpg"}},
      {"centred single image on another host", "[Center][img]" + a + "[/img][/CENTER]", {"wrapped render " + a}},
      {"aligned block", "[align=right][img]" + a + "[/img][/align]", {"wrapped render " + a}},
      {"comparison lists bare and tagged URLs, repeats kept, no image extension skipped",
       "[comparison=Source, Encode]" + a + " [img]" + b + "[/img] " + a + " https://i.example/page[/comparison]",
       {"comparison render " + a, "comparison render " + b, "comparison render " + a}},
      {"comparison URL with a query", "[comparison=A,B]https://i.example/x.JPEG?s=1[/comparison]",
       {"comparison render https://i.example/x.JPEG?s=1"}},
      {"centre inside a comparison block is not a wrapped block",
       "[comparison=A,B][center][img]" + a + "[/img][/center][/comparison]",
       {"comparison render " + a}},
      {"centre around a comparison block",
       "[center][comparison=A,B][img]" + a + "[/img][/comparison][/center]",
       // Both kinds; the image tag begins before the address it holds.
       {"wrapped render " + a, "comparison render " + a}},
      {"loose image keeps its place between blocks",
       "[center][img]" + a + "[/img][/center] [img]" + b + "[/img] [comparison=A,B]" + c + "[/comparison]",
       {"wrapped render " + a, "inline hidden " + b, "comparison render " + c}},
      {"same image loose and centred gives two slots",
       "[img]" + a + "[/img][center][img]" + a + "[/img][/center]",
       {"inline hidden " + a, "wrapped render " + a}},
      {"a reference that is no URL still gives a slot", "[img] local.png [/img]", {"inline hidden local.png"}},
      {"an empty linked image hides its inner tag", "[url=https://i.example/p][img] [/img][/url]", {}},
  };
  for (const auto& tc : cases) EXPECT_EQ(Summary(parseDescriptionImageSlots("/src", tc.text)), tc.want) << tc.name;
}

TEST(DescriptionImageSlots, SlotFields) {
  auto slots = parseDescriptionImageSlots("/m/film.mkv", "[img] https://ptpimg.me/abc.png [/img][img]local[/img]");
  ASSERT_EQ(slots.size(), 2u);
  EXPECT_EQ(slots[0].SourcePath, "/m/film.mkv");
  EXPECT_EQ(slots[0].SourceKind, "description");
  EXPECT_EQ(slots[0].OriginalKey, "https://ptpimg.me/abc.png");
  EXPECT_EQ(slots[0].OriginalURL, "https://ptpimg.me/abc.png");
  EXPECT_FALSE(slots[0].OriginalHost.empty());
  EXPECT_TRUE(slots[0].FromDescription);
  EXPECT_EQ(slots[0].SlotOrder, 0);
  EXPECT_EQ(slots[1].SlotOrder, 1);
  EXPECT_EQ(slots[1].OriginalHost, "");
}

TEST(DescriptionImageSlots, NormalizeSlotOrdersIsIdempotent) {
  std::vector<api::ScreenshotSlot> slots(3);
  slots[0].OriginalURL = " https://x/a.png ";
  slots[1].ImagePath = " /tmp/b.png ";
  slots[1].OriginalURL = "https://x/b.png";
  slots[2].OriginalKey = "kept";
  slots[2].SourcePath = "/src";
  slots[2].DiscID = "d1";
  slots[2].Variants.resize(2);
  slots[2].Variants[1].UsageScope = "tracker:BLU";
  normalizeSlotOrders(slots);
  EXPECT_EQ(slots[0].OriginalKey, "https://x/a.png");
  EXPECT_EQ(slots[1].OriginalKey, "/tmp/b.png");
  EXPECT_EQ(slots[2].OriginalKey, "kept");
  EXPECT_EQ(slots[2].SlotOrder, 2);
  EXPECT_EQ(slots[2].Variants[0].UsageScope, "global");
  EXPECT_EQ(slots[2].Variants[1].UsageScope, "tracker:BLU");
  EXPECT_EQ(slots[2].Variants[0].SourcePath, "/src");
  EXPECT_EQ(slots[2].Variants[1].DiscID, "d1");
  EXPECT_EQ(slots[2].Variants[1].SlotOrder, 2);
  auto again = slots;
  normalizeSlotOrders(again);
  EXPECT_EQ(again, slots);
}

}  // namespace screenshot_slots_test
