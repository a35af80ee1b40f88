#include "trackers/rule_sets.h"

#include <gtest/gtest.h>

#include "trackers/modified_release.h"
#include "trackers/registry.h"

namespace rule_sets_test {

using namespace strev;
using namespace strev::trackers;

const std::string kSource = "/media/Some.Movie.2020";

api::RuleSubject subject() {
  api::RuleSubject s;
  s.SourcePath = kSource;
  s.Identity.SourcePath = kSource;
  s.ProviderMetadata.SourcePath = kSource;
  s.Release.Group = "GRP";
  s.Release.Resolution = "1080p";
  s.Type = "ENCODE";
  s.VideoCodec = "H.264";
  s.FileList = {kSource + "/a.mkv", kSource + "/b.mkv"};
  s.AudioLanguages = std::vector<std::string>{"English"};
  s.Assessments.DudivEdodUniqueID = api::UniqueIDStatusPresent;
  s.Assessments.DudivEdodEncodeSettings = api::EncodeSettingsStatus("present");
  s.Identity.Category = api::CanonicalCategory("movie");
  return s;
}

class Def : public Definition, public BaseURLProvider, public RuleProvider, public UploadContentModeProvider {
 public:
  explicit Def(std::optional<RuleSet> rules) {
    if (rules) rules_ = std::make_shared<RuleSet>(std::move(*rules));
  }
  std::string Name() const override { return "RS"; }
  PrepareOutcome Prepare(const Context&, const PreparationInput&) const override {
    return std::unexpected(NewPreparationFailure("RS", "fake", "not used"));
  }
  std::string DefaultBaseURL() const override { return "https://rs.example"; }
  std::shared_ptr<const RuleSet> Rules() const override { return rules_; }
  trackers::UploadContentMode UploadContentMode() const override { return UploadContentNone; }

 private:
  std::shared_ptr<const RuleSet> rules_;
};

std::shared_ptr<Registry> registryWith(std::optional<RuleSet> rules) {
  auto reg = Registry::New();
  EXPECT_TRUE(reg->Register(std::make_shared<Def>(std::move(rules))));
  return reg;
}

std::vector<api::RuleFailure> evaluate(const std::optional<RuleSet>& rules, const api::RuleSubject& s) {
  auto reg = registryWith(rules);
  auto got = evaluateRules(Context::Background(), reg.get(), " rs ", api::DiscardLogger(), s);
  EXPECT_TRUE(got) << got.error().message();
  return got ? *got : std::vector<api::RuleFailure>{};
}

struct Want {
  std::string rule, reason, disposition;
};

void expectFailures(const std::vector<api::RuleFailure>& got, const std::vector<Want>& want, const std::string& name) {
  ASSERT_EQ(got.size(), want.size()) << name;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].Rule, want[i].rule) << name << " #" << i;
    EXPECT_EQ(got[i].Reason, want[i].reason) << name << " #" << i;
    EXPECT_EQ(got[i].Disposition.str(), want[i].disposition) << name << " #" << i;
  }
}

