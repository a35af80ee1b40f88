#include "trackers/name_editor.h"

#include <gtest/gtest.h>

#include "trackers/naming_fixtures.h"

namespace strev::trackers {
namespace name_editor_test {

using testing::component;
using testing::document;
using testing::roles;

constexpr std::string_view kRule = "tst/structured/v1";
const api::ReleaseNameRole kTitle{"title"}, kYear{"year"}, kResolution{"resolution"}, kSource{"source"},
    kAudio{"audio"}, kDistributor{"distributor"}, kGroup{"group"};

api::ReleaseNameDocument fourParts() {
  return document({component("title", "Film"), component("year", "2019"), component("resolution", "1080p"),
                   component("source", "BluRay")});
}

NameEditor mandatoryEditor(api::ReleaseNameDocument doc, std::vector<NameAuthority> authority) {
  NameEditor editor(std::move(doc), std::string(kRule), std::move(authority));
  editor.SetMandatory();
  return editor;
}

std::string ruleReason(const Result<void>& result) {
  if (result.has_value()) return "";
  const NameRuleError* err = result.error().As<NameRuleError>();
  return err == nullptr ? "not a NameRuleError: " + result.error().message() : err->Reason;
}

TEST(NameEditorTest, MovesOnFourComponents) {
  struct Case {
    std::string name;
    bool after;
    std::string role, anchor;
    std::vector<std::string> want;
    bool changed;
  } cases[] = {
      {"source before resolution", false, "source", "resolution", {"title", "year", "source", "resolution"}, true},
      {"title after year", true, "title", "year", {"year", "title", "resolution", "source"}, true},
      {"year already before resolution", false, "year", "resolution", {"title", "year", "resolution", "source"}, false},
      {"source already after resolution", true, "source", "resolution", {"title", "year", "resolution", "source"}, false},
      {"title after source", true, "title", "source", {"year", "resolution", "source", "title"}, true},
      {"source before title", false, "source", "title", {"source", "title", "year", "resolution"}, true},
      {"onto itself", false, "year", "year", {"title", "year", "resolution", "source"}, false},
  };
  for (const auto& c : cases) {
    const api::ReleaseNameRole role(c.role), anchor(c.anchor);
    NameEditor editor = mandatoryEditor(fourParts(), {{role, NameAspectOrder}});
    auto result = c.after ? editor.MoveAfter(role, anchor) : editor.MoveBefore(role, anchor);
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().message();
    EXPECT_EQ(roles(editor.Document()), c.want) << c.name;
    EXPECT_EQ(editor.Decisions().size(), c.changed ? 1u : 0u) << c.name;
  }
}

TEST(NameEditorTest, MoveWithHiddenAnchor) {
  api::ReleaseNameDocument doc = fourParts();
  (*doc.Components)[2].Present = false;  // resolution hidden
  NameEditor defaults(doc, std::string(kRule), {});
  EXPECT_TRUE(defaults.MoveBefore(kSource, kResolution).has_value());
  EXPECT_EQ(roles(defaults.Document()), roles(doc));

  NameEditor mandatory = mandatoryEditor(doc, {{kSource, NameAspectOrder}});
  EXPECT_EQ(ruleReason(mandatory.MoveBefore(kSource, kResolution)), "required ordering target or anchor is absent");
}

TEST(NameEditorTest, DefaultsModeLeavesUserChoicesAndGapsAlone) {
  api::ReleaseNameDocument doc = fourParts();
  (*doc.Components)[0].Manual = true;
  NameEditor editor(doc, std::string(kRule), {});
  EXPECT_TRUE(editor.Omit(kAudio).has_value());  // missing: no complaint
  EXPECT_TRUE(editor.Omit(kTitle).has_value());  // manual: untouched
  EXPECT_TRUE(editor.Set(kTitle, "Other").has_value());
  EXPECT_TRUE(editor.MoveAfter(kTitle, kSource).has_value());
  EXPECT_EQ(editor.Document(), doc);
  EXPECT_TRUE(editor.Decisions().empty());
  // Changes in the defaults mode are never recorded.
  EXPECT_TRUE(editor.Omit(kYear).has_value());
  EXPECT_FALSE(editor.Component(kYear)->Present);
  EXPECT_TRUE(editor.Decisions().empty());
}

TEST(NameEditorTest, MandatoryModeEnforcesAndRecordsOnce) {
  api::ReleaseNameDocument doc = fourParts();
  (*doc.Components)[0].Manual = true;
  NameEditor editor = mandatoryEditor(doc, {{kTitle, NameAspectPresence}, {kAudio, NameAspectPresence},
                                            {kYear, NameAspectValue}, {kYear, NameAspectPresence}});
  EXPECT_EQ(ruleReason(editor.Omit(kAudio)), "component is unavailable; reprepare the release");
  ASSERT_TRUE(editor.Omit(kTitle).has_value());  // the rule wins over the user's choice
  EXPECT_FALSE(editor.Component(kTitle)->Present);
  ASSERT_EQ(editor.Decisions().size(), 1u);
  const api::TrackerPolicyDecision& decision = editor.Decisions()[0];
  EXPECT_EQ(decision.Code, "release_name_override");
  EXPECT_EQ(decision.Decision, "enforced");
  EXPECT_FALSE(decision.Blocking);
  EXPECT_EQ(decision.Message,
            "Tracker naming rule tst/structured/v1 controls title; conflicting manual choices are overridden.");
  EXPECT_EQ(decision.NamingRole, "title");
  EXPECT_EQ(decision.NamingRuleID, kRule);
  EXPECT_TRUE(decision.Disposition.empty());

  // Two edits of one role leave one decision.
  ASSERT_TRUE(editor.Set(kYear, "2020").has_value());
  ASSERT_TRUE(editor.Omit(kYear).has_value());
  EXPECT_EQ(editor.Decisions().size(), 2u);
  // An edit that changes nothing records nothing.
  NameEditor unchanged = mandatoryEditor(fourParts(), {{kYear, NameAspectValue}});
  ASSERT_TRUE(unchanged.Set(kYear, "2019").has_value());
  EXPECT_TRUE(unchanged.Decisions().empty());
}

TEST(NameEditorTest, MandatoryAspectsAndRoles) {
  NameEditor editor = mandatoryEditor(fourParts(), {{kTitle, NameAspectPresence}});
  EXPECT_EQ(ruleReason(editor.Set(kTitle, "Other")), "aspect is not declared mandatory");
  EXPECT_EQ(ruleReason(editor.SetJoin(kTitle, ".")), "aspect is not declared mandatory");
  EXPECT_EQ(ruleReason(editor.Omit(api::ReleaseNameRole("titles"))), "unknown component role");
  NameEditor defaults(fourParts(), std::string(kRule), {});
  EXPECT_EQ(ruleReason(defaults.Include(api::ReleaseNameRole("Title"))), "unknown component role");
}

TEST(NameEditorTest, IncludeFillsFromTheAvailableValue) {
  api::ReleaseNameComponent audio = component("audio", "", false);
  audio.AvailableValue = "DTS";
  api::ReleaseNameComponent hdr = component("hdr", "", false);
  hdr.AvailableValue = "";
  const api::ReleaseNameDocument doc = document({component("title", "Film"), audio, hdr});

  NameEditor defaults(doc, std::string(kRule), {});
  ASSERT_TRUE(defaults.Include(kAudio).has_value());
  EXPECT_EQ(defaults.Component(kAudio)->Value, "DTS");
  EXPECT_TRUE(defaults.Component(kAudio)->Present);
  ASSERT_TRUE(defaults.Include(api::ReleaseNameRole("hdr")).has_value());  // nothing to show: silent
  EXPECT_FALSE(defaults.Component(api::ReleaseNameRole("hdr"))->Present);

  NameEditor mandatory = mandatoryEditor(doc, {{api::ReleaseNameRole("hdr"), NameAspectPresence}});
  EXPECT_EQ(ruleReason(mandatory.Include(api::ReleaseNameRole("hdr"))), "required value is unavailable");
}

TEST(NameEditorTest, SetKeepsPresenceAndTheValueAsGiven) {
  api::ReleaseNameDocument doc = fourParts();
  (*doc.Components)[1].Present = false;
  NameEditor editor(doc, std::string(kRule), {});
  ASSERT_TRUE(editor.Set(kYear, " 2020 ").has_value());
  EXPECT_EQ(editor.Component(kYear)->Value, " 2020 ");
  EXPECT_FALSE(editor.Component(kYear)->Present);
}

TEST(NameEditorTest, InsertAfterCreatesTheComponent) {
  NameEditor editor(fourParts(), std::string(kRule), {});
  ASSERT_TRUE(editor.InsertAfter(kDistributor, "Criterion", kResolution).has_value());
  EXPECT_EQ(roles(editor.Document()), (std::vector<std::string>{"title", "year", "resolution", "distributor", "source"}));
  const api::ReleaseNameComponent inserted = *editor.Component(kDistributor);
  EXPECT_EQ(inserted.Value, "Criterion");
  EXPECT_TRUE(inserted.Present);
  EXPECT_EQ(inserted.Join, " ");
  EXPECT_EQ(editor.Document().Render().Name, "Film 2019 1080p Criterion BluRay");

  // Mandatory: all three aspects, and one decision for the role.
  NameEditor mandatory = mandatoryEditor(
      fourParts(), {{kDistributor, NameAspectPresence}, {kDistributor, NameAspectValue}, {kDistributor, NameAspectOrder}});
  ASSERT_TRUE(mandatory.InsertBefore(kDistributor, "Criterion", kTitle).has_value());
  EXPECT_EQ(roles(mandatory.Document()).front(), "distributor");
  EXPECT_EQ(mandatory.Decisions().size(), 1u);
  NameEditor lacking = mandatoryEditor(fourParts(), {{kDistributor, NameAspectPresence}, {kDistributor, NameAspectValue}});
  EXPECT_EQ(ruleReason(lacking.InsertBefore(kDistributor, "Criterion", kTitle)),
            "insertion requires presence, value and order authority");
}

TEST(NameEditorTest, InsertFailures) {
  const std::vector<NameAuthority> all = {
      {kDistributor, NameAspectPresence}, {kDistributor, NameAspectValue}, {kDistributor, NameAspectOrder}};
  NameEditor defaults(fourParts(), std::string(kRule), {});
  EXPECT_EQ(ruleReason(defaults.InsertAfter(kDistributor, "   ", kResolution)), "inserted value is empty");
  EXPECT_TRUE(defaults.InsertAfter(kDistributor, "   ", kAudio).has_value());  // no anchor: nothing
  EXPECT_FALSE(defaults.Component(kDistributor).has_value());

  auto unknown_anchor = defaults.InsertBefore(kDistributor, "Criterion", api::ReleaseNameRole("resolutions"));
  ASSERT_FALSE(unknown_anchor.has_value());
  const NameRuleError* err = unknown_anchor.error().As<NameRuleError>();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Reason, "unknown component anchor");
  EXPECT_EQ(err->Role.str(), "resolutions");

