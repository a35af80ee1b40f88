#include "api/stage_subjects.h"

#include <gtest/gtest.h>

#include <limits>

#include "api/upload_subject_fixture.h"
#include "json/codec.h"

namespace strev::api {
namespace stage_subjects_test {

using fixture::FixtureSubject;
using fixture::kSourcePath;

TEST(DescriptionSubjectTest, DerivedFromUploadSubject) {
  UploadSubject subject = FixtureSubject();
  subject.DescriptionGroupsFinal = true;
  subject.DescriptionGroups.push_back({"extra", {"PTP"}, "", "", "", "", false, true, {}});
  subject.SuppressImportedScreenshotReferences = {{"BHD", true}};
  TrackerMetadata earlier;
  earlier.Tracker = "BHD";
  earlier.ImportedScreenshotEvidence = ImportedScreenshotEvidence{};
  earlier.UpdatedAt = Time::FromUnix(1700000000);
  subject.TrackerData = {earlier};
  subject.TrackerHDRArtifacts["BHD"] = {HDRArtifactEvidence{}};
  const UploadSubject before = subject;

  auto built = NewDescriptionSubject(subject);
  ASSERT_TRUE(built) << built.error().message();
  const DescriptionSubject& d = *built;
  EXPECT_EQ(subject, before);

  ASSERT_EQ(d.DescriptionGroups.size(), 2u);
  EXPECT_TRUE(d.DescriptionGroups[0].Final);
  EXPECT_TRUE(d.DescriptionGroups[1].Final);
  EXPECT_FALSE(subject.DescriptionGroups[0].Final);
  EXPECT_EQ(d.SuppressImportedScreenshotReferences, subject.SuppressImportedScreenshotReferences);
  EXPECT_EQ(d.TrackerConfig, subject.TrackerConfigOverrides);
  EXPECT_EQ(d.TrackerHDRArtifacts.at("BHD").size(), 1u);
  EXPECT_EQ(d.SourcePath, kSourcePath);
  // What JSON does not carry is gone.
  ASSERT_EQ(d.TrackerData.size(), 1u);
  EXPECT_FALSE(d.TrackerData[0].ImportedScreenshotEvidence.has_value());
  EXPECT_EQ(json::Marshal(d).value().find("SuppressImportedScreenshotReferences"), std::string::npos);
}

TEST(DescriptionSubjectTest, UnencodableSubjectIsReported) {
  UploadSubject subject = FixtureSubject();
  subject.SelectedBDMVPlaylists[0].Duration = std::numeric_limits<double>::quiet_NaN();
  auto built = NewDescriptionSubject(subject);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().message(),
            "description subject: clone prepared value: marshal: json: unsupported value: NaN");
}

TEST(RuleSubjectTest, DerivedFromUploadSubject) {
  UploadSubject subject = FixtureSubject();
  subject.Options.KeepFolder = true;
  const RuleSubject r = NewRuleSubject(subject);
  EXPECT_TRUE(r.CheckSourceFolder);
  EXPECT_EQ(r.PackageInventory, subject.PackageInventory);
  EXPECT_EQ(r.FileList, subject.FileList);
  EXPECT_TRUE(r.DudivEdodJSONReady);
  EXPECT_FALSE(r.DVDVOBDudivEdodReady);
  EXPECT_EQ(r.TitleSearchEvidence, TrackerTitleSearchEvidence{});
  EXPECT_EQ(r.Release, subject.Release);

  const RuleSubject empty = NewRuleSubject(UploadSubject{});
  EXPECT_TRUE(empty.PackageInventory.Status.empty());
  EXPECT_TRUE(empty.PackageInventory.Scope.empty());
}

TEST(ImageHostingSubjectTest, GalleryName) {
  struct Case {
    std::string name;
    std::string release_name, no_tag, title, filename, source_path;
    std::string want;
  } cases[] = {
      {"release name", " Name-GRP ", "Name", "Title", "file", "/m/src", "Name-GRP"},
      {"name without tag", " ", "Name", "Title", "file", "/m/src", "Name"},
      {"parsed title", "", "", " Title ", "file", "/m/src", "Title"},
      {"file name", "", "", "", "file.mkv", "/m/src", "file.mkv"},
      {"last path element", "", "", "", "", "/media/Show.S01/", "Show.S01"},
      {"windows path", "", "", "", "", "D:\\media\\Show", "Show"},
      {"nothing", "", "", "", "", " ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UploadSubject s;
    s.ReleaseName = c.release_name;
    s.ReleaseNameNoTag = c.no_tag;
    s.Release.Title = c.title;
    s.Filename = c.filename;
    s.SourcePath = c.source_path;
    EXPECT_EQ(NewImageHostingSubject(s).GalleryName, c.want);
  }

  const ImageHostingSubject h = NewImageHostingSubject(FixtureSubject());
  EXPECT_EQ(h.SourcePath, kSourcePath);
  EXPECT_TRUE(h.MediaBinding.Valid());
  EXPECT_EQ(h.Discs, (std::vector<ImageHostingDiscSubject>{{"disc1", "SHOW_D1"}}));
}

TEST(StageSubjectsTest, JsonKeysAreFieldNames) {
  TorrentSubject torrent;
  torrent.DeferGenerationPublication = true;
  torrent.Trackers = {"BHD"};
  const std::string encoded = json::Marshal(torrent).value();
  EXPECT_EQ(encoded.find("DeferGenerationPublication"), std::string::npos);
  EXPECT_NE(encoded.find("\"Trackers\":[\"BHD\"]"), std::string::npos);

  DuplicateSubject dupes;
  TorrentSubject read_back;
  ASSERT_TRUE(json::Unmarshal(encoded, read_back));
  torrent.DeferGenerationPublication = false;
  EXPECT_EQ(read_back, torrent);
  EXPECT_NE(json::Marshal(dupes).value().find("\"Projection\":null"), std::string::npos);
}

}  // namespace stage_subjects_test
}  // namespace strev::api
