// The UDF volume reader over images written by the tests' own writer and by Debian's mkudffs.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>
#include <thread>

#include "discscanner/internal/fs/udf/image.h"
#include "discscanner/internal/fs/udf/reader.h"
#include "discscanner/support.h"
#include "discscanner/udf_fixture.h"
#include "discscanner/udf_image.h"

namespace strev::discscanner::testing {
namespace udf_reader_test {

namespace udf = fs::udf;

using udf::Reader;

std::unique_ptr<Reader> Open(const std::string& path) {
  auto reader = Reader::NewReader(path);
  if (!reader) {
    ADD_FAILURE() << path << ": " << reader.error().message();
    return nullptr;
  }
  return std::move(*reader);
}

std::vector<std::string> FileNames(udf::Directory& dir) {
  std::vector<std::string> names;
  auto files = dir.GetFiles();
  EXPECT_TRUE(files) << (files ? "" : files.error().message());
  if (files) {
    for (auto& f : *files) names.push_back(f->Name());
  }
  return names;
}

std::vector<std::string> DirNames(udf::Directory& dir) {
  std::vector<std::string> names;
  auto dirs = dir.GetDirectories();
  EXPECT_TRUE(dirs) << (dirs ? "" : dirs.error().message());
  if (dirs) {
    for (auto& d : *dirs) names.push_back(d->Name());
  }
  return names;
}

std::string Contents(udf::File& file) {
  auto reader = file.Open();
  if (!reader) {
    ADD_FAILURE() << file.Name() << ": " << reader.error().message();
    return {};
  }
  std::string out;
  uint8_t buf[1000];  // not a divisor of the block size, to cross extents mid-read
  for (;;) {
    auto n = (*reader)->Read(buf, sizeof buf);
    if (!n) {
      ADD_FAILURE() << file.Name() << ": " << n.error().message();
      return out;
    }
    if (*n == 0) return out;
    out.append(reinterpret_cast<char*>(buf), *n);
  }
}

std::shared_ptr<udf::File> FileIn(Reader& reader, const std::string& dir, const std::string& name) {
  auto d = reader.ReadDirectory(dir);
  if (!d) {
    ADD_FAILURE() << dir << ": " << d.error().message();
    return nullptr;
  }
  auto files = (*d)->GetFiles();
  if (!files) return nullptr;
  for (auto& f : *files) {
    if (f->Name() == name) return f;
  }
  ADD_FAILURE() << name << " not in " << dir;
  return nullptr;
}

struct LayoutCase {
  std::string label;
  std::function<void(UdfImageSpec&)> shape;
};

class UdfLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// Every layout opens and shows the same tree: names, sizes, times and bytes come from the tree
// the writer was given.
TEST_P(UdfLayoutTest, OpensAndReadsTheTree) {
  TempDir tmp;
  UdfImageSpec spec;
  spec.root = StandardTree();
  GetParam().shape(spec);
  const UdfImage image = BuildUdfImage(spec);
  ASSERT_TRUE(WriteFile(tmp.Join("disc.iso"), image.bytes));
  auto reader = Open(tmp.Join("disc.iso"));
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->GetVolumeLabel(), spec.volumeId);

  auto root = reader->ReadDirectory("/");
  ASSERT_TRUE(root) << root.error().message();
  EXPECT_EQ(DirNames(**root), (std::vector<std::string>{"BDMV", "CERTIFICATE"}));
  EXPECT_EQ(FileNames(**root), (std::vector<std::string>{"café.txt", "Ärger-名前.txt"}));
  EXPECT_EQ((*root)->Path(), "/");

  auto stream = reader->ReadDirectory("/bdmv/stream/");
  ASSERT_TRUE(stream) << stream.error().message();
  EXPECT_EQ((*stream)->Name(), "STREAM");
  EXPECT_EQ((*stream)->Path(), "/BDMV/STREAM");
  EXPECT_EQ(FileNames(**stream), (std::vector<std::string>{"00001.m2ts", "00002.m2ts"}));

