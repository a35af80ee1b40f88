#include <gtest/gtest.h>

#include <functional>

#include "preparedrelease/corrections.h"

namespace corrections_rules_test {

using namespace strev;
using namespace strev::preparedrelease;

std::string Outcome(const Result<void>& got) { return got ? "" : got.error().message(); }

TEST(NormalizeAcceptedCorrectionsTest, ChecksAndNormalisesValues) {
  using Mutate = std::function<void(api::StoredReleaseCorrectionsV1&)>;
  struct Row {
    const char* name;
    Mutate mutate;
    std::string want_error;
  } rows[] = {
      {"negative provider id", [](auto& c) { c.Identity.TVDBID = -1; },
       "release correction conflict: provider IDs must be zero or positive"},
      {"zero provider id", [](auto& c) { c.Identity.TVDBID = 0; }, ""},
      {"negative year", [](auto& c) { c.ReleaseName.ManualYear = -2000; },
       "release correction conflict for release_name.manual_year: year must be zero or positive"},
      {"season S0", [](auto& c) { c.ReleaseName.Season = "S0"; }, ""},
      {"season bare digits", [](auto& c) { c.ReleaseName.Season = "5"; }, ""},
      {"season five digits", [](auto& c) { c.ReleaseName.Season = "S00001"; },
       "prepared release: season correction: season instruction \"S00001\": expected a single valid token such as "
       "\"5\" or \"S05\": invalid input"},
      {"episode E0", [](auto& c) { c.ReleaseName.Episode = "E0"; },
       "prepared release: episode correction: episode instruction \"E0\": expected a single valid token such as "
       "\"5\" or \"E05\": invalid input"},
      {"episode bare digits", [](auto& c) { c.ReleaseName.Episode = "7"; }, ""},
      {"date with one-digit month", [](auto& c) { c.ReleaseName.ManualDate = "2020-1-05"; },
       "release correction conflict for release_name.manual_date: date must use YYYY-MM-DD"},
      {"date not on the calendar", [](auto& c) { c.ReleaseName.ManualDate = "2021-02-29"; },
       "release correction conflict for release_name.manual_date: date must use YYYY-MM-DD"},
      {"leap day", [](auto& c) { c.ReleaseName.ManualDate = " 2020-02-29 "; }, ""},
  };
  for (const auto& row : rows) {
    api::StoredReleaseCorrectionsV1 c{1};
    row.mutate(c);
    EXPECT_EQ(Outcome(normalizeAcceptedCorrections(c)), row.want_error) << row.name;
  }

  api::StoredReleaseCorrectionsV1 c{1};
  c.ReleaseName.ManualDate = "   ";
  c.Metadata.Genres = std::vector<std::string>{"Drama, Crime", " ", "Thriller"};
  c.Metadata.AudioLanguages = std::vector<std::string>{"en, fr", "English"};
  c.Metadata.TrackLanguages = std::vector<api::TrackLanguageCorrection>{{"a1", std::vector<std::string>{"de"}, "m"}};
  ASSERT_TRUE(normalizeAcceptedCorrections(c));
  EXPECT_EQ(c.ReleaseName.ManualDate, std::optional<std::string>(""));
  EXPECT_EQ(c.Metadata.Genres, (std::vector<std::string>{"Drama", "Crime", "Thriller"}));
  EXPECT_EQ(c.Metadata.AudioLanguages, (std::vector<std::string>{"English", "French"}));
  EXPECT_EQ((*c.Metadata.TrackLanguages)[0].Languages, std::vector<std::string>{"German"});
}

TEST(ProviderOwnedCorrectionsTest, TitlesAlwaysGoYearOnlyWhenTheProviderOwnsIt) {
  api::StoredReleaseCorrectionsV1 c{1};
  c.Metadata.Title = "T";
  c.Metadata.OriginalTitle = "O";
  c.Metadata.AlternateTitle = "A";
  c.ReleaseName.ManualYear = 1999;
  c.ReleaseName.NoYear = true;
  c.ContentBindings = std::map<api::CorrectionField, api::ContentBinding>{
      {api::CorrectionFieldMetadataTitle, {}}, {api::CorrectionFieldReleaseNameManualYear, {}}};
  c.StaleContentFields = std::vector{api::CorrectionFieldMetadataTitle, api::CorrectionFieldReleaseNameManualYear};
  auto kept = c;
  discardProviderOwnedCorrections(kept, false);
  EXPECT_FALSE(kept.Metadata.Title || kept.Metadata.OriginalTitle);
  EXPECT_EQ(kept.Metadata.AlternateTitle, std::optional<std::string>("A"));
  EXPECT_EQ(kept.ReleaseName.ManualYear, std::optional<int64_t>(1999));
  EXPECT_EQ(kept.StaleContentFields, std::vector{api::CorrectionFieldReleaseNameManualYear});
  discardProviderOwnedCorrections(c, true);
  EXPECT_FALSE(c.ReleaseName.ManualYear || c.ReleaseName.NoYear);
  EXPECT_TRUE(c.ContentBindings->empty());
  EXPECT_TRUE(c.StaleContentFields->empty());
}

// Stored corrections whose genres were bound to TMDB 603 and went stale on 604.
api::ReleaseCorrectionsSnapshot StaleGenres() {
  api::ReleaseCorrectionsSnapshot s;
  s.Revision = 4;
  s.Corrections.Version = 1;
  s.Corrections.Metadata.Genres = std::vector<std::string>{"Drama"};
  s.Corrections.ContentBindings =
      std::map<api::CorrectionField, api::ContentBinding>{{api::CorrectionFieldMetadataGenres, {"fp", {}, {603}}}};
  s.Corrections.StaleContentFields = std::vector{api::CorrectionFieldMetadataGenres};
  return s;
}

api::CorrectionConfirmation Question() {
  api::CorrectionConfirmation q;
  q.Revision = 4;
  q.Fields = std::vector{api::CorrectionFieldMetadataGenres};
  q.PreviousBindings =
      std::map<api::CorrectionField, api::ContentBinding>{{api::CorrectionFieldMetadataGenres, {"fp", {}, {603}}}};
  q.CurrentBinding = {"fp", api::CanonicalCategoryMovie, {604}};
  return q;
}

api::ReleaseCorrectionUpdate Confirming(std::optional<uint64_t> expected) {
  api::ReleaseCorrectionPatch patch;
  patch.ConfirmFields = std::vector<api::CorrectionFieldRef>{{api::CorrectionFieldMetadataGenres, ""}};
  patch.ExpectedRevision = expected;
  return {api::ReleaseCorrectionUpdatePatch, {}, patch, Question()};
}

TEST(CorrectionConfirmationBindingTest, AConfirmingPatchMustAnswerTheCurrentQuestion) {
  const std::string mismatch =
      "release correction conflict: confirmation requires the current action and unchanged identity evidence";
  using Mutate = std::function<void(api::ReleaseCorrectionUpdate&, api::ReleaseCorrectionsSnapshot&,
                                    api::StoredReleaseCorrectionsV1&, std::string&)>;
  struct Row {
    const char* name;
    Mutate mutate;
    std::string want;  // "bound", "none" or an error
  } rows[] = {
      {"answers the question", [](auto&, auto&, auto&, auto&) {}, "bound"},
      {"question of an older revision", [](auto&, auto& s, auto&, auto&) { s.Revision = 5; }, mismatch},
      {"expected revision missing", [](auto& u, auto&, auto&, auto&) { u.Patch->ExpectedRevision.reset(); }, mismatch},
      {"expected revision differs", [](auto& u, auto&, auto&, auto&) { u.Patch->ExpectedRevision = 3; }, mismatch},
      {"source changed since the question", [](auto&, auto&, auto&, auto& fp) { fp = "fp2"; }, mismatch},
      {"corrections now pin another tmdb id", [](auto&, auto&, auto& next, auto&) { next.Identity.TMDBID = 605; },
       mismatch},
      {"corrections pin the same id", [](auto&, auto&, auto& next, auto&) { next.Identity.TMDBID = 604; }, "bound"},
      {"more fields went stale since",
       [](auto&, auto& s, auto&, auto&) { s.Corrections.StaleContentFields->push_back(api::CorrectionFieldMetadataTitle); },
       mismatch},
      {"previous binding changed since",
       [](auto&, auto& s, auto&, auto&) {
         (*s.Corrections.ContentBindings)[api::CorrectionFieldMetadataGenres].ProviderIDs.TMDBID = 1;
       },
       mismatch},
      {"confirm field not asked",
       [](auto& u, auto&, auto&, auto&) {
         u.Patch->ConfirmFields->push_back({api::CorrectionFieldMetadataTitle, ""});
       },
       mismatch},
      {"no question at all", [](auto& u, auto&, auto&, auto&) { u.Confirmation.reset(); }, mismatch},
      {"question without a confirming patch", [](auto& u, auto&, auto&, auto&) { u.Patch->ConfirmFields.reset(); },
       "none"},
  };
  for (const auto& row : rows) {
    auto update = Confirming(4);
    auto stored = StaleGenres();
    auto next = stored.Corrections;
    std::string fp = "fp";
    row.mutate(update, stored, next, fp);
    auto got = correctionConfirmationBinding(fp, update, stored, next);
    std::string outcome = !got ? got.error().message() : (got->has_value() ? "bound" : "none");
    EXPECT_EQ(outcome, row.want) << row.name;
    if (got && got->has_value()) {
      EXPECT_EQ(**got, Question().CurrentBinding) << row.name;
    }
    if (!got) {
      EXPECT_TRUE(got.error().Is(api::ErrReleaseCorrectionConflict)) << row.name;
    }
  }
}

TEST(CorrectionConfirmationBindingTest, AnAppliedConfirmationKeepsItsBindingForOtherUpdates) {
  auto stored = StaleGenres();
  stored.Corrections.StaleContentFields = std::vector<api::CorrectionField>{};
  (*stored.Corrections.ContentBindings)[api::CorrectionFieldMetadataGenres] = Question().CurrentBinding;
  api::ReleaseCorrectionUpdate inherit{api::ReleaseCorrectionUpdateInherit, {}, std::nullopt, Question()};
  auto got = correctionConfirmationBinding("fp", inherit, stored, stored.Corrections);
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ(**got, Question().CurrentBinding);

  // Not applied yet (still stale): no binding and no failure.
  auto pending = StaleGenres();
  auto none = correctionConfirmationBinding("fp", inherit, pending, pending.Corrections);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

api::PreparedRelease WithTracks() {
  api::PreparedRelease r;
  r.Compatibility.SourceFingerprint = "fp";
  api::MediaTrackFacts audio;
  audio.ID = "a1";
  audio.Kind = api::MediaTrackKindAudio;
  audio.Role = api::AudioTrackRole("programme");
  audio.ManifestFingerprint = "m1";
  api::MediaTrackFacts mix = audio;
  mix.ID = "a2";
  mix.Role = api::AudioTrackRole("alternate_mix");
  api::MediaTrackFacts commentary = audio;
  commentary.ID = "a3";
  commentary.Role = api::AudioTrackRole("commentary");
  api::MediaTrackFacts subtitle;
  subtitle.ID = "s1";
  subtitle.Kind = api::MediaTrackKindSubtitle;
  subtitle.ManifestFingerprint = "m1";
  r.Media.Tracks = {audio, mix, commentary, subtitle};
  return r;
}

TEST(TrackCorrectionsTest, OnlyCurrentInspectedTracksAndProgrammeAudioAreCorrectable) {
  const std::string changed = "track manifest changed; select a current inspected track";
  const std::string programme = "audio origin requires an inspected programme track";
  struct Row {
    const char* name;
    bool origin;  // an audio-origin correction, else a language correction
    std::string track, manifest, fingerprint;
    bool prepared;
    std::string want;
  } rows[] = {
      {"language on a current track", false, "s1", "m1", "fp", true, ""},
      {"no generation prepared", false, "s1", "m1", "fp", false, changed},
      {"earlier inspection", false, "s1", "m0", "fp", true, changed},
      {"source changed since", false, "s1", "m1", "fp2", true, changed},
      {"unknown track", false, "s9", "m1", "fp", true, changed},
      {"origin on programme audio", true, "a1", "m1", "fp", true, ""},
      {"origin on alternate mix", true, "a2", "m1", "fp", true, ""},
      {"origin on commentary", true, "a3", "m1", "fp", true, programme},
      {"origin on a subtitle", true, "s1", "m1", "fp", true, programme},
      {"origin on an earlier inspection", true, "a1", "m0", "fp", true, changed},
  };
  for (const auto& row : rows) {
    api::StoredReleaseCorrectionsV1 c{1};
    std::optional<api::PreparedRelease> current;
    if (row.prepared) current = WithTracks();
    Result<void> got = Ok();
    if (row.origin) {
      c.Metadata.TrackAudioOrigins =
          std::vector<api::TrackAudioOriginCorrection>{{row.track, api::TrackAudioOriginDubbed, row.manifest}};
      got = validateTrackAudioOriginCorrections(row.fingerprint, c, current);
    } else {
      c.Metadata.TrackLanguages =
          std::vector<api::TrackLanguageCorrection>{{row.track, std::vector<std::string>{"English"}, row.manifest}};
      got = validateTrackCorrections(row.fingerprint, c, current);
    }
    if (row.want.empty()) {
      EXPECT_TRUE(got) << row.name << ": " << got.error().message();
      continue;
    }
    ASSERT_FALSE(got) << row.name;
    const auto* conflict = got.error().As<api::CorrectionConflictError>();
    ASSERT_NE(conflict, nullptr) << row.name;
    EXPECT_EQ(conflict->Reason, row.want) << row.name;
    EXPECT_EQ(conflict->TrackID, row.track) << row.name;
    EXPECT_EQ(conflict->Field, row.origin ? api::CorrectionFieldMetadataTrackAudioOrigins
                                          : api::CorrectionFieldMetadataTrackLanguages)
        << row.name;
  }
}

TEST(EffectiveCorrectionInstructionsTest, StaleValuesAreLeftOutAndTheCategoryComesFromTheCorrection) {
  auto stored = StaleGenres().Corrections;
  stored.Metadata.Distributor = "Criterion";
  stored.ReleaseName.Category = "tv";
  api::ReleaseFactInstructions instructions;
  instructions.Category = api::CanonicalCategoryMovie;
  instructions.Metadata.Genres = std::vector<std::string>{"Ignored"};
  instructions.SourceLookup = "https://example.invalid/t/1";
  auto got = effectiveCorrectionInstructions(instructions, stored);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_FALSE(got->Metadata.Genres.has_value());
  EXPECT_EQ(got->Metadata.Distributor, std::optional<std::string>("Criterion"));
  EXPECT_EQ(got->Category, std::optional(api::CanonicalCategoryTV));
  EXPECT_EQ(got->SourceLookup, instructions.SourceLookup);
}

TEST(MarkStaleContentTest, ExplicitFieldsAreNeverMarkedAndTheListIsSorted) {
  api::StoredReleaseCorrectionsV1 c{1};
  api::ContentBinding old{"fp", {}, {603}};
  c.ContentBindings = std::map<api::CorrectionField, api::ContentBinding>{
      {api::CorrectionFieldMetadataTitle, old},
      {api::CorrectionFieldMetadataGenres, old},
      {api::CorrectionFieldReleaseNameSeason, {"fp", {}, {0}}}};
  markStaleContent(c, {{api::CorrectionFieldMetadataTitle, ""}}, {"fp", {}, {604}});
  EXPECT_EQ(c.StaleContentFields, std::vector{api::CorrectionFieldMetadataGenres});
  markStaleContent(c, {}, {"fp2", {}, {604}});
  EXPECT_EQ(c.StaleContentFields, (std::vector{api::CorrectionFieldMetadataGenres, api::CorrectionFieldMetadataTitle,
                                               api::CorrectionFieldReleaseNameSeason}));
}

}  // namespace corrections_rules_test
