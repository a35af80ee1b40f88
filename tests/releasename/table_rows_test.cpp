// The built-in tag table: its size, order, counts and the rows whose contents are fixed, and
// the conventions every hand-written row must keep.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "releasename/taginfo/taginfo.h"
#include "releasename/type.h"

namespace strev::releasename::taginfo {
namespace table_rows_test {

const Dictionary& Table() {
  static const Dictionary table = [] {
    auto loaded = LoadAll();
    if (!loaded) throw std::runtime_error(loaded.error().message());
    return *loaded;
  }();
  return table;
}

// The embedded file's records, split at commas (no field of the table is quoted).
std::vector<std::vector<std::string>> RawRows() {
  std::ifstream in(STREV_RELEASENAME_TABLE);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::vector<std::string> fields;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, ',')) fields.push_back(field);
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    rows.push_back(fields);
  }
  return rows;
}

TEST(Table, HasItsTypesInFileOrderWithTheirCounts) {
  const std::vector<std::pair<std::string, std::size_t>> want = {
      {"arch", 11},        {"audio", 38},      {"bitdepth", 3},  {"channels", 13}, {"codec", 19},
      {"collection", 104}, {"container", 17},  {"cut", 10},      {"edition", 21},  {"ext", 60},
      {"genre", 32},       {"hdr", 7},         {"language", 59}, {"other", 108},   {"platform", 59},
      {"region", 23},      {"resolution", 17}, {"size", 21},     {"source", 123},  {"group", 69},
  };
  std::size_t total = 0;
  for (const auto& [type, count] : want) {
    ASSERT_TRUE(Table().contains(type)) << type;
    EXPECT_EQ(Table().at(type).size(), count) << type;
    total += count;
  }
  EXPECT_EQ(Table().size(), want.size());
  EXPECT_EQ(total, 814u);

  // The file keeps each type's rows together, in the order above.
  std::vector<std::string> order;
  for (const auto& row : RawRows()) {
    if (order.empty() || order.back() != row[0]) order.push_back(row[0]);
  }
  ASSERT_EQ(order.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(order[k], want[k].first);
}

TEST(Table, ColumnCounts) {
  const auto rows = RawRows();
  ASSERT_EQ(rows.size(), 814u);
  int emptyTitle = 0, emptyRegexp = 0, other = 0, exclusive = 0;
  std::map<std::string, int> releaseTypes;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 7u) << row[1];
    emptyTitle += row[2].empty();
    emptyRegexp += row[3].empty();
    other += !row[4].empty();
    releaseTypes[row[5]]++;
    exclusive += row[6] == "1";
    EXPECT_TRUE(row[6].empty() || row[6] == "1") << row[1];
  }
  EXPECT_EQ(emptyTitle, 126);
  EXPECT_EQ(emptyRegexp, 326);
  EXPECT_EQ(other, 3);
  EXPECT_EQ(exclusive, 289);
  const std::map<std::string, int> want = {{"movie", 234}, {"", 229},         {"game", 132},    {"music", 99},
                                           {"app", 66},    {"education", 32}, {"series", 7},    {"book", 6},
                                           {"comic", 6},   {"episode", 1},    {"audiobook", 1}, {"magazine", 1}};
  EXPECT_EQ(releaseTypes, want);
}

struct Row {
  std::string type, tag, title, regexp, other, releaseType;
  bool excl;
};

