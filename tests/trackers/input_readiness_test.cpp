#include "trackers/input_readiness.h"

#include <gtest/gtest.h>

#include "trackers/registry.h"

namespace input_readiness_test {

using namespace strev;
using namespace strev::trackers;

// A tracker declaring metadata requirements and, optionally, a language assessment, an input
// schema and input-readiness outcomes of its own.
class Def : public Definition,
            public BaseURLProvider,
            public UploadContentModeProvider,
            public MetadataPolicyProvider,
            public ValidationPolicyProvider,
            public InputReadinessProvider,
            public InputSchemaProvider,
            public TrackerAnswerSchemaProvider {
 public:
  Def(std::string name, TrackerMetadataPolicy policy) : name_(std::move(name)) {
    policy_ = std::make_shared<TrackerMetadataPolicy>(std::move(policy));
  }
  std::string Name() const override { return name_; }
  PrepareOutcome Prepare(const Context&, const PreparationInput&) const override {
    return std::unexpected(NewPreparationFailure(name_, "fake", "not used"));
  }
  std::string DefaultBaseURL() const override { return "https://" + name_ + ".example"; }
  trackers::UploadContentMode UploadContentMode() const override { return UploadContentNone; }
  std::shared_ptr<const TrackerMetadataPolicy> MetadataPolicy() const override { return policy_; }
  ValidationPolicyBinding ValidationPolicy() const override {
    auto b = NoExtraValidationPolicy(ToLowerName() + "-v1");
    if (assessment) b.LanguageAssessment = assessment;
    return b;
  }
  std::vector<api::InputReadinessFieldOutcome> InputReadiness(const api::UploadSubject&) const override {
    return readiness;
  }
  std::shared_ptr<const api::TrackerQuestionnaire> InputSchema(const api::UploadSubject&) const override {
    return schema;
  }
  std::shared_ptr<const api::TrackerQuestionnaire> TrackerAnswerSchema(const PreparationInput& in) const override {
    seenTracker = in.Tracker;
    return answers;
  }

  LanguageAssessmentFunc assessment;
  std::vector<api::InputReadinessFieldOutcome> readiness;
  std::shared_ptr<const api::TrackerQuestionnaire> schema;
  std::shared_ptr<const api::TrackerQuestionnaire> answers;
  mutable std::string seenTracker;

 private:
  std::string ToLowerName() const {
    std::string s = name_;
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  std::string name_;
  std::shared_ptr<const TrackerMetadataPolicy> policy_;
};

MetadataRequirement req(std::string scope, std::vector<std::string> fields, std::string disposition) {
  MetadataRequirement r{MetadataScope(scope), {}, api::RuleDisposition(disposition)};
  for (auto& f : fields) r.AnyOf.emplace_back(f);
  return r;
}

std::vector<api::TrackerID> ids(std::vector<std::string> names) {
  std::vector<api::TrackerID> out;
  for (auto& n : names) out.emplace_back(n);
  return out;
}

api::UploadSubject movie() {
  api::UploadSubject s;
  s.SourcePath = "/media/Film";
  s.Identity.SourcePath = "/media/Film";
  s.Identity.Category = api::CanonicalCategory("movie");
  return s;
}

std::string keysOf(const api::InputReadinessEvaluation& e) {
  std::string out;
  for (const auto& f : e.Fields) {
    out += f.Key + "[" + f.Status.str() + "," + f.Disposition.str() + ":";
    for (const auto& t : f.TrackerIDs) out += t.str() + ";";
    out += "] ";
  }
  return out;
}

TEST(InputReadiness, MergesOutcomesAcrossTrackers) {
  auto reg = Registry::New();
  ASSERT_TRUE(reg->Register(std::make_shared<Def>("BTN", TrackerMetadataPolicy{.InspectProgrammeTracks = true,
      .Requirements = {req("any", {"tmdb", "imdb"}, "strict"), req("tv", {"tvdb_title"}, "strict")}})));
  ASSERT_TRUE(reg->Register(std::make_shared<Def>("PTP", TrackerMetadataPolicy{
      .Requirements = {req("any", {"tmdb", "imdb"}, "strict"), req("movie", {"original_language"}, "blocking")}})));
  ASSERT_TRUE(reg->Register(std::make_shared<Def>("HDB", TrackerMetadataPolicy{
      .Requirements = {req("any", {"tmdb", "imdb"}, "waivable"), req("any", {"title", "original_title"}, "warning")}})));

  auto got = EvaluateInputReadiness(reg.get(), ids({" btn", "BTN", "ptp", "hdb"}), movie());
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(keysOf(*got),
            "metadata.original_language[missing,waivable:PTP;] "
            "metadata.title.or.original_title[missing,advisory:HDB;] "
            "metadata.tmdb.or.imdb[missing,strict:BTN;PTP;] "
            "metadata.tmdb.or.imdb[missing,waivable:HDB;] ");
  EXPECT_EQ(got->Fields[0].CorrectionField, api::CorrectionField("metadata.original_language"));
  EXPECT_EQ(got->Fields[0].Message, "missing required original language");
  EXPECT_FALSE(got->Fields[1].CorrectionField);
  EXPECT_EQ(got->Fields[2].Message, "missing required fetched TMDB metadata or fetched IMDb metadata");

  auto set = CollectMetadataRequirements(reg.get(), ids({"btn", "PTP"}));
  ASSERT_TRUE(set);
  EXPECT_EQ(set->Version, "tracker-metadata-v2");
  EXPECT_TRUE(set->InspectProgrammeTracks);

  // A present field turns the outcome ready and clears its message.
  auto titled = movie();
  titled.EffectiveMetadata.OriginalTitle = "Le Film";
  got = EvaluateInputReadiness(reg.get(), ids({"HDB"}), titled);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Fields[0].Key, "metadata.title.or.original_title");
  EXPECT_EQ(got->Fields[0].Status.str(), "ready");
  EXPECT_EQ(got->Fields[0].Message, "");
}

TEST(InputReadiness, UnknownCategoryAndErrors) {
  auto reg = Registry::New();
  ASSERT_TRUE(reg->Register(std::make_shared<Def>("AR", TrackerMetadataPolicy{.RequireKnownCategory = true,
      .Requirements = {req("any", {"tmdb"}, "advisory"), req("movie", {"imdb"}, "blocking")}})));
  auto unknown = movie();
  unknown.Identity.Category = api::CanonicalCategory("unknown");
  auto got = EvaluateInputReadiness(reg.get(), ids({"AR"}), unknown);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->Fields.size(), 1u);
  EXPECT_EQ(got->Fields[0].Key, "metadata.category");
  EXPECT_EQ(got->Fields[0].CorrectionField, api::CorrectionField("release_name.category"));
  EXPECT_EQ(got->Fields[0].Disposition.str(), "waivable");

