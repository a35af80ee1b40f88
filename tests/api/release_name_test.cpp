#include "api/release_name.h"

#include <gtest/gtest.h>

#include "api/fingerprint.h"
#include "base/strings.h"
#include "json/codec.h"

namespace strev::api {
namespace release_name_test {

using Roles = std::vector<ReleaseNameRole>;

ReleaseNameComponent Comp(const ReleaseNameRole& role, std::string value, std::string join = " ",
                          bool present = true, std::optional<Roles> attach = std::nullopt) {
  ReleaseNameComponent c;
  c.Role = role;
  c.Value = std::move(value);
  c.Present = present;
  c.Join = std::move(join);
  c.AttachTo = std::move(attach);
  return c;
}

ReleaseNameDocument Doc(std::vector<ReleaseNameComponent> components) {
  return ReleaseNameDocument{std::string(kReleaseNameDocumentVersion), std::move(components)};
}

TEST(ReleaseNameDocumentTest, ValidateReportsTheFirstFailedRule) {
  struct Case {
    std::string name;
    std::optional<ReleaseNameDocument> doc;
    std::string want;
  } cases[] = {
      {"absent", std::nullopt, "release name document is required"},
      {"later version", ReleaseNameDocument{"release-name-document/v2", std::nullopt},
       R"(unsupported release name document version "release-name-document/v2")"},
      {"trailing blank", ReleaseNameDocument{"release-name-document/v1 ", std::nullopt},
       R"(unsupported release name document version "release-name-document/v1 ")"},
      {"no components", Doc({}), "release name document components are required"},
      {"absent components", ReleaseNameDocument{"release-name-document/v1", std::nullopt},
       "release name document components are required"},
      {"unknown role", Doc({Comp(ReleaseNameRole("tag"), "GRP")}), R"(unsupported release name role "tag")"},
      {"role case matters", Doc({Comp(ReleaseNameRole("Title"), "Movie")}), R"(unsupported release name role "Title")"},
      {"duplicate", Doc({Comp(ReleaseNameRoleTitle, "A"), Comp(ReleaseNameRoleTitle, "B")}),
       R"(duplicate release name role "title")"},
      {"bad attachment", Doc({Comp(ReleaseNameRoleYear, "2001", " ", true, Roles{ReleaseNameRole("name")})}),
       R"(unsupported release name attachment role "name")"},
      {"self attachment", Doc({Comp(ReleaseNameRoleYear, "2001", " ", true, Roles{ReleaseNameRoleTitle, ReleaseNameRoleYear})}),
       R"(release name role "year" cannot attach to itself)"},
      {"blank present value", Doc({Comp(ReleaseNameRoleTitle, "Movie"), Comp(ReleaseNameRoleGroup, "  \t", "-")}),
       R"(present release name role "group" requires a value)"},
      // The duplicate rule of the second component comes before its own value rule.
      {"order within a component", Doc({Comp(ReleaseNameRoleTitle, "A"), Comp(ReleaseNameRoleTitle, " ")}),
       R"(duplicate release name role "title")"},
      {"absent component may be empty", Doc({Comp(ReleaseNameRoleTitle, "Movie"), Comp(ReleaseNameRoleThreeD, "", " ", false)}),
       ""},
  };
  for (const auto& c : cases) {
    auto r = ValidateReleaseNameDocument(c.doc);
    EXPECT_EQ(r ? "" : r.error().message(), c.want) << c.name;
  }
}


TEST(ReleaseNameDocumentTest, RendersTheThreeVariants) {
  ReleaseNameDocument doc = Doc({Comp(ReleaseNameRoleTitle, "Movie"), Comp(ReleaseNameRoleYear, "2001"),
                                 Comp(ReleaseNameRoleGroup, "GRP", "-")});
  ASSERT_TRUE(doc.Validate());
  EXPECT_EQ(doc.Render(), (ReleaseNameVariant{"Movie 2001", "Movie 2001-GRP", "Movie 2001-GRP"}));

  ReleaseNameDocument colon = Doc({Comp(ReleaseNameRoleTitle, "Movie: Chapter 1?"), Comp(ReleaseNameRoleGroup, "GRP", "-")});
  EXPECT_EQ(colon.Render(), (ReleaseNameVariant{"Movie: Chapter 1?", "Movie: Chapter 1?-GRP", "Movie- Chapter 1--GRP"}))
      << "only the full name is cleaned";

  EXPECT_EQ(RenderReleaseNameDocument(std::nullopt), ReleaseNameVariant{});
}

TEST(ReleaseNameDocumentTest, RenderingRules) {
  struct Case {
    std::string name;
    std::vector<ReleaseNameComponent> components;
    std::string want;
  } cases[] = {
      {"white space collapses", {Comp(ReleaseNameRoleTitle, "  The   Movie \t"), Comp(ReleaseNameRoleYear, " 2001 ")},
       "The Movie 2001"},
      {"first component gets no join", {Comp(ReleaseNameRoleTitle, "Movie", "-"), Comp(ReleaseNameRoleYear, "2001", ".")},
       "Movie.2001"},
      {"attached follows without join",
       {Comp(ReleaseNameRoleAudio, "DD"), Comp(ReleaseNameRoleHDR, "5.1", " ", true, Roles{ReleaseNameRoleAudio})},
       "DD5.1"},
      {"attachment tested against the last written role, not a skipped one",
       {Comp(ReleaseNameRoleAudio, "DD"), Comp(ReleaseNameRoleDubbed, "", " "), Comp(ReleaseNameRoleHybrid, "x", " ", false),
        Comp(ReleaseNameRoleHDR, "5.1", " ", true, Roles{ReleaseNameRoleAudio})},
       "DD5.1"},
      {"attachment to a skipped role does not apply",
       {Comp(ReleaseNameRoleTitle, "Movie"), Comp(ReleaseNameRoleAudio, "DD", " ", false),
        Comp(ReleaseNameRoleHDR, "5.1", " ", true, Roles{ReleaseNameRoleAudio})},
       "Movie 5.1"},
      {"skipped first component", {Comp(ReleaseNameRoleTitle, "x", " ", false), Comp(ReleaseNameRoleYear, "2001", "-")},
       "2001"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(renderReleaseNameComponents(c.components, false), c.want) << c.name;
  }
}

TEST(ReleaseNameDocumentTest, ComponentAndClone) {
  ReleaseNameDocument doc = Doc({Comp(ReleaseNameRoleTitle, "Movie", " ", true, Roles{}),
                                 Comp(ReleaseNameRoleGroup, "GRP", "-", false, Roles{ReleaseNameRoleTitle})});
  auto group = doc.Component(ReleaseNameRoleGroup);
  ASSERT_TRUE(group);
  EXPECT_EQ(group->Value, "GRP");
  EXPECT_FALSE(doc.Component(ReleaseNameRoleYear));
  EXPECT_FALSE(ReleaseNameDocumentComponent(std::nullopt, ReleaseNameRoleTitle));

  ReleaseNameDocument copy = doc.Clone();
  EXPECT_FALSE((*copy.Components)[0].AttachTo.has_value()) << "an empty attachment list becomes absent";
  EXPECT_EQ((*copy.Components)[1].AttachTo, Roles{ReleaseNameRoleTitle});
  (*copy.Components)[1].AttachTo->push_back(ReleaseNameRoleYear);
  EXPECT_EQ((*doc.Components)[1].AttachTo->size(), 1u);
  EXPECT_FALSE(Doc({}).Clone().Components.has_value());
  EXPECT_FALSE(CloneReleaseNameDocument(std::nullopt).has_value());
}

TEST(ReleaseNameDocumentTest, JsonForm) {
  ReleaseNameDocument doc = Doc({Comp(ReleaseNameRoleTitle, "Movie"),
                                 Comp(ReleaseNameRoleYear, "2001", " ", true, Roles{ReleaseNameRoleTitle})});
  EXPECT_EQ(*json::Marshal(doc),
            R"({"Version":"release-name-document/v1","Components":[)"
            R"({"Role":"title","Value":"Movie","AvailableValue":"","Present":true,"Manual":false,"Join":" "},)"
            R"({"Role":"year","Value":"2001","AvailableValue":"","Present":true,"Manual":false,"Join":" ","AttachTo":["title"]}]})");
  EXPECT_EQ(*json::Marshal(ReleaseNameDocument{}), R"({"Version":"","Components":null})");
  auto copy = clonePreparedValue(doc);
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, doc);
}

TEST(CleanReleaseNameFilenameTest, SafeSingleFileName) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"Movie 2001-GRP", "Movie 2001-GRP"},
      {R"(a<b>c:d"e/f\g|h?i*j)", "a-b-c-d-e-f-g-h-i-j"},
      {"Movie\x01\x7f" "2001", "Movie--2001"},
      {std::string("Mo\0vie", 6), "Mo-vie"},
      {"Movie 2001. . ", "Movie 2001"},
      // Never empty, never hidden.
      {"..", "release"},
      {" . ", "release"},
      {"", "release"},
      {"???", "---"},
      {".hidden.mkv", "hidden.mkv"},
      {". .Movie", "Movie"},
      {"../../etc/passwd", "-..-etc-passwd"},
      {"CON", "CON_"},
      {"nul.mkv", "nul_.mkv"},
      {"Com1 .x264", "Com1_ .x264"},
      {"LPT\u00B9", "LPT\u00B9_"},
      {"COM10", "COM10"},
      {"CONSOLE", "CONSOLE"},
      {"Con Air 1997-GRP", "Con Air 1997-GRP"},
      {"Am\xE9lie", "Am\uFFFDlie"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanReleaseNameFilename(c.in), c.want) << c.in;
}

