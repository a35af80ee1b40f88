#include "trackers/evidence_validators.h"

#include <gtest/gtest.h>

#include <limits>

namespace evidence_validators_test {

using namespace strev;
using namespace strev::trackers;

const api::RuleDisposition kStrict{"strict"};
const api::RuleDisposition kAdvisory{"advisory"};

// The one failure a validator returned, as rule | reason | disposition | status; "" for none.
std::string one(const std::vector<api::RuleFailure>& failures) {
  if (failures.empty()) return "";
  EXPECT_EQ(failures.size(), 1u);
  const auto& f = failures.front();
  return f.Rule + " | " + f.Reason + " | " + f.Disposition.str() + " | " + f.EvidenceStatus.str();
}

api::PackageFacts package(std::string status) {
  api::PackageFacts p;
  p.Status = api::MetadataEvidenceStatus(status);
  return p;
}

TEST(EvidenceValidators, PackageLayoutRules) {
  auto withArchive = package("unavailable");
  withArchive.ArchiveFileCount = 2;
  auto withMKV = package("complete");
  withMKV.Extensions = {".mkv", ".nfo"};
  auto withSample = package("complete");
  withSample.ExtraKinds = {api::PackageFileKindSample};
  auto partialFolder = package("partial");
  partialFolder.SingleFileFolder = true;
  auto folder = package("complete");
  folder.SingleFileFolder = true;
  auto extras = package("bogus");
  extras.KnownFileCount = 3;
  extras.MediaFileCount = 2;
  auto seasons = package("partial");
  seasons.DetectedSeasons = {1, 2};

  PackageExtensionRule archives{.Disposition = kStrict, .MissingEvidenceDisposition = kAdvisory, .BlockArchives = true};
  PackageExtensionRule upperNoDot{.Disposition = kStrict, .MissingEvidenceDisposition = kAdvisory,
                                  .BlockedExtensions = {" MKV "}};
  PackageExtensionRule dotted{.Disposition = kStrict, .BlockedExtensions = {".mkv"}};
  PackageExtensionRule kinds{.Rule = " my_rule ", .Disposition = kStrict, .BlockedExtraKinds = {api::PackageFileKindSample}};
  EvidenceRule head{.Disposition = kStrict, .MissingEvidenceDisposition = api::RuleDisposition("warning")};

  struct Case {
    std::string name, got, want;
  } cases[] = {
      {"archives win over missing evidence", one(ValidatePackageExtensions(withArchive, archives)),
       "package_extensions | archive files are not allowed | strict | unavailable"},
      {"extension without dot, any case", one(ValidatePackageExtensions(withMKV, upperNoDot)),
       "package_extensions | package contains a blocked file extension | strict | complete"},
      {"extension with dot", one(ValidatePackageExtensions(withMKV, dotted)),
       "package_extensions | package contains a blocked file extension | strict | complete"},
      {"extra kind", one(ValidatePackageExtensions(withSample, kinds)),
       "my_rule | package contains a blocked extra-file kind | strict | complete"},
      {"no violation but incomplete", one(ValidatePackageExtensions(package(""), archives)),
       "package_extensions | complete package file evidence is required | advisory | unavailable"},
      {"clean complete package", one(ValidatePackageExtensions(package("complete"), archives)), ""},
      {"layout needs complete evidence first", one(ValidateSingleFileFolder(head, partialFolder)),
       "single_file_folder | complete source-layout evidence is required | advisory | partial"},
      {"single-file folder", one(ValidateSingleFileFolder(head, folder)),
       "single_file_folder | single-file folders are not allowed | strict | complete"},
      {"non-media files, unknown status", one(ValidateMediaOnlyPackage(head, extras)),
       "media_only_package | package contains non-media files | strict | unavailable"},
      {"media only, incomplete", one(ValidateMediaOnlyPackage(head, package("partial"))),
       "media_only_package | complete package file evidence is required | advisory | partial"},
      {"two seasons shown by partial evidence", one(ValidateMultiSeasonPackage(head, seasons)),
       "multi_season_package | multiple seasons are not allowed | strict | partial"},
      {"one season, contradictory", one(ValidateMultiSeasonPackage(head, package("contradictory"))),
       "multi_season_package | complete season evidence is required | advisory | contradictory"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(EvidenceValidators, EpisodeRanges) {
  auto season = [](int64_t s, std::vector<int64_t> eps) { return api::SeasonEpisodeFacts{s, std::move(eps)}; };
  struct Case {
    std::string name;
    std::vector<api::SeasonEpisodeFacts> episodes;
    int64_t season, first, last;
    std::string want;
  } cases[] = {
      {"season not in package", {season(1, {1, 2})}, 2, 0, 0, "required local episode range is missing"},
      {"gap with repeats", {season(1, {1, 2, 2, 4})}, 0, 0, 0, "season 1 local episode range is incomplete"},
      {"first bound below detected", {season(1, {3, 4, 5})}, 0, 1, 0, "season 1 local episode range is incomplete"},
      {"no bounds, contiguous", {season(1, {3, 4, 5})}, 0, 0, 0, ""},
      {"last bound above detected", {season(1, {1, 2, 3})}, 0, 0, 4, "season 1 local episode range is incomplete"},
      {"last below first", {season(1, {5})}, 0, 6, 3, "season 1 local episode range is incomplete"},
      {"empty episode list", {season(3, {})}, 0, 0, 0, "season 3 local episode range is incomplete"},
      {"only the chosen season counts", {season(1, {1, 3}), season(2, {1, 2})}, 2, 0, 0, ""},
      {"first incomplete season reported", {season(1, {1, 2}), season(2, {2, 4})}, 0, 0, 0,
       "season 2 local episode range is incomplete"},
      // Ranges this wide would hang a check that visits every number of the range.
      {"huge range", {season(1, {1, 4294967295})}, 0, 0, 0, "season 1 local episode range is incomplete"},
      {"whole int64 range", {season(1, {std::numeric_limits<int64_t>::min(), 0, std::numeric_limits<int64_t>::max()})},
       0, 0, 0, "season 1 local episode range is incomplete"},
      {"huge explicit bound", {season(1, {1})}, 0, 1, std::numeric_limits<int64_t>::max(),
       "season 1 local episode range is incomplete"},
  };
  for (const auto& c : cases) {
    auto p = package("complete");
    p.DetectedEpisodes = c.episodes;
    EpisodeRangeRule rule{.Disposition = kStrict, .MissingEvidenceDisposition = kAdvisory, .Season = c.season,
                          .FirstEpisode = c.first, .LastEpisode = c.last};
    auto failures = ValidateCompleteEpisodeRange(rule, p);
    EXPECT_EQ(failures.empty() ? "" : failures.front().Reason, c.want) << c.name;
  }
  // Completeness is checked before anything else, even before the scope.
  EpisodeRangeRule rule{.Disposition = kStrict, .MissingEvidenceDisposition = kAdvisory, .Season = 9};
  EXPECT_EQ(one(ValidateCompleteEpisodeRange(rule, package("partial"))),
            "complete_episode_range | complete local episode evidence is required | advisory | partial");
}

api::MediaFileFact file(std::string codec, std::vector<std::string> audio = {"en"}, std::vector<std::string> subs = {"en"}) {
  api::MediaFileFact f;
  f.Container = "MKV";
  f.Source = "BluRay";
  f.Resolution = "1080p";
  f.VideoCodec = std::move(codec);
  f.BitDepth = "10 bits";
  f.VideoTrackCount = 1;
  f.AudioLanguages = std::move(audio);
  f.SubtitleLanguages = std::move(subs);
  return f;
}

api::MediaFileFacts media(std::vector<api::MediaFileFact> files, int64_t expected, std::string status = "complete") {
  api::MediaFileFacts m;
  m.Status = api::MetadataEvidenceStatus(status);
  m.TechnicalStatus = api::MetadataEvidenceStatus(status);
  m.ExpectedFileCount = expected;
  m.Files = std::move(files);
  return m;
}

TEST(EvidenceValidators, PerFileUniformity) {
  UniformityRule defaults{.Disposition = kStrict, .MissingEvidenceDisposition = kAdvisory};
  UniformityRule languages{.Disposition = kStrict, .MissingEvidenceDisposition = kAdvisory,
                           .Fields = {"audio_languages", "subtitle_languages"}};
  UniformityRule subtitles{.Disposition = kStrict, .MissingEvidenceDisposition = kAdvisory,
                           .Fields = {"subtitle_languages"}};
  UniformityRule unknownField{.Disposition = kStrict, .MissingEvidenceDisposition = kAdvisory, .Fields = {"colour"}};
  struct Case {
    std::string name, got, want;
  } cases[] = {
      {"letter case does not matter", one(ValidatePerFileUniformity(defaults, media({file("HEVC"), file("hevc")}, 2))),
       ""},
      {"different codecs", one(ValidatePerFileUniformity(defaults, media({file("HEVC"), file("AVC")}, 2))),
       "per_file_uniformity | media files have non-uniform video_codec | strict | complete"},
      {"language sets compare as codes",
       one(ValidatePerFileUniformity(languages, media({file("HEVC", {"English", "ja"}), file("HEVC", {"jpn", "en"})}, 2))),
       ""},
      {"languages differ: waivable under a strict rule",
       one(ValidatePerFileUniformity(languages, media({file("HEVC", {"en"}), file("HEVC", {"fr"})}, 2))),
       "per_file_uniformity | media files have non-uniform audio_languages | waivable | complete"},
      {"a file without subtitles is not evidence",
       one(ValidatePerFileUniformity(subtitles, media({file("HEVC"), file("HEVC", {"en"}, {})}, 2))),
       "per_file_uniformity | complete per-file media evidence is required | advisory | complete"},
      {"expected count not reached",
       one(ValidatePerFileUniformity(defaults, media({file("HEVC"), file("HEVC")}, 3))),
       "per_file_uniformity | complete per-file media evidence is required | advisory | complete"},
      {"partial status", one(ValidatePerFileUniformity(defaults, media({file("HEVC")}, 1, "partial"))),
       "per_file_uniformity | complete per-file media evidence is required | advisory | partial"},
      {"unknown field is never present", one(ValidatePerFileUniformity(unknownField, media({file("HEVC")}, 1))),
       "per_file_uniformity | complete per-file media evidence is required | advisory | complete"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(EvidenceValidators, MediaConstraints) {
  auto eightBit = file("HEVC");
  eightBit.BitDepth = "8 bits";
  auto twoTracks = file("HEVC");
  twoTracks.VideoTrackCount = 2;
  auto noCodec = file("");
  auto noDepth = file("HEVC");
  noDepth.BitDepth = "unknown";
  auto hugeDepth = file("HEVC");
  hugeDepth.BitDepth = "99999999999999999999999999 bits";
  MediaConstraintRule base{.Disposition = kStrict, .MissingEvidenceDisposition = kAdvisory};
  auto with = [&](auto change) {
    MediaConstraintRule r = base;
    change(r);
    return r;
  };
  auto codecs = with([](auto& r) { r.VideoCodecs = {" hevc "}; });
  auto minDepth = with([](auto& r) { r.MinimumBitDepth = 10; });
  auto oneTrack = with([](auto& r) { r.MinimumVideoTracks = 1; r.MaximumVideoTracks = 1; });
  auto combos = with([](auto& r) { r.Combinations = {{.Container = "MP4"}, {.Container = "mkv", .VideoCodec = "AVC"}}; });
  auto comboCodec = with([](auto& r) { r.Combinations = {{.VideoCodec = "AVC"}}; });
  struct Case {
    std::string name, got, want;
  } cases[] = {
      {"no files whatever the status", one(ValidateMediaConstraints(media({}, 0, "complete"), base)),
       "media_constraints | media-file evidence is unavailable | advisory | complete"},
      {"allowed codec", one(ValidateMediaConstraints(media({file("HEVC")}, 1), codecs)), ""},
      {"disallowed codec in second file", one(ValidateMediaConstraints(media({file("HEVC"), file("AVC")}, 2), codecs)),
       "media_constraints | video codec is not allowed | strict | complete"},
      {"violation beats a missing fact", one(ValidateMediaConstraints(media({noCodec, file("AVC")}, 2), codecs)),
       "media_constraints | video codec is not allowed | strict | complete"},
      {"blank value is a missing fact", one(ValidateMediaConstraints(media({noCodec}, 1), codecs)),
       "media_constraints | complete technical media evidence is required | advisory | complete"},
      {"bit depth below minimum", one(ValidateMediaConstraints(media({eightBit}, 1), minDepth)),
       "media_constraints | bit depth 8 is below 10 | strict | complete"},
      {"no digits in bit depth", one(ValidateMediaConstraints(media({noDepth}, 1), minDepth)),
       "media_constraints | complete technical media evidence is required | advisory | complete"},
      {"overlong bit depth saturates", one(ValidateMediaConstraints(media({hugeDepth}, 1), minDepth)), ""},
      {"too many video tracks", one(ValidateMediaConstraints(media({twoTracks}, 1), oneTrack)),
       "media_constraints | video track count exceeds the allowed maximum | strict | complete"},
      {"no combination matches", one(ValidateMediaConstraints(media({file("HEVC")}, 1), combos)),
       "media_constraints | technical media combination is not allowed | strict | complete"},
      {"second combination matches", one(ValidateMediaConstraints(media({file("avc")}, 1), combos)), ""},
      {"combination cannot be judged", one(ValidateMediaConstraints(media({noCodec}, 1), comboCodec)),
       "media_constraints | complete technical media evidence is required | advisory | complete"},
      {"expected count unknown", one(ValidateMediaConstraints(media({file("HEVC")}, 0), codecs)),
       "media_constraints | complete technical media evidence is required | advisory | complete"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(EvidenceValidators, BitDepthDigits) {
  struct Case {
    std::string in;
    int64_t want;
  } cases[] = {
      {"10 bits", 10}, {"8", 8}, {"bits", 0}, {"", 0}, {"1a2", 12},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"9223372036854775808", std::numeric_limits<int64_t>::max()},
      {"123456789012345678901234567890", std::numeric_limits<int64_t>::max()},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseBitDepthDigits(c.in), c.want) << c.in;
}

TEST(EvidenceValidators, RequiredAssets) {
  api::AssetFacts facts;
  facts.Screenshots = api::completeAssetEvidence(true, 0);
  facts.NFO = api::completeAssetEvidence(true, 1);
  facts.DiscTally = api::unavailableAssetEvidence();
  facts.DVDMenus = api::completeAssetEvidence(false, 5);
  RequiredAssetRule rule{.Disposition = kStrict,
                         .MissingEvidenceDisposition = kAdvisory,
                         .Requirements = {{"screenshot", 0}, {"nfo", 1}, {"disctally", 1}, {"NFO", 1}, {"dvd_menu", 2}}};
  auto failures = ValidateRequiredAssets(rule, facts);
  std::vector<std::string> got;
  for (const auto& f : failures) got.push_back(f.Rule + " | " + f.Reason + " | " + f.Disposition.str() + " | " + f.EvidenceStatus.str());
  EXPECT_EQ(got, (std::vector<std::string>{
                     "required_asset_screenshot | screenshot requires at least 1 prepared asset(s) | strict | complete",
                     "required_asset_disctally | disctally readiness evidence is required | advisory | unavailable",
                     "required_asset_unknown | required asset kind is unknown | advisory | unavailable",
                     "required_asset_dvd_menu | dvd_menu requires at least 2 prepared asset(s) | strict | complete",
                 }));
}

}  // namespace evidence_validators_test
