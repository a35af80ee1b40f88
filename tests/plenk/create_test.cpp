#include "plenk/create.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "base/strings.h"
#include "metainfo/metainfo.h"
#include "support.h"

namespace strev::plenk {
namespace create_test {

using testing::Bytes;
using testing::RefFile;
using testing::RefInfo;
using testing::Sha1Hex;
using testing::TempDir;
using testing::TransmissionShowHash;
using testing::WriteFile;

constexpr int64_t kPiece = 32768;  // exponent 15
const std::string kNFD = "Cafe\xcc\x81.mkv";

void Link(const std::string& target, const std::string& link) {
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
}

// One generated release: how to lay it out, what to pass, and what the torrent must hold.
struct Release {
  std::string what;
  // Writes the content under the directory and returns the input path.
  std::function<std::string(const TempDir&)> lay;
  std::vector<RefFile> want;  // in torrent order
  bool single = false;
  std::vector<std::string> patterns;
  bool anchored = false;  // AnchoredIncludePatterns
  std::string name;  // the expected torrent name
  bool is_private = true;
  std::vector<std::string> warnings;  // expected warning prefixes
};

// Files written at `root/<path>` with bytes from their seed.
RefFile File(const std::string& path, int64_t size, uint32_t seed) {
  RefFile f;
  for (std::string_view part : Split(path, "/")) f.path.emplace_back(part);
  f.bytes = Bytes(size, seed);
  return f;
}

void Write(const std::string& root, const std::vector<RefFile>& files) {
  for (const RefFile& f : files) WriteFile(root + "/" + Join(f.path, "/"), f.bytes);
}

std::vector<Release> Releases() {
  std::vector<Release> out;
  {
    Release r{"a single file"};
    r.want = {File("movie.mkv", 100000, 1)};
    r.single = true;
    r.name = "movie.mkv";
    r.lay = [want = r.want](const TempDir& d) {
      WriteFile(d / "movie.mkv", want[0].bytes);
      return d / "movie.mkv";
    };
    out.push_back(r);
  }
  {
    Release r{"a directory with one file is multi-file"};
    r.want = {File("movie.mkv", 5000, 2)};
    r.name = "Release";
    r.is_private = false;
    r.lay = [want = r.want](const TempDir& d) {
      Write(d / "Release", want);
      return d / "Release";
    };
    out.push_back(r);
  }
  {
    Release r{"piece boundaries, empty files and a piece over three files"};
    r.want = {File("a.bin", kPiece, 3),      File("b.bin", 0, 4),        File("c.bin", kPiece - 7, 5),
              File("d.bin", 5, 6),           File("e.bin", 0, 7),        File("f.bin", kPiece + 9, 8),
              File("g/h.bin", 2 * kPiece, 9)};
    r.name = "Release";
    r.lay = [want = r.want](const TempDir& d) {
      Write(d / "Release", want);
      return d / "Release";
    };
    out.push_back(r);
  }
  {
    Release r{"a decomposed name stays as found"};
    r.want = {File(kNFD, 1000, 10), File("x.nfo", 10, 11)};
    r.name = "R\xc3\xa9lease";
    r.lay = [want = r.want](const TempDir& d) {
      Write(d / "R\xc3\xa9lease", want);
      return d / "R\xc3\xa9lease";
    };
    out.push_back(r);
  }
  {
    Release r{"links"};
    r.want = {File("a/inner.bin", 3000, 20), File("link.bin", 4000, 21), File("real.bin", 4000, 21),
              File("z.bin", 10, 22)};
    r.name = "Release";
    r.warnings = {"Warning: could not stat symlink target "};
    r.lay = [want = r.want](const TempDir& d) {
      const std::string root = d / "Release";
      WriteFile(root + "/a/inner.bin", want[0].bytes);
      WriteFile(root + "/real.bin", want[2].bytes);
      WriteFile(root + "/z.bin", want[3].bytes);
      Link("real.bin", root + "/link.bin");
      Link(root + "/a", root + "/dirlink");
      Link("a", root + "/@eaDir");  // named like an ignored directory: its siblings stay
      Link("nowhere", root + "/dead");
      return root;
    };
    out.push_back(r);
  }
  {
    Release r{"ignored names"};
    r.want = {File("keep.mkv", 700, 30)};
    r.name = "Release";
    r.lay = [want = r.want](const TempDir& d) {
      const std::string root = d / "Release";
      Write(root, want);
      for (const char* name : {"Thumbs.db", "desktop.ini", "x.torrent", "a.mkv:Zone.Identifier", "@eaDir/in.bin",
                               "deep/@EADIR/y.bin", ".DS_Store"}) {
        WriteFile(root + "/" + name, "ignored");
      }
      return root;
    };
    out.push_back(r);
  }
  {
    Release r{"include patterns"};
    r.want = {File("a.mkv", 100, 40), File("c.mkv", 100, 41), File("deep/C.MKV", 100, 42), File("sub/b.mkv", 100, 43),
              File("x/A.mkv", 100, 44)};
    r.patterns = {"**/{a.mkv}", "sub/b.mkv,c.mkv"};
    r.name = "Release";
    r.lay = [want = r.want](const TempDir& d) {
      const std::string root = d / "Release";
      Write(root, want);
      WriteFile(root + "/other/b.mkv", "no");
      WriteFile(root + "/d.mkv", "no");
      return root;
    };
    out.push_back(r);
  }
  {
    // Exact file lists: a bare name is the top-level file only, never its namesake in a
    // subfolder.
    Release r{"anchored include patterns"};
    r.want = {File("a.mkv", 100, 45), File("sub/b.mkv", 100, 46)};
    r.patterns = {"{a.mkv}", "{sub/b.mkv}"};
    r.anchored = true;
    r.name = "Release";
    r.lay = [want = r.want](const TempDir& d) {
      const std::string root = d / "Release";
      Write(root, want);
      WriteFile(root + "/Sample/a.mkv", "no");
      WriteFile(root + "/x/sub/b.mkv", "no");
      return root;
    };
    out.push_back(r);
  }
  {
    // Walk order would give a/x first ("a" < "a-b"); the full paths order "a-b" first.
    Release r{"order by full path bytes"};
    r.want = {File("a-b", 100, 50), File("a/x", 100, 51)};
    r.name = "Release";
    r.lay = [want = r.want](const TempDir& d) {
      Write(d / "Release", want);
      return d / "Release";
    };
    out.push_back(r);
  }
  return out;
}

TEST(CreateTest, InfoDictionariesEqualTheReferenceAndWhatTransmissionReads) {
  for (const Release& release : Releases()) {
    SCOPED_TRACE(release.what);
    TempDir dir;
    const std::string input = release.lay(dir);
    std::vector<std::string> warnings;
    CreateOptions o;
    o.Path = input;
    o.PieceLengthExp = 15;
    o.OutputPath = dir / "out";
    o.IsPrivate = release.is_private;
    o.IncludePatterns = release.patterns;
    o.AnchoredIncludePatterns = release.anchored;
    o.Warnings = [&](std::string_view line) { warnings.emplace_back(line); };
    ::testing::internal::CaptureStderr();
    auto got = CreateContext(Context::Background(), o);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(got) << got.error().message();

    const std::string want_info = RefInfo(release.name, release.want, kPiece, release.single, release.is_private);
    EXPECT_EQ(got->Path, dir / "out.torrent");
    EXPECT_EQ(got->InfoHash, Sha1Hex(want_info));
    EXPECT_EQ(TransmissionShowHash(got->Path), Sha1Hex(want_info));
    auto mi = metainfo::LoadFromFile(got->Path);
    ASSERT_TRUE(mi);
    EXPECT_EQ(mi->InfoBytes.view(), want_info);

    ASSERT_EQ(warnings.size(), release.warnings.size());
    for (size_t i = 0; i < warnings.size(); ++i) EXPECT_EQ(warnings[i].rfind(release.warnings[i], 0), 0u) << warnings[i];
  }
}

TEST(CreateTest, MetadataAndProgress) {
  TempDir dir;
  WriteFile(dir / "f.bin", Bytes(5 * 65536 + 1, 1));
  std::vector<std::tuple<int64_t, int64_t, double>> reports;
  std::mutex mu;
  CreateOptions o;
  o.Path = dir / "f.bin";
  o.Name = "Named";
  o.TargetPieceCount = 1000;
  o.MaxPieceLength = 24;
  o.TrackerURLs = {"https://tracker.example/announce"};
  o.OutputPath = dir / "t.torrent";
  o.IsPrivate = true;
  o.ProgressCallback = [&](int64_t done, int64_t total, double rate) {
    std::lock_guard lock(mu);
    reports.emplace_back(done, total, rate);
  };
  const int64_t before = std::time(nullptr);
  auto got = CreateContext(Context::Background(), o);
  ASSERT_TRUE(got) << got.error().message();
  auto mi = metainfo::LoadFromFile(got->Path);
  ASSERT_TRUE(mi);
  EXPECT_EQ(mi->Announce, "https://tracker.example/announce");
  EXPECT_TRUE(mi->AnnounceList.empty());
  EXPECT_EQ(mi->CreatedBy.rfind("plenk/dev (", 0), 0u);
  EXPECT_GE(mi->CreationDate, before);
  EXPECT_LE(mi->CreationDate, std::time(nullptr));
  auto info = mi->UnmarshalInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Name, "Named");
  EXPECT_EQ(info->PieceLength, 65536);  // target 1000 raised to the lower bound 16
  EXPECT_EQ(info->NumPieces(), 6);
  EXPECT_EQ(info->Private, true);

  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports.front(), std::make_tuple(int64_t{0}, int64_t{6}, 0.0));
  EXPECT_EQ(reports.back(), std::make_tuple(int64_t{6}, int64_t{6}, 0.0));
}