// Every rule of the set fails at once: they come out in the documented order, whatever the
// order of the record's fields.
TEST(RuleSets, EveryRuleInItsFixedOrder) {
  RuleSet rules;
  rules.RequireUniqueID = true;
  rules.RequireValidDESetting = true;
  rules.RequireDiscOnly = true;
  rules.RequireMovieUnlessTVPack = true;
  rules.RequireMovieOnly = true;
  rules.RequireTVOnly = true;
  rules.RequireHEVCForTypes = {" encode "};
  rules.MinResolution = " 2160P ";
  rules.BlockAdult = true;
  rules.BlockDVDRip = true;
  rules.BlockExternalSubs = true;
  rules.BlockHardcodedSubs = true;
  rules.BlockSingleFileFolder = true;
  rules.BlockGroups = {" grp "};
  rules.BlockGroupUnlessType = {{"GRP", {"REMUX", "WEBDL"}}};
  rules.RequireSceneNFO = true;
  rules.RequireAudioLanguages = true;
  rules.Language = LanguageRule{.Languages = {"german"}, .RequireAudio = true};

  auto s = subject();
  s.Assessments = {};
  s.Identity.Category = api::CanonicalCategory("tv");
  s.ReleaseName = "Some Movie 2020 EXTSUB HARDCODED";
  s.FileList = {kSource + "/only.mkv"};
  s.Scene = true;
  s.AudioLanguages = std::nullopt;
  s.SubtitleLanguages = std::vector<std::string>{"English"};
  s.EffectiveMetadata.Genres = {"Drama", " Adult "};
  s.EffectiveMetadata.GenresProvenance = api::FactProvenance("manual");
  s.SceneRenamed = true;
  auto got = evaluate(rules, s);
  expectFailures(got,
                 {{"modified_release", std::string(trackers::releasepolicy::kDefaultModifiedReason), "strict"},
                  {"require_unique_id", "missing DudivEdod Unique ID", "strict"},
                  {"require_valid_de_setting", "missing DudivEdod encode settings", "strict"},
                  {"require_disc_only", "requires disc upload", "strict"},
                  {"require_movie_only", "category tv is not movie", "strict"},
                  {"require_movie_only", "category tv is not movie", "strict"},
                  {"require_hevc", "RS requires HEVC for ENCODE", "strict"},
                  {"min_resolution", "resolution 1080p below 2160p", "strict"},
                  {"block_adult", "adult content not allowed at RS", "waivable"},
                  {"block_external_subs", "external subtitles not allowed", "waivable"},
                  {"block_hardcoded_subs", "hardcoded subtitles not allowed", "strict"},
                  {"block_single_file_folder", "single-file folders are not allowed", "strict"},
                  {"block_group", "group GRP not allowed", "waivable"},
                  {"block_group_unless_type", "group GRP only allowed for REMUX, WEBDL", "waivable"},
                  {"require_scene_nfo", "scene release missing NFO", "strict"},
                  {"require_audio_languages", "missing audio language data", "waivable"},
                  {"language_rule", "requires audio in german", "waivable"}},
                 "all rules");
  EXPECT_TRUE(got[11].DebugBypass);
  EXPECT_FALSE(got[10].DebugBypass);
}

TEST(RuleSets, SingleRules) {
  struct Case {
    std::string name;
    RuleSet rules;
    std::function<void(api::RuleSubject&)> setup;
    std::vector<Want> want;
  } cases[] = {
      {"nothing declared", RuleSet{}, [](auto&) {}, {}},
      {"movie only, category of another source", RuleSet{.RequireMovieOnly = true},
       [](auto& s) { s.Identity.SourcePath = "/media/other"; }, {{"require_movie_only", "movie category required", "strict"}}},
      {"movie unless pack, category unresolved", RuleSet{.RequireMovieUnlessTVPack = true},
       [](auto& s) { s.Identity.Category = api::CanonicalCategory("unknown"); }, {}},
      {"movie unless pack, a tv pack", RuleSet{.RequireMovieUnlessTVPack = true},
       [](auto& s) {
         s.Identity.Category = api::CanonicalCategory("tv");
         s.TVPack = true;
       }, {}},
      {"tv only, no category", RuleSet{.RequireTVOnly = true},
       [](auto& s) { s.Identity.Category = api::CanonicalCategory(""); }, {{"require_tv_only", "TV category required", "strict"}}},
      {"hevc given", RuleSet{.RequireHEVCForTypes = {"ENCODE"}}, [](auto& s) { s.VideoCodec = " hevc "; }, {}},
      {"hevc, type from the release", RuleSet{.RequireHEVCForTypes = {"remux"}},
       [](auto& s) {
         s.Type = " ";
         s.Release.Type = "Remux";
       }, {{"require_hevc", "RS requires HEVC for REMUX", "strict"}}},
      {"resolution missing", RuleSet{.MinResolution = "720p"}, [](auto& s) { s.Release.Resolution = ""; },
       {{"min_resolution", "resolution required for RS", "strict"}}},
      {"unknown resolution fails a known minimum", RuleSet{.MinResolution = "720p"},
       [](auto& s) { s.Release.Resolution = "SD"; }, {{"min_resolution", "resolution sd below 720p", "strict"}}},
      {"unknown minimum never fails", RuleSet{.MinResolution = "HD"}, [](auto& s) { s.Release.Resolution = "480p"; }, {}},
      {"adult message", RuleSet{.BlockAdult = true, .AdultMessage = " Porn is not allowed "},
       [](auto& s) {
         s.EffectiveMetadata.Genres = {"xxx"};
         s.EffectiveMetadata.GenresProvenance = api::FactProvenance("manual");
       }, {{"block_adult", "Porn is not allowed", "waivable"}}},
      {"adult comedy is not adult", RuleSet{.BlockAdult = true},
       [](auto& s) {
         s.EffectiveMetadata.Genres = {"adult comedy"};
         s.EffectiveMetadata.GenresProvenance = api::FactProvenance("manual");
       }, {}},
      {"dvdrip", RuleSet{.BlockDVDRip = true}, [](auto& s) { s.Type = "dvdrip"; }, {{"block_dvdrip", "DVDRip not allowed", "strict"}}},
      {"single file that is the source", RuleSet{.BlockSingleFileFolder = true},
       [](auto& s) { s.FileList = {" " + kSource + " "}; }, {}},
      {"single file of a disc", RuleSet{.BlockSingleFileFolder = true},
       [](auto& s) {
         s.FileList = {kSource + "/x.iso"};
         s.DiscType = "DVD";
       }, {}},
      {"group from the tag", RuleSet{.BlockGroups = {"evo"}},
       [](auto& s) {
         s.Release.Group = "";
         s.Tag = " -EVO";
       }, {{"block_group", "group EVO not allowed", "waivable"}}},
      {"group allowed for its type", RuleSet{.BlockGroupUnlessType = {{"GRP", {"encode"}}}}, [](auto&) {}, {}},
      {"scene with its NFO", RuleSet{.RequireSceneNFO = true},
       [](auto& s) {
         s.Scene = true;
         s.SceneNFOPath = "ready";
       }, {}},
      {"disc without audio languages", RuleSet{.RequireAudioLanguages = true},
       [](auto& s) {
         s.DiscType = "BDMV";
         s.AudioLanguages = std::nullopt;
       }, {}},
  };
  for (const auto& c : cases) {
    auto s = subject();
    c.setup(s);
    expectFailures(evaluate(c.rules, s), c.want, c.name);
  }
}