TEST(CleanReleaseNameFilenameTest, LongNamesAreCutOnACharacterBoundaryKeepingTheExtension) {
  // 300 bytes of two-byte characters before the extension: the cut lands inside a character
  // unless it steps back to the boundary.
  const std::string e_acute = "\u00E9";
  std::string stem = "AB";
  while (stem.size() < 300) stem += e_acute;
  const std::string cut = CleanReleaseNameFilename(stem + ".mkv");
  EXPECT_LE(cut.size(), 255u);
  EXPECT_EQ(cut.size(), 2 + 2 * 124 + 4) << "the stem fills the room the extension leaves, whole characters only";
  EXPECT_TRUE(cut.ends_with(".mkv"));
  EXPECT_TRUE(IsValidUTF8(cut));
  EXPECT_TRUE(cut.starts_with(stem.substr(0, 250)));

  // A release name: its last dot element is kept, the rest is cut.
  const std::string release = std::string(260, 'x') + ".2001.1080p.BluRay.x264-GRP";
  const std::string named = CleanReleaseNameFilename(release);
  EXPECT_EQ(named, std::string(246, 'x') + ".x264-GRP");

  // No short last element: the name is cut as a whole, and a cut that ends in dots or
  // spaces loses them.
  EXPECT_EQ(CleanReleaseNameFilename(std::string(254, 'y') + " " + std::string(40, 'z')), std::string(254, 'y'));
  EXPECT_EQ(CleanReleaseNameFilename(std::string(255, 'n')), std::string(255, 'n'));
}

