#include "api/snapshots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "api/fingerprint.h"
#include "base/crypto.h"
#include "json/codec.h"

namespace strev::api {
namespace snapshots_test {

const WorkflowFingerprint kFP(std::string(64, 'a'));
const Time kCreated = Time::FromCivil(2024, 5, 6, 7, 8, 9);

template <class T>
void expectRuleOrder(const T& valid, std::initializer_list<std::tuple<std::string, std::function<void(T&)>, std::string>> cases) {
  for (const auto& [name, change, want] : cases) {
    T value = valid;
    change(value);
    auto got = value.Validate();
    if (want.empty()) {
      EXPECT_TRUE(got) << name << ": " << got.error().message();
    } else {
      ASSERT_FALSE(got) << name;
      EXPECT_EQ(got.error().message(), want) << name;
    }
  }
}

// ---- Fact instructions ----

ReleaseFactInstructionSnapshot factSnapshot() {
  ReleaseFactInstructionSnapshot s;
  s.ID = ReleaseFactInstructionSnapshotID("facts_1");
  s.WorkflowID = WorkflowID("workflow_1");
  s.Revision = 2;
  s.CreatedAt = kCreated;
  s.Instructions.SourceLookup = " https://tracker.example/torrents/12 ";
  s.Instructions.TrackerIDs = std::map<std::string, std::string>{{" bhd ", " 42 "}};
  return *s.WithFingerprint();
}

TEST(FactInstructionSnapshotTest, NormalizeLeavesReceiverAndCollapsesTrackerIDsDeterministically) {
  ReleaseFactInstructionSnapshot s = factSnapshot();
  s.Instructions.TrackerIDs = std::map<std::string, std::string>{
      {" ptp", "1"}, {"PTP", "2"}, {"ptp", "3"}, {"hdb ", " 4 "}, {"aither", "5"}, {" AITHER ", "6"}, {"  ", "7"}};
  const ReleaseFactInstructionSnapshot before = s;
  auto n = s.Normalize();
  ASSERT_TRUE(n);
  EXPECT_EQ(s, before) << "the receiver is never changed";
  EXPECT_EQ(n->Instructions.SourceLookup, "https://tracker.example/torrents/12");
  // PTP: the key already in normal form wins; AITHER: no exact key, the first key in byte
  // order (" AITHER ") wins.
  EXPECT_EQ(*n->Instructions.TrackerIDs,
            (std::map<std::string, std::string>{{"AITHER", "6"}, {"HDB", "4"}, {"PTP", "2"}}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(*s.ComputeFingerprint(), *s.ComputeFingerprint());
}

TEST(FactInstructionSnapshotTest, FingerprintCoversCorrectionRevisionButNotExplicitFields) {
  ReleaseFactInstructionSnapshot s = factSnapshot();
  const WorkflowFingerprint base = *s.ComputeFingerprint();
  EXPECT_EQ(base, *CanonicalWorkflowFingerprint((*s.Normalize()).Instructions))
      << "without a correction revision the instructions alone are fingerprinted";

  s.ExplicitCorrectionFields = {CorrectionFieldRef{CorrectionField("title"), ""}};
  EXPECT_EQ(*s.ComputeFingerprint(), base);
  EXPECT_TRUE(s.Validate());

  s.CorrectionRevision = 1;
  EXPECT_NE(*s.ComputeFingerprint(), base);
  auto got = s.Validate();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "fact instructions fingerprint does not match normalized instructions");
}

TEST(FactInstructionSnapshotTest, RuleOrder) {
  expectRuleOrder<ReleaseFactInstructionSnapshot>(
      factSnapshot(),
      {
          {"valid", [](auto&) {}, ""},
          {"no id", [](auto& s) { s.ID = {}; }, "fact instructions: snapshot id is required"},
          {"no revision", [](auto& s) { s.Revision = 0; }, "fact instructions: snapshot revision must be positive"},
          {"no time", [](auto& s) { s.CreatedAt = Time(); }, "fact instructions: snapshot creation time is required"},
          {"no workflow", [](auto& s) { s.WorkflowID = WorkflowID(" "); }, "fact instructions: workflow id is required"},
          {"bad blu-ray", [](auto& s) { s.Instructions.Bluray = BluraySelection{"sometimes", ""}; },
           "fact instructions: invalid Blu-ray selection mode \"sometimes\""},
          {"changed after fingerprint", [](auto& s) { s.Instructions.Metadata.Title = "Other"; },
           "fact instructions fingerprint does not match normalized instructions"},
          {"spacing is normalised away", [](auto& s) { s.Instructions.SourceLookup += "  "; }, ""},
          {"source lookup with a file scheme",
           [](auto& s) {
             s.Instructions.SourceLookup = "file:///etc/passwd";
             s = *s.WithFingerprint();
           },
           "fact instructions: source lookup URL must be an absolute http or https URL without user info"},
          {"time that cannot be stored", [](auto& s) { s.CreatedAt = Time::FromCivil(12000, 1, 1); },
           "fact instructions: clone workflow contract: clone prepared value: marshal: Time.MarshalJSON: year "
           "outside of range [0,9999]"},
      });
}

// ---- Release snapshot ----

ReleaseSnapshot releaseSnapshot() {
  ReleaseSnapshot s;
  s.ID = ReleaseSnapshotID("release_1");
  s.WorkflowID = WorkflowID("workflow_1");
  s.Revision = 3;
  s.CreatedAt = kCreated;
  s.FactInstructions = {ReleaseFactInstructionSnapshotID("facts_1"), 2};
  s.Release.Generation = 1;
  s.Release.Source.SourcePath = "/media/Film.2020.mkv";
  s.Diagnostics = {PreparationDiagnostic{"note", DiagnosticSeverity("info"), "Prepared.", {}}};
  s.Fingerprint = *s.ComputeFingerprint();
  return s;
}

TEST(ReleaseSnapshotTest, RuleOrderAndFingerprintContent) {
  expectRuleOrder<ReleaseSnapshot>(
      releaseSnapshot(),
      {
          {"valid", [](auto&) {}, ""},
          {"no workflow", [](auto& s) { s.WorkflowID = {}; }, "release snapshot: workflow id is required"},
          {"no instructions ref", [](auto& s) { s.FactInstructions.ID = {}; },
           "release snapshot: fact instructions id is required"},
          {"generation 0", [](auto& s) { s.Release.Generation = 0; },
           "release snapshot requires an exact prepared generation"},
          {"blank source", [](auto& s) { s.Release.Source.SourcePath = " "; },
           "release snapshot requires an exact prepared generation"},
          {"diagnostics changed", [](auto& s) { s.Diagnostics.clear(); },
           "release snapshot fingerprint does not match content"},
          {"preparation fingerprint changed", [](auto& s) { s.PreparationFingerprint = kFP; },
           "release snapshot fingerprint does not match content"},
          {"identity is not content", [](auto& s) { s.ID = ReleaseSnapshotID("release_2"); s.Revision = 9; }, ""},
      });
}

// ---- Tracker catalogue ----

TrackerCatalogDescriptor descriptor(std::string id) {
  TrackerCatalogDescriptor d;
  d.TrackerID = TrackerID(id);
  d.DisplayName = id;
  d.Family = "unit3d";
  d.BaseURL = "https://" + id + ".example";
  d.UploadContentMode = "torrent";
  d.ProjectorVersion = "v1";
  d.PolicyFingerprint = kFP;
  return d;
}

TrackerCatalogSnapshot catalog(std::vector<TrackerCatalogDescriptor> trackers) {
  TrackerCatalogSnapshot s;
  s.ID = TrackerCatalogSnapshotID("catalog_1");
  s.Revision = 1;
  s.CatalogVersion = "2024.1";
  s.CreatedAt = kCreated;
  s.Trackers = std::move(trackers);
  s.Fingerprint = *s.ComputeFingerprint();
  return s;
}

TEST(TrackerCatalogSnapshotTest, NormalizeSortsAndCleansDescriptors) {
  TrackerCatalogDescriptor ptp = descriptor("ptp ");
  ptp.DisplayName = "  ";
  ptp.Family = " Standalone ";
  ptp.BaseURL = " https://ptp.example/// ";
  ptp.UploadContentMode = "Torrent";
  ptp.Aliases = {"passthepopcorn", "ptp", " PTP ", "", "PassThePopcorn", "apt"};
  auto n = catalog({descriptor("bhd"), ptp, descriptor("ANT")}).Normalize();
  ASSERT_TRUE(n);
  ASSERT_EQ(n->Trackers.size(), 3u);
  EXPECT_EQ(n->Trackers[0].TrackerID, "ANT");
  EXPECT_EQ(n->Trackers[1].TrackerID, "BHD");
  const TrackerCatalogDescriptor& p = n->Trackers[2];
  EXPECT_EQ(p.TrackerID, "PTP");
  EXPECT_EQ(p.DisplayName, "PTP");
  EXPECT_EQ(p.Family, "standalone");
  EXPECT_EQ(p.BaseURL, "https://ptp.example");
  EXPECT_EQ(p.UploadContentMode, "torrent");
  EXPECT_EQ(p.Aliases, (std::vector<std::string>{"APT", "PASSTHEPOPCORN"}));
}

TEST(TrackerCatalogSnapshotTest, RuleOrder) {
  auto withPTP = [](std::function<void(TrackerCatalogDescriptor&)> change) {
    return [change](TrackerCatalogSnapshot& s) {
      for (auto& d : s.Trackers) {
        if (d.TrackerID == "PTP") change(d);
      }
      s.Fingerprint = *s.ComputeFingerprint();
    };
  };
  expectRuleOrder<TrackerCatalogSnapshot>(
      catalog({descriptor("PTP"), descriptor("BHD")}),
      {
          {"valid", [](auto&) {}, ""},
          {"no version", [](auto& s) { s.CatalogVersion = " "; }, "tracker catalog requires a version and trackers"},
          {"no trackers", [](auto& s) { s.Trackers.clear(); }, "tracker catalog requires a version and trackers"},
          {"blank display name though normalising would fill it",
           withPTP([](auto& d) { d.DisplayName = "   "; }),
           "tracker catalog entry requires stable id, display name, and projector version"},
          {"blank projector", withPTP([](auto& d) { d.ProjectorVersion = ""; }),
           "tracker catalog entry requires stable id, display name, and projector version"},
          {"duplicate after normalising", [](auto& s) { s.Trackers.push_back(descriptor(" ptp")); },
           "tracker catalog contains duplicate id PTP"},
          {"bad policy fingerprint", withPTP([](auto& d) { d.PolicyFingerprint = WorkflowFingerprint("zz"); }),
           "tracker catalog PTP policy: workflow fingerprint must be a SHA-256 hex value"},
          {"own id as alias", withPTP([](auto& d) { d.Aliases = {"ptp"}; }),
           "tracker catalog PTP contains invalid alias"},
          {"own id with spaces", withPTP([](auto& d) { d.Aliases = {" PTP "}; }),
           "tracker catalog PTP contains invalid alias"},
          {"empty alias", withPTP([](auto& d) { d.Aliases = {""}; }), "tracker catalog PTP contains invalid alias"},
          {"alias repeated by one owner", withPTP([](auto& d) { d.Aliases = {"pass", "PASS"}; }), ""},
          {"alias of two trackers",
           [](auto& s) {
             s.Trackers[0].Aliases = {"shared"};
             s.Trackers[1].Aliases = {"Shared"};
             s.Fingerprint = *s.ComputeFingerprint();
           },
           "tracker alias SHARED belongs to both PTP and BHD"},
          {"changed after fingerprint", withPTP([](auto& d) { d.Capabilities.Rules = true; }), ""},
          {"changed after fingerprint is caught",
           [](auto& s) { s.Trackers[0].Capabilities.Rules = true; },
           "tracker catalog fingerprint does not match normalized catalog"},
      });
}

TEST(TrackerCatalogSnapshotTest, AliasConflictingWithAnotherIdIsReportedDeterministically) {
  TrackerCatalogDescriptor bbb = descriptor("BBB");
  bbb.Aliases = {"aaa"};
  auto got = catalog({descriptor("AAA"), bbb}).Validate();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "tracker alias AAA conflicts with a stable id");

  // Several conflicts: the alias first in byte order is named, whatever the input order.
  TrackerCatalogDescriptor ccc = descriptor("CCC");
  ccc.Aliases = {"bbb", "aaa"};
  for (int i = 0; i < 2; ++i) {
    auto snapshot = i == 0 ? catalog({descriptor("AAA"), descriptor("BBB"), ccc})
                           : catalog({ccc, descriptor("BBB"), descriptor("AAA")});
    auto err = snapshot.Validate();
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error().message(), "tracker alias AAA conflicts with a stable id");
  }
}

// ---- Tracker runtime ----

TrackerRuntimeSnapshot runtime(std::vector<TrackerRuntimeEntry> entries) {
  TrackerRuntimeSnapshot s;
  s.ID = TrackerRuntimeSnapshotID("runtime_1");
  s.Revision = 1;
  s.Catalog = {TrackerCatalogSnapshotID("catalog_1"), 1};
  s.RuntimeGeneration = "gen-1";
  s.CreatedAt = kCreated;
  s.Trackers = std::move(entries);
  s.Fingerprint = *s.ComputeFingerprint();
  return s;
}

TEST(TrackerRuntimeSnapshotTest, RuleOrder) {
  const TrackerRuntimeEntry bhd{TrackerID("bhd"), true, true, " 3 ", kFP};
  expectRuleOrder<TrackerRuntimeSnapshot>(
      runtime({bhd}),
      {
          {"valid", [](auto&) {}, ""},
          {"empty list is valid", [](auto& s) { s.Trackers.clear(); s.Fingerprint = *s.ComputeFingerprint(); }, ""},
          {"no catalog", [](auto& s) { s.Catalog.Revision = 0; }, "tracker runtime: tracker catalog revision must be positive"},
          {"no generation", [](auto& s) { s.RuntimeGeneration = ""; }, "tracker runtime generation is required"},
          {"blank entry", [](auto& s) { s.Trackers.push_back({TrackerID(" "), false, false, "", kFP}); },
           "tracker runtime entry id is required"},
          {"duplicate entry", [&](auto& s) { s.Trackers.push_back({TrackerID("BHD "), false, false, "", kFP}); },
           "tracker runtime contains duplicate id BHD"},
          {"bad config fingerprint", [](auto& s) { s.Trackers[0].ConfigFingerprint = {}; },
           "tracker runtime BHD config: workflow fingerprint must be a SHA-256 hex value"},
          {"trimmed version is the same content", [](auto& s) { s.Trackers[0].ConfigurationVersion = "3"; }, ""},
          {"other version", [](auto& s) { s.Trackers[0].ConfigurationVersion = "4"; },
           "tracker runtime fingerprint does not match normalized runtime"},
      });
}

// ---- Tracker selection ----

TrackerSelection selection(std::vector<TrackerID> ids) {
  TrackerSelection s;
  s.ID = TrackerSelectionID("selection_1");
  s.WorkflowID = WorkflowID("workflow_1");
  s.Revision = 4;
  s.Catalog = {TrackerCatalogSnapshotID("catalog_1"), 1};
  s.Runtime = {TrackerRuntimeSnapshotID("runtime_1"), 1};
  s.CreatedAt = kCreated;
  s.TrackerIDs = std::move(ids);
  s.Fingerprint = *s.ComputeFingerprint();
  return s;
}

TEST(TrackerSelectionTest, KeepsOrderAndRefusesRepeats) {
  TrackerSelection s = selection({TrackerID("ptp"), TrackerID("BHD")});
  EXPECT_EQ(s.Normalize()->TrackerIDs, (std::vector<TrackerID>{TrackerID("PTP"), TrackerID("BHD")}));
  EXPECT_TRUE(s.Validate());

  expectRuleOrder<TrackerSelection>(
      s, {
             {"no runtime", [](auto& s) { s.Runtime.ID = {}; }, "tracker selection: tracker runtime id is required"},
             {"catalog before runtime", [](auto& s) { s.Runtime.ID = {}; s.Catalog.ID = {}; },
              "tracker selection: tracker catalog id is required"},
             {"empty", [](auto& s) { s.TrackerIDs.clear(); }, "tracker selection requires at least one tracker"},
             {"repeat in other case", [](auto& s) { s.TrackerIDs = {TrackerID("PTP"), TrackerID("ptp")}; },
              "tracker selection contains blank or duplicate tracker ids"},
             {"blank", [](auto& s) { s.TrackerIDs.push_back(TrackerID(" ")); },
              "tracker selection contains blank or duplicate tracker ids"},
             {"reordered", [](auto& s) { std::swap(s.TrackerIDs[0], s.TrackerIDs[1]); },
              "tracker selection fingerprint does not match normalized selection"},
         });
}

// ---- Projection instructions ----

TrackerProjectionInstructionSnapshot instructionSnapshot(std::map<TrackerID, TrackerProjectionInstructions> in) {
  TrackerProjectionInstructionSnapshot s;
  s.ID = TrackerProjectionInstructionSnapshotID("projection_instructions_1");
  s.WorkflowID = WorkflowID("workflow_1");
  s.Revision = 5;
  s.CreatedAt = kCreated;
  s.Instructions = std::move(in);
  return s;
}

TEST(ProjectionInstructionSnapshotTest, EmptyInstructionsFingerprintAsEmptyObject) {
  auto s = instructionSnapshot({}).WithFingerprint();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Fingerprint.str(), Sha256Hex("{}"));
  EXPECT_TRUE(s->Validate());
}

