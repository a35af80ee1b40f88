#include "trackers/report_readers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "banned_fixtures.h"
#include "pathing/layout.h"

namespace report_readers_test {

using namespace strev;
using namespace strev::trackers;
using banned_fixtures::TempDir;

void writeFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

api::DiscReportFacts report(std::string id, std::string summary) {
  api::DiscReportFacts r;
  r.Playlist.ID = std::move(id);
  r.Summary = std::move(summary);
  return r;
}

api::DiscItemFacts item(std::string id, std::vector<api::DiscReportFacts> reports) {
  api::DiscItemFacts i;
  i.ID = std::move(id);
  i.Name = "Disc " + i.ID;
  i.Reports = std::move(reports);
  return i;
}

struct Release {
  TempDir dir;
  std::string db;
  api::UploadSubject subject;
  Release() : db(dir.path + "/db.sqlite") {
    subject.SourcePath = dir.path + "/source/Movie.2020.BluRay";
    subject.Release.Title = "Movie";
  }
  std::string tmp() const { return dir.path + "/tmp"; }
  // The working directory the readers claim for this release.
  std::string workDir() {
    auto d = layout::ReleaseTempDirFor(Context::Background(), tmp(), subject.SourcePath, subject.Release);
    EXPECT_TRUE(d) << d.error().message();
    return d->Dir;
  }
};

TEST(ReportReaders, DiscTallyOfBluRays) {
  struct Case {
    std::string name;
    std::vector<api::DiscItemFacts> items;
    std::string summary, want, err;
  } cases[] = {
      {"an item without reports", {item("a", {report("p1", "A")}), item("b", {})}, "", "",
       "trackers: incomplete prepared DiscTally evidence"},
      {"a report without summary", {item("a", {report("p1", "A"), report("p2", " ")})}, "", "",
       "trackers: incomplete prepared DiscTally evidence"},
      {"one report", {item("a", {report("p1", "  SUMMARY A \n")})}, "ignored", "SUMMARY A", ""},
      {"no items: the disc summary", {}, "  DISC  ", "DISC", ""},
      {"nothing at all", {}, "", "", ""},
  };
  for (const auto& c : cases) {
    Release r;
    r.subject.DiscType = " bdmv ";
    r.subject.Disc.Items = c.items;
    r.subject.Disc.Summary = c.summary;
    auto got = ReadDiscTally(r.db, r.subject);
    if (!c.err.empty()) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message(), c.err) << c.name;
      EXPECT_EQ(ReadDiscTallyOrDudivEdod(r.db, r.subject), "") << c.name;
      continue;
    }
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST(ReportReaders, LegacySummaryFile) {
  Release r;
  r.subject.DiscType = "BDMV";
  api::PlaylistInfo playlist;
  playlist.File = "BDMV/PLAYLIST/00800.mpls";
  r.subject.SelectedBDMVPlaylists = {playlist};
  const std::string path = r.workDir() + "/BD_SUMMARY_00800.MPLS.txt";
  writeFile(path, "\n legacy summary \n");
  EXPECT_EQ(ReadDiscTally(r.db, r.subject).value(), "\n legacy summary \n");
  auto primary = ReadPrimaryDiscTally(r.db, r.subject);
  ASSERT_TRUE(primary) << primary.error().message();
  EXPECT_EQ(primary->Text, "legacy summary");
  EXPECT_EQ(primary->Path, path);
  EXPECT_EQ(ReadDiscTallyOrDudivEdod(r.db, r.subject), "legacy summary");

  std::filesystem::remove(path);
  EXPECT_EQ(ReadDiscTally(r.db, r.subject).value(), "");
  EXPECT_EQ(ReadPrimaryDiscTally(r.db, r.subject)->Path, path);
}

TEST(ReportReaders, PrimaryDiscTally) {
  auto resource = [](std::string id, std::string playlist, std::string path) {
    api::DiscEvidenceResource res;
    res.ID = std::move(id);
    api::DiscReportResource rr;
    rr.Playlist.ID = std::move(playlist);
    rr.SummaryPath = std::move(path);
    res.Reports = {rr};
    return res;
  };
  struct Case {
    std::string name;
    std::string primaryReport;
    std::vector<api::DiscEvidenceResource> discs;
    std::string wantText, wantPath, err;
  } cases[] = {
      {"second resource of the same id",
       "p2",
       {resource("a", "p1", "/x/one.txt"), resource("a", "p2", " /x/two.txt ")},
       "TWO",
       "/x/two.txt",
       ""},
      {"no primary report", "p9", {}, "", "", "trackers: prepared primary DiscTally evidence is missing"},
      {"no resource", "p2", {resource("b", "p2", "/x")}, "", "", "trackers: prepared primary DiscTally resource is missing"},
      {"no path", "p2", {resource("a", "p2", " ")}, "", "", "trackers: prepared primary DiscTally path is missing"},
  };
  for (const auto& c : cases) {
    Release r;
    r.subject.Disc.Items = {item("a", {report("p1", "ONE"), report("p2", " TWO ")})};
    r.subject.Disc.PrimaryDiscID = "a";
    r.subject.Disc.PrimaryReportID = c.primaryReport;
    r.subject.Discs = c.discs;
    auto got = ReadPrimaryDiscTally(r.db, r.subject);
    if (!c.err.empty()) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message(), c.err) << c.name;
      continue;
    }
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    EXPECT_EQ(got->Text, c.wantText) << c.name;
    EXPECT_EQ(got->Path, c.wantPath) << c.name;
  }
}

TEST(ReportReaders, DudivEdodReports) {
  Release r;
  const std::string inside = r.workDir() + "/dudivedod.txt";
  writeFile(inside, "General\nFormat : Matroska\n");
  const std::string outside = r.dir.path + "/outside.txt";
  writeFile(outside, "not a report of this release");

  api::UploadSubject file = r.subject;
  file.DudivEdodTextPath = " " + inside + " ";
  EXPECT_EQ(ReadDiscTallyOrDudivEdod(r.db, file), "General\nFormat : Matroska\n");
  file.DudivEdodTextPath = inside + ".missing";
  EXPECT_EQ(ReadDiscTallyOrDudivEdod(r.db, file), "");
  // A stored path outside the data directory is not read.
  file.DudivEdodTextPath = outside;
  EXPECT_EQ(ReadDiscTallyOrDudivEdod(r.db, file), "");
  EXPECT_EQ(readReportTextFile(r.tmp(), outside).error().message().rfind("trackers: read text file: ", 0), 0u);

  api::UploadSubject dvd = r.subject;
  dvd.DiscType = "DVD";
  dvd.DudivEdodTextPath = inside;
  EXPECT_EQ(ReadDiscTallyOrDudivEdod(r.db, dvd), "General\nFormat : Matroska");
  EXPECT_EQ(ReadDVDVOBDudivEdod(dvd), "General\nFormat : Matroska");
  dvd.DVDVOBDudivEdodText = "  VOB REPORT ";
  EXPECT_EQ(ReadDiscTallyOrDudivEdod(r.db, dvd), "VOB REPORT");
  EXPECT_EQ(ReadDVDVOBDudivEdod(dvd), "VOB REPORT");
}

}  // namespace report_readers_test
