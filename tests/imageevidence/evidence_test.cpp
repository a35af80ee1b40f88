#include "imageevidence/evidence.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>

#include "support/ffmpeg_cache.h"

namespace evidence_test {

using namespace strev::imageevidence;
namespace fs = std::filesystem;

// A small opaque grey PNG whose grey level makes its bytes (and digest) distinct.
std::string GreyPNG(int level, int w = 4, int h = 4) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = w;
  img.height = h;
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 3, static_cast<uint8_t>(level));
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&img, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&img, out.data(), &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() / ("imageevidence-" + std::to_string(::getpid()) + "-" +
                                         testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string Write(const std::string& name, const std::string& data) const {
    std::ofstream(path_ / name, std::ios::binary) << data;
    return (path_ / name).string();
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(VerifiedFormat, FilesAndBuffers) {
  TempDir dir;
  std::string png = GreyPNG(10);
  EXPECT_EQ(VerifiedFormat(dir.Write("a.png", png)), "png");
  EXPECT_EQ(VerifiedFormat(dir.path().string()), "") << "a directory";
  EXPECT_EQ(VerifiedFormat((dir.path() / "missing.png").string()), "");
  EXPECT_EQ(VerifiedFormatBytes(""), "");
  EXPECT_EQ(VerifiedFormatBytes("BM this is no supported format"), "");
  // A truncated PNG: the header decodes, the data does not.
  std::string truncated = GreyPNG(11, 64, 64);
  truncated.resize(truncated.size() - 20);
  EXPECT_EQ(VerifiedFormatBytes(truncated), "");
  EXPECT_EQ(VerifiedFormatBytes(truncated), "") << "the empty verdict is remembered";
}

TEST(VerifiedFormat, SizeLimit) {
  TempDir dir;
  // A valid PNG padded with trailing bytes up to the limit still decodes; one byte more is
  // refused before decoding.
  std::string png = GreyPNG(12);
  std::string at_limit = png + std::string(static_cast<size_t>(kMaxVerifiedBytes) - png.size(), '\0');
  EXPECT_EQ(VerifiedFormatBytes(at_limit), "png");
  EXPECT_EQ(VerifiedFormat(dir.Write("big.png", at_limit + "x")), "");
  EXPECT_EQ(VerifiedFormatBytes(at_limit + "x"), "");
}

TEST(VerifiedFormat, MemoIsEmptiedWholeWhenFull) {
  // 300 distinct images all verify; the memo never grows past its limit (it would take
  // unbounded memory otherwise), and earlier verdicts are recomputed correctly afterwards.
  for (int i = 0; i < 300; ++i) ASSERT_EQ(VerifiedFormatBytes(GreyPNG(i % 256, 2 + i / 256, 2)), "png") << i;
  EXPECT_EQ(VerifiedFormatBytes(GreyPNG(0, 2, 2)), "png");
}

TEST(PixelBudget, Table) {
  EXPECT_TRUE(WithinFormatPixelBudget(8192, 4320));
  EXPECT_FALSE(WithinFormatPixelBudget(8193, 4320));
  EXPECT_TRUE(WithinFormatPixelBudget(4320, 8192));
  EXPECT_FALSE(WithinFormatPixelBudget(0, 10));
  EXPECT_FALSE(WithinFormatPixelBudget(10, -1));
}

TEST(ResolutionHeight, Labels) {
  EXPECT_EQ(ResolutionHeight(" 1080I "), 1080);
  EXPECT_EQ(ResolutionHeight("2160p"), 2160);
  EXPECT_EQ(ResolutionHeight("576i"), 576);
  EXPECT_EQ(ResolutionHeight("4K"), 0);
  EXPECT_EQ(ResolutionHeight(""), 0);
}

struct MismatchCase {
  int64_t w, h, expected;
  bool tolerant;
  std::string want;
};

TEST(ResolutionMismatch, Table) {
  const MismatchCase cases[] = {
      {1920, 1080, 1080, false, ""},
      {1920, 800, 1080, false, ""},
      {1280, 720, 1080, false, "resolution_mismatch_actual_720_expected_1080"},
      {1920, 1200, 1080, false, "resolution_mismatch_actual_1200_expected_1080"},
      {1080, 1920, 1080, false, ""},
      {720, 576, 480, true, ""},
      {720, 320, 480, true, "resolution_mismatch_actual_320_expected_480"},
      {720, 640, 480, true, "resolution_mismatch_actual_640_expected_480"},
      {10, 10, 0, false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResolutionMismatch(ImageConfig{"png", c.w, c.h}, c.expected, c.tolerant), c.want)
        << c.w << "x" << c.h << " expected " << c.expected;
  }
}

TEST(DigestAndTonemapping, LabelFollowsTheContent) {
  TempDir dir;
  std::string path = dir.Write("a.png", "abc");
  auto digest = Digest(path);
  ASSERT_TRUE(digest);
  EXPECT_EQ(*digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(Digest((dir.path() / "none").string()).error().message().starts_with("image evidence: open content: "));

  std::string upper = *digest;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
  EXPECT_EQ(Tonemapping(path, upper, "tonemapped"), "tonemapped");
  EXPECT_EQ(Tonemapping(path, *digest, "not_tonemapped"), "not_tonemapped");
  EXPECT_EQ(Tonemapping(path, *digest, "Tonemapped"), "");
  EXPECT_EQ(Tonemapping(path, digest->substr(1), "tonemapped"), "");
  dir.Write("a.png", "abd");
  EXPECT_EQ(Tonemapping(path, *digest, "tonemapped"), "") << "the file was replaced";
}

}  // namespace evidence_test
