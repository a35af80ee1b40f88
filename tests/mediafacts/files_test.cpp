#include "mediafacts/files.h"

#include <gtest/gtest.h>

#include "api/identity.h"

namespace strev::mediafacts {
namespace files_test {

using Langs = std::vector<std::string>;

api::MediaTrackFacts Track(std::string resource, std::string kind, Langs languages, bool commentary = false) {
  api::MediaTrackFacts track;
  track.ResourceID = std::move(resource);
  track.Kind = api::MediaTrackKind(kind);
  track.Languages = std::move(languages);
  track.Commentary = commentary;
  return track;
}

api::MediaFileFact File(std::string resource, bool primary = false) {
  api::MediaFileFact file;
  file.ResourceID = std::move(resource);
  file.Primary = primary;
  file.Container = "mkv";
  file.Source = "BluRay";
  file.Resolution = "1080p";
  file.VideoCodec = "HEVC";
  file.BitDepth = "10";
  file.VideoTrackCount = 1;
  return file;
}

TEST(TrackResourceIDTest, DigestOfTheTrimmedKey) {
  // SHA-256 of "abc" begins ba7816bf 8f01cfea 414140de.
  EXPECT_EQ(TrackResourceID("abc"), "media_ba7816bf8f01cfea414140de");
  EXPECT_EQ(TrackResourceID("  abc\n"), TrackResourceID("abc"));
  EXPECT_NE(TrackResourceID("/media/a.mkv"), TrackResourceID("/media/b.mkv"));
  EXPECT_EQ(TrackResourceID("/media/a.mkv").size(), 30u);
}

TEST(ResolveResourceLanguagesTest, TracksOfTheFileOnly) {
  const std::string id = TrackResourceID("/media/ep1.mkv");
  const std::vector<api::MediaTrackFacts> tracks = {
      Track(id, "audio", {"en"}),
      Track(id, "audio", {"Klingonish"}, true),
      Track(id, "subtitle", {"French", "fr"}),
      Track(TrackResourceID("/media/ep2.mkv"), "audio", {"German"}),
  };
  api::MediaFileFact file = File(id);
  file.AudioLanguages = {"stale"};
  const api::MediaFileFact got = ResolveResourceLanguages(tracks, file);
  EXPECT_EQ(got.AudioLanguages, Langs{"English"});
  EXPECT_EQ(got.SubtitleLanguages, Langs{"French"});
  // Commentary in an unresolved language does not make the audio partial.
  EXPECT_EQ(got.AudioStatus.str(), "complete");
  EXPECT_EQ(got.SubtitleStatus.str(), "complete");

  api::MediaFileFact no_video = File(id);
  no_video.VideoTrackCount = 0;
  const api::MediaFileFact unavailable = ResolveResourceLanguages(tracks, no_video);
  EXPECT_EQ(unavailable.AudioStatus.str(), "unavailable");
  EXPECT_EQ(unavailable.SubtitleStatus.str(), "unavailable");

  const std::vector<api::MediaTrackFacts> unknown = {Track(id, "audio", {"und"})};
  EXPECT_EQ(ResolveResourceLanguages(unknown, File(id)).AudioStatus.str(), "partial");
}

TEST(SummarizeFilesTest, Statuses) {
  api::MediaFileFacts files;
  EXPECT_EQ(SummarizeFiles(files).Status.str(), "unavailable");
  EXPECT_EQ(SummarizeFiles(files).TechnicalStatus.str(), "unavailable");
  EXPECT_EQ(SummarizeFiles(files).LanguageStatus.str(), "unavailable");

  api::MediaFileFact good = File("r1");
  good.AudioStatus = good.SubtitleStatus = api::MetadataEvidenceStatus("complete");
  files.Files = {good};
  files.ExpectedFileCount = 1;
  api::MediaFileFacts got = SummarizeFiles(files);
  EXPECT_EQ(got.Status.str(), "complete");

  files.ExpectedFileCount = 0;
  got = SummarizeFiles(files);
  EXPECT_EQ(got.TechnicalStatus.str(), "partial");
  EXPECT_EQ(got.LanguageStatus.str(), "partial");
  EXPECT_EQ(got.Status.str(), "partial");

  files.ExpectedFileCount = 1;
  files.Files[0].BitDepth = "0";
  got = SummarizeFiles(files);
  EXPECT_EQ(got.TechnicalStatus.str(), "partial");
  EXPECT_EQ(got.LanguageStatus.str(), "complete");

  files.Files[0] = good;
  files.Files[0].VideoTrackCount = 0;
  files.Files[0].AudioStatus = api::MetadataEvidenceStatus("unavailable");
  got = SummarizeFiles(files);
  EXPECT_EQ(got.LanguageStatus.str(), "partial");
}

TEST(ResolveFilesTest, PrimaryFileStandsForTheRelease) {
  api::MediaFacts facts;
  facts.Container = "M2TS";
  facts.Source = "BluRay";
  facts.VideoCodec = "AVC";
  facts.VideoEncode = "";
  facts.BitDepth = "8";
  facts.AudioLanguages = Langs{"English"};
  facts.SubtitleLanguages = Langs{"English"};
  facts.OriginalLanguage = "English";
  facts.Tracks = {Track("", "audio", {"English"})};
  api::MediaFileFact primary;
  primary.Primary = true;
  primary.VideoTrackCount = 1;
  facts.MediaFileFacts.Files = {primary};
  facts.MediaFileFacts.ExpectedFileCount = 1;

  api::MediaFileFacts got = ResolveFiles("1080p", facts);
  ASSERT_EQ(got.Files.size(), 1u);
  EXPECT_EQ(got.OriginalLanguage, "English");
  EXPECT_EQ(got.Files[0].Container, "ts");
  EXPECT_EQ(got.Files[0].Resolution, "1080p");
  EXPECT_EQ(got.Files[0].AudioLanguages, Langs{"English"});
  EXPECT_EQ(got.Files[0].AudioStatus.str(), "complete");
  EXPECT_EQ(got.Status.str(), "complete");

  facts.LanguageFacts.ProgrammeStatus = api::MetadataEvidenceStatus("contradictory");
  got = ResolveFiles("1080p", facts);
  EXPECT_EQ(got.Files[0].AudioStatus.str(), "contradictory");
  EXPECT_EQ(got.Files[0].SubtitleStatus.str(), "complete");
}

TEST(ResolveFilesTest, HandEnteredLanguagesOverrideThePrimaryFile) {
  const std::string id = TrackResourceID("/media/film.mkv");
  api::MediaFacts facts;
  facts.Tracks = {Track(id, "audio", {"English"}), Track(id, "subtitle", {"English"})};
  facts.AudioLanguages = Langs{};
  facts.AudioLanguagesProvenance = api::FactProvenanceManualEmpty;
  facts.SubtitleLanguages = Langs{"fr"};
  facts.SubtitleLanguagesProvenance = api::FactProvenanceManual;
  api::MediaFileFact extra = File(TrackResourceID("/media/extra.mkv"));
  facts.MediaFileFacts.Files = {File(id, true), extra};
  facts.MediaFileFacts.ExpectedFileCount = 2;

  api::MediaFileFacts got = ResolveFiles("1080p", facts);
  EXPECT_EQ(got.Files[0].AudioLanguages, Langs{});
  EXPECT_EQ(got.Files[0].AudioStatus.str(), "partial");
  EXPECT_EQ(got.Files[0].SubtitleLanguages, Langs{"fr"});
  EXPECT_EQ(got.Files[0].SubtitleStatus.str(), "complete");
  // The second file has no tracks of its own: nothing to resolve, so nothing is partial.
  EXPECT_EQ(got.Files[1].AudioStatus.str(), "complete");
  EXPECT_EQ(got.LanguageStatus.str(), "partial");

  facts.LanguageFacts.ProgrammeStatus = api::MetadataEvidenceStatus("contradictory");
  EXPECT_EQ(ResolveFiles("1080p", facts).Files[0].AudioStatus.str(), "contradictory");
}

TEST(ResolveFilesTest, WithoutFilesNothingChanges) {
  api::MediaFacts facts;
  facts.OriginalLanguage = "English";
  facts.MediaFileFacts.Status = api::MetadataEvidenceStatus("partial");
  facts.MediaFileFacts.ExpectedFileCount = 3;
  EXPECT_EQ(ResolveFiles("720p", facts), facts.MediaFileFacts);
}

}  // namespace files_test
}  // namespace strev::mediafacts
