#include "api/package_facts.h"

#include <gtest/gtest.h>

#include "api/fingerprint.h"
#include "api/provider_metadata.h"
#include "json/codec.h"

namespace strev::api {
namespace package_facts_test {

TEST(PackageFactsTest, DetectedFileSeason) {
  struct Case {
    std::string path;
    std::optional<int64_t> want;
  };
  const std::vector<Case> cases = {
      {"/tv/Show.S01.1080p.mkv", 1},
      {"Show S2024E01 Title.mkv", 2024},
      {"/tv/S03/Show.S01E02.mkv", 1},  // the base name only
      {"ShowS01E02.mkv", std::nullopt},  // "S" directly after a letter
      {"s05e01.mkv", 5},
      {"Show.S01S02.mkv", 1},
      {"Show.S123.mkv", std::nullopt},
      {"Show.S0123.mkv", 123},
      {"Show.S01x.mkv", std::nullopt},
      {"Show.S01", 1},
      {"Show_S10-E01.mkv", 10},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(DetectedFileSeason(c.path), c.want) << c.path;
}

TEST(PackageFactsTest, PatternsAndTables) {
  EXPECT_TRUE(matchesArchivePartPattern(".R01"));
  EXPECT_TRUE(matchesArchivePartPattern(".r001"));
  EXPECT_FALSE(matchesArchivePartPattern(".r1"));
  EXPECT_FALSE(matchesArchivePartPattern(".r0001"));
  EXPECT_FALSE(matchesArchivePartPattern(".rar"));
  EXPECT_EQ(episodeTokenNumbers("Show.S01E01E02.e123456"), (std::vector<int64_t>{1, 2, 1234}));
  EXPECT_TRUE(isValidationVideoExtension(".MKV"));
  EXPECT_FALSE(isValidationVideoExtension("mkv"));
  EXPECT_EQ(validationPathExtension("/a.b/c"), "");
  EXPECT_EQ(validationPathExtension("C:\\x.y\\file"), "");
  EXPECT_EQ(validationPathExtension("/a/File.MKV"), ".mkv");
  EXPECT_EQ(validationPathExtension("/a/archive.tar.GZ"), ".gz");
}

TEST(PackageFactsTest, FileKinds) {
  struct Case {
    std::string path;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"/r/movie.r00", "archive"},        {"/r/movie.7z", "archive"},
      {"/r/movie.srt", "external_subtitle"}, {"/r/movie.sample.mkv", "sample"},
      {"/r/Proof/cover.jpg", "proof"},    {"/r/movie-proof.png", "proof"},
      {"/r/movie.nfo", "nfo"},            {"/r/movie.sfv", "checksum"},
      {"/r/cover.webp", "image"},         {"/r/readme.txt", "text"},
      {"/r/setup.exe", "executable"},     {"/r/movie.mkv", "media"},
      {"/r/movie.iso", "other"},          {"/r/noext", "other"},
  };
  for (const auto& c : cases) {
    const std::string ext = validationPathExtension(c.path);
    EXPECT_EQ(validationPackageFileKind(c.path, ext, isValidationVideoExtension(ext)).str(), c.want) << c.path;
  }
}

TEST(PackageFactsTest, DerivePackageFacts) {
  const std::vector<std::string> files = {
      "/r/Show/Show.S02E03.mkv", " /r/Show/Show.S02E03.mkv ", "/r/Show/Show.S01E03.mkv",
      "/r/Show/Show.S01E01.mkv", "/r/Show/./Show.S01E03.sample.mkv", "/r/Show/Subs/Show.S01E01.srt",
      "/r/Show/movie.r00",       "/elsewhere/info.nfo", "", "   ",
  };
  PackageFacts facts = deriveValidationPackageFacts(" /r/Show/ ", files, MetadataEvidenceStatus(),
                                                    SubmissionContentScope("file_set"));
  EXPECT_EQ(facts.Status, "partial");
  EXPECT_EQ(facts.Scope, "");  // no inventory: no scope
  EXPECT_EQ(facts.KnownFileCount, 7);
  EXPECT_EQ(facts.MediaFileCount, 4);  // the sample is still a video file
  EXPECT_EQ(facts.ArchiveFileCount, 1);
  EXPECT_EQ(facts.ExternalSubtitleFileCount, 1);
  EXPECT_EQ(facts.ExternalFileCount, 1);
  EXPECT_EQ(facts.NestedFileCount, 1);
  EXPECT_EQ(facts.Extensions, (std::vector<std::string>{".mkv", ".nfo", ".r00", ".srt"}));
  EXPECT_EQ(facts.ExtraKinds, (std::vector<PackageFileKind>{PackageFileKindNFO, PackageFileKindSample}));
  EXPECT_EQ(facts.DetectedSeasons, (std::vector<int64_t>{1, 2}));
  ASSERT_EQ(facts.DetectedEpisodes.size(), 2u);
  EXPECT_EQ(facts.DetectedEpisodes[0], (SeasonEpisodeFacts{1, {1, 3}}));
  EXPECT_EQ(facts.DetectedEpisodes[1], (SeasonEpisodeFacts{2, {3}}));
  EXPECT_FALSE(facts.SingleFileFolder);
}

TEST(PackageFactsTest, SingleFileFolderAndInventory) {
  struct Case {
    std::string name;
    std::string source;
    std::vector<std::string> files;
    std::string status;
    std::string scope;
    bool want_single;
    std::string want_status;
  };
  const std::vector<Case> cases = {
      {"file in folder, file set", "/r/Movie", {"/r/Movie/Movie.mkv"}, "complete", "file_set", true, "complete"},
      {"file in folder, single file", "/r/Movie", {"/r/Movie/Movie.mkv"}, "complete", "single_file", false,
       "complete"},
      {"the source itself", "/r/Movie.mkv", {"/R/movie.MKV"}, "", "", false, "partial"},
      {"no source path", "", {"Movie/Movie.mkv"}, "", "", false, "partial"},
      {"two files", "/r/M", {"/r/M/a.mkv", "/r/M/b.mkv"}, "", "", false, "partial"},
      {"nothing seen", "/r/M", {" "}, "", "", false, "unavailable"},
      {"nothing seen, inventory", "/r/M", {}, "partial", "file_set", false, "partial"},
  };
  for (const auto& c : cases) {
    PackageFacts facts = deriveValidationPackageFacts(c.source, c.files, MetadataEvidenceStatus(c.status),
                                                      SubmissionContentScope(c.scope));
    EXPECT_EQ(facts.SingleFileFolder, c.want_single) << c.name;
    EXPECT_EQ(facts.Status.str(), c.want_status) << c.name;
    EXPECT_EQ(facts.Scope.str(), c.status.empty() ? "" : c.scope) << c.name;
  }
  PackageFacts nested = deriveValidationPackageFacts("", {"Movie/Movie.mkv", "a.mkv"}, {}, {});
  EXPECT_EQ(nested.NestedFileCount, 1);
  EXPECT_EQ(nested.ExternalFileCount, 0);
}

TEST(PackageFactsTest, ExternalPaths) {
  PackageFacts facts = deriveValidationPackageFacts(
      "/r/Show", {"/r/Show2/a.mkv", "/r/a.mkv", "relative/a.mkv", "/r/Show/../Show/b.mkv"}, {}, {});
  EXPECT_EQ(facts.ExternalFileCount, 3);
  EXPECT_EQ(facts.NestedFileCount, 0);
}

TEST(MediaFileFactsTest, ResolvedFactsAreUsedAsTheyAre) {
  ValidationMediaFileInput input;
  input.Resolved.Status = MetadataEvidenceStatus("complete");
  input.Resolved.Files.push_back(MediaFileFact{});
  input.Resolved.Files[0].AudioLanguages = {"en"};
  input.Container = "mkv";
  MediaFileFacts facts = deriveValidationMediaFileFacts(input, 3);
  EXPECT_EQ(facts, input.Resolved);
}

TEST(MediaFileFactsTest, SynthesisedPrimaryFact) {
  ValidationMediaFileInput nothing;
  nothing.EncodeSettings = EncodeSettingsStatus("present");
  MediaFileFacts empty = deriveValidationMediaFileFacts(nothing, 2);
  EXPECT_TRUE(empty.Files.empty());
  EXPECT_EQ(empty.Status, "unavailable");
  EXPECT_EQ(empty.TechnicalStatus, "unavailable");
  EXPECT_EQ(empty.LanguageStatus, "unavailable");
  EXPECT_EQ(empty.ExpectedFileCount, 2);

  ValidationMediaFileInput input;
  input.FileList = {"  /r/Movie/./Movie.mkv ", "/r/other.mkv"};
  input.Container = " matroska ";
  input.VideoEncoder = "x264";
  input.HDR.Formats = {HDRFormat("hdr10")};
  input.EncodeSettings = EncodeSettingsStatus("missing");
  MediaFileFacts facts = deriveValidationMediaFileFacts(input, 1);
  ASSERT_EQ(facts.Files.size(), 1u);
  const MediaFileFact& fact = facts.Files[0];
  EXPECT_TRUE(fact.Primary);
  EXPECT_EQ(fact.FileName, "Movie.mkv");
  EXPECT_EQ(fact.Container, "matroska");
  EXPECT_EQ(fact.VideoEncoder, "x264");
  EXPECT_EQ(fact.HDRFacts.Formats, input.HDR.Formats);
  EXPECT_FALSE(fact.HasEncodeSettings);
  EXPECT_TRUE(fact.EncodeSettingsKnown);
  EXPECT_EQ(facts.Status, "partial");
  EXPECT_EQ(facts.TechnicalStatus, "partial");
  EXPECT_EQ(facts.LanguageStatus, "unavailable");

  ValidationMediaFileInput languages;
  languages.OriginalLanguage = "  ja ";
  languages.HasEncodeSettings = true;
  MediaFileFacts by_language = deriveValidationMediaFileFacts(languages, 0);
  ASSERT_EQ(by_language.Files.size(), 1u);
  EXPECT_EQ(by_language.OriginalLanguage, "ja");
  EXPECT_EQ(by_language.Files[0].FileName, "");
  EXPECT_TRUE(by_language.Files[0].HasEncodeSettings);
  EXPECT_TRUE(by_language.Files[0].EncodeSettingsKnown);
  EXPECT_EQ(by_language.TechnicalStatus, "unavailable");
  EXPECT_EQ(by_language.LanguageStatus, "partial");
}

TEST(MediaFileFactsTest, OriginalLanguageOrder) {
  SourceScopedMetadata metadata;
  EXPECT_EQ(validationOriginalLanguage(metadata), "");
  metadata.TVmaze = TVmazeMetadata{};
  metadata.TVmaze->Language = "English";
  metadata.IMDB = IMDBMetadata{};
  metadata.IMDB->OriginalLanguage = " fr ";
  metadata.TMDB = TMDBMetadata{};
  metadata.TMDB->OriginalLanguage = "  ";
  EXPECT_EQ(validationOriginalLanguage(metadata), "fr");
  metadata.TVDB = TVDBMetadata{};
  metadata.TVDB->OriginalLanguage = "jpn";
  EXPECT_EQ(validationOriginalLanguage(metadata), "jpn");
}

TEST(MediaFileFactsTest, JsonAndCopy) {
  MediaFileFacts facts;
  facts.Files.push_back(MediaFileFact{});
  facts.Files[0].SubtitleLanguages = {"en"};
  const std::string encoded = *json::Marshal(facts);
  EXPECT_NE(encoded.find(R"("HDRFacts":{"origin":"","status":""})"), std::string::npos) << encoded;
  MediaFileFacts copy = facts.Clone();
  copy.Files[0].SubtitleLanguages.push_back("fr");
  EXPECT_EQ(facts.Files[0].SubtitleLanguages.size(), 1u);
  auto round = clonePreparedValue(facts);
  ASSERT_TRUE(round);
  EXPECT_EQ(*round, facts);
}

}  // namespace package_facts_test
}  // namespace strev::api