TEST(RuleSets, WithoutRulesOnlyTheModifiedRelease) {
  auto s = subject();
  s.FileList = {kSource + "/Some Movie 2020-GRP.mkv"};
  auto got = evaluate(std::nullopt, s);
  expectFailures(got, {{"modified_release", std::string(trackers::releasepolicy::kDefaultModifiedReason), "waivable"}},
                 "no rules");
  // An unknown tracker and an absent registry are no error either.
  auto none = evaluateRules(Context::Background(), nullptr, "RS", api::DiscardLogger(), s);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->size(), 1u);
}

TEST(RuleSets, CancelledContextIsAnError) {
  Context ctx = Context::Background().WithCancel();
  ctx.Cancel();
  auto reg = registryWith(RuleSet{.BlockDVDRip = true});
  auto got = evaluateRules(ctx, reg.get(), "RS", api::DiscardLogger(), subject());
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().message().starts_with("trackers: evaluate rules: ")) << got.error().message();
}

TEST(RuleGenres, ManualProviderAndCurrency) {
  auto s = subject();
  s.Identity.TMDBID = 1;
  s.ProviderMetadata.TMDB = api::TMDBMetadata{.TMDBID = 1, .Genres = "Drama, Adult,  "};
  s.ProviderMetadata.IMDB = api::IMDBMetadata{.IMDBID = 2, .Genres = "drama,Romance"};
  EXPECT_EQ(RuleGenres(s), (std::vector<std::string>{"drama", "adult", "romance"}));
  EXPECT_TRUE(AdultContent(s));

  auto other = s;
  other.ProviderMetadata.SourcePath = "/media/Other";
  EXPECT_TRUE(RuleGenres(other).empty());
  EXPECT_FALSE(AdultContent(other));

  auto manualEmpty = s;
  manualEmpty.EffectiveMetadata.GenresProvenance = api::FactProvenance("manual_empty");
  EXPECT_TRUE(RuleGenres(manualEmpty).empty());
}