  NameEditor mandatory = mandatoryEditor(fourParts(), all);
  EXPECT_EQ(ruleReason(mandatory.InsertAfter(kDistributor, "Criterion", kAudio)), "required insertion anchor is absent");

  // A manual component of the role is left alone in the defaults mode.
  api::ReleaseNameDocument doc = fourParts();
  api::ReleaseNameComponent manual = component("distributor", "Arrow", false);
  manual.Manual = true;
  doc.Components->push_back(manual);
  NameEditor respecting(doc, std::string(kRule), {});
  ASSERT_TRUE(respecting.InsertAfter(kDistributor, "Criterion", kResolution).has_value());
  EXPECT_EQ(respecting.Document(), doc);
}

TEST(NameEditorTest, PresentRolesAndComponent) {
  api::ReleaseNameDocument doc = fourParts();
  (*doc.Components)[1].Present = false;
  NameEditor editor(doc, std::string(kRule), {});
  EXPECT_EQ(editor.PresentRoles(), (std::vector<api::ReleaseNameRole>{kTitle, kResolution, kSource}));
  EXPECT_FALSE(editor.Component(kGroup).has_value());
  EXPECT_TRUE(NameEditor(document({component("title", "x", false)}), "r/v1", {}).PresentRoles().empty());
}

TEST(NameRuleErrorTest, Text) {
  EXPECT_EQ((NameRuleError{"tst/v1", api::ReleaseNameRole(), "opaque name"}).Message(), "naming rule tst/v1: opaque name");
  EXPECT_EQ((NameRuleError{"tst/v1", kTitle, "missing"}).Message(), "naming rule tst/v1 (title): missing");
  const Error err = Wrap(NewNameRuleError({"tst/v1", kTitle, "missing"}), "resolve release names with tst/v1");
  EXPECT_EQ(err.message(), "resolve release names with tst/v1: naming rule tst/v1 (title): missing");
  ASSERT_NE(err.As<NameRuleError>(), nullptr);
}

}  // namespace name_editor_test
}  // namespace strev::trackers