  const UdfNode& tree = spec.root;
  const UdfNode& m2ts = tree.children[0].children[3].children[0];
  auto f = FileIn(*reader, "BDMV/STREAM", "00001.m2ts");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Size(), static_cast<int64_t>(m2ts.data.size()));
  EXPECT_EQ(Contents(*f), m2ts.data);

  auto clpi = FileIn(*reader, "BDMV/CLIPINF", "00001.clpi");
  ASSERT_NE(clpi, nullptr);
  EXPECT_EQ(Contents(*clpi), tree.children[0].children[2].children[0].data);

  auto mpls = FileIn(*reader, "/BDMV/PLAYLIST", "00000.mpls");
  ASSERT_NE(mpls, nullptr);
  EXPECT_EQ(mpls->ModTime().UnixNano(), Time::FromCivil(2021, 2, 3, 4, 5, 6, 42'000).UnixNano());
  EXPECT_EQ(FileNames(**reader->ReadDirectory("/BDMV/PLAYLIST")), std::vector<std::string>{"00000.mpls"});

  auto cert = reader->ReadDirectory("CERTIFICATE");
  ASSERT_TRUE(cert) << cert.error().message();
  EXPECT_EQ(FileNames(**cert), std::vector<std::string>{"id.bdmv"});
  EXPECT_EQ(Contents(*FileIn(*reader, "CERTIFICATE", "id.bdmv")), tree.children[1].children[0].data);
  EXPECT_TRUE(reader->Close());
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, UdfLayoutTest,
    ::testing::Values(
        LayoutCase{"MetadataPartition", [](UdfImageSpec&) {}},
        LayoutCase{"FileEntries", [](UdfImageSpec& s) { s.extendedEntries = false; }},
        LayoutCase{"TypeOneOnly", [](UdfImageSpec& s) { s.metadataPartition = false; }},
        LayoutCase{"AnchorAtLastMinus256", [](UdfImageSpec& s) { s.anchors = {Anchor::kLastMinus256}; }},
        LayoutCase{"AnchorAtLast", [](UdfImageSpec& s) { s.anchors = {Anchor::kLast}; }},
        LayoutCase{"LogicalVolumeBeforePartition", [](UdfImageSpec& s) { s.logicalVolumeFirst = true; }},
        LayoutCase{"FileSetAtDefaultBlock",
                   [](UdfImageSpec& s) {
                     s.metadataPartition = false;
                     s.fileSetAtDefault = true;
                   }},
        LayoutCase{"WideVolumeLabel",
                   [](UdfImageSpec& s) {
                     s.volumeId = "DISQUE_Ü";
                     s.volumeId16 = true;
                   }},
        LayoutCase{"BridgeImage",
                   [](UdfImageSpec& s) { s.recognition = {"CD001", "CD001", "BEA01", "NSR03", "TEA01"}; }}),
    [](const auto& info) { return info.param.label; });

// Our images are valid UDF 2.50 for another reader: Debian's udfinfo reads them.
TEST(UdfOracle, UdfinfoReadsOurImage) {
  if (std::system("command -v udfinfo >/dev/null 2>&1") != 0) GTEST_SKIP() << "udfinfo is not installed";
  TempDir tmp;
  UdfImageSpec spec;
  spec.root = StandardTree();
  ASSERT_TRUE(WriteFile(tmp.Join("disc.iso"), BuildUdfImage(spec).bytes));
  const std::string command = "udfinfo " + tmp.Join("disc.iso") + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  const int status = ::pclose(pipe);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("label=TESTDISC\n"), std::string::npos) << out;
  EXPECT_NE(out.find("udfrev=2.50\n"), std::string::npos) << out;
  EXPECT_NE(out.find("integrity=closed\n"), std::string::npos) << out;
  EXPECT_NE(out.find("numdirs=6\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Error"), std::string::npos) << out;
}

// A foreign UDF 2.50 image (Blu-ray recordable layout, with its virtual partition) opens. The
// tools here can only make it empty: populating it would need a mount.
TEST(UdfOracle, MkudffsImageOpens) {
  if (std::system("command -v mkudffs >/dev/null 2>&1") != 0) GTEST_SKIP() << "mkudffs is not installed";
  TempDir tmp;
  const std::string path = tmp.Join("foreign.iso");
  const std::string command =
      "mkudffs --media-type=bdr --udfrev=0x0250 --label=FOREIGN --new-file " + path + " 4096 >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  auto reader = Open(path);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->GetVolumeLabel(), "FOREIGN");
  auto root = reader->ReadDirectory("");
  ASSERT_TRUE(root) << root.error().message();
  EXPECT_TRUE(FileNames(**root).empty());
  EXPECT_TRUE(DirNames(**root).empty());
}

struct OpenFailure {
  std::string label;
  std::function<void(UdfImageSpec&)> shape;
  std::function<void(UdfImage&)> damage;
  std::string want;
};

class UdfOpenFailureTest : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(UdfOpenFailureTest, NamesTheFault) {
  TempDir tmp;
  UdfImageSpec spec;
  spec.root = StandardTree();
  if (GetParam().shape) GetParam().shape(spec);
  UdfImage image = BuildUdfImage(spec);
  if (GetParam().damage) GetParam().damage(image);
  ASSERT_TRUE(WriteFile(tmp.Join("disc.iso"), image.bytes));
  auto reader = Reader::NewReader(tmp.Join("disc.iso"));
  ASSERT_FALSE(reader);
  EXPECT_EQ(reader.error().message(), GetParam().want);
}

void LongAdAt(std::vector<uint8_t>& b, size_t at, uint32_t length, uint32_t lbn, uint16_t pref) {
  Store32(b, at, length);
  Store32(b, at + 4, lbn);
  Store16(b, at + 8, pref);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UdfOpenFailureTest,
    ::testing::Values(
        OpenFailure{"NoNSR", [](UdfImageSpec& s) { s.recognition = {"BEA01", "TEA01"}; }, nullptr,
                    "not a valid UDF volume: NSR descriptor not found. Scanned descriptors: [Sector 16: 'BEA01' "
                    "(raw: 4245413031) Sector 17: 'TEA01' (raw: 5445413031)]"},
        OpenFailure{"ISO9660Only", [](UdfImageSpec& s) { s.recognition = {"CD001"}; }, nullptr,
                    "not a valid UDF volume: NSR descriptor not found in VRS. Found descriptors: [Sector 16: "
                    "'CD001' (raw: 4344303031) Sector 17: '' (raw: 0000000000)]"},
        OpenFailure{"ForeignDescriptor", [](UdfImageSpec& s) { s.recognition = {"BEA01", "XYZ01", "NSR03"}; }, nullptr,
                    "not a valid UDF volume: NSR descriptor not found in VRS. Found descriptors: [Sector 16: "
                    "'BEA01' (raw: 4245413031) Sector 17: 'XYZ01' (raw: 58595a3031)]"},
        OpenFailure{"NoAnchor", [](UdfImageSpec& s) { s.anchors = {}; }, nullptr,
                    "failed to find anchor volume descriptor: anchor volume descriptor not found"},
        OpenFailure{"MoreMapsThanTable", nullptr,
                    [](UdfImage& i) { Store32(i.bytes, i.at["lvd"] + 268, 3); },
                    "failed to read volume descriptor sequence: failed to parse partition maps: partition map 2: "
                    "truncated header"},
        OpenFailure{"MapLength", nullptr, [](UdfImage& i) { i.bytes[i.at["maps"] + 1] = 1; },
                    "failed to read volume descriptor sequence: failed to parse partition maps: partition map 0: "
                    "invalid length 1"},
        OpenFailure{"MapBeyondTable", nullptr, [](UdfImage& i) { i.bytes[i.at["maps"] + 6 + 1] = 200; },
                    "failed to read volume descriptor sequence: failed to parse partition maps: partition map 1: "
                    "invalid length 200"},
        OpenFailure{"TypeOneTooShort", nullptr,
                    [](UdfImage& i) {
                      i.bytes[i.at["maps"] + 1] = 4;
                      Store32(i.bytes, i.at["lvd"] + 268, 1);
                    },
                    "failed to read volume descriptor sequence: failed to parse partition maps: partition map 0: "
                    "type1 too short: 4"},
        OpenFailure{"MetadataWithoutTypeOne", nullptr,
                    [](UdfImage& i) { Store16(i.bytes, i.at["maps"] + 6 + 38, 5); },
                    "failed to read volume descriptor sequence: failed to parse partition maps: metadata partition "
                    "map: no type1 partition map found for partition number 5"},
        OpenFailure{"MapTableBeyondImage", nullptr,
                    [](UdfImage& i) { Store32(i.bytes, i.at["lvd"] + 264, 0x7FFFFFFF); },
                    "failed to read volume descriptor sequence: failed to read partition map table: unexpected EOF"},
        OpenFailure{"MetadataEntryDamaged", nullptr, [](UdfImage& i) { Store16(i.bytes, i.at["metadata_fe"], 0); },
                    "failed to read volume descriptor sequence: failed to parse partition maps: failed to read "
                    "metadata file entry: unexpected tag type: 0 at location 288"},
        OpenFailure{"MetadataWithoutExtents", nullptr,
                    [](UdfImage& i) { Store32(i.bytes, i.at["metadata_fe"] + 212, 0); },
                    "failed to read volume descriptor sequence: failed to parse partition maps: metadata file has no "
                    "allocation descriptors"},
        // The metadata file's own extent names the metadata map: resolution would never end.
        OpenFailure{"MetadataExtentInMetadataMap", nullptr,
                    [](UdfImage& i) {
                      const size_t fe = i.at["metadata_fe"];
                      Store16(i.bytes, fe + 16 + 18, 1);  // long descriptors
                      Store32(i.bytes, fe + 212, 16);
                      LongAdAt(i.bytes, fe + 216, i.metadataBlocks * 2048, 2, 1);
                    },
                    "failed to resolve file set descriptor location: metadata block 0: metadata file extent names "
                    "partition reference 1, not a type 1 partition"},
        OpenFailure{"FileSetBeyondMetadata", nullptr,
                    [](UdfImage& i) { Store32(i.bytes, i.at["lvd"] + 248 + 4, 1000); },
                    "failed to resolve file set descriptor location: metadata block out of range: 1000"},
        OpenFailure{"FileSetTag", nullptr, [](UdfImage& i) { Store16(i.bytes, i.at["fsd"], 0); },
                    "invalid file set descriptor tag: 0 (expected 256) at location 290 (partition start: 288, "
                    "fileSetLocation: 0)"}),
    [](const auto& info) { return info.param.label; });

TEST(UdfOpen, MissingImage) {
  auto reader = Reader::NewReader("/nonexistent/disc.iso");
  ASSERT_FALSE(reader);
  EXPECT_EQ(reader.error().message(), "failed to open ISO file: open /nonexistent/disc.iso: No such file or directory");
}

// Directory faults, found when the directory is listed.
struct ListingCase {
  std::string label;
  std::function<void(UdfNode&)> tree;
  std::function<void(UdfImage&)> damage;
  std::string path;      // the directory listed
  bool directories;      // GetDirectories, else GetFiles
  std::string want;      // the error
};

class UdfListingFailureTest : public ::testing::TestWithParam<ListingCase> {};

TEST_P(UdfListingFailureTest, RefusesTheDirectory) {
  TempDir tmp;
  UdfImageSpec spec;
  spec.root = StandardTree();
  if (GetParam().tree) GetParam().tree(spec.root);
  UdfImage image = BuildUdfImage(spec);
  if (GetParam().damage) GetParam().damage(image);
  ASSERT_TRUE(WriteFile(tmp.Join("disc.iso"), image.bytes));
  auto reader = Open(tmp.Join("disc.iso"));
  ASSERT_NE(reader, nullptr);
  auto dir = reader->ReadDirectory(GetParam().path);
  std::string got;
  if (!dir) {
    got = dir.error().message();
  } else if (GetParam().directories) {
    auto dirs = (*dir)->GetDirectories();
    got = dirs ? "" : dirs.error().message();
  } else {
    auto files = (*dir)->GetFiles();
    got = files ? "" : files.error().message();
  }
  EXPECT_EQ(got, GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UdfListingFailureTest,
    ::testing::Values(
        ListingCase{"PathNotFound", nullptr, nullptr, "/BDMV/NOPE", true, "directory not found: NOPE"},
        ListingCase{"LoopToRoot", nullptr,
                    [](UdfImage& i) {
                      const size_t fid = FindIdentifier(i.bytes, i.at["dir:/BDMV"], "STREAM");
                      ASSERT_NE(fid, 0u);
                      const uint32_t root_block = static_cast<uint32_t>(
                          (i.at["root_fe"] / 2048) - i.partitionStart - 2);
                      Store32(i.bytes, fid + 20 + 4, root_block);
                    },
                    "/BDMV", true, "directory /BDMV: entry \"STREAM\" leads back to an enclosing directory"},
        ListingCase{"LoopToItself", nullptr,
                    [](UdfImage& i) {
                      const size_t fid = FindIdentifier(i.bytes, i.at["dir:/BDMV"], "STREAM");
                      ASSERT_NE(fid, 0u);
                      const uint32_t self = static_cast<uint32_t>((i.at["fe:/BDMV"] / 2048) - i.partitionStart - 2);
                      Store32(i.bytes, fid + 20 + 4, self);
                    },
                    "/BDMV", true, "directory /BDMV: entry \"STREAM\" leads back to an enclosing directory"},
        ListingCase{"SlashInName", [](UdfNode& root) { root.children.push_back({.name = "a/b", .data = "x"}); },
                    nullptr, "/", false, "directory /: invalid entry name \"a/b\""},
        ListingCase{"BackslashInName",
                    [](UdfNode& root) { root.children.push_back({.name = "a\\b", .directory = true}); }, nullptr, "/",
                    true, "directory /: invalid entry name \"a\\\\b\""},
        ListingCase{"DotDotName", [](UdfNode& root) { root.children.push_back({.name = "..", .directory = true}); },
                    nullptr, "/", true, "directory /: invalid entry name \"..\""},
        ListingCase{"EmbeddedOutOfRange", nullptr,
                    [](UdfImage& i) { Store32(i.bytes, i.at["fe:/CERTIFICATE"] + 212, 4000); }, "/CERTIFICATE", false,
                    "embedded directory data out of range (offset=216 length=4000)"},
        ListingCase{"ExtentBeyondImage", nullptr,
                    [](UdfImage& i) { Store32(i.bytes, i.at["fe:/BDMV"] + 216, 0x3FFFF800); }, "/BDMV", true,
                    "unexpected EOF"}),
    [](const auto& info) { return info.param.label; });

TEST(UdfListing, DepthIsCapped) {
  TempDir tmp;
  UdfImageSpec spec;
  UdfNode* at = &spec.root;
  for (size_t depth = 0; depth < udf::kMaxDirectoryDepth + 2; ++depth) {
    at->children.push_back({.name = "D", .directory = true});
    at = &at->children.back();
  }
  ASSERT_TRUE(WriteFile(tmp.Join("disc.iso"), BuildUdfImage(spec).bytes));
  auto reader = Open(tmp.Join("disc.iso"));
  ASSERT_NE(reader, nullptr);
  auto dir = reader->ReadDirectory("/");
  ASSERT_TRUE(dir);
  std::shared_ptr<udf::Directory> current = *dir;
  size_t levels = 0;
  std::string failure;
  while (true) {
    auto children = current->GetDirectories();
    if (!children) {
      failure = children.error().message();
      break;
    }
    if (children->empty()) break;
    current = children->front();
    ++levels;
  }
  EXPECT_EQ(levels, udf::kMaxDirectoryDepth - 1);
  EXPECT_EQ(failure, "directory " + current->Path() + ": nested deeper than 64 levels");
}

TEST(UdfListing, DropsDeletedAndParentEntriesAndNamesUnnamedOnes) {
  TempDir tmp;
  UdfImageSpec spec;
  spec.root.children.push_back({.name = "", .data = "anonymous"});
  spec.root.children.push_back({.name = "kept", .data = "k"});
  spec.root.children.push_back({.name = "dropped", .data = "d", .deleted = true});
  spec.root.children.push_back({.name = "sub", .directory = true});
  ASSERT_TRUE(WriteFile(tmp.Join("disc.iso"), BuildUdfImage(spec).bytes));
  auto reader = Open(tmp.Join("disc.iso"));
  ASSERT_NE(reader, nullptr);
  auto root = reader->ReadDirectory("/");
  ASSERT_TRUE(root);
  EXPECT_EQ(FileNames(**root), (std::vector<std::string>{"unknown", "kept"}));
  auto sub = reader->ReadDirectory("/SUB");
  ASSERT_TRUE(sub);
  EXPECT_TRUE(DirNames(**sub).empty());  // its parent entry is not a subdirectory
}

TEST(UdfFile, ReadsExactlyTheInformationLength) {
  TempDir tmp;
  UdfImageSpec spec;
  spec.root.children.push_back({.name = "f", .data = Pattern(5000, 9)});
  UdfImage image = BuildUdfImage(spec);
  Store64(image.bytes, image.at["fe:/f"] + 56, 4321);
  ASSERT_TRUE(WriteFile(tmp.Join("disc.iso"), image.bytes));
  auto reader = Open(tmp.Join("disc.iso"));
  ASSERT_NE(reader, nullptr);
  auto f = FileIn(*reader, "/", "f");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Size(), 4321);
  EXPECT_EQ(Contents(*f), Pattern(5000, 9).substr(0, 4321));
}

// A file whose later extent lies past the end of a cut image cannot be read whole; it fails
// rather than hand back bytes from the wrong places.
TEST(UdfFile, TruncatedImageFailsTheRead) {
  TempDir tmp;
  UdfImageSpec spec;
  spec.root.children.push_back({.name = "big", .data = Pattern(8 * 2048, 10), .extentBlocks = 2});
  UdfImage image = BuildUdfImage(spec);
  image.bytes.resize(image.bytes.size() - 3 * 2048);
  ASSERT_TRUE(WriteFile(tmp.Join("disc.iso"), image.bytes));
  auto reader = Open(tmp.Join("disc.iso"));
  ASSERT_NE(reader, nullptr);
  auto f = FileIn(*reader, "/", "big");
  ASSERT_NE(f, nullptr);
  auto stream = f->Open();
  ASSERT_TRUE(stream);
  auto all = util::ReadAll(**stream);
  ASSERT_FALSE(all);
  EXPECT_TRUE(all.error().Is(udf::ErrUnexpectedEOF)) << all.error().message();
}

TEST(UdfFile, ConcurrentReadsOfOneReader) {
  TempDir tmp;
  UdfImageSpec spec;
  for (int i = 0; i < 8; ++i) {
    spec.root.children.push_back({.name = "f" + std::to_string(i), .data = Pattern(20000 + i * 777, static_cast<uint8_t>(i)),
                                  .extentBlocks = static_cast<uint32_t>(1 + i % 3)});
  }
  ASSERT_TRUE(WriteFile(tmp.Join("disc.iso"), BuildUdfImage(spec).bytes));
  auto reader = Open(tmp.Join("disc.iso"));
  ASSERT_NE(reader, nullptr);
  auto root = reader->ReadDirectory("/");
  ASSERT_TRUE(root);
  auto files = (*root)->GetFiles();
  ASSERT_TRUE(files);
  std::vector<std::string> got(files->size());
  {
    std::vector<std::jthread> tasks;
    for (size_t i = 0; i < files->size(); ++i) {
      tasks.emplace_back([&, i] {
        // Every task also takes the facts of every file: the records are shared.
        for (int round = 0; round < 20; ++round) {
          for (auto& f : *files) EXPECT_GT(f->Size(), 0);
          got[i] = Contents(*(*files)[i]);
        }
      });
    }
  }
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i], Pattern(20000 + i * 777, static_cast<uint8_t>(i))) << i;
  }
}

}  // namespace udf_reader_test
}  // namespace strev::discscanner::testing
