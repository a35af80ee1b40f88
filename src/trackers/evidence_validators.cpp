#include "trackers/evidence_validators.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <set>

#include "base/strings.h"
#include "languageutil/languageutil.h"
#include "trackers/rule_failure.h"

namespace strev::trackers {
namespace {

const api::MetadataEvidenceStatus& complete() { return api::MetadataEvidenceComplete; }

bool isComplete(const api::MetadataEvidenceStatus& status) { return normalizeRuleEvidenceStatus(status) == complete(); }

std::string ruleID(std::string_view rule, std::string_view fallback) {
  std::string_view trimmed = TrimSpace(rule);
  return std::string(trimmed.empty() ? fallback : trimmed);
}

template <class Rule>
std::vector<api::RuleFailure> violation(const Rule& rule, std::string_view id, std::string_view reason,
                                        const api::MetadataEvidenceStatus& status) {
  return {NewEvidenceRuleFailure(id, reason, rule.Disposition, status)};
}

template <class Rule>
std::vector<api::RuleFailure> missing(const Rule& rule, std::string_view id, std::string_view reason,
                                      const api::MetadataEvidenceStatus& status) {
  return {NewEvidenceRuleFailure(id, reason, rule.MissingEvidenceDisposition, status)};
}

std::string normalizedExtension(std::string_view ext) {
  std::string e = ToLower(TrimSpace(ext));
  if (e.empty()) return e;
  if (e.front() != '.') e.insert(e.begin(), '.');
  return e;
}

bool sameFold(std::string_view a, std::string_view b) { return EqualFold(TrimSpace(a), TrimSpace(b)); }

// The language set of a list: present only when not empty and every entry is identified.
std::optional<std::string> languageSet(const std::vector<std::string>& values) {
  if (values.empty()) return std::nullopt;
  std::set<std::string> codes;
  for (const auto& v : values) {
    if (!languageutil::IsIdentifiedLanguage(v)) return std::nullopt;
    codes.insert(languageutil::NormalizeLanguageCode(v));
  }
  return Join(std::vector<std::string>(codes.begin(), codes.end()), ",");
}

std::optional<std::string> nonBlank(std::string_view text) {
  std::string_view t = TrimSpace(text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<std::string> uniformityValue(const api::MediaFileFact& f, std::string_view field) {
  if (field == "container") return nonBlank(f.Container);
  if (field == "source") return nonBlank(f.Source);
  if (field == "resolution") return nonBlank(f.Resolution);
  if (field == "video_codec") return nonBlank(f.VideoCodec);
  if (field == "video_encode") return nonBlank(f.VideoEncode);
  if (field == "bit_depth") return nonBlank(f.BitDepth);
  if (field == "video_track_count") {
    if (f.VideoTrackCount > 0) return std::to_string(f.VideoTrackCount);
    return std::nullopt;
  }
  if (field == "audio_languages") return languageSet(f.AudioLanguages);
  if (field == "subtitle_languages") return languageSet(f.SubtitleLanguages);
  return std::nullopt;
}

const api::AssetEvidence* assetEvidence(const api::AssetFacts& facts, std::string_view kind) {
  if (kind == "nfo") return &facts.NFO;
  if (kind == "disctally") return &facts.DiscTally;
  if (kind == "dudivedod_json") return &facts.DudivEdodJSON;
  if (kind == "dudivedod_text") return &facts.DudivEdodText;
  if (kind == "dvd_vob_dudivedod") return &facts.DVDVOBDudivEdod;
  if (kind == "screenshot") return &facts.Screenshots;
  if (kind == "hosted_screenshot") return &facts.HostedScreenshots;
  if (kind == "dvd_menu") return &facts.DVDMenus;
  if (kind == "hosted_dvd_menu") return &facts.HostedDVDMenus;
  return nullptr;
}

// Whether the distinct episodes cover [first, last] without a gap. Counting the distinct
// numbers inside the range never walks the range itself, so the width of the range costs
// nothing.
bool rangeComplete(std::vector<int64_t> episodes, int64_t first_bound, int64_t last_bound) {
  if (episodes.empty()) return false;
  std::sort(episodes.begin(), episodes.end());
  episodes.erase(std::unique(episodes.begin(), episodes.end()), episodes.end());
  const int64_t first = first_bound > 0 ? first_bound : episodes.front();
  const int64_t last = last_bound > 0 ? last_bound : episodes.back();
  if (last < first) return false;
  const auto inside = static_cast<unsigned __int128>(std::count_if(
      episodes.begin(), episodes.end(), [&](int64_t e) { return e >= first && e <= last; }));
  const auto width = static_cast<unsigned __int128>(static_cast<__int128>(last) - static_cast<__int128>(first)) + 1;
  return inside == width;
}

}  // namespace

const std::vector<MediaUniformityField>& DefaultUniformityFields() {
  static const std::vector<MediaUniformityField> fields = {"container",   "source",    "resolution",
                                                           "video_codec", "bit_depth", "video_track_count"};
  return fields;
}

int64_t ParseBitDepthDigits(std::string_view text) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') continue;
    const int digit = c - '0';
    if (value > (kMax - digit) / 10) return kMax;
    value = value * 10 + digit;
  }
  return value;
}

std::vector<api::RuleFailure> ValidatePackageExtensions(const api::PackageFacts& facts,
                                                        const PackageExtensionRule& rule) {
  const std::string id = ruleID(rule.Rule, "package_extensions");
  if (rule.BlockArchives && facts.ArchiveFileCount > 0) {
    return violation(rule, id, "archive files are not allowed", facts.Status);
  }
  for (const auto& blocked : rule.BlockedExtensions) {
    const std::string want = normalizedExtension(blocked);
    if (want.empty()) continue;
    if (std::find(facts.Extensions.begin(), facts.Extensions.end(), want) != facts.Extensions.end()) {
      return violation(rule, id, "package contains a blocked file extension", facts.Status);
    }
  }
  for (const auto& kind : facts.ExtraKinds) {
    if (std::find(rule.BlockedExtraKinds.begin(), rule.BlockedExtraKinds.end(), kind) != rule.BlockedExtraKinds.end()) {
      return violation(rule, id, "package contains a blocked extra-file kind", facts.Status);
    }
  }
  if (!isComplete(facts.Status)) return missing(rule, id, "complete package file evidence is required", facts.Status);
  return {};
}

std::vector<api::RuleFailure> ValidateMediaOnlyPackage(const EvidenceRule& rule, const api::PackageFacts& facts) {
  const std::string id = ruleID(rule.Rule, "media_only_package");
  if (facts.MediaFileCount < facts.KnownFileCount) {
    return violation(rule, id, "package contains non-media files", facts.Status);
  }
  if (!isComplete(facts.Status)) return missing(rule, id, "complete package file evidence is required", facts.Status);
  return {};
}

std::vector<api::RuleFailure> ValidateSingleFileFolder(const EvidenceRule& rule, const api::PackageFacts& facts) {
  const std::string id = ruleID(rule.Rule, "single_file_folder");
  if (!isComplete(facts.Status)) return missing(rule, id, "complete source-layout evidence is required", facts.Status);
  if (facts.SingleFileFolder) return violation(rule, id, "single-file folders are not allowed", facts.Status);
  return {};
}

std::vector<api::RuleFailure> ValidateMultiSeasonPackage(const EvidenceRule& rule, const api::PackageFacts& facts) {
  const std::string id = ruleID(rule.Rule, "multi_season_package");
  if (facts.DetectedSeasons.size() > 1) return violation(rule, id, "multiple seasons are not allowed", facts.Status);
  if (!isComplete(facts.Status)) return missing(rule, id, "complete season evidence is required", facts.Status);
  return {};
}

std::vector<api::RuleFailure> ValidateCompleteEpisodeRange(const EpisodeRangeRule& rule,
                                                           const api::PackageFacts& facts) {
  const std::string id = ruleID(rule.Rule, "complete_episode_range");
  if (!isComplete(facts.Status)) {
    return missing(rule, id, "complete local episode evidence is required", facts.Status);
  }
  bool any = false;
  for (const auto& entry : facts.DetectedEpisodes) {
    if (rule.Season > 0 && entry.Season != rule.Season) continue;
    any = true;
    if (!rangeComplete(entry.Episodes, rule.FirstEpisode, rule.LastEpisode)) {
      return violation(rule, id, fmt::format("season {} local episode range is incomplete", entry.Season),
                       facts.Status);
    }
  }
  if (!any) return violation(rule, id, "required local episode range is missing", facts.Status);
  return {};
}

std::vector<api::RuleFailure> ValidatePerFileUniformity(const UniformityRule& rule, const api::MediaFileFacts& facts) {
  const std::string id = ruleID(rule.Rule, "per_file_uniformity");
  const auto& fields = rule.Fields.empty() ? DefaultUniformityFields() : rule.Fields;
  bool allPresent = true;
  for (const auto& field : fields) {
    std::optional<std::string> reference;
    for (const auto& file : facts.Files) {
      auto value = uniformityValue(file, field);
      if (!value) {
        allPresent = false;
        continue;
      }
      if (!reference) {
        reference = std::move(value);
        continue;
      }
      if (!sameFold(*reference, *value)) {
        const bool languages = field == "audio_languages" || field == "subtitle_languages";
        const api::RuleDisposition disposition = languages ? api::RuleDispositionWaivable : rule.Disposition;
        return {NewEvidenceRuleFailure(id, fmt::format("media files have non-uniform {}", field), disposition,
                                       facts.Status)};
      }
    }
  }
  const bool counted = facts.ExpectedFileCount > 0 &&
                       facts.ExpectedFileCount == static_cast<int64_t>(facts.Files.size());
  if (!allPresent || !counted || !isComplete(facts.Status)) {
    return missing(rule, id, "complete per-file media evidence is required", facts.Status);
  }
  return {};
}

std::vector<api::RuleFailure> ValidateMediaConstraints(const api::MediaFileFacts& facts,
                                                       const MediaConstraintRule& rule) {
  const std::string id = ruleID(rule.Rule, "media_constraints");
  const api::MetadataEvidenceStatus& status = facts.TechnicalStatus;
  if (facts.Files.empty()) return missing(rule, id, "media-file evidence is unavailable", status);

  bool missingFact = false;
  auto allowed = [](const std::vector<std::string>& list, std::string_view value) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& entry) { return sameFold(entry, value); });
  };
  for (const auto& file : facts.Files) {
    const struct {
      const std::vector<std::string>& list;
      const std::string& value;
      std::string_view label;
    } lists[] = {
        {rule.Containers, file.Container, "container"},     {rule.VideoCodecs, file.VideoCodec, "video codec"},
        {rule.Sources, file.Source, "source"},              {rule.Resolutions, file.Resolution, "resolution"},
        {rule.BitDepths, file.BitDepth, "bit depth"},
    };
    std::optional<std::string> fileViolation;
    for (const auto& l : lists) {
      if (l.list.empty()) continue;
      if (IsBlank(l.value)) {
        missingFact = true;
        continue;
      }
      if (!allowed(l.list, l.value)) {
        fileViolation = fmt::format("{} is not allowed", l.label);
        break;
      }
    }
    if (!fileViolation && rule.MinimumBitDepth > 0) {
      const int64_t depth = ParseBitDepthDigits(file.BitDepth);
      if (depth == 0) {
        missingFact = true;
      } else if (depth < rule.MinimumBitDepth) {
        fileViolation = fmt::format("bit depth {} is below {}", depth, rule.MinimumBitDepth);
      }
    }
    if (!fileViolation && (rule.MinimumVideoTracks > 0 || rule.MaximumVideoTracks > 0)) {
      if (file.VideoTrackCount <= 0) {
        missingFact = true;
      } else if (rule.MinimumVideoTracks > 0 && file.VideoTrackCount < rule.MinimumVideoTracks) {
        fileViolation = "video track count is below the required minimum";
      } else if (rule.MaximumVideoTracks > 0 && file.VideoTrackCount > rule.MaximumVideoTracks) {
        fileViolation = "video track count exceeds the allowed maximum";
      }
    }
    if (!fileViolation && !rule.Combinations.empty()) {
      bool matched = false;
      bool undecidable = false;
      for (const auto& c : rule.Combinations) {
        const std::pair<const std::string&, const std::string&> pairs[] = {
            {c.Container, file.Container},   {c.VideoCodec, file.VideoCodec}, {c.Source, file.Source},
            {c.Resolution, file.Resolution}, {c.BitDepth, file.BitDepth},
        };
        bool ok = true;
        for (const auto& [want, have] : pairs) {
          if (IsBlank(want)) continue;
          if (IsBlank(have)) undecidable = true;
          if (!sameFold(want, have)) ok = false;
        }
        if (ok) {
          matched = true;
          break;
        }
      }
      if (!matched) {
        if (undecidable) {
          missingFact = true;
        } else {
          fileViolation = "technical media combination is not allowed";
        }
      }
    }
    if (fileViolation) return violation(rule, id, *fileViolation, status);
  }
  const bool counted = facts.ExpectedFileCount > 0 &&
                       facts.ExpectedFileCount == static_cast<int64_t>(facts.Files.size());
  if (missingFact || !counted || !isComplete(status)) {
    return missing(rule, id, "complete technical media evidence is required", status);
  }
  return {};
}