// The rows whose every column is fixed.
TEST(Table, TellingRows) {
  const std::vector<Row> rows = {
      {"arch", "ARM64", "ARM64", R"(aarch[\-\._ ]?64|arm[\-\._ ]?64)", "", "app", true},
      {"arch", "ARM", "ARM", R"(arm32|(?-i:ARM))", "", "app", true},
      {"arch", "DARWiN", "Darwin (macOS)", "(?-i:DARW[iI]N)", "", "app", true},
      {"audio", "24BIT", "24BIT", "(?-i:24B[iI]T)", "", "music", true},
      {"audio", "DTS-HD.MA", "DTS (HD MA)", R"(dts[\-\._ ]?hd[\-\._ ]?ma)", "", "movie", false},
      {"audio", "DTS", "DTS", "", "", "movie", false},
      {"audio", "DD", "Dolby Digital (AC-3)", R"(dd|ac3|dolby[\-\._ ]?digital)", "", "movie", false},
      {"bitdepth", "10BIT", "10BIT", R"(10[\-\. ]?bit|ma10p?)", "", "movie", false},
      {"channels", "5.1", "5.1", R"(5\.1(?:[\-\._ ]?audios?)?)", "", "", false},
      {"codec", "x264", "x264", R"(x[\-\._ ]?264)", "", "movie", false},
      {"collection", "NF", "Netflix", R"((?-i:NF)|netflix(?:[\-\._ ]originals)?)", "", "", false},
      {"cut", "Directors.Cut", "Director's", R"(director[\-\._ ']?s[\-\._ ]cut|(?-i:DC))", "", "movie", false},
      {"edition", "$1.Anniversary.Edition", "Anniversary ($1)",
       R"((\d+(?:th|st|nd|rd))[\-\._ ]anniversary(?:[\-\._ ]edition)?)", "", "movie", false},
      {"genre", "Anime", "Anime", "", "(?-i:AN[iI]ME)", "movie", false},
      {"genre", "Documentary", "Documentary", R"(do[ck](?:u(?:mentary)?)?)", "(?-i:DO[CK]U?)", "movie", false},
      {"hdr", "DV", "Dolby Vision", R"(dolby[\-\._ ]vision|dovi|dv)", "", "movie", false},
      {"language", "ENGLiSH", "English", "(?i:eng(?:lish)?)|EN", "", "", false},
      {"language", "$1$2UB$3", "$2ubs ($1$3)", "([A-Zi]*)([SD])UB([A-Zi]*)", "", "", false},
      // "MULTi$2" would name the second group of the "$1$2UB$3" row: the count of a
      // multi-language release is the type's fourth group.
      {"language", "MULTi$4", "Multi ($4)", R"((?i:multi)[\-\._ ]?(\d+))", "", "", false},
      {"other", "INTERNAL", "Internal", R"((?-i:[iI]NT)|internal)", "int", "", false},
      {"other", "$1X", "$1X", R"(((?:19|20)[\d|x])x)", "", "music", true},
      {"other", "Plus.$2.Trainer", "Trainer ($2)", R"((?:plus[\-\._ ])?(\d\d?)[\-\._ ]?trainer)", "", "game", true},
      {"platform", "Win64", "Windows (x64)", R"((for[\-\._ ])?(?:windows|win)[\-\._ ]?64)", "", "app", false},
      {"resolution", "1080p", "FullHD (1080p)", R"(1080[ip]|1920x1080)", "", "", false},
      {"resolution", "$1p", "Other ($1p)", R"(([123]\d{3})p)", "", "", false},
      {"size", "$1$2", "$1 $2", R"((\d+(?:\.\d+)?)[\-\._ ]?([kmgt]i?b))", "", "movie", false},
      {"source", "$1INCH.ViNYL", "Vinyl ($1 inch)", R"((\d\d?)[\-\._ ]?inch(?:[\-\._ ]?vinyl)?)", "", "music", true},
      {"group", "RAZOR1911", "RAZOR1911", R"(razor[\-\._ ]?1911)", "", "game", true},
  };
  for (const Row& want : rows) {
    const Entries& entries = Table().at(want.type);
    auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e->Tag() == want.tag; });
    ASSERT_NE(it, entries.end()) << want.type << " " << want.tag;
    const Taginfo& got = **it;
    EXPECT_EQ(got.Title(), want.title) << want.tag;
    EXPECT_EQ(got.Regexp(), want.regexp) << want.tag;
    EXPECT_EQ(got.Other(), want.other) << want.tag;
    EXPECT_EQ(String(static_cast<Type>(got.Type())), want.releaseType) << want.tag;
    EXPECT_EQ(got.Excl(), want.excl) << want.tag;
  }
}

TEST(Table, LongerAudioFormsComeFirst) {
  std::vector<std::string> dts;
  for (const Entry& e : Table().at("audio")) {
    if (e->Tag().starts_with("DTS")) dts.push_back(e->Tag());
  }
  EXPECT_EQ(dts,
            (std::vector<std::string>{"DTS-HD.HRA", "DTS-HD.HR", "DTS-HD.MA", "DTS-HD", "DTS-MA", "DTS-X", "DTS"}));
}

// Capture groups count over a type's whole alternation, so a "$N" must name a group of its
// own row; hand-written rows have no groups of their own (Win64's is given).
TEST(Table, PlaceholdersNameTheirOwnRowsGroups) {
  for (const auto& [type, entries] : Table()) {
    int before = 0;
    for (const Entry& e : entries) {
      re2::RE2 re(e->RE());
      ASSERT_TRUE(re.ok()) << e->Tag();
      const int groups = re.NumberOfCapturingGroups();
      const bool placeholder = e->Tag().find('$') != std::string::npos;
      if (!placeholder && e->Tag() != "Win64") {
        EXPECT_EQ(groups, 0) << type << " " << e->Tag();
      }
      for (std::size_t at = e->Tag().find('$'); at != std::string::npos; at = e->Tag().find('$', at + 1)) {
        const int n = e->Tag()[at + 1] - '0';
        EXPECT_GT(n, before) << type << " " << e->Tag();
        EXPECT_LE(n, before + groups) << type << " " << e->Tag();
      }
      before += groups;
    }
  }
}

// Each row matches its own tag text and is the entry Find returns for it (an earlier row
// that also took it would shadow it), and no row matches the empty text.
TEST(Table, RowsMatchTheirOwnTagAndAreNotShadowed) {
  for (const auto& [type, entries] : Table()) {
    const FindFunc find = Find(entries);
    for (const Entry& e : entries) {
      EXPECT_FALSE(e->Match("")) << type << " " << e->Tag();
      if (e->Tag().find('$') != std::string::npos) continue;
      EXPECT_TRUE(e->Match(e->Tag())) << type << " " << e->Tag();
      const Taginfo* found = find(e->Tag());
      ASSERT_NE(found, nullptr) << type << " " << e->Tag();
      EXPECT_EQ(found->Tag(), e->Tag()) << type;
    }
  }
}

TEST(Table, HasNoQuotedFieldsAndNoDuplicateTags) {
  std::ifstream in(STREV_RELEASENAME_TABLE);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().find('"'), std::string::npos);
  std::map<std::pair<std::string, std::string>, int> seen;
  for (const auto& row : RawRows()) {
    const int before = seen[std::make_pair(row[0], row[1])]++;
    EXPECT_EQ(before, 0) << row[0] << " " << row[1];
  }
}

}  // namespace table_rows_test
}  // namespace strev::releasename::taginfo
