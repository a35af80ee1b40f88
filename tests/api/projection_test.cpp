#include "api/projection.h"

#include <gtest/gtest.h>

#include <functional>

#include "api/readiness.h"
#include "json/codec.h"

namespace strev::api {
namespace projection_test {

const WorkflowFingerprint kFP(std::string(64, 'c'));
const WorkflowFingerprint kOtherFP(std::string(64, 'd'));

TrackerReleaseProjection readyProjection(std::string id) {
  TrackerReleaseProjection p;
  p.TrackerID = TrackerID(id);
  p.DisplayName = id;
  p.UploadReleaseName = "Film 2020 1080p BluRay x264-GRP";
  p.DuplicateCriteria.Name = "Film 2020 1080p BluRay x264-GRP";
  p.InputFingerprint = p.CatalogFingerprint = p.ConfigFingerprint = p.ProjectorFingerprint = p.CriteriaFingerprint = kFP;
  p.Readiness = ReadinessReady;
  p.DupeReady = true;
  p.UploadReady = true;
  return p;
}

TrackerReleaseProjectionSet projectionSet() {
  TrackerReleaseProjectionSet s;
  s.ID = TrackerReleaseProjectionSetID("projections_1");
  s.WorkflowID = WorkflowID("workflow_1");
  s.Revision = 3;
  s.Release = {ReleaseSnapshotID("release_1"), 2};
  s.ReleaseRef = {"/media/Film.2020.mkv", 1};
  s.Catalog = {TrackerCatalogSnapshotID("catalog_1"), 1};
  s.Runtime = {TrackerRuntimeSnapshotID("runtime_1"), 1};
  s.Selection = {TrackerSelectionID("selection_1"), 1};
  s.InputFingerprint = kFP;
  s.PolicyFingerprint = kFP;
  s.Projections = {readyProjection("AITHER")};
  s.Status = StageStatusReady;
  s.CreatedAt = Time::FromCivil(2024, 5, 6);
  return s;
}

TrackerPolicyDecision decision(std::string code, std::string disposition, bool blocking) {
  TrackerPolicyDecision d;
  d.Code = std::move(code);
  d.Decision = blocking ? "blocked" : "advisory";
  d.Blocking = blocking;
  d.Disposition = RuleDisposition(disposition);
  return d;
}

TEST(TrackerProjectionSetTest, RuleOrder) {
  auto first = [](std::function<void(TrackerReleaseProjection&)> change) {
    return [change](TrackerReleaseProjectionSet& s) { change(s.Projections[0]); };
  };
  struct Case {
    std::string name;
    std::function<void(TrackerReleaseProjectionSet&)> change;
    std::string want;
  } cases[] = {
      {"valid", [](auto&) {}, ""},
      {"no id", [](auto& s) { s.ID = {}; }, "tracker projections: snapshot id is required"},
      {"no workflow", [](auto& s) { s.WorkflowID = {}; }, "tracker projections: workflow id is required"},
      {"release before catalog", [](auto& s) { s.Release = {}; s.Catalog = {}; },
       "tracker projections: release id is required"},
      {"no runtime", [](auto& s) { s.Runtime.Revision = 0; }, "tracker projections: tracker runtime revision must be positive"},
      {"no selection", [](auto& s) { s.Selection.ID = {}; }, "tracker projections: tracker selection id is required"},
      {"inexact release", [](auto& s) { s.ReleaseRef.Generation = 0; }, "tracker projections require an exact release ref"},
      {"bad mode", [](auto& s) { s.ExecutionMode = WorkflowExecutionMode("verbose"); },
       "tracker projections have unsupported execution mode \"verbose\""},
      {"bad input", [](auto& s) { s.InputFingerprint = {}; },
       "tracker projections input: workflow fingerprint must be a SHA-256 hex value"},
      {"bad policy", [](auto& s) { s.PolicyFingerprint = {}; },
       "tracker projections policy: workflow fingerprint must be a SHA-256 hex value"},
      {"no projections", [](auto& s) { s.Projections.clear(); }, "tracker projection set requires projections"},
      {"blank tracker", first([](auto& p) { p.TrackerID = TrackerID(" "); }), "tracker projection requires tracker id"},
      {"ready without upload name", first([](auto& p) { p.UploadReleaseName = " "; }),
       "ready tracker projection requires upload release name"},
      {"ready without search name", first([](auto& p) { p.DuplicateCriteria.Name = ""; }),
       "ready tracker projection requires duplicate-search name"},
      {"trailing line break is trimmed", first([](auto& p) { p.UploadReleaseName += "\n"; }), ""},
      {"tab inside the name",
       first([](auto& p) {
         p.UploadReleaseName = "Film\t2020";
         p.DuplicateCriteria.Name = "Film\t2020";
       }),
       "ready tracker projection names must not contain control characters"},
      {"C1 control inside the search name",
       first([](auto& p) { p.DuplicateCriteria.Name = "Film \xC2\x85 2020"; }),
       "ready tracker projection names must not contain control characters"},
      {"undeclared search name", first([](auto& p) { p.DuplicateCriteria.Name = "Film 2020"; }),
       "ready tracker projection AITHER has undeclared duplicate-search name"},
      {"search role in other case",
       first([](auto& p) {
         p.DuplicateCriteria.Name = "Film 2020";
         p.AdditionalNames = {TrackerReleaseName{TrackerReleaseNameRole("Search"), "Film 2020"}};
       }),
       "ready tracker projection AITHER has undeclared duplicate-search name"},
      {"declared search name",
       first([](auto& p) {
         p.DuplicateCriteria.Name = "Film 2020";
         p.AdditionalNames = {TrackerReleaseName{TrackerReleaseNameSearch, " Film 2020 "}};
       }),
       ""},
      {"not ready needs no names",
       [](auto& s) {
         TrackerReleaseProjection p = readyProjection("BHD");
         p.Readiness = ReadinessBlocked;
         p.DupeReady = false;
         p.UploadReleaseName = "";
         p.DuplicateCriteria.Name = "";
         s.Projections.push_back(p);
       },
       ""},
      {"duplicate tracker in other case", [](auto& s) { s.Projections.push_back(readyProjection(" aither")); },
       "tracker projections contain duplicate tracker AITHER"},
      {"bad catalog fingerprint", first([](auto& p) { p.CatalogFingerprint = {}; }),
       "tracker projection AITHER catalog: workflow fingerprint must be a SHA-256 hex value"},
      {"first bad fingerprint in order", first([](auto& p) { p.CriteriaFingerprint = {}; p.ConfigFingerprint = {}; }),
       "tracker projection AITHER config: workflow fingerprint must be a SHA-256 hex value"},
      {"bad waivable fingerprint", first([](auto& p) { p.WaivableRuleFingerprint = WorkflowFingerprint("x"); }),
       "tracker projection AITHER waivable rules: workflow fingerprint must be a SHA-256 hex value"},
      {"authorization without waivable rules", first([](auto& p) { p.RuleAuthorizationFingerprint = kFP; }),
       "tracker projection AITHER rule authorization does not match current waivable rules"},
      {"authorization of other rules",
       first([](auto& p) {
         p.WaivableRuleFingerprint = kFP;
         p.RuleAuthorizationFingerprint = kOtherFP;
       }),
       "tracker projection AITHER rule authorization does not match current waivable rules"},
      {"blocking waivable under authorization",
       first([](auto& p) {
         p.WaivableRuleFingerprint = p.RuleAuthorizationFingerprint = kFP;
         p.DupeReady = false;
         p.PolicyDecisions = {decision("foreign_audio", "blocking", true)};
       }),
       "tracker projection AITHER has blocking waivable rule authority"},
      {"modified release may stay blocking",
       [](auto& s) {
         TrackerReleaseProjection& p = s.Projections[0];
         p.WaivableRuleFingerprint = p.RuleAuthorizationFingerprint = kFP;
         p.DupeReady = false;
         p.PolicyDecisions = {decision("modified_release", "waivable", true)};
         s.Status = StageStatusBlocked;
         s.RequiredActions = {RequiredAction{}};
       },
       ""},
      {"naming decision without role",
       first([](auto& p) { p.PolicyDecisions = {decision("release_name_override_tag", "strict", false)}; }),
       "tracker projection AITHER naming decision \"release_name_override_tag\" requires naming role and rule id"},
      {"waivable fingerprint without waivable decision",
       first([](auto& p) {
         p.WaivableRuleFingerprint = kFP;
         p.PolicyDecisions = {decision("x", "Advisory", false)};
       }),
       "tracker projection AITHER has a waivable rule fingerprint without a waivable decision"},
      {"empty disposition counts as waivable",
       first([](auto& p) {
         p.WaivableRuleFingerprint = kFP;
         p.PolicyDecisions = {decision("x", "", false)};
       }),
       ""},
      {"only the dupe policy fingerprint set", first([](auto& p) { p.DuplicatePolicyFingerprint = kFP; }),
       "tracker projection AITHER extended lineage requires duplicate and naming policy ids"},
      {"lineage with a missing fingerprint",
       first([](auto& p) {
         p.DuplicatePolicyID = "unit3d";
         p.NamingPolicyID = "default";
         p.NamingFingerprint = p.DuplicatePolicyFingerprint = p.DuplicateSearchFingerprint = kFP;
       }),
       "tracker projection AITHER dupe target: workflow fingerprint must be a SHA-256 hex value"},
      {"full lineage",
       first([](auto& p) {
         p.DuplicatePolicyID = "unit3d";
         p.NamingPolicyID = "default";
         p.NamingFingerprint = p.DuplicatePolicyFingerprint = p.DuplicateTargetFingerprint =
             p.DuplicateSearchFingerprint = kFP;
       }),
       ""},
      {"dupe-ready but blocked readiness", first([](auto& p) { p.Readiness = ReadinessBlocked; }),
       "tracker projection AITHER is dupe-ready without ready status"},
      {"dupe-ready with a blocking decision",
       first([](auto& p) { p.PolicyDecisions = {decision("banned_group", "strict", true)}; }),
       "tracker projection AITHER is dupe-ready with a blocking policy decision"},
      {"completed without dupe-ready projection", first([](auto& p) { p.DupeReady = false; }),
       "ready tracker projection set requires at least one dupe-ready projection"},
      {"blocked without actions or failures", [](auto& s) { s.Status = StageStatusBlocked; },
       "blocked tracker projection set requires actions or failures"},
      {"other statuses are not checked", [](auto& s) { s.Status = StageStatus("whatever"); }, ""},
  };
  for (const auto& c : cases) {
    TrackerReleaseProjectionSet s = projectionSet();
    c.change(s);
    auto got = s.Validate();
    if (c.want.empty()) {
      EXPECT_TRUE(got) << c.name << ": " << got.error().message();
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message(), c.want) << c.name;
    }
  }
}

TEST(TrackerProjectionSetTest, QuestionnaireAnswersKeepAbsentApartFromEmpty) {
  TrackerReleaseProjection p = readyProjection("BHD");
  EXPECT_EQ(json::Marshal(p)->find("questionnaireAnswers"), std::string::npos);
  p.QuestionnaireAnswers = std::map<std::string, std::string>{};
  EXPECT_NE(json::Marshal(p)->find(R"("questionnaireAnswers":{})"), std::string::npos);

  TrackerReleaseProjection back;
  ASSERT_TRUE(json::Unmarshal(*json::Marshal(p), back));
  EXPECT_EQ(back, p);
}

}  // namespace projection_test
}  // namespace strev::api
