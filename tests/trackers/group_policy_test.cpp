#include "trackers/group_policy.h"

#include <gtest/gtest.h>

namespace group_policy_test {

using namespace strev;
using namespace strev::trackers;

TEST(GroupPolicy, Normalization) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"-GrP", "GrP"},   {"--X", "-X"},       {"  - FLUX  ", "FLUX"}, {"NoGrp", ""},        {"  nogroup ", ""},
      {"UNKNOWN", ""},   {"Mixed", ""},       {"A&B", ""},            {"A/B", ""},          {"A\\B", ""},
      {"A|B", ""},       {"A+B", ""},         {"A,B", ""},            {"Some Group", ""},   {"Some\u00a0Group", ""},
      {"", ""},          {" - ", ""},         {"Tigole", "Tigole"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeTrackerReleaseGroup(c.in), c.want) << c.in;
}

TEST(GroupPolicy, Resolution) {
  config::TrackerConfig cfg;
  cfg.PersonalReleaseGroups = config::CSVList({"grp", "unknown"});
  cfg.InternalGroups = config::CSVList({"-Inhouse"});
  cfg.DupeBypassGroups = config::CSVList({"bypass"});
  auto subject = [](std::string tag, bool personal = false, std::optional<bool> override = std::nullopt) {
    api::UploadSubject s;
    s.Tag = std::move(tag);
    s.PersonalRelease = personal;
    s.PersonalReleaseOverride = override;
    return s;
  };
  struct Case {
    std::string name;
    api::UploadSubject subject;
    GroupPolicy want;
  } cases[] = {
      {"listed personal group", subject("-GRP"), {"GRP", true, false, false}},
      {"override false wins", subject("-GRP", false, false), {"GRP", false, false, false}},
      {"no group, no override", subject(""), {"", false, false, false}},
      {"override true without a group", subject("", false, true), {"", true, false, false}},
      {"already personal, unlisted", subject("-OTHER", true), {"OTHER", true, false, false}},
      {"internal group", subject("-inhouse"), {"inhouse", false, true, true}},
      {"dupe bypass only", subject("-Bypass"), {"Bypass", false, false, true}},
      {"placeholder never matches a placeholder entry", subject("-UNKNOWN"), {"", false, false, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveGroupPolicy(cfg, c.subject), c.want) << c.name;

  EXPECT_EQ(TrackerGroupRestriction("-INHOUSE", cfg), std::make_pair(std::string("INHOUSE"), true));
  EXPECT_EQ(TrackerGroupRestriction("GRP", cfg), std::make_pair(std::string("GRP"), false));

  auto s = subject("-grp");
  ApplyGroupPolicy(s, cfg);
  EXPECT_TRUE(s.PersonalRelease);
}

}  // namespace group_policy_test