TEST(ProjectionInstructionSnapshotTest, KeysNormaliseAndCollisionsFail) {
  TrackerProjectionInstructions in;
  in.ScreenshotCount = 4;
  auto s = instructionSnapshot({{TrackerID(" bhd "), in}}).WithFingerprint();
  ASSERT_TRUE(s);
  ASSERT_EQ(s->Instructions.size(), 1u);
  EXPECT_EQ(s->Instructions.begin()->first, "BHD");

  auto collide = instructionSnapshot({{TrackerID("ptp"), {}}, {TrackerID("PTP"), {}}}).Normalize();
  ASSERT_FALSE(collide);
  EXPECT_EQ(collide.error().message(), "tracker projection instructions contain duplicate tracker id PTP");

  auto stored = instructionSnapshot({{TrackerID("ptp"), {}}, {TrackerID("PTP"), {}}});
  stored.Fingerprint = kFP;
  EXPECT_EQ(stored.Validate().error().message(),
            "tracker projection instructions: tracker projection instructions contain duplicate tracker id PTP");

  auto blank = instructionSnapshot({{TrackerID(" "), {}}, {TrackerID("BHD"), {}}});
  blank.Fingerprint = *blank.ComputeFingerprint();
  EXPECT_EQ(blank.Validate().error().message(), "tracker projection instructions contain blank or duplicate tracker ids");
}

