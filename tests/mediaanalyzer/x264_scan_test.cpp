#include <gtest/gtest.h>

#include <cstring>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/x264_scan.h"
#include "mediaanalyzer/seed_lookup.h"
#include "mediaanalyzer/test_support.h"

namespace strev::mediaanalyzer {
namespace x264_scan_test {

using testing::SeededStream;
using testing::SeedText;
using testing::SeedValue;

constexpr int64_t kMiB = 1024 * 1024;

// A file in memory that logs its reads (position, requested length).
class MemoryFile : public SeekableFile {
 public:
  explicit MemoryFile(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  Result<size_t> Read(std::span<uint8_t> out) override {
    reads.push_back({position_, static_cast<int64_t>(out.size())});
    const size_t n = position_ >= static_cast<int64_t>(bytes_.size())
                         ? 0
                         : std::min(out.size(), bytes_.size() - static_cast<size_t>(position_));
    std::memcpy(out.data(), bytes_.data() + position_, n);
    position_ += static_cast<int64_t>(n);
    return n;
  }
  Result<int64_t> Seek(int64_t offset, int whence) override {
    position_ = (whence == SEEK_END ? static_cast<int64_t>(bytes_.size()) : whence == SEEK_CUR ? position_ : 0) + offset;
    return position_;
  }
  int64_t position() const { return position_; }
  std::vector<std::pair<int64_t, int64_t>> reads;

 private:
  std::vector<uint8_t> bytes_;
  int64_t position_ = 0;
};

const std::string kText =
    "x264 - core 164 r3095 baee400 - H.264/MPEG-4 AVC codec - Copyleft 2003-2022 - http://www.videolan.org/x264.html - "
    "options: cabac=1 ref=3 bitrate=5000 keyint=250";

std::vector<uint8_t> FileWithText(int64_t size, int64_t at) {
  std::vector<uint8_t> bytes(static_cast<size_t>(size), 0xAA);
  if (at >= 0) {
    std::memcpy(bytes.data() + at, kText.data(), kText.size());
    bytes[static_cast<size_t>(at) + kText.size()] = 0;
  }
  return bytes;
}

TEST(X264Scan, HeadThenTail) {
  {
    SCOPED_TRACE("a small file without text is read twice, whole");
    MemoryFile f(FileWithText(kMiB, -1));
    EXPECT_TRUE(ScanX264Info(f).empty());
    EXPECT_EQ(f.reads.front(), (std::pair<int64_t, int64_t>{0, kX264ScanWindow}));
    EXPECT_EQ(f.reads.back(), (std::pair<int64_t, int64_t>{0, kX264ScanWindow}));
    EXPECT_EQ(f.position(), 0);
  }
  {
    SCOPED_TRACE("found at the start: one read");
    MemoryFile f(FileWithText(12 * kMiB, 100));
    const X264Info info = ScanX264Info(f);
    EXPECT_EQ(info.library, "x264 core 164 r3095 baee400");
    EXPECT_NE(info.settings.find("bitrate=5000"), std::string::npos);
    EXPECT_EQ(f.reads.size(), 1u);
  }
  {
    SCOPED_TRACE("only in the last 4 MiB");
    MemoryFile f(FileWithText(12 * kMiB, 12 * kMiB - 1000));
    EXPECT_FALSE(ScanX264Info(f).empty());
    EXPECT_EQ(f.reads.back().first, 8 * kMiB);
    EXPECT_EQ(f.position(), 0);
  }
  {
    SCOPED_TRACE("in the middle: not found");
    MemoryFile f(FileWithText(12 * kMiB, 6 * kMiB));
    EXPECT_TRUE(ScanX264Info(f).empty());
  }
}

Stream Video(const char* format) {
  Stream s = SeededStream("Video", {{"Width", "1920"}, {"Height", "1080"}, {"FrameRate", "25.000"}});
  s.Fields.push_back({"Format", format});
  return s;
}

TEST(X264Scan, AppliesToTheFirstAVCStream) {
  std::vector<Stream> streams = {SeededStream("Audio", {}), Video("HEVC"), Video("AVC"), Video("AVC")};
  streams[2].Fields.push_back({"Encoding settings", "kept text"});
  MemoryFile f(FileWithText(kMiB, 10));
  ApplyX264Info(f, streams, {.nominal = true, .bitsPerPixel = true});
  const Stream& t = streams[2];
  EXPECT_EQ(testing::FieldText(t.Fields, "Writing library"), "x264 core 164 r3095 baee400");
  EXPECT_EQ(testing::FieldText(t.Fields, "Encoding settings"), "kept text");  // an existing line stays
  EXPECT_NE(SeedValue(t.canonicalSeed, "Encoded_Library_Settings")->find("ref=3"), std::string::npos);
  EXPECT_EQ(SeedValue(t.canonicalSeed, "Encoded_Library"), "x264 - core 164 r3095 baee400");
  EXPECT_EQ(SeedValue(t.canonicalSeed, "Encoded_Library_Name"), "x264");
  EXPECT_EQ(testing::FieldText(t.Fields, "Nominal bit rate"), "5 000 kb/s");
  EXPECT_EQ(SeedValue(t.canonicalSeed, "BitRate_Nominal"), "5000000");
  EXPECT_EQ(testing::FieldText(t.Fields, "Bits/(Pixel*Frame)"), "0.096");
  EXPECT_TRUE(streams[1].Fields.size() == 1 && streams[3].Fields.size() == 1);  // others untouched

  std::vector<Stream> zero = {Video("AVC")};
  ApplyX264Values(zero, {.library = "x264 core 1", .settings = "cabac=1 / bitrate=0"}, {.nominal = true});
  EXPECT_EQ(testing::FieldText(zero[0].Fields, "Nominal bit rate"), "<absent>");

  std::vector<Stream> kept = {Video("AVC")};
  ReplaceCanonicalSeedText(&kept[0], "Writing library", "Seed Encoder");
  ApplyX264Values(kept, {.library = "Some Encoder 2"}, {.keepLibrary = true});
  EXPECT_EQ(SeedText(kept[0].canonicalSeed, "Writing library"), "Seed Encoder");
  EXPECT_EQ(SeedValue(kept[0].canonicalSeed, "Encoded_Library_Name"), "Some Encoder 2");
}

}  // namespace x264_scan_test
}  // namespace strev::mediaanalyzer
