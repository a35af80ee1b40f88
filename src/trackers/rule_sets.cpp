#include "trackers/rule_sets.h"

#include <algorithm>
#include <array>
#include <map>

#include "base/error.h"
#include "base/strings.h"
#include "languageutil/languageutil.h"
#include "mediafacts/tracker_fields.h"
#include "pathing/pathing.h"
#include "trackers/metadata_requirements.h"
#include "trackers/modified_release.h"
#include "trackers/registry.h"
#include "trackers/rule_failure.h"

namespace strev::trackers {
namespace {

int resolutionRank(std::string_view resolution) {
  static const std::map<std::string, int, std::less<>> ranks = {
      {"480i", 1}, {"480p", 2}, {"576i", 3},  {"576p", 4},  {"720p", 5},  {"1080i", 6},
      {"1080p", 7}, {"1440p", 8}, {"2160p", 9}, {"4320p", 10}, {"8640p", 11}};
  auto it = ranks.find(resolution);
  return it == ranks.end() ? 0 : it->second;
}

std::string resolveType(const api::RuleSubject& s) {
  std::string type = ToUpper(TrimSpace(s.Type));
  if (type.empty()) type = ToUpper(TrimSpace(s.Release.Type));
  return type;
}

std::string resolveGroup(const api::RuleSubject& s) {
  std::string group(TrimSpace(s.Release.Group));
  if (group.empty()) {
    std::string_view tag = TrimSpace(s.Tag);
    if (!tag.empty() && tag.front() == '-') tag.remove_prefix(1);
    group = std::string(tag);
  }
  return group;
}

bool isHEVC(const api::RuleSubject& s) {
  const std::string codec = ToUpper(TrimSpace(s.VideoCodec));
  return codec == "HEVC" || codec == "H.265";
}

bool hasTypeRequirement(std::string_view type, const std::vector<std::string>& types) {
  if (type.empty() || types.empty()) return false;
  return std::any_of(types.begin(), types.end(), [&](const std::string& t) { return EqualFold(TrimSpace(t), type); });
}

bool hasSingleFileFolder(const api::RuleSubject& s) {
  return !IsDiscType(s.DiscType) && s.FileList.size() == 1 &&
         !EqualFold(TrimSpace(s.FileList.front()), TrimSpace(s.SourcePath));
}

bool hasReleaseToken(const api::RuleSubject& s, std::initializer_list<std::string_view> tokens) {
  std::vector<std::string> parts;
  if (s.Release.Other) parts = *s.Release.Other;
  parts.push_back(s.Release.EditionLabel());
  if (!s.ReleaseName.empty()) parts.push_back(s.ReleaseName);
  if (!s.ReleaseNameNoTag.empty()) parts.push_back(s.ReleaseNameNoTag);
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) text += (i ? " " : "") + parts[i];
  text = ToLower(text);
  for (auto token : tokens)
    if (!token.empty() && text.find(ToLower(token)) != std::string::npos) return true;
  return false;
}

bool containsAny(std::string_view value, const std::vector<std::string>& candidates) {
  const std::string v = ToLower(TrimSpace(value));
  if (v.empty() || candidates.empty()) return false;
  return std::any_of(candidates.begin(), candidates.end(), [&](const std::string& c) {
    const std::string cand = ToLower(TrimSpace(c));
    return !cand.empty() && cand == v;
  });
}

std::vector<std::string> normalizeStrings(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  for (const auto& v : values) {
    std::string n = ToLower(TrimSpace(v));
    if (n.empty() || std::find(out.begin(), out.end(), n) != out.end()) continue;
    out.push_back(std::move(n));
  }
  return out;
}

std::vector<std::string> splitCSV(std::string_view text) {
  std::vector<std::string> out;
  if (IsBlank(text)) return out;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const std::string_view piece = TrimSpace(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
    if (!piece.empty()) out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

// The provider records count only when they belong to this source and generation and every
// recorded path names the subject's source.
bool ruleProviderMetadataCurrent(const api::RuleSubject& s) {
  if (!s.ProviderMetadata.IsCurrentFor(s.SourcePath, s.Identity)) return false;
  const std::string_view source = TrimSpace(s.SourcePath);
  for (std::string_view path : {std::string_view(s.Identity.SourcePath), std::string_view(s.ProviderMetadata.SourcePath)}) {
    path = TrimSpace(path);
    if (!path.empty() && !pathing::SamePath(path, source)) return false;
  }
  return true;
}

std::string joinList(const std::vector<std::string>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + values[i];
  return out;
}

bool hasWanted(const std::vector<std::string>& list, const std::vector<std::string>& wanted) {
  return std::any_of(wanted.begin(), wanted.end(),
                     [&](const std::string& w) { return languageutil::ContainsLanguage(list, w); });
}

}  // namespace

bool IsDiscType(std::string_view discType) { return mediafacts::IsDiscType(discType); }

std::string ResolveRuleResolution(const api::RuleSubject& subject) {
  return ToLower(TrimSpace(subject.Release.Resolution));
}

std::string resolveCategory(const api::RuleSubject& s) {
  if (!sourceMatches(s.Identity.SourcePath, s.SourcePath)) return {};
  std::string category = ToLower(TrimSpace(s.Identity.Category.str()));
  if (category == "unknown") return {};
  return category;
}

std::string resolveOriginalLanguage(const api::RuleSubject& s) {
  if (api::IsManual(s.EffectiveMetadata.OriginalLanguageProvenance))
    return ToLower(TrimSpace(s.EffectiveMetadata.OriginalLanguage));
  // Records fetched for another source or generation say nothing about this release.
  if (!s.ProviderMetadata.IsCurrentFor(s.SourcePath, s.Identity)) return {};
  std::string value;
  if (s.ProviderMetadata.TMDB) value = std::string(TrimSpace(s.ProviderMetadata.TMDB->OriginalLanguage));
  if (value.empty() && s.ProviderMetadata.IMDB) value = std::string(TrimSpace(s.ProviderMetadata.IMDB->OriginalLanguage));
  return ToLower(languageutil::NormalizeLanguageDisplay(value));
}

std::vector<std::string> RuleGenres(const api::RuleSubject& s) {
  if (api::IsManual(s.EffectiveMetadata.GenresProvenance)) return normalizeStrings(s.EffectiveMetadata.Genres);
  if (!ruleProviderMetadataCurrent(s)) return {};
  std::vector<std::string> all;
  auto add = [&](std::string_view text) {
    for (auto& g : splitCSV(text)) all.push_back(std::move(g));
  };
  const auto& m = s.ProviderMetadata;
  if (m.TMDB) add(m.TMDB->Genres);
  if (m.IMDB) add(m.IMDB->Genres);
  if (m.TVDB) add(m.TVDB->Genres);
  if (m.TVmaze) add(m.TVmaze->Genres);
  return normalizeStrings(all);
}

bool AdultContent(const api::RuleSubject& subject) {
  static constexpr std::array<std::string_view, 9> kAdult = {"xxx",      "orgy",     "porn",        "adult",
                                                             "erotic",   "hentai",   "softcore",    "pornography",
                                                             "adult animation"};
  for (const auto& g : RuleGenres(subject))
    if (std::find(kAdult.begin(), kAdult.end(), g) != kAdult.end()) return true;
  return false;
}

LanguageRuleOutcome EvaluateLanguageRule(const std::optional<LanguageRule>& rule, const api::RuleSubject& s) {
  if (!rule) return {};
  const bool disc = IsDiscType(s.DiscType);
  if (rule->ApplyIfNonBDMV && EqualFold(TrimSpace(s.DiscType), "BDMV")) return {};
  if (rule->ApplyIfNonDisc && disc) return {};
  const auto audio = normalizeStrings(s.AudioLanguages.value_or(std::vector<std::string>{}));
  const auto subs = normalizeStrings(s.SubtitleLanguages.value_or(std::vector<std::string>{}));
  const auto wanted = normalizeStrings(rule->Languages);
  if (wanted.empty()) return {};
  const std::string list = joinList(wanted);
  auto fail = [](std::string message) { return LanguageRuleOutcome{false, std::move(message)}; };

  if (disc) {
    if (audio.empty() && subs.empty()) return fail("missing disc language data");
    if (hasWanted(audio, wanted) || hasWanted(subs, wanted)) return {};
    return fail("disc requires audio or subtitles in " + list);
  }
  const bool needAudio = rule->RequireAudio || rule->RequireBoth;
  const bool needSubs = rule->RequireSubs || rule->RequireBoth;
  if ((needAudio || needSubs) && audio.empty() && subs.empty()) return fail("missing language data");
  const bool audioOK = !needAudio || hasWanted(audio, wanted);
  const bool subsOK = !needSubs || hasWanted(subs, wanted);
  bool originalAudio = false;
  if (rule->AllowOriginal) {
    const std::string original = resolveOriginalLanguage(s);
    originalAudio = !original.empty() && std::any_of(audio.begin(), audio.end(), [&](const std::string& a) {
                      return languageutil::SameLanguage(a, original);
                    });
  }
  if (!audioOK && originalAudio) {
    if (subsOK) return {};
    return fail("requires subtitles in " + list + " with original audio");
  }
  if (rule->RequireBoth) {
    if (audioOK && subsOK) return {};
    return fail("requires audio and subtitles in " + list);
  }
  if (needAudio && !needSubs) return audioOK ? LanguageRuleOutcome{} : fail("requires audio in " + list);
  if (needSubs && !needAudio) return subsOK ? LanguageRuleOutcome{} : fail("requires subtitles in " + list);
  if (!audioOK && !subsOK) return fail("requires audio or subtitles in " + list);
  return {};
}

api::RuleSubject RuleSubjectFromValidation(const api::TrackerValidationSubject& v) {
  api::RuleSubject r;
  r.PackageInventory.Status = v.PackageFacts.Status;
  r.PackageInventory.Scope = v.PackageFacts.Scope;
  r.PackageInventory.Files = v.FileList;
  r.CheckSourceFolder = v.CheckSourceFolder;
  r.TitleSearchEvidence = v.TitleSearchEvidence;
  r.EffectiveMetadata = v.EffectiveMetadata;
  r.ManualLanguages = v.ManualLanguages;
  r.HardcodedSubs = v.HardcodedSubs;
  r.MediaFileFacts = v.MediaFileFacts;
  r.LanguageFacts = v.LanguageFacts.Clone();
  r.HardcodedSubtitleLanguages = v.HardcodedSubtitleLanguages;
  r.HardcodedSubtitleCoverage = v.HardcodedSubtitleCoverage;
  r.FileList = v.FileList;
  r.AudioLanguages = v.AudioLanguages;
  r.SubtitleLanguages = v.SubtitleLanguages;
  r.SourcePath = v.SourcePath;
  r.VideoPath = v.VideoPath;
  r.DiscType = v.DiscType;
  r.Scene = v.Scene;
  r.SceneNFOPath = v.SceneNFOReady ? "ready" : "";
  r.SceneRenamed = v.SceneRenamed;
  r.SceneRenamedReason = v.SceneRenamedReason;
  r.PersonalRelease = v.PersonalRelease;
  r.Release = v.Release;
  r.ReleaseName = v.ReleaseName;
  r.ReleaseNameNoTag = v.ReleaseNameNoTag;
  r.Tag = v.Tag;
  r.Identity = v.Identity;
  r.ProviderMetadata = v.ProviderMetadata;
  r.TVPack = v.TVPack;
  r.Type = v.Type;
  r.Source = v.Source;
  r.Container = v.Container;
  r.BitDepth = v.BitDepth;
  r.VideoCodec = v.VideoCodec;
  r.VideoEncode = v.VideoEncode;
  r.HDR = v.HDR;
  r.Region = v.Region;
  r.WebDV = v.WebDV;
  r.Anime = v.Anime;
  r.Assessments = v.Assessments;
  return r;
}

Result<std::vector<api::RuleFailure>> evaluateRules(const Context& ctx, const Registry* registry,
                                                   std::string_view tracker, api::Logger&,
                                                   const api::RuleSubject& s) {
  if (auto err = ctx.Err()) return std::unexpected(Wrap(*err, "trackers: evaluate rules"));
  const std::string name = ToUpper(TrimSpace(tracker));
  std::vector<api::RuleFailure> out;
  auto add = [&](std::string_view rule, std::string_view reason, const api::RuleDisposition& disposition) {
    std::string why(TrimSpace(reason));
    if (why.empty()) why = "rule requirement not met";
    out.push_back(NewRuleFailure(rule, why, disposition));
  };

  releasepolicy::ModifiedReleaseInput modified{.SourcePath = s.SourcePath,
                                               .VideoPath = s.VideoPath,
                                               .FileList = s.FileList,
                                               .KeepFolder = s.CheckSourceFolder,
                                               .DiscType = s.DiscType,
                                               .PersonalRelease = s.PersonalRelease,
                                               .SceneRenamed = s.SceneRenamed,
                                               .SceneRenamedReason = s.SceneRenamedReason,
                                               .Release = s.Release};
  if (auto m = releasepolicy::DetectModifiedRelease(modified); m.Modified)
    add(kModifiedReleaseRule, m.Reason, s.SceneRenamed ? api::RuleDispositionStrict : api::RuleDispositionWaivable);

  auto metadata = evaluateMetadataRequirementsWithRegistry(registry, name, s);
  for (auto& f : metadata.Failures) out.push_back(std::move(f));
  std::optional<RuleSet> rules;
  if (registry) rules = registry->LookupRules(name);
  if (!rules) return out;
  const RuleSet& r = *rules;
  const std::string category = resolveCategory(s);
  const std::string type = resolveType(s);
  const std::string group = ToUpper(TrimSpace(resolveGroup(s)));
  const auto strict = api::RuleDispositionStrict;
  const auto waivable = api::RuleDispositionWaivable;

  if (r.RequireUniqueID && !s.Assessments.UniqueIDRequirementSatisfied())
    add("require_unique_id", "missing DudivEdod Unique ID", strict);
  if (r.RequireValidDESetting && !s.Assessments.EncodeSettingsRequirementSatisfied())
    add("require_valid_de_setting", "missing DudivEdod encode settings", strict);
  if (r.RequireDiscOnly && !IsDiscType(s.DiscType)) add("require_disc_only", "requires disc upload", strict);
  if (r.RequireMovieUnlessTVPack && !s.TVPack && !category.empty() && category != "movie")
    add("require_movie_only", "category " + category + " is not movie", strict);
  if (r.RequireMovieOnly && category != "movie")
    add("require_movie_only", category.empty() ? "movie category required" : "category " + category + " is not movie",
        strict);
  if (r.RequireTVOnly && category != "tv")
    add("require_tv_only", category.empty() ? "TV category required" : "category " + category + " is not tv", strict);
  if (!r.RequireHEVCForTypes.empty() && hasTypeRequirement(type, r.RequireHEVCForTypes) && !isHEVC(s))
    add("require_hevc", name + " requires HEVC for " + type, strict);
  if (!r.MinResolution.empty()) {
    const std::string resolution = ResolveRuleResolution(s);
    const std::string minimum = ToLower(TrimSpace(r.MinResolution));
    if (resolution.empty()) {
      add("min_resolution", "resolution required for " + name, strict);
    } else if (resolutionRank(resolution) < resolutionRank(minimum)) {
      add("min_resolution", "resolution " + resolution + " below " + minimum, strict);
    }
  }
  if (r.BlockAdult && AdultContent(s)) {
    std::string message(TrimSpace(r.AdultMessage));
    if (message.empty()) message = "adult content not allowed at " + name;
    add("block_adult", message, waivable);
  }
  if (r.BlockDVDRip && EqualFold(type, "DVDRIP")) add("block_dvdrip", "DVDRip not allowed", strict);
  if (r.BlockExternalSubs && hasReleaseToken(s, {"extsub", "ext-sub", "external subs", "external subtitles"}))
    add("block_external_subs", "external subtitles not allowed", waivable);
  if (r.BlockHardcodedSubs && hasReleaseToken(s, {"hardsub", "hard-sub", "hardcoded"}))
    add("block_hardcoded_subs", "hardcoded subtitles not allowed", strict);
  if (r.BlockSingleFileFolder && hasSingleFileFolder(s)) {
    auto failure = NewRuleFailure("block_single_file_folder", "single-file folders are not allowed", strict);
    failure.DebugBypass = true;
    out.push_back(std::move(failure));
  }
  if (!r.BlockGroups.empty() && !group.empty() && containsAny(group, r.BlockGroups))
    add("block_group", "group " + group + " not allowed", waivable);
  if (!r.BlockGroupUnlessType.empty() && !group.empty()) {
    if (auto it = r.BlockGroupUnlessType.find(group);
        it != r.BlockGroupUnlessType.end() && !hasTypeRequirement(type, it->second))
      add("block_group_unless_type", "group " + group + " only allowed for " + joinList(it->second), waivable);
  }
  if (r.RequireSceneNFO && s.Scene && IsBlank(s.SceneNFOPath)) add("require_scene_nfo", "scene release missing NFO", strict);
  if (r.RequireAudioLanguages && !IsDiscType(s.DiscType) && (!s.AudioLanguages || s.AudioLanguages->empty()))
    add("require_audio_languages", "missing audio language data", waivable);
  if (r.Language) {
    if (auto lang = EvaluateLanguageRule(r.Language, s); !lang.Met) add("language_rule", lang.Message, waivable);
  }
  return out;
}

}  // namespace strev::trackers
