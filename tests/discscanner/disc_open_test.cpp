// Opening a disc: where the BDMV directory is found, the disc flags, size and title, the
// tables of files, and the faults New must survive (image-named folders, link loops, failed
// listings, hostile title files); and the worker limits and task runner of the scan phases.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "discscanner/bd_fixtures.h"
#include "discscanner/disc_fixture.h"
#include "discscanner/internal/bdrom/bdrom.h"
#include "discscanner/internal/fs/disk.h"
#include "discscanner/internal/settings/settings.h"
#include "discscanner/media_fixture.h"
#include "discscanner/support.h"
#include "discscanner/udf_fixture.h"

namespace strev::discscanner::testing {
namespace {

namespace fsys = std::filesystem;

// A disc of one clip and one playlist, written from small fixtures (no media needed).
DiscSpec SmallDisc() {
  DiscSpec spec;
  ClpiSpec clip = FeatureClip();
  spec.clips.push_back({"00001", std::vector<uint8_t>(192 * 10, 0), clip});
  MplsSpec mpls;
  MplsItem item{.clip = "00001", .in = 0, .out = 45000 * 60};
  item.stn.video = {{.pid = 0x1011, .type = 0x1B, .attrs = VideoAttrs(6, 1, 3)}};
  mpls.items.push_back(item);
  spec.playlists.push_back({"00000", mpls});
  spec.playlists.push_back({"00001", mpls});
  return spec;
}

UdfNode Dir(std::string name, std::vector<UdfNode> children = {}) {
  return UdfNode{.name = std::move(name), .directory = true, .children = std::move(children)};
}

UdfNode File(std::string name, std::string data = "x") { return UdfNode{.name = std::move(name), .data = std::move(data)}; }

Result<std::unique_ptr<bdrom::BDROM>> Open(const std::string& path) {
  return bdrom::New(path, settings::Default("/tmp"));
}

TEST(DiscOpen, FolderAndImageFlags) {
  TempDir tmp;
  DiscSpec spec = SmallDisc();
  spec.title = "The Test &amp; Its Title";
  spec.uhdIndex = true;
  spec.extraRoot = {Dir("BDSVM", {File("x.svm")}), Dir("SNP", {File("menu.MNV")}), File("FilmIndex.xml")};
  UdfNode tree = DiscTree(spec);
  UdfNode& bdmv = tree.children[0];
  bdmv.children.push_back(Dir("BDJO", {File("00000.bdjo")}));
  for (UdfNode& child : bdmv.children) {
    if (child.name == "STREAM") child.children.push_back(Dir("SSIF", {File("00001.ssif", std::string(5000, 's'))}));
  }
  WriteDisc(tree, tmp.Join("TESTDISC"), tmp.Join("disc.iso"));
  for (const std::string& path : {tmp.Join("TESTDISC"), tmp.Join("disc.iso")}) {
    SCOPED_TRACE(path);
    auto disc = Open(path);
    ASSERT_TRUE(disc) << disc.error().message();
    const bdrom::BDROM& d = **disc;
    EXPECT_TRUE(d.IsUHD);
    EXPECT_TRUE(d.IsBDPlus);
    EXPECT_TRUE(d.IsBDJava);
    EXPECT_TRUE(d.IsPSP);
    EXPECT_TRUE(d.Is3D);
    EXPECT_TRUE(d.IsDBOX);
    EXPECT_FALSE(d.Is50Hz);
    EXPECT_EQ(d.DiscTitle, "The Test & Its Title");
    EXPECT_EQ(d.VolumeLabel, "TESTDISC");
    EXPECT_EQ(d.PlaylistOrder.size(), 2u);
    EXPECT_TRUE(d.PlaylistFiles.contains("00000.MPLS"));
    EXPECT_TRUE(d.StreamFiles.contains("00001.M2TS"));
    EXPECT_TRUE(d.StreamClipFiles.contains("00001.CLPI"));
    EXPECT_TRUE(d.InterleavedFiles.contains("00001.SSIF"));
    EXPECT_EQ(d.InterleavedFiles.at("00001.SSIF")->Size, 5000);
    EXPECT_TRUE(d.ListErrors.empty());
    EXPECT_FALSE(d.DirectorySSIF.empty());
    // Size: every file but the interleaved one.
    uint64_t want = 0;
    std::function<void(const UdfNode&)> add = [&](const UdfNode& n) {
      for (const UdfNode& c : n.children) {
        if (c.directory) {
          add(c);
        } else if (!c.name.ends_with(".ssif")) {
          want += c.data.size();
        }
      }
    };
    add(tree);
    EXPECT_EQ(d.Size, want);
  }
}

TEST(DiscOpen, FlagsStayClearOnAPlainDisc) {
  TempDir tmp;
  DiscSpec spec = SmallDisc();
  spec.title = "Blu-ray";
  WriteDisc(DiscTree(spec), tmp.Join("TESTDISC"), tmp.Join("disc.iso"));
  auto disc = Open(tmp.Join("TESTDISC") + "/BDMV");  // the BDMV directory itself is root and BDMV
  ASSERT_TRUE(disc) << disc.error().message();
  const bdrom::BDROM& d = **disc;
  EXPECT_EQ(d.DirectoryRoot, d.DirectoryBDMV);
  EXPECT_FALSE(d.IsUHD || d.IsBDPlus || d.IsBDJava || d.IsPSP || d.Is3D || d.IsDBOX);
  EXPECT_EQ(d.DiscTitle, "");
  EXPECT_EQ(d.VolumeLabel, "BDMV");
}

TEST(DiscOpen, FindsTheShallowestBdmv) {
  TempDir tmp;
  const std::string top = tmp.Join("top");
  // Nested two and three levels down; the shallower one wins.
  UdfNode disc = DiscTree(SmallDisc());
  fsys::create_directories(top + "/a/deeper/disc");
  fsys::create_directories(top + "/b/disc");
  WriteTree(top + "/a/deeper/disc", disc);
  WriteTree(top + "/b/disc", disc);
  auto found = Open(top);
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ((*found)->DirectoryBDMV, top + "/b/disc/BDMV");

  // A "bdmv" root with STREAM but no PLAYLIST qualifies, and then lacks PLAYLIST.
  fsys::create_directories(tmp.Join("bdmv/STREAM"));
  fsys::create_directories(tmp.Join("bdmv/CLIPINF"));
  auto partial = Open(tmp.Join("bdmv"));
  ASSERT_FALSE(partial);
  EXPECT_TRUE(partial.error().Is(bdrom::ErrNoBDStructure));
  EXPECT_EQ(partial.error().message(), "unable to locate BD structure");

  auto missing = Open(tmp.Join("nothing-here"));
  EXPECT_FALSE(missing);
}

// A folder named like an image is read as a folder; only a file is mounted.
TEST(DiscOpen, ImageNamedFolderIsAFolder) {
  TempDir tmp;
  const std::string folder = tmp.Join("Movie.ISO");
  fsys::create_directories(folder);
  WriteTree(folder, DiscTree(SmallDisc()));
  auto disc = Open(folder);
  ASSERT_TRUE(disc) << disc.error().message();
  EXPECT_EQ((*disc)->VolumeLabel, "Movie.ISO");
  EXPECT_FALSE((*disc)->fileSystem->IsISO());

  std::ofstream(tmp.Join("broken.Iso")) << std::string(5000, 'x');
  auto image = Open(tmp.Join("broken.Iso"));
  ASSERT_FALSE(image);
  EXPECT_NE(image.error().message().find("failed to open UDF volume"), std::string::npos) << image.error().message();
}

// A link back to an enclosing folder cannot keep the search for BDMV going.
TEST(DiscOpen, LinkLoopsEnd) {
  TempDir tmp;
  const std::string top = tmp.Join("top");
  fsys::create_directories(top + "/a/b");
  fsys::create_directory_symlink(top + "/a", top + "/a/b/up");
  fsys::create_directory_symlink(top, top + "/a/root");
  auto none = Open(top);
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(bdrom::ErrNoBDStructure));
  // The disc below the loops is still found, and its size counts the looped tree once.
  fsys::create_directories(top + "/a/b/disc");
  WriteTree(top + "/a/b/disc", DiscTree(SmallDisc()));
  fsys::create_directory_symlink(top + "/a/b/disc/BDMV", top + "/a/b/disc/BDMV/STREAM/again");
  auto found = Open(top + "/a/b/disc");
  ASSERT_TRUE(found) << found.error().message();
  uint64_t want = 0;
  for (const auto& entry : fsys::recursive_directory_iterator(top + "/a/b/disc")) {
    if (entry.is_regular_file()) want += entry.file_size();
  }
  EXPECT_EQ((*found)->Size, want);
}

// A listing that fails is recorded, so the disc is not taken for one without stream files.
TEST(DiscOpen, FailedListingIsRecorded) {
  TempDir tmp;
  UdfNode tree = DiscTree(SmallDisc());
  for (UdfNode& child : tree.children[0].children) {
    if (child.name == "STREAM") child.children.push_back(File("bad/name"));
  }
  UdfImageSpec image;
  image.root = tree;
  ASSERT_TRUE(WriteFile(tmp.Join("disc.iso"), BuildUdfImage(image).bytes));
  auto disc = Open(tmp.Join("disc.iso"));
  ASSERT_TRUE(disc) << disc.error().message();
  EXPECT_TRUE((*disc)->StreamFiles.empty());
  ASSERT_TRUE((*disc)->ListErrors.contains("STREAM"));
  EXPECT_NE((*disc)->ListErrors.at("STREAM").message().find("invalid entry name"), std::string::npos);
  auto result = (*disc)->ScanMetadataWithProgress(Context::Background(), nullptr);
  ASSERT_TRUE(result.FileErrors.contains("STREAM"));
  EXPECT_FALSE(result.ScanError);
}

TEST(DiscOpen, PlaylistPatterns) {
  TempDir tmp;
  DiscSpec spec = SmallDisc();
  UdfNode tree = DiscTree(spec);
  for (UdfNode& child : tree.children[0].children) {
    if (child.name == "PLAYLIST") child.children.push_back(File("00007.MPLS", child.children[0].data));
  }
  fsys::create_directories(tmp.Join("d"));
  WriteTree(tmp.Join("d"), tree);
  // Lower-case files exist: the upper-case one is not listed.
  auto disc = Open(tmp.Join("d"));
  ASSERT_TRUE(disc);
  EXPECT_FALSE((*disc)->PlaylistFiles.contains("00007.MPLS"));
  // Only upper-case files: they are listed.
  fsys::remove(tmp.Join("d/BDMV/PLAYLIST/00000.mpls"));
  fsys::remove(tmp.Join("d/BDMV/PLAYLIST/00001.mpls"));
  auto upper = Open(tmp.Join("d"));
  ASSERT_TRUE(upper);
  EXPECT_EQ((*upper)->PlaylistOrder, (std::vector<std::string>{"00007.MPLS"}));
}

TEST(DiscTitle, FromTheMetadataXml) {
  struct Case {
    const char* name;
    std::string xml;
    std::string want;
  };
  const Case cases[] = {
      {"namespaced", "<di:discinfo xmlns:di=\"x\"><di:title><di:name>  Heat  </di:name></di:title></di:discinfo>", "Heat"},
      {"references", "<title><name>A &lt;B&gt; &#x263A; &#65;</name></title>", "A <B> \u263A A"},
      {"CDATA and nested text", "<title><name><![CDATA[X & ]]><!-- c -->Y</name></title>", "X & Y"},
      {"Blu-ray first", "<title><name>blu-RAY</name><name>Real</name></title>", ""},
      {"empty names skipped", "<title><name> </name><name>Second</name></title>", "Second"},
      {"name outside a title", "<name>Nope</name><title><name>Yes</name></title>", "Yes"},
      {"self-closing elements", "<?xml version=\"1.0\"?><x/><title a='1'><b/><name>Z</name></title>", "Z"},
      {"declared entity not expanded",
       "<!DOCTYPE d [<!ENTITY e SYSTEM \"file:///etc/passwd\"><!ENTITY f \"ff\">]><title><name>&e;</name></title>", ""},
      {"doctype passed over", "<!DOCTYPE d [<!ELEMENT d ANY>]><title><name>Ok</name></title>", "Ok"},
      {"mismatched end tag", "<title><name>Bad</title></name>", ""},
      {"unfinished", "<title><name>Cut", ""},
      {"title after a fault", "<a></b><title><name>Late</name></title>", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(bdrom::discTitleFromXML(c.xml), c.want) << c.name;
}

TEST(DiscTitle, FileFoundAnywhereUnderMetaAndCapped) {
  TempDir tmp;
  const std::string meta = tmp.Join("META");
  fsys::create_directories(meta + "/DL/sub");
  std::ofstream(meta + "/DL/sub/BDMT_ENG.XML") << "<title><name>Deep</name></title>";
  auto dir = fs::NewDiskFileSystem()->GetDirectoryInfo(meta);
  ASSERT_TRUE(dir);
  EXPECT_EQ(bdrom::readDiscTitleFS(*dir), "Deep");
  std::ofstream(meta + "/DL/sub/BDMT_ENG.XML") << "<title><name>Huge</name></title>" << std::string(2 << 20, ' ');
  EXPECT_EQ(bdrom::readDiscTitleFS(*dir), "");
  EXPECT_EQ(bdrom::readDiscTitleFS(nullptr), "");
}

TEST(ReadFileHeader, Bytes) {
  EXPECT_EQ(bdrom::readFileHeader(nullptr, 8).error().message(), "invalid file");
  auto file = MemFile("index.bdmv", Bytes("INDX0300rest"));
  EXPECT_EQ(bdrom::readFileHeader(file, 0).error().message(), "invalid file");
  EXPECT_EQ(*bdrom::readFileHeader(file, 8), Bytes("INDX0300"));
  EXPECT_EQ(*bdrom::readFileHeader(MemFile("short", Bytes("INDX")), 8), Bytes("INDX"));
  EXPECT_FALSE(bdrom::readFileHeader(MemFile("empty", {}), 8));
}

// ---- phases -------------------------------------------------------------------------------------

TEST(ScanWorkerLimit, Table) {
  struct Case {
    int64_t items;
    uint64_t bytes;
    int cpus;
    const char* env;
    int want;
  };
  const Case cases[] = {
      {10, 0, 8, "3", 3},     {2, 0, 8, "3", 2},      {5, 1000, 8, "3", 3},    {10, 0, 8, "64", 7},
      {7, 5, 8, "64", 7},     {3, 5, 8, "64", 3},     {10, 0, 8, nullptr, 4},  {6, 0, 8, nullptr, 3},
      {3, 0, 8, nullptr, 2},  {1, 0, 8, nullptr, 1},  {0, 0, 8, nullptr, 1},   {20, 99, 8, nullptr, 1},
      {10, 0, 8, "0", 4},     {10, 0, 8, "-2", 4},    {10, 0, 8, "abc", 4},    {10, 0, 8, "", 4},
      {10, 0, 8, "3x", 4},    {10, 0, 8, " 3", 4},    {10, 0, 8, "+3", 3},     {10, 0, 1, "8", 1},
      {10, 0, 1, nullptr, 1}, {10, 0, 0, nullptr, 1}, {10, 0, 3, nullptr, 2},  {100, 0, 64, "20", 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bdrom::scanWorkerLimitFor(c.items, c.bytes, c.cpus, c.env), c.want)
        << c.items << " items, " << c.bytes << " bytes, " << c.cpus << " cpus, " << (c.env ? c.env : "unset");
  }
}

TEST(RunParallel, BoundOrderAndStops) {
  std::atomic<int> running{0}, most{0};
  std::mutex mu;
  std::vector<size_t> started;
  std::vector<size_t> done, merged;
  bdrom::runParallel(
      Context::Background(), 12, 3,
      [&](size_t i) -> Result<void> {
        const int now = ++running;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        {
          std::lock_guard lock(mu);
          started.push_back(i);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --running;
        if (i % 4 == 3) return Error::New("fails");
        return Ok();
      },
      [&](size_t i) {
        std::lock_guard lock(mu);
        done.push_back(i);
      },
      [&](size_t i, const Error&) {
        std::lock_guard lock(mu);
        merged.push_back(i);
      });
  EXPECT_LE(most.load(), 3);
  EXPECT_EQ(started.size(), 12u);
  EXPECT_EQ(done.size(), 9u);
  std::sort(merged.begin(), merged.end());
  EXPECT_EQ(merged, (std::vector<size_t>{3, 7, 11}));

  // Once the context ends no item starts, and failures after it are not merged.
  const Context ctx = Context::Background().WithCancel();
  std::atomic<int> ran{0};
  std::atomic<int> merges{0};
  bdrom::runParallel(
      ctx, 50, 2,
      [&](size_t i) -> Result<void> {
        ++ran;
        if (i == 3) ctx.Cancel();
        return Error::New("fails");
      },
      nullptr, [&](size_t, const Error&) { ++merges; });
  EXPECT_LE(ran.load(), 6);
  EXPECT_LT(merges.load(), ran.load());
  int calls = 0;
  bdrom::runParallel(Context::Background(), 0, 4, [&](size_t) -> Result<void> { ++calls; return Ok(); }, nullptr, nullptr);
  bdrom::runParallel(Context::Background(), 2, 0, [&](size_t) -> Result<void> { ++calls; return Ok(); }, nullptr, nullptr);
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace strev::discscanner::testing