TEST(CreateTest, ADecomposedNameIsStoredComposedOnlyWhereBothNameTheSameFile) {
  TempDir dir;
  const std::string nfc = "Caf\xc3\xa9.mkv";
  const std::string bytes = Bytes(3000, 7);
  WriteFile(dir / kNFD, bytes);
  auto name_of = [&](const std::string& out) {
    CreateOptions o;
    o.Path = dir / kNFD;
    o.OutputPath = dir / out;
    auto got = CreateContext(Context::Background(), o);
    EXPECT_TRUE(got) << got.error().message();
    if (!got) return std::string();
    EXPECT_EQ(TransmissionShowHash(got->Path), got->InfoHash);
    return metainfo::LoadFromFile(got->Path)->UnmarshalInfo()->Name;
  };
  EXPECT_EQ(name_of("alone"), kNFD);
  ASSERT_EQ(::link((dir / kNFD).c_str(), (dir / nfc).c_str()), 0);
  EXPECT_EQ(name_of("twin"), nfc);
}

TEST(CreateTest, OutputPathGetsTheSuffixUnlessItEndsInIt) {
  TempDir dir;
  WriteFile(dir / "f.bin", "content");
  struct Row {
    std::string given;
    std::string want;
  } rows[] = {{"out", "out.torrent"}, {"out.TORRENT", "out.TORRENT.torrent"}, {"a.torrent", "a.torrent"}};
  for (const Row& row : rows) {
    CreateOptions o;
    o.Path = dir / "f.bin";
    o.OutputPath = dir / row.given;
    auto got = CreateContext(Context::Background(), o);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->Path, dir / row.want);
    EXPECT_TRUE(std::filesystem::exists(dir / row.want));
  }
}

