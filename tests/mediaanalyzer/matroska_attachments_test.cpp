#include <gtest/gtest.h>
#include <zlib.h>

#include "mediaanalyzer/ebml_writer.h"
#include "mediaanalyzer/internal/matroska_attachments.h"
#include "mediaanalyzer/internal/matroska_covers.h"
#include "mediaanalyzer/internal/picture_headers.h"
#include "mediaanalyzer/seed_lookup.h"
#include "mediaanalyzer/test_support.h"

namespace strev::mediaanalyzer {
namespace matroska_attachments_test {

using namespace testing;

EbmlData BE32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}

EbmlData Chunk(const char type[4], const EbmlData& data) {
  EbmlData out = BE32(static_cast<uint32_t>(data.size()));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const EbmlData crc = {0, 0, 0, 0};
  out.insert(out.end(), crc.begin(), crc.end());
  return out;
}

// A PNG header with the given chunks after IHDR (colour type 2, 8 bits), padded to `size`.
EbmlData PNG(uint32_t w, uint32_t h, std::initializer_list<EbmlData> chunks = {}, size_t size = 0) {
  EbmlData ihdr = EbmlCat({BE32(w), BE32(h), EbmlData{8, 2, 0, 0, 0}});
  EbmlData out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  out = EbmlCat({out, Chunk("IHDR", ihdr)});
  for (const EbmlData& c : chunks) out = EbmlCat({out, c});
  out = EbmlCat({out, Chunk("IEND", {})});
  if (out.size() < size) out.resize(size, 0);
  return out;
}

EbmlData Segment(uint8_t marker, const EbmlData& payload) {
  const auto length = static_cast<uint16_t>(payload.size() + 2);
  EbmlData out = {0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// A JPEG header: SOI, the segments, a 4:2:0 baseline frame of w x h, SOS.
EbmlData JPEG(uint16_t w, uint16_t h, std::initializer_list<EbmlData> segments = {}) {
  EbmlData out = {0xFF, 0xD8};
  for (const EbmlData& s : segments) out = EbmlCat({out, s});
  out = EbmlCat({out, Segment(0xC0, {8, static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h),
                                     static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w), 3, 1, 0x22, 0, 2, 0x11,
                                     1, 3, 0x11, 1}),
                 EbmlData{0xFF, 0xDA, 0, 2}});
  return out;
}

EbmlData Deflate(const EbmlData& in) {
  uLongf n = compressBound(static_cast<uLong>(in.size()));
  EbmlData out(n);
  compress2(out.data(), &n, in.data(), static_cast<uLong>(in.size()), Z_BEST_SPEED);
  out.resize(n);
  return out;
}

EbmlData ICCPChunk(const EbmlData& profile) {
  EbmlData data = {'i', 'c', 'c', 0, 0};
  return Chunk("iCCP", EbmlCat({data, Deflate(profile)}));
}

// The bytes of a literal, embedded NUL bytes included.
template <size_t N>
EbmlData Text(const char (&s)[N]) {
  return EbmlData(s, s + N - 1);
}

TEST(PictureHeaders, JPEGPNGGIF) {
  const EbmlData icc = Segment(0xE2, Text("ICC_PROFILE\0 sRGB IEC61966-2.1"));
  const JPEGAttachmentHeader j = ParseJPEGAttachment(JPEG(320, 240, {Segment(0xE0, Text("JFIF")), icc}));
  EXPECT_TRUE(j.ok);
  EXPECT_EQ(j.width, 320u);
  EXPECT_EQ(j.height, 240u);
  EXPECT_EQ(j.bitDepth, 8);
  EXPECT_EQ(j.chromaSubsampling, "4:2:0");
  EXPECT_EQ(j.iccColorSpace, "RGB");
  EXPECT_EQ(j.iccDescription, "sRGB IEC61966-2.1");
  EXPECT_EQ(j.metadataBytes, (4 + 4) + (4 + 30));  // APP0 and APP2, markers and lengths included
  const JPEGAttachmentHeader noSRGB = ParseJPEGAttachment(JPEG(320, 240, {Segment(0xE2, Text("ICC_PROFILE"))}));
  EXPECT_EQ(noSRGB.iccColorSpace, "RGB");
  EXPECT_EQ(noSRGB.iccDescription, "");
  EXPECT_FALSE(ParseJPEGAttachment(Text("\xFF\xD8\xFF")).ok);
  EXPECT_FALSE(ParseJPEGAttachment(JPEG(0, 240)).ok);

  struct GammaRow {
    uint32_t value;
    std::string want;
  };
  for (const GammaRow& row : std::vector<GammaRow>{{45455, "0.455"}, {100000, "1"}, {50000, "0.5"}}) {
    const PNGAttachmentHeader p = ParsePNGAttachment(PNG(16, 9, {Chunk("gAMA", BE32(row.value))}));
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.gamma, row.want);
  }
  EXPECT_FALSE(ParsePNGAttachment(PNG(0, 9)).ok);