std::vector<api::RuleFailure> ValidateRequiredAssets(const RequiredAssetRule& rule, const api::AssetFacts& facts) {
  const std::string base = ruleID(rule.Rule, "required_asset");
  std::vector<api::RuleFailure> failures;
  for (const auto& req : rule.Requirements) {
    const api::AssetEvidence* evidence = assetEvidence(facts, req.Kind);
    if (evidence == nullptr) {
      failures.push_back(NewEvidenceRuleFailure(base + "_unknown", "required asset kind is unknown",
                                                rule.MissingEvidenceDisposition, api::MetadataEvidenceUnavailable));
      continue;
    }
    const std::string id = base + "_" + req.Kind;
    if (isComplete(evidence->Status)) {
      const int64_t need = req.MinimumCount < 1 ? 1 : req.MinimumCount;
      if (!evidence->Ready || evidence->Count < need) {
        failures.push_back(NewEvidenceRuleFailure(
            id, fmt::format("{} requires at least {} prepared asset(s)", req.Kind, need), rule.Disposition,
            evidence->Status));
      }
      continue;
    }
    failures.push_back(NewEvidenceRuleFailure(id, fmt::format("{} readiness evidence is required", req.Kind),
                                              rule.MissingEvidenceDisposition, evidence->Status));
  }
  return failures;
}

}  // namespace strev::trackers