TEST(CreateTest, Failures) {
  TempDir dir;
  WriteFile(dir / "empty/a.bin", "");
  WriteFile(dir / "empty/Thumbs.db", "x");
  WriteFile(dir / "full/a.bin", "x");
  struct Row {
    std::string what;
    std::function<void(CreateOptions&)> set;
    std::string want;
  } rows[] = {
      {"no files", [&](CreateOptions& o) { o.Path = dir / "empty"; },
       "input path \"" + dir / "empty" + "\" contains no files or only empty files, cannot create torrent"},
      {"missing input", [&](CreateOptions& o) { o.Path = dir / "missing"; },
       "invalid path \"" + dir / "missing" + "\": stat " + dir / "missing" + ": No such file or directory"},
      {"bad pattern", [&](CreateOptions& o) { o.IncludePatterns = {"[a"}; },
       "error walking path: error processing file patterns for \"" + dir / "full/a.bin" + "\": syntax error in pattern"},
      {"piece length", [&](CreateOptions& o) { o.PieceLengthExp = 30; },
       "piece length exponent must be between 15 (32 KiB) and 27 (128 MiB), got: 30"},
  };
  for (const Row& row : rows) {
    CreateOptions o;
    o.Path = dir / "full";
    o.OutputPath = dir / "out";
    row.set(o);
    auto got = CreateContext(Context::Background(), o);
    ASSERT_FALSE(got) << row.what;
    EXPECT_EQ(got.error().message(), row.want) << row.what;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.torrent")) << row.what;
  }
}

TEST(CreateTest, CancelledCreationsWriteNoFile) {
  TempDir dir;
  WriteFile(dir / "r/a.bin", Bytes(200000, 1));
  {
    Context ctx = Context::Background().WithCancel();
    ctx.Cancel();
    CreateOptions o;
    o.Path = dir / "r";
    o.OutputPath = dir / "before";
    auto got = CreateContext(ctx, o);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().Is(ErrCanceled));
  }
  {
    Context ctx = Context::Background().WithCancel();
    CreateOptions o;
    o.Path = dir / "r";
    o.OutputPath = dir / "during";
    o.PieceLengthExp = 15;
    o.ProgressCallback = [&](int64_t, int64_t, double) { ctx.Cancel(); };  // at the start report
    auto got = CreateContext(ctx, o);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().Is(ErrCanceled));
    EXPECT_EQ(got.error().message(), "context canceled");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "before.torrent"));
  EXPECT_FALSE(std::filesystem::exists(dir / "during.torrent"));
}

}  // namespace create_test
}  // namespace strev::plenk