  const PNGAttachmentMetadata m =
      ParsePNGAttachmentMetadata(PNG(16, 9, {Chunk("tEXt", Text("a\0b")), ICCPChunk(Text("xx sRGB IEC61966-2.1 yy"))}));
  EXPECT_EQ(m.iccDescription, "sRGB IEC61966-2.1");
  EXPECT_EQ(m.textBytes, 15);
  // A profile that inflates past the 4 MiB cap (a few KiB of deflate) is dropped.
  EbmlData huge(5 << 20, 0);
  const std::string srgb = "sRGB IEC61966-2.1";
  std::copy(srgb.begin(), srgb.end(), huge.begin());
  const EbmlData bomb = ICCPChunk(huge);
  EXPECT_LT(bomb.size(), 100000u);
  EXPECT_EQ(ParsePNGAttachmentMetadata(PNG(16, 9, {bomb})).iccDescription, "");

  const EbmlData gif = Text("GIF89a\x40\x01\xF0\x00");
  const GIFAttachmentHeader g = ParseGIFAttachment(gif);
  EXPECT_TRUE(g.ok);
  EXPECT_EQ(g.width, 320u);
  EXPECT_EQ(g.height, 240u);
  EXPECT_EQ(g.version, "89a");
  EXPECT_EQ(DetectEmbeddedImage(gif).mime, "image/gif");
  EXPECT_EQ(DetectEmbeddedImage(PNG(1, 1)).mime, "image/png");
  EXPECT_FALSE(DetectEmbeddedImage(Text("GIF89a\0\0\0\0")).ok);
}

TEST(MatroskaCovers, Labels) {
  struct Row {
    std::string name, description, mime, want;
  };
  const std::vector<Row> rows = {
      {"cover_back.jpg", "", "image/jpeg", "Cover_Back"},
      {"cd-front.png", "", "", "Cover_Media"},
      {"coverart.jpg", "", "", ""},
      {"cover1.jpg", "", "", "Cover"},
      {"C2PA.Thumbnail", "", "", ""},
      {"thumbnail.jpg", "", "", "Thumbnail"},
      {"cover.ttf", "", "application/x-truetype-font", "Cover"},
      {"font.ttf", "", "application/x-truetype-font", ""},
      {"poster.jpg", "Front", "", "Cover"},
      {"front.jpg", "Poster", "", ""},
      {"  ", "", "", ""},
  };
  for (const Row& row : rows) {
    MatroskaAttachment a{.name = row.name, .description = row.description, .mime = row.mime};
    EXPECT_EQ(MatroskaAttachmentCoverType(a), row.want) << row.name << " / " << row.description;
  }
  EXPECT_TRUE(MatroskaContainsASCIIWord("my cover 1", "cover"));
  EXPECT_FALSE(MatroskaContainsASCIIWord("covers", "cover"));
  EXPECT_TRUE(MatroskaContainsASCIIWord("x\xC3\xA9" "cover", "cover"));  // non-ASCII bytes are boundaries
}

