// HTML character references.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "releasename/html/entities.h"

namespace strev::releasename::html {
namespace html_test {

TEST(Entities, FullTableSortedAndUnique) {
  EXPECT_EQ(kEntities.size(), 2231u);
  EXPECT_TRUE(std::is_sorted(kEntities.begin(), kEntities.end(),
                             [](const Entity& a, const Entity& b) { return a.name < b.name; }));
  std::set<std::string_view> names;
  int legacy = 0;
  for (const Entity& e : kEntities) {
    names.insert(e.name);
    legacy += !e.name.ends_with(';');
    EXPECT_FALSE(e.text.empty()) << e.name;
  }
  EXPECT_EQ(names.size(), kEntities.size());
  EXPECT_EQ(legacy, 106);
  ASSERT_NE(FindEntity("CounterClockwiseContourIntegral;"), nullptr);
  EXPECT_EQ(FindEntity("CounterClockwiseContourIntegral;")->text, "\u2233");
  EXPECT_EQ(FindEntity("amp")->text, "&");
  EXPECT_EQ(FindEntity("nope;"), nullptr);
}

TEST(Unescape, References) {
  struct Row {
    std::string in, want;
  };
  for (const Row& row : std::vector<Row>{
           {"Tom &amp; Jerry", "Tom & Jerry"},
           {"Tom &amp Jerry", "Tom & Jerry"},
           {"&lt;b&gt;", "<b>"},
           {"&AMP;", "&"},
           {"caf&eacute;", "café"},
           {"&notit;", "¬it;"},
           {"&notin;", "∉"},
           {"&NotEqualTilde;", "\u2242\u0338"},
           {"&#65;&#x42;&#X43", "ABC"},
           {"&#0065x", "Ax"},
           {"&#128;", "€"},
           {"&#x9F;", "Ÿ"},
           {"&#0;", "\uFFFD"},
           {"&#xD800;", "\uFFFD"},
           {"&#x110000;", "\uFFFD"},
           {"&#99999999999999999999;", "\uFFFD"},
           {"&#;", "&#;"},
           {"&#x;", "&#x;"},
           {"&bogus;", "&bogus;"},
           {"AT&T", "AT&T"},
           {"a & b", "a & b"},
           {"&", "&"},
           {"&&amp;", "&&"},
           {"&ampamp;", "&amp;"},
       }) {
    EXPECT_EQ(UnescapeString(row.in), row.want) << row.in;
  }
}

}  // namespace html_test
}  // namespace strev::releasename::html