  auto missing = EvaluateInputReadiness(reg.get(), ids({"AR", "nope"}), movie());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "trackers: selected tracker \"NOPE\" is not registered");
  auto noRegistry = CollectMetadataRequirements(nullptr, ids({" x "}));
  ASSERT_FALSE(noRegistry);
  EXPECT_EQ(noRegistry.error().message(), "trackers: selected tracker \"X\" is not registered");
  EXPECT_TRUE(CollectMetadataRequirements(nullptr, {}));

  auto badScope = Registry::New();
  ASSERT_TRUE(badScope->Register(std::make_shared<Def>("AR", TrackerMetadataPolicy{.Requirements = {req("season", {"tmdb"}, "strict")}})));
  auto bad = CollectMetadataRequirements(badScope.get(), ids({"AR"}));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("trackers: normalize metadata requirements: ")) << bad.error().message();
}

TEST(InputReadiness, SchemasAndFingerprint) {
  auto reg = Registry::New();
  auto def = std::make_shared<Def>("GPW", TrackerMetadataPolicy{});
  ASSERT_TRUE(reg->Register(def));
  auto empty = EvaluateInputReadiness(reg.get(), {}, movie());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->Fields.empty());
  EXPECT_EQ(empty->RequirementsFingerprint.str().size(), 64u);

  auto plain = EvaluateInputReadiness(reg.get(), ids({"gpw"}), movie());
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->RequirementsFingerprint, empty->RequirementsFingerprint);

  // An input schema enters the fingerprint; an answer schema is handed back only.
  def->schema = std::make_shared<api::TrackerQuestionnaire>(api::TrackerQuestionnaire{.Tracker = "GPW"});
  def->answers = std::make_shared<api::TrackerQuestionnaire>(api::TrackerQuestionnaire{.Tracker = "GPW-answers"});
  def->readiness = {{.Key = "input.edition", .TrackerIDs = {api::TrackerID("OTHER")},
                     .Status = api::InputReadinessFieldMissing, .Message = "edition?"}};
  auto got = EvaluateInputReadiness(reg.get(), ids({"gpw"}), movie());
  ASSERT_TRUE(got);
  ASSERT_EQ(got->Schemas.size(), 1u);
  ASSERT_EQ(got->TrackerQuestionnaires.size(), 1u);
  EXPECT_EQ(got->TrackerQuestionnaires[0].Tracker, "GPW-answers");
  EXPECT_EQ(def->seenTracker, "GPW");
  EXPECT_NE(got->RequirementsFingerprint, empty->RequirementsFingerprint);
  ASSERT_EQ(got->Fields.size(), 1u);
  EXPECT_EQ(got->Fields[0].TrackerIDs, std::vector<api::TrackerID>{api::TrackerID("GPW")});
}

