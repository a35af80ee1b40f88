// Evidence validators: pure checks of one aspect of a prepared release (its package file list,
// its seasons and episodes, the uniformity and technical limits of its media files, and the
// prepared assets) that tracker implementations call from their own rule checks with their own
// rule ids and dispositions.
//
// Every validator tells a violation (the evidence shows the release breaks the rule; the
// failure carries the rule's `Disposition`) from missing evidence (the evidence is not complete
// enough to show the rule holds; `MissingEvidenceDisposition`). Only the evidence status
// "complete" lets a rule pass. The validators read nothing but their arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/named_types.h"
#include "api/package_facts.h"
#include "api/readiness.h"
#include "api/validation_subject.h"

namespace strev::trackers {

// The head every validator receives. A blank rule id selects the validator's default id.
struct EvidenceRule {
  std::string Rule;
  api::RuleDisposition Disposition;
  api::RuleDisposition MissingEvidenceDisposition;
};

struct PackageExtensionRule {
  std::string Rule;
  api::RuleDisposition Disposition;
  api::RuleDisposition MissingEvidenceDisposition;
  bool BlockArchives = false;
  // With or without the leading dot, any case.
  std::vector<std::string> BlockedExtensions;
  // Compared exactly with the package's extra-file kinds.
  std::vector<api::PackageFileKind> BlockedExtraKinds;
};

struct EpisodeRangeRule {
  std::string Rule;
  api::RuleDisposition Disposition;
  api::RuleDisposition MissingEvidenceDisposition;
  int64_t Season = 0;        // > 0 restricts the check to that season
  int64_t FirstEpisode = 0;  // <= 0: the lowest detected episode of the season
  int64_t LastEpisode = 0;   // <= 0: the highest detected episode of the season
};

// One per-file fact: "container", "source", "resolution", "video_codec", "video_encode",
// "bit_depth", "video_track_count", "audio_languages", "subtitle_languages". Any other value is
// never present.
using MediaUniformityField = std::string;

struct UniformityRule {
  std::string Rule;
  api::RuleDisposition Disposition;
  api::RuleDisposition MissingEvidenceDisposition;
  std::vector<MediaUniformityField> Fields;  // empty: the default fields
};

// "nfo", "disctally", "dudivedod_json", "dudivedod_text", "dvd_vob_dudivedod", "screenshot",
// "hosted_screenshot", "dvd_menu", "hosted_dvd_menu"; compared exactly.
using AssetKind = std::string;

struct AssetRequirement {
  AssetKind Kind;
  int64_t MinimumCount = 0;  // below 1 reads 1
};

struct RequiredAssetRule {
  std::string Rule;
  api::RuleDisposition Disposition;
  api::RuleDisposition MissingEvidenceDisposition;
  std::vector<AssetRequirement> Requirements;
};

// One allowed combination of technical facts; a blank field matches anything.
struct MediaCombination {
  std::string Container;
  std::string VideoCodec;
  std::string Source;
  std::string Resolution;
  std::string BitDepth;
};

struct MediaConstraintRule {
  std::string Rule;
  api::RuleDisposition Disposition;
  api::RuleDisposition MissingEvidenceDisposition;
  // Allowed values (trimmed, case ignored); an empty list does not restrict.
  std::vector<std::string> Containers;
  std::vector<std::string> VideoCodecs;
  std::vector<std::string> Sources;
  std::vector<std::string> Resolutions;
  std::vector<std::string> BitDepths;
  // 0 or less does not restrict.
  int64_t MinimumBitDepth = 0;
  int64_t MinimumVideoTracks = 0;
  int64_t MaximumVideoTracks = 0;
  std::vector<MediaCombination> Combinations;  // empty does not restrict
};

// The default uniformity fields, in order.
const std::vector<MediaUniformityField>& DefaultUniformityFields();

// Every validator returns the failures it found, an empty list when the rule holds; all but
// ValidateRequiredAssets return at most one.
std::vector<api::RuleFailure> ValidatePackageExtensions(const api::PackageFacts& facts, const PackageExtensionRule& rule);
std::vector<api::RuleFailure> ValidateMediaOnlyPackage(const EvidenceRule& rule, const api::PackageFacts& facts);
std::vector<api::RuleFailure> ValidateSingleFileFolder(const EvidenceRule& rule, const api::PackageFacts& facts);
std::vector<api::RuleFailure> ValidateMultiSeasonPackage(const EvidenceRule& rule, const api::PackageFacts& facts);
// The range is judged by counting distinct episodes inside it, so a range of any width costs
// only the size of the episode list.
std::vector<api::RuleFailure> ValidateCompleteEpisodeRange(const EpisodeRangeRule& rule, const api::PackageFacts& facts);
// A difference of audio or subtitle languages is always "waivable", whatever the rule says.
std::vector<api::RuleFailure> ValidatePerFileUniformity(const UniformityRule& rule, const api::MediaFileFacts& facts);
std::vector<api::RuleFailure> ValidateMediaConstraints(const api::MediaFileFacts& facts, const MediaConstraintRule& rule);
// One failure per unmet requirement, in requirement order, under the rule id + "_" + kind.
std::vector<api::RuleFailure> ValidateRequiredAssets(const RequiredAssetRule& rule, const api::AssetFacts& facts);

// The bit depth of a text: its ASCII digits in order as one decimal number ("10 bits" reads
// 10). Saturates at the largest int64 instead of overflowing; 0 when there are no digits.
int64_t ParseBitDepthDigits(std::string_view text);

}  // namespace strev::trackers
