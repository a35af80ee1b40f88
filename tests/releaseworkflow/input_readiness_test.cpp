// The readiness evaluation made without tracker rules: the four facts every upload needs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <algorithm>

#include "base/crypto.h"
#include "json/codec.h"
#include "json/writer.h"
#include "releaseworkflow/input_readiness.h"

namespace strev::releaseworkflow {
namespace input_readiness_test {

api::PreparedRelease completeRelease() {
  api::PreparedRelease r;
  r.Identity.Category = decltype(r.Identity.Category)("movie");
  r.Media.Type = decltype(r.Media.Type)("remux");
  r.Media.Source = decltype(r.Media.Source)("BluRay");
  r.Naming.Resolution = decltype(r.Naming.Resolution)("1080p");
  return r;
}

TEST(DefaultInputReadiness, FourStrictGlobalsInOrder) {
  struct Row {
    const char* name;
    void (*change)(api::PreparedRelease&);
    std::vector<std::string> missing;
  };
  const std::vector<Row> rows = {
      {"complete", [](api::PreparedRelease&) {}, {}},
      {"unknown category", [](api::PreparedRelease& r) { r.Identity.Category = decltype(r.Identity.Category)(" Unknown"); },
       {"category"}},
      {"blank source and resolution",
       [](api::PreparedRelease& r) {
         r.Media.Source = decltype(r.Media.Source)("  ");
         r.Naming.Resolution = {};
       },
       {"source", "resolution"}},
      {"nothing known", [](api::PreparedRelease& r) { r = api::PreparedRelease{}; },
       {"category", "type", "source", "resolution"}},
  };
  const std::vector<std::string> keys = {"category", "type", "source", "resolution"};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto release = completeRelease();
    row.change(release);
    auto got = defaultInputReadinessEvaluation({api::TrackerID("AAA")}, release);
    ASSERT_EQ(got.Fields.size(), 4u);
    for (size_t i = 0; i < keys.size(); ++i) {
      const auto& field = got.Fields[i];
      EXPECT_EQ(field.Key, keys[i]);
      EXPECT_EQ(field.Disposition, api::RuleDispositionStrict);
      EXPECT_TRUE(field.TrackerIDs.empty()) << "global fields concern every tracker";
      EXPECT_EQ(field.CorrectionField.has_value(), keys[i] == "category");
      const bool missing = std::ranges::find(row.missing, keys[i]) != row.missing.end();
      EXPECT_EQ(field.Status, missing ? api::InputReadinessFieldMissing : api::InputReadinessFieldReady) << keys[i];
      EXPECT_EQ(field.Message, missing ? "Release " + keys[i] + " is required." : "");
    }
    EXPECT_EQ(got.Fields[0].CorrectionField->str(), "release_name.category");
    EXPECT_TRUE(got.Schemas.empty());
    EXPECT_TRUE(got.TrackerQuestionnaires.empty());
    EXPECT_TRUE(got.RequiredActions.empty());
  }
}

// The fingerprint is the canonical one of {Version, TrackerIDs}: a stored snapshot keeps
// matching only while both stay the same.
TEST(DefaultInputReadiness, RequirementsFingerprintBindsVersionAndTrackers) {
  const std::vector<api::TrackerID> trackers = {api::TrackerID("AAA"), api::TrackerID("BBB")};
  auto got = defaultInputReadinessEvaluation(trackers, completeRelease()).RequirementsFingerprint;
  EXPECT_EQ(got.str().size(), 64u);

  json::Writer writer;
  writer.BeginObject();
  writer.Key("Version");
  json::Encode(writer, std::string("global-input-v2"));
  writer.Key("TrackerIDs");
  json::Encode(writer, trackers);
  writer.EndObject();
  auto text = writer.Take();
  ASSERT_TRUE(text);
  EXPECT_EQ(got.str(), Sha256Hex(*text));

  EXPECT_EQ(defaultInputReadinessEvaluation(trackers, api::PreparedRelease{}).RequirementsFingerprint, got)
      << "the release's facts are judged, not fingerprinted";
  EXPECT_NE(defaultInputReadinessEvaluation({api::TrackerID("AAA")}, completeRelease()).RequirementsFingerprint, got);
}

}  // namespace input_readiness_test
}  // namespace strev::releaseworkflow
