// The DiscTally report over disc models built in memory, against reports written by hand.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "discscanner/internal/report/report.h"
#include "discscanner/internal/settings/settings.h"
#include "discscanner/report_model.h"

namespace strev::discscanner::testing {
namespace report_test {

using report::PlaylistList;
using report::RenderReport;

std::string Golden(const std::string& name) {
  std::ifstream in(std::string(DISCSCANNER_GOLDEN_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_FALSE(s.str().empty()) << name;
  return s.str();
}

report::Rendered RenderFeature(settings::Settings s, bool capture = false) {
  auto disc = ReportDisc();
  disc->CaptureTimeline = capture;
  // The short playlist is left out by the validity filter; it comes first in disc order.
  PlaylistList playlists = {PlainPlaylist("00001.MPLS", 10, 1000), FeaturePlaylist()};
  std::map<std::string, Error> file_errors = {{"00002.M2TS", Error::New("read failed")}};
  return RenderReport("", *disc, playlists, std::nullopt, file_errors, s);
}

TEST(DiscReport, FullReportMatchesTheHandWrittenOne) {
  auto r = RenderFeature(settings::Default(""));
  EXPECT_EQ(r.report.Report, Golden("full_report.txt"));
  EXPECT_EQ(r.report.QuickSummary, Golden("quick_summary.txt"));
  EXPECT_EQ(r.report.ForumsBlock, Golden("forums_block.txt"));
  EXPECT_EQ(r.path, "DiscTally_TEST_DISC.txt");
  EXPECT_TRUE(r.report.ReportedPlaylists.empty());
}

TEST(DiscReport, ReportKindFollowsTheSettings) {
  struct Case {
    const char* name;
    bool summary_only, forums_only, text_summary;
    std::string want;
    size_t reported;
  };
  const std::vector<Case> cases = {
      {"summary only", true, false, true, Golden("quick_summary.txt"), 1},
      {"summary wins over forums", true, true, true, Golden("quick_summary.txt"), 1},
      {"forums only", false, true, true, Golden("forums_block.txt"), 1},
      {"summary only without text summary", true, false, false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings::Settings s = settings::Default("");
    s.SummaryOnly = c.summary_only;
    s.ForumsOnly = c.forums_only;
    s.GenerateTextSummary = c.text_summary;
    auto r = RenderFeature(s, true);
    EXPECT_EQ(r.report.Report, c.want);
    ASSERT_EQ(r.report.ReportedPlaylists.size(), c.reported);
    if (c.reported > 0) {
      EXPECT_EQ(r.report.ReportedPlaylists[0]->Name, "00800.MPLS");
    }
  }
}

TEST(DiscReport, FileName) {
  struct Case {
    std::string pattern, label, caller, want;
  };
  const std::vector<Case> cases = {
      {"", "MOVIE", "", ".txt"},
      {"-", "MOVIE", "", "-"},
      {"Report_{0}", "MOVIE", "", "Report_MOVIE.txt"},
      {"out/{0}.log", "MOVIE", "", "out/MOVIE.log"},
      {"a.b/c", "MOVIE", "", "a.b/c.txt"},
      {"a.b\\c", "MOVIE", "", "a.b\\c.txt"},
      {"{0}-{0}", "X", "", "X-X.txt"},
      {"Report_{0}", "MOVIE", "/given/path", "/given/path"},
      // The label names no directory: separators and ".." go, the report stays in "out".
      {"out/{0}", "../../etc/passwd", "", "out/etcpasswd.txt"},
      {"out/{0}", "A\\..\\B", "", "out/AB.txt"},
      // Other placeholders are text, never a format.
      {"Report_{1}_{0}", "M", "", "Report_{1}_M.txt"},
      {"Report_{1}", "M", "", "Report_{1}.txt"},
      {"Report_%s%n", "M", "", "Report_%s%n.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + " / " + c.label);
    auto disc = ReportDisc();
    disc->VolumeLabel = c.label;
    settings::Settings s = settings::Default("");
    s.ReportFileName = c.pattern;
    EXPECT_EQ(RenderReport(c.caller, *disc, {}, std::nullopt, {}, s).path, c.want);
  }
}

TEST(DiscReport, HeaderProtectionAndExtras) {
  struct Case {
    const char* name;
    bool bdplus, uhd, java, hz50, threed, dbox, psp;
    std::string title;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"plain", false, false, false, false, false, false, false, "",
       "Disc Label:     L\nDisc Size:      1,234 bytes\nProtection:     AACS\nDiscTally:      0.8.0.0\n\n\n"},
      {"bd+ wins over uhd", true, true, false, false, false, false, false, "T",
       "Disc Title:     T\nDisc Label:     L\nDisc Size:      1,234 bytes\nProtection:     BD+\n"
       "Extras:         Ultra HD\nDiscTally:      0.8.0.0\n\n\n"},
      {"all extras in order", false, true, true, true, true, true, true, "",
       "Disc Label:     L\nDisc Size:      1,234 bytes\nProtection:     AACS2\n"
       "Extras:         Ultra HD, BD-Java, 50Hz Content, Blu-ray 3D, D-BOX Motion Code, PSP Digital Copy\n"
       "DiscTally:      0.8.0.0\n\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bdrom::BDROM disc;
    disc.VolumeLabel = "L";
    disc.DiscTitle = c.title;
    disc.Size = 1234;
    disc.IsBDPlus = c.bdplus;
    disc.IsUHD = c.uhd;
    disc.IsBDJava = c.java;
    disc.Is50Hz = c.hz50;
    disc.Is3D = c.threed;
    disc.IsDBOX = c.dbox;
    disc.IsPSP = c.psp;
    settings::Settings s = settings::Default("");
    s.IncludeVersionAndNotes = false;
    auto r = RenderReport("", disc, {}, std::nullopt, {}, s);
    // No playlists: the header is the whole report, and holds no forum-paste block.
    EXPECT_EQ(r.report.Report, c.want);
    EXPECT_EQ(r.report.ForumsBlock, c.want);
    EXPECT_EQ(r.report.QuickSummary, "");
  }
}

TEST(DiscReport, WarningsAndEmptyLabel) {
  bdrom::BDROM disc;
  settings::Settings s = settings::Default("");
  s.IncludeVersionAndNotes = false;
  auto r = RenderReport("", disc, {}, Error::New("context canceled"), {}, s);
  EXPECT_EQ(r.report.Report,
            "Disc Label:     \nDisc Size:      0 bytes\nProtection:     AACS\nDiscTally:      0.8.0.0\n\n\n"
            "WARNING: Report is incomplete because: context canceled\n");
}

std::vector<std::string> ReportedNames(const std::string& report) {
  std::vector<std::string> names;
  for (size_t at = report.find("PLAYLIST: "); at != std::string::npos; at = report.find("PLAYLIST: ", at + 1)) {
    names.push_back(report.substr(at + 10, report.find('\n', at) - at - 10));
  }
  return names;
}

TEST(DiscReport, PlaylistOrderAndFilter) {
  auto disc = ReportDisc();
  auto looping = PlainPlaylist("00004.MPLS", 100, 500);
  looping->HasLoops = true;
  auto uninitialised = PlainPlaylist("00005.MPLS", 100, 600);
  uninitialised->IsInitialized = false;
  const PlaylistList playlists = {PlainPlaylist("00001.MPLS", 100, 1000), PlainPlaylist("00002.MPLS", 100, 3000),
                                  PlainPlaylist("00003.MPLS", 100, 1000), PlainPlaylist("00006.MPLS", 19.9, 9000),
                                  PlainPlaylist("00007.MPLS", 20, 50), looping, uninitialised};
  settings::Settings s = settings::Default("");
  auto r = RenderReport("", *disc, playlists, std::nullopt, {}, s);
  // Largest first; equal sizes in input order; short, looping and uninitialised ones left out.
  EXPECT_EQ(ReportedNames(r.report.Report),
            (std::vector<std::string>{"00002.MPLS", "00001.MPLS", "00003.MPLS", "00007.MPLS"}));
  s.FilterLoopingPlaylists = false;
  r = RenderReport("", *disc, playlists, std::nullopt, {}, s);
  EXPECT_EQ(ReportedNames(r.report.Report),
            (std::vector<std::string>{"00006.MPLS", "00002.MPLS", "00001.MPLS", "00003.MPLS", "00005.MPLS",
                                      "00004.MPLS", "00007.MPLS"}));
  s = settings::Default("");
  s.MainPlaylistOnly = true;
  r = RenderReport("", *disc, playlists, std::nullopt, {}, s);
  // The main playlist goes by length, then by the bytes read, then by name: not by file size.
  EXPECT_EQ(ReportedNames(r.report.Report), (std::vector<std::string>{"00001.MPLS"}));
}

TEST(DiscReport, SummaryOnlyBlocksFollowEachOtherDirectly) {
  auto disc = ReportDisc();
  disc->DiscTitle.clear();
  settings::Settings s = settings::Default("");
  s.SummaryOnly = true;
  auto r = RenderReport("", *disc, {PlainPlaylist("00001.MPLS", 60, 1, 0), PlainPlaylist("00002.MPLS", 30, 2, 3840000)},
                        std::nullopt, {}, s);
  EXPECT_EQ(r.report.Report,
            "QUICK SUMMARY:\n\nDisc Label: TEST_DISC\nDisc Size: 25,000,000,000 bytes\nProtection: AACS\n"
            "Playlist: 00002.MPLS\nSize: 3,840,000 bytes\nLength: 0:00:30.000\nTotal Bitrate: 1.02 Mbps\n"
            "QUICK SUMMARY:\n\nDisc Label: TEST_DISC\nDisc Size: 25,000,000,000 bytes\nProtection: AACS\n"
            "Playlist: 00001.MPLS\nSize: 0 bytes\nLength: 0:01:00.000\nTotal Bitrate: 0.00 Mbps\n");
}

TEST(DiscReport, FormatMbps) {
  const std::vector<std::pair<uint64_t, std::string>> cases = {
      {0, "0.00"},           {48'000'000, "48.00"}, {35'123'456, "35.12"}, {35'125'000, "35.12"},
      {35'135'000, "35.14"}, {15'000, "0.02"},      {5'000, "0.00"},       {5'001, "0.01"},
  };
  for (const auto& [bps, want] : cases) EXPECT_EQ(report::formatMbps(bps), want) << bps;
}

TEST(DiscReport, FormatTimeHmsms) {
  struct Case {
    bool pad;
    double seconds;
    std::string want;
  };
  const std::vector<Case> cases = {
      {false, -1, "0:00:00.000"},          {false, 307.25, "0:05:07.250"},
      {true, 307.25, "00:05:07.250"},      {false, 25 * 3600 + 61.5, "25:01:01.500"},
      {true, 0.0009, "00:00:00.000"},      {true, 36000, "10:00:00.000"},
  };
  for (const Case& c : cases) EXPECT_EQ(report::formatTimeHmsms(c.pad, c.seconds), c.want) << c.seconds;
}

TEST(DiscReport, MainPlaylistChoice) {
  auto a = PlainPlaylist("00200.MPLS", 100, 10, 1000);
  auto b = PlainPlaylist("00100.MPLS", 100, 10, 1000);
  auto bigger = PlainPlaylist("00300.MPLS", 100, 10, 2000);
  auto longer_small = PlainPlaylist("00400.MPLS", 200, 10, 500);
  auto short_huge = PlainPlaylist("00500.MPLS", 10, 10, 9000);
  struct Case {
    const char* name;
    PlaylistList input;
    bool filters, big;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"equal length, size and rate: name order", {a, b}, true, false, "00100.MPLS"},
      {"equal length: larger size", {a, bigger, b}, true, false, "00300.MPLS"},
      {"longer wins", {bigger, longer_small}, true, false, "00400.MPLS"},
      {"big playlist: size alone", {bigger, longer_small}, true, true, "00300.MPLS"},
      {"filters drop the short one", {short_huge, a}, true, false, "00200.MPLS"},
      {"without filters the short one may win by size", {short_huge, a}, false, true, "00500.MPLS"},
      {"no valid playlist: all are candidates", {short_huge}, true, false, "00500.MPLS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings::Settings s = settings::Default("");
    s.FilterLoopingPlaylists = s.FilterShortPlaylists = c.filters;
    s.BigPlaylistOnly = c.big;
    auto got = report::selectMainPlaylist(c.input, s);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]->Name, c.want);
  }
  EXPECT_TRUE(report::selectMainPlaylist({}, settings::Default("")).empty());
}

TEST(DiscReport, ForumsExtract) {
  const std::string b = "<--- BEGIN FORUMS PASTE --->";
  const std::string e = "<---- END FORUMS PASTE ---->";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"no markers at all", "no markers at all"},
      {"x" + b + "one" + e + "y", b + "one" + e + "\n"},
      {b + "1" + e + "\n\n" + b + "2" + e + "\n", b + "1" + e + "\n\n" + b + "2" + e + "\n"},
      {b + "1" + e + "z" + b + "unfinished", b + "1" + e + "\n"},
      {"x" + b + "unfinished", "x" + b + "unfinished"},
      {e + b + "late" + e, b + "late" + e + "\n"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(report::extractForumsBlocks(in), want) << in;
}

// Cuts the section that starts at `heading` up to the next empty-line pair.
std::string Section(const std::string& report, const std::string& heading) {
  const size_t at = report.find(heading);
  if (at == std::string::npos) return "";
  const size_t end = report.find("\n\n", at + heading.size() + 3);
  return report.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
}

TEST(DiscReport, StreamAndFileTableDetails) {
  auto disc = ReportDisc();
  auto p = FeaturePlaylist();
  // An angle video stream, a text stream, an SSIF twin, a repeated clip and a clip without
  // packet seconds.
  auto angle = std::make_shared<stream::VideoStream>();
  angle->PID = 0x1012;
  angle->StreamType = stream::kAVCVideo;
  angle->AngleIndex = 2;
  angle->BitRate = 24'000'000;
  angle->ActiveBitRate = 23'000'000;
  auto text = stream::NewTextStream();
  text->PID = 0x1800;
  text->StreamType = stream::kSubtitle;
  text->BitRate = 1500;
  text->LanguageName = "English";
  p->VideoStreams.push_back(angle);
  p->TextStreams.push_back(text);
  p->SortedStreams.insert(p->SortedStreams.begin() + 1, angle);
  p->SortedStreams.push_back(text);
  auto file = p->StreamClips[0]->StreamFile;
  file->InterleavedFile = std::make_shared<bdrom::InterleavedFile>();
  file->InterleavedFile->Name = "00001.SSIF";
  auto repeat = std::make_shared<bdrom::StreamClip>(*p->StreamClips[0]);
  repeat->RelativeTimeIn = 3600;
  repeat->PacketSeconds = 0;
  repeat->AngleIndex = 1;
  p->StreamClips.push_back(repeat);

  settings::Settings s = settings::Default("");
  auto r = RenderReport("", *disc, {p}, std::nullopt, {}, s);
  const std::string video = Section(r.report.Report, "\nVIDEO:");
  EXPECT_NE(video.find("MPEG-4 AVC Video (2)    24000 (23000) kbps                  \n"), std::string::npos) << video;
  EXPECT_NE(r.report.Report.find("Video: MPEG-4 AVC Video (2) / 24000 (23000) kbps / \n"), std::string::npos);
  const std::string text_table = Section(r.report.Report, "\nTEXT:");
  EXPECT_NE(text_table.find("Subtitle                        English         1.500 kbps                      \n"),
            std::string::npos)
      << text_table;
  const std::string files = Section(r.report.Report, "\nFILES:");
  EXPECT_NE(files.find("00001.SSIF      0:00:00.000     1:00:00.000     9,000,000,000   20,000          \n"),
            std::string::npos)
      << files;
  EXPECT_NE(files.find("00001.SSIF (1)  1:00:00.000     1:00:00.000     9,000,000,000   0               \n"),
            std::string::npos)
      << files;
  // The diagnostics list the clip once, under its interleaved name.
  const std::string diag = r.report.Report.substr(r.report.Report.find("STREAM DIAGNOSTICS:"));
  size_t rows = 0;
  for (size_t at = diag.find("00001.SSIF "); at != std::string::npos; at = diag.find("00001.SSIF ", at + 1)) ++rows;
  EXPECT_EQ(rows, 5u);  // the file's five streams; the angle and text PIDs are not in the file
  EXPECT_EQ(diag.find("00001.SSIF (1)"), std::string::npos);
}

TEST(DiscReport, DiagnosticsOrder) {
  auto disc = ReportDisc();
  settings::Settings s = settings::Default("");
  auto p = FeaturePlaylist();
  auto file = p->StreamClips[0]->StreamFile;
  file->Length = 0;
  // Without a stream order a hidden video PID goes last.
  p->Streams.at(0x1011)->IsHidden = true;
  auto first = [&](const std::string& report) {
    std::vector<std::string> pids;
    const size_t start = report.find("STREAM DIAGNOSTICS:");
    for (size_t at = report.find("00001.M2TS      ", start); at != std::string::npos;
         at = report.find("00001.M2TS      ", at + 1)) {
      pids.push_back(report.substr(at + 16, 4));
    }
    return pids;
  };
  auto r = RenderReport("", *disc, {p}, std::nullopt, {}, s);
  EXPECT_EQ(first(r.report.Report), (std::vector<std::string>{"4352", "4353", "4354", "4608", "4113"}));
  EXPECT_NE(r.report.Report.find("0x1B            AVC                                     0                       0       "),
            std::string::npos);
  // A stream order is followed; a PID the playlist lacks is left out.
  file->StreamOrder = {0x1200, 0x1011, 0x1300, 0x1100};
  file->Streams[0x1300] = std::make_shared<stream::Stream>();
  r = RenderReport("", *disc, {p}, std::nullopt, {}, s);
  EXPECT_EQ(first(r.report.Report), (std::vector<std::string>{"4608", "4113", "4352"}));
}

TEST(DiscReport, ChapterEdgeCases) {
  const std::string header_end = "--------------  \n";
  // No chapters: the heading and the two header lines only.
  auto none = PlainPlaylist("00001.MPLS", 100, 1);
  std::string out;
  report::writeChapters(out, none.get());
  report::writeChapters(out, nullptr);
  EXPECT_EQ(out, "");

  // No video stream: PID 0, no diagnostics: zero figures but correct times; a zero-length chapter.
  none->Chapters = {0, 40, 40};
  report::writeChapters(out, none.get());
  auto row = [](std::vector<std::string> v) {
    std::string r;
    for (const auto& x : v) r += report::pad(x, 16);
    return r + "\n";
  };
  const std::vector<std::string> zeros = {"0 kbps", "0 kbps", "00:00:00.000", "0 kbps", "00:00:00.000",
                                          "0 kbps", "00:00:00.000", "0 bytes", "0 bytes", "00:00:00.000"};
  auto with = [&](std::vector<std::string> head) {
    head.insert(head.end(), zeros.begin(), zeros.end());
    return row(head);
  };
  EXPECT_EQ(out, with({"1", "0:00:00.000", "0:00:40.000"}) + with({"2", "0:00:40.000", "0:00:00.000"}) +
                     with({"3", "0:00:40.000", "0:01:00.000"}));
}

TEST(DiscReport, AngleClipsGiveNoChapterFigures) {
  auto p = FeaturePlaylist();
  p->StreamClips[0]->AngleIndex = 1;
  std::string out;
  report::writeChapters(out, p.get());
  EXPECT_NE(out.find("0 kbps          0 kbps          00:00:00.000"), std::string::npos) << out;
  EXPECT_EQ(out.find("8,000 kbps"), std::string::npos);
}

TEST(DiscReport, GroupByTimeLines) {
  auto disc = ReportDisc();
  settings::Settings s = settings::Default("");
  s.GroupByTime = true;
  auto r = RenderReport("", *disc, {FeaturePlaylist()}, std::nullopt, {}, s);
  EXPECT_NE(r.report.Report.find("[code]\n\n\n\n##########Start group 3600000##########\nDISC INFO:"), std::string::npos);
  EXPECT_NE(r.report.Report.find("\n\n##########End group##########\n\n\n\n\nCHAPTERS:"), std::string::npos);
}

}  // namespace report_test
}  // namespace strev::discscanner::testing