TEST(MatroskaCovers, ImageStreams) {
  const EbmlData jpeg = JPEG(320, 240, {Segment(0xFE, Text("comment")), Segment(0xE2, Text("ICC_PROFILE sRGB IEC61966-2.1"))});
  // A large JPEG of which only the first bytes were kept: sizes come from the declared size.
  MatroskaAttachment cover{.name = "cover.jpg", .data = jpeg, .size = 5000000};
  auto s = MatroskaAttachmentImageStream(cover);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Kind, "Image");
  EXPECT_EQ(SeedValue(s->canonicalSeed, "Format"), "JPEG");
  EXPECT_EQ(SeedValue(s->canonicalSeed, "Type"), "Cover");
  EXPECT_EQ(SeedValue(s->canonicalSeed, "Width"), "320");
  EXPECT_EQ(SeedValue(s->canonicalSeed, "colour_primaries"), "BT.709");
  EXPECT_EQ(SeedValue(s->canonicalSeed, "StreamSize"), std::to_string(5000000 - (4 + 7) - (4 + 29)));
  EXPECT_EQ(SeedText(s->canonicalSeed, "Title"), "cover.jpg");

  const EbmlData png = PNG(16, 9, {Chunk("gAMA", BE32(45455)), Chunk("tEXt", Text("k\0v"))});
  s = MatroskaAttachmentImageStream({.name = "shot.png", .description = "A still", .data = png});
  ASSERT_TRUE(s);
  EXPECT_EQ(SeedValue(s->canonicalSeed, "Type"), std::nullopt);  // a picture, not a cover
  EXPECT_EQ(SeedValue(s->canonicalSeed, "DisplayAspectRatio"), "1.778");
  EXPECT_EQ(SeedValue(s->canonicalSeed, "ColorSpace"), "RGB");
  EXPECT_EQ(SeedValue(s->canonicalSeed, "StreamSize"), std::to_string(png.size() - 15));
  EXPECT_EQ(SeedText(s->canonicalSeed, "Title"), "A still");
  EXPECT_EQ(SeedValue(s->canonicalSeed, "colour_primaries"), std::nullopt);

  EXPECT_FALSE(MatroskaAttachmentImageStream({.name = "notes.txt", .data = Text("hello"), .size = 5}));
  EXPECT_FALSE(MatroskaAttachmentImageStream({.name = "cover.ttf", .data = Text("font"), .size = 0}));
}

EbmlData AttachedFile(std::string_view name, const EbmlData& data) {
  return EbmlEl(0x61A7, EbmlCat({EbmlStr(0x466E, name), EbmlEl(0x465C, data)}));
}