TEST(ProjectionInstructionSnapshotTest, InstructionRules) {
  auto check = [](std::function<void(TrackerProjectionInstructions&)> change) {
    TrackerProjectionInstructions in;
    change(in);
    auto s = *instructionSnapshot({{TrackerID("BHD"), in}}).WithFingerprint();
    return s.Validate();
  };
  struct Case {
    std::string name;
    std::function<void(TrackerProjectionInstructions&)> change;
    std::string want;
  } cases[] = {
      {"negative count", [](auto& in) { in.ScreenshotCount = -1; },
       "tracker projection instructions: tracker BHD screenshot count must not be negative"},
      {"default origin without count", [](auto& in) { in.ScreenshotCountIsDefault = true; },
       "tracker projection instructions: tracker BHD default screenshot count origin requires a count"},
      {"confirmed name and override",
       [](auto& in) {
         in.ConfirmedNameFingerprint = kFP;
         in.UploadReleaseName = WorkflowPatch<std::string>::Clear();
       },
       "tracker projection instructions: tracker BHD confirmed generated name cannot also override upload name"},
      {"bad confirmed name", [](auto& in) { in.ConfirmedNameFingerprint = WorkflowFingerprint("abc"); },
       "tracker projection instructions: tracker BHD confirmed name: workflow fingerprint must be a SHA-256 hex "
       "value"},
      {"valid", [](auto& in) { in.ConfirmedNameFingerprint = kFP; in.ScreenshotCount = 0; }, ""},
  };
  for (const auto& c : cases) {
    auto got = check(c.change);
    if (c.want.empty()) {
      EXPECT_TRUE(got) << c.name << ": " << got.error().message();
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message(), c.want) << c.name;
    }
  }
}