TEST(NamingPolicyTest, Normalisation) {
  EXPECT_EQ(NormalizeEpisodeTitleMode("  OMIT "), EpisodeTitleMode("omit"));
  EXPECT_EQ(NormalizeEpisodeTitleMode(" \t"), EpisodeTitleMode("include"));
  EXPECT_EQ(NormalizeEpisodeTitleMode("Sometimes"), EpisodeTitleMode("sometimes"));
  ReleaseNameElementPolicy policy{" naming/v1 ", EpisodeTitleMode(" Omit")};
  EXPECT_EQ(policy.Normalized(), (ReleaseNameElementPolicy{"naming/v1", EpisodeTitleMode("omit")}));
  EXPECT_EQ(policy.Version, " naming/v1 ") << "the receiver is not changed";
}

TEST(NamingPolicyTest, ValidRoles) {
  EXPECT_TRUE(IsValidReleaseNameRole(ReleaseNameRoleThreeD));
  EXPECT_TRUE(IsValidReleaseNameRole(ReleaseNameRoleVideoFormat));
  EXPECT_FALSE(IsValidReleaseNameRole(ReleaseNameRole("")));
  EXPECT_FALSE(IsValidReleaseNameRole(ReleaseNameRole("3D")));
}

}  // namespace release_name_test
}  // namespace strev::api