TEST(MatroskaAttachments, ReadingAndBudget) {
  const EbmlData png = PNG(4, 4, {}, 100000);
  const EbmlData unnamed = EbmlEl(0x61A7, EbmlEl(0x465C, png));
  const EbmlData longName = AttachedFile(std::string(4097, 'n'), png);
  const EbmlData payload = EbmlCat({unnamed, longName, AttachedFile("a.png", png), AttachedFile("font.ttf", Text("xx"))});
  EmbeddedAssetBudget budget;
  const auto list = ParseMatroskaAttachmentsWithBudget(payload, budget);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "a.png");
  EXPECT_EQ(list[0].mime, "image/png");
  EXPECT_TRUE(list[0].complete);
  EXPECT_EQ(list[1].name, "font.ttf");
  EXPECT_TRUE(list[1].data.empty());  // not a picture: listed, not kept
  EXPECT_EQ(list[1].size, 2);

  // 256 AttachedFile elements per file, across both routes.
  EbmlData many;
  for (int i = 0; i < 300; ++i) many = EbmlCat({many, AttachedFile("f" + std::to_string(i), Text("x"))});
  EmbeddedAssetBudget fresh;
  EXPECT_EQ(ParseMatroskaAttachmentsWithBudget(many, fresh).size(), 256u);
  EXPECT_TRUE(ParseMatroskaAttachmentsWithBudget(payload, fresh).empty());

  // With less budget left than the payload: in memory keeps nothing, the file scan its first 64 KiB.
  auto nearlySpent = [] {
    EmbeddedAssetBudget b;
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(b.ReservePayload(EmbeddedAssetBudget::kMaxSinglePayload));
    EXPECT_TRUE(b.ReservePayload(EmbeddedAssetBudget::kMaxSinglePayload - 70000));
    return b;
  };
  EmbeddedAssetBudget memoryBudget = nearlySpent();
  const auto inMemory = ParseMatroskaAttachmentsWithBudget(AttachedFile("a.png", png), memoryBudget);
  ASSERT_EQ(inMemory.size(), 1u);
  EXPECT_TRUE(inMemory[0].data.empty());
  const EbmlData file = EbmlCat({EbmlData(16, 0), EbmlMaster(0x1941A469, {AttachedFile("a.png", png)})});
  MatroskaMemorySource source(file);
  EmbeddedAssetBudget scanBudget = nearlySpent();
  const auto scanned = ScanMatroskaAttachmentsFromFile(source, 16, static_cast<int64_t>(file.size()), scanBudget);
  ASSERT_EQ(scanned.size(), 1u);
  EXPECT_EQ(scanned[0].data.size(), 65536u);
  EXPECT_FALSE(scanned[0].complete);
}

TEST(MatroskaAttachments, DuplicatesAndNames) {
  const EbmlData png = PNG(4, 4, {}, 200);
  const EbmlData head(png.begin(), png.begin() + 100);
  MatroskaAttachment whole{.name = "Cover.PNG", .data = png, .size = 200, .complete = true};
  MatroskaAttachment part{.name = "cover.png", .data = head, .size = 200};

  std::vector<MatroskaAttachment> list;
  AppendMatroskaAttachmentUnique(list, whole);
  AppendMatroskaAttachmentUnique(list, MatroskaAttachment{.name = "COVER.png", .data = png, .size = 200, .complete = true});
  EXPECT_EQ(list.size(), 1u);  // the same file in another case
  AppendMatroskaAttachmentUnique(list, part);
  EXPECT_EQ(list.size(), 1u);  // an incomplete prefix of a listed file

  list = {MatroskaAttachment{.name = "x"}, part};
  AppendMatroskaAttachmentUnique(list, whole);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[1].complete);  // replaced in place
  EXPECT_EQ(list[1].name, "Cover.PNG");

  list = {part};
  AppendMatroskaAttachmentUnique(list, part);
  EXPECT_EQ(list.size(), 2u);  // two incomplete copies without UID are both kept
  list = {MatroskaAttachment{.name = "a", .uid = 5, .size = 3}};
  AppendMatroskaAttachmentUnique(list, MatroskaAttachment{.name = "a", .uid = 6, .size = 3});
  EXPECT_EQ(list.size(), 2u);  // other UID

  EXPECT_EQ(MergeMatroskaAttachmentNames({"a.ttf"}, {"A.TTF", "a.ttf", "b.png"}),
            (std::vector<std::string>{"a.ttf", "a.ttf", "b.png"}));
  EXPECT_EQ(MergeMatroskaAttachmentNames({"a", "a"}, {"A"}), (std::vector<std::string>{"a", "a"}));

  EXPECT_EQ(CheckedEmbeddedOffset(10, 5, 100), 15);
  EXPECT_EQ(CheckedEmbeddedOffset(10, 90, 100), std::nullopt);  // at the end
  EXPECT_EQ(CheckedEmbeddedOffset(10, UINT64_MAX, 100), std::nullopt);
  EXPECT_EQ(CheckedEmbeddedOffset(-1, 5, 100), std::nullopt);
  EXPECT_TRUE(CheckedEmbeddedRange(90, 10, 100));
  EXPECT_FALSE(CheckedEmbeddedRange(90, 11, 100));
}

}  // namespace matroska_attachments_test
}  // namespace strev::mediaanalyzer