// ---- Policy decisions ----

TEST(TrackerPolicyDecisionsTest, NamingDecisionsNeedRoleRuleAndNoRepeats) {
  auto naming = [](std::string code, std::string role, std::string rule) {
    TrackerPolicyDecision d;
    d.Code = std::move(code);
    d.NamingRole = std::move(role);
    d.NamingRuleID = std::move(rule);
    return d;
  };
  const TrackerID id("BHD");
  EXPECT_TRUE(validateTrackerPolicyDecisions(id, {naming("banned_group", "", ""), naming("release_name_override", "tag", "r1")}));
  EXPECT_EQ(validateTrackerPolicyDecisions(id, {naming(" release_name_override_tag", " ", "r1")}).error().message(),
            "tracker projection BHD naming decision \"release_name_override_tag\" requires naming role and rule id");
  EXPECT_EQ(validateTrackerPolicyDecisions(
                id, {naming("release_name_override", "tag", "r1"), naming("release_name_override ", " tag", "r1 ")})
                .error()
                .message(),
            "tracker projection BHD contains duplicate naming decision \"release_name_override\"/\"tag\"/\"r1\"");
}

// ---- Outside URLs ----

TEST(OutsideURLTest, OnlyAbsoluteWebAddressesWithoutUserInfo) {
  struct Case {
    std::string url;
    bool ok;
  } cases[] = {
      {"https://tracker.example/torrents/1", true},
      {"HTTP://tracker.example", true},
      {"http://tracker.example:8080/a?b=c#d", true},
      {"http://[::1]:8080/", true},
      {"http://127.0.0.1/details.php?id=3", true},
      {"ftp://tracker.example/", false},
      {"file:///etc/passwd", false},
      {"/etc/passwd", false},
      {"tracker.example/torrents/1", false},
      {"https://user:secret@tracker.example/", false},
      {"https://@tracker.example/", false},
      {"https:///path", false},
      {"https://tracker.example:/", false},
      {"https://tracker.example:80a/", false},
      {"https://tracker .example/", false},
      {"https://tracker.example/\n", false},
      {"http://[::1/", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto got = validateOutsideURL(c.url, "source lookup URL");
    EXPECT_EQ(got.has_value(), c.ok) << c.url;
    if (!got) {
      EXPECT_EQ(got.error().message(), "source lookup URL must be an absolute http or https URL without user info");
    }
  }
}

TEST(TrackerCatalogTest, JsonKeys) {
  TrackerCatalog c;
  TrackerCatalogEntry e;
  e.Name = "BHD";
  e.BaseURL = "https://bhd.example";
  e.Fields = {TrackerCatalogField{"api_key", "api_key", json::Value::String(""), true}};
  c.Entries = {e};
  EXPECT_EQ(*json::Marshal(c),
            R"({"entries":[{"name":"BHD","family":"","baseURL":"https://bhd.example","uploadContentMode":"",)"
            R"("fields":[{"key":"api_key","yamlKey":"api_key","default":"","activation":true}],)"
            R"("configured":false,"default":false}],"unsupported":[]})");
}

}  // namespace snapshots_test
}  // namespace strev::api