TEST(LanguageRule, Outcomes) {
  struct Case {
    std::string name;
    LanguageRule rule;
    std::function<void(api::RuleSubject&)> setup;
    bool met;
    std::string message;
  } cases[] = {
      {"original audio stands in when subtitles are not needed",
       LanguageRule{.Languages = {"English"}, .RequireAudio = true, .AllowOriginal = true},
       [](auto& s) {
         s.AudioLanguages = std::vector<std::string>{"French"};
         s.EffectiveMetadata.OriginalLanguage = "fr";
         s.EffectiveMetadata.OriginalLanguageProvenance = api::FactProvenance("manual");
       }, true, ""},
      {"original audio with both required needs subtitles",
       LanguageRule{.Languages = {"English", "en"}, .RequireBoth = true, .AllowOriginal = true},
       [](auto& s) {
         s.AudioLanguages = std::vector<std::string>{"French"};
         s.EffectiveMetadata.OriginalLanguage = "french";
         s.EffectiveMetadata.OriginalLanguageProvenance = api::FactProvenance("manual");
       }, false, "requires subtitles in english, en with original audio"},
      {"disc with wanted subtitles only", LanguageRule{.Languages = {"german"}, .RequireAudio = true},
       [](auto& s) {
         s.DiscType = "BDMV";
         s.AudioLanguages = std::vector<std::string>{"English"};
         s.SubtitleLanguages = std::vector<std::string>{"German"};
       }, true, ""},
      {"disc without language data", LanguageRule{.Languages = {"german"}},
       [](auto& s) {
         s.DiscType = "DVD";
         s.AudioLanguages = std::nullopt;
       }, false, "missing disc language data"},
      {"skipped for BDMV in any case", LanguageRule{.Languages = {"german"}, .RequireAudio = true, .ApplyIfNonBDMV = true},
       [](auto& s) { s.DiscType = " bdmv "; }, true, ""},
      {"applied to a DVD", LanguageRule{.Languages = {"german"}, .RequireAudio = true, .ApplyIfNonBDMV = true},
       [](auto& s) { s.DiscType = "DVD"; }, false, "disc requires audio or subtitles in german"},
      {"no language data", LanguageRule{.Languages = {"german"}, .RequireSubs = true},
       [](auto& s) { s.AudioLanguages = std::nullopt; }, false, "missing language data"},
      {"subtitles only", LanguageRule{.Languages = {"german"}, .RequireSubs = true}, [](auto&) {}, false,
       "requires subtitles in german"},
      {"audio or subtitles", LanguageRule{.Languages = {"german"}, .RequireAudio = true, .RequireSubs = true},
       [](auto& s) { s.SubtitleLanguages = std::vector<std::string>{"de"}; }, true, ""},
      {"neither present", LanguageRule{.Languages = {"german"}, .RequireAudio = true, .RequireSubs = true},
       [](auto&) {}, false, "requires audio or subtitles in german"},
      {"no require flag", LanguageRule{.Languages = {"german"}}, [](auto&) {}, true, ""},
  };
  for (const auto& c : cases) {
    auto s = subject();
    c.setup(s);
    auto got = EvaluateLanguageRule(c.rule, s);
    EXPECT_EQ(got.Met, c.met) << c.name;
    EXPECT_EQ(got.Message, c.message) << c.name;
  }
}

// Provider records fetched for another source must not decide the original language.
TEST(LanguageRule, OriginalLanguageOnlyFromCurrentRecords) {
  LanguageRule rule{.Languages = {"English"}, .RequireAudio = true, .AllowOriginal = true};
  auto s = subject();
  s.AudioLanguages = std::vector<std::string>{"French"};
  s.ProviderMetadata.TMDB = api::TMDBMetadata{.OriginalLanguage = "fr"};
  EXPECT_EQ(resolveOriginalLanguage(s), "french");
  EXPECT_TRUE(EvaluateLanguageRule(rule, s).Met);

  s.ProviderMetadata.SourcePath = "/media/Another.Film";
  EXPECT_EQ(resolveOriginalLanguage(s), "");
  auto got = EvaluateLanguageRule(rule, s);
  EXPECT_FALSE(got.Met);
  EXPECT_EQ(got.Message, "requires audio in english");
}

}  // namespace rule_sets_test