TEST(InputReadiness, LanguageReviewOfPartialFindings) {
  auto subject = movie();
  api::MediaTrackFacts track;
  track.ID = "a1";
  track.Kind = api::MediaTrackKind("audio");
  track.Role = api::AudioTrackRole("programme");
  track.ManifestFingerprint = "m";
  track.ResourceID = "r";
  track.Languages = std::vector<std::string>{"und"};
  subject.LanguageFacts.Tracks = std::vector<api::MediaTrackFacts>{track};
  subject.LanguageFacts.ProgrammeLanguages = std::vector<std::string>{"und"};

  struct Case {
    std::string name, status, disposition;
    bool outcome;
  } cases[] = {
      {"partial, strict", "partial", "strict", true},
      {"complete evidence", "complete", "strict", false},
      {"advisory", "partial", "warning", false},
  };
  for (const auto& c : cases) {
    auto reg = Registry::New();
    auto def = std::make_shared<Def>("LANG", TrackerMetadataPolicy{});
    def->assessment = [c](const api::TrackerValidationSubject&) {
      api::RuleFailure f;
      f.Rule = "language_programme";
      f.EvidenceStatus = api::MetadataEvidenceStatus(c.status);
      f.Disposition = api::RuleDisposition(c.disposition);
      f.LanguageCorrectionTrackIDs = {"a1"};
      return std::vector<api::RuleFailure>{f};
    };
    ASSERT_TRUE(reg->Register(def));
    auto got = EvaluateInputReadiness(reg.get(), ids({"LANG"}), subject);
    ASSERT_TRUE(got) << c.name;
    if (!c.outcome) {
      EXPECT_TRUE(got->Fields.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(got->Fields.size(), 1u) << c.name;
    EXPECT_EQ(got->Fields[0].Key, "metadata.track_languages.a1");
    EXPECT_EQ(got->Fields[0].TrackID, "a1");
    EXPECT_EQ(got->Fields[0].CorrectionField, api::CorrectionField("metadata.track_languages"));
    EXPECT_EQ(got->Fields[0].Disposition.str(), "strict");
  }
}

// Origin review: the message follows the rule of the finding that named the track.
TEST(InputReadiness, AudioOriginReviewMessages) {
  auto subject = movie();
  api::MediaTrackFacts track;
  track.ID = "a1";
  track.Kind = api::MediaTrackKind("audio");
  track.Role = api::AudioTrackRole("programme");
  track.ManifestFingerprint = "m";
  track.ResourceID = "r";
  track.Languages = std::vector<std::string>{"en"};
  subject.LanguageFacts.Tracks = std::vector<api::MediaTrackFacts>{track};
  subject.LanguageFacts.ProgrammeLanguages = std::vector<std::string>{"en"};

  struct Case {
    std::vector<std::string> rules;  // in finding order; the last one naming the track wins
    std::string message;
  } cases[] = {
      {{"language_dub_evidence"},
       "A confirmed dub needs an original or English soundtrack companion; review this companion's soundtrack origin "
       "in Inspected tracks or identify English programme audio. Language tags alone do not establish its origin."},
      {{"language_dub_evidence", "language_dub_original_origin"},
       "A confirmed dub is present and this tracker requires an original soundtrack; review this companion's "
       "soundtrack origin in Inspected tracks. Language tags alone do not establish its origin."},
      {{"language_original_audio"},
       "Review whether this programme track is an original soundtrack or a dub in Inspected tracks; language tags "
       "alone do not establish dubbing."},
  };
  for (const auto& c : cases) {
    auto reg = Registry::New();
    auto def = std::make_shared<Def>("LANG", TrackerMetadataPolicy{});
    def->assessment = [c](const api::TrackerValidationSubject&) {
      std::vector<api::RuleFailure> out;
      for (const auto& rule : c.rules) {
        api::RuleFailure f;
        f.Rule = rule;
        f.EvidenceStatus = api::MetadataEvidencePartial;
        f.Disposition = api::RuleDispositionWaivable;
        f.AudioOriginCorrectionTrackIDs = {"a1"};
        out.push_back(f);
      }
      return out;
    };
    ASSERT_TRUE(reg->Register(def));
    auto got = EvaluateInputReadiness(reg.get(), ids({"LANG"}), subject);
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_EQ(got->Fields.size(), 1u) << c.rules.back();
    EXPECT_EQ(got->Fields[0].Key, "metadata.track_audio_origins.a1");
    EXPECT_EQ(got->Fields[0].CorrectionField, api::CorrectionField("metadata.track_audio_origins"));
    EXPECT_EQ(got->Fields[0].Message, c.message);
  }
}

}  // namespace input_readiness_test
