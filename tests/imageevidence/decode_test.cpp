#include "imageevidence/decode.h"

#include <gtest/gtest.h>

#include "support/ffmpeg_cache.h"

namespace decode_test {

using namespace strev::imageevidence;

std::string Encoded(const std::string& codec, const std::string& ext) {
  // A 16 x 8 picture, left half red, right half blue.
  auto bytes = strev::testsupport::CachedFfmpegOutput(
      IMAGEEVIDENCE_FIXTURE_DIR,
      {"-f", "lavfi", "-i", "color=c=red:s=8x8,format=rgb24[a];color=c=blue:s=8x8,format=rgb24[b];[a][b]hstack",
       "-frames:v", "1", "-c:v", codec},
      ext);
  return {bytes.begin(), bytes.end()};
}

struct Case {
  std::string codec, ext, format;
};

class DecodeFormats : public testing::TestWithParam<Case> {};

TEST_P(DecodeFormats, HeaderAndPixelsOfEachDecoder) {
  const Case& c = GetParam();
  std::string data = Encoded(c.codec, c.ext);
  ASSERT_FALSE(data.empty());
  auto config = DecodeConfig(data);
  ASSERT_TRUE(config) << config.error().message();
  EXPECT_EQ(config->Format, c.format);
  EXPECT_EQ(config->Width, 16);
  EXPECT_EQ(config->Height, 8);
  auto image = DecodeImage(data);
  ASSERT_TRUE(image) << image.error().message();
  ASSERT_EQ(image->RGBA.size(), 16u * 8 * 4);
  // Lossy coders blur the edge; the middle of each half keeps its colour.
  const uint8_t* left = &image->RGBA[(4 * 16 + 2) * 4];
  const uint8_t* right = &image->RGBA[(4 * 16 + 13) * 4];
  EXPECT_GT(left[0], 180);
  EXPECT_LT(left[2], 80);
  EXPECT_GT(right[2], 180);
  EXPECT_LT(right[0], 80);
  EXPECT_EQ(left[3], 255);
}

INSTANTIATE_TEST_SUITE_P(All, DecodeFormats,
                         testing::Values(Case{"png", ".png", "png"}, Case{"mjpeg", ".jpg", "jpeg"},
                                         Case{"gif", ".gif", "gif"}, Case{"libwebp", ".webp", "webp"}),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.format; });

TEST(Decode, RejectsUnknownAndBrokenContent) {
  EXPECT_EQ(DecodeConfig("BM\x36\0\0\0").error().message(), "image: unknown format");
  EXPECT_FALSE(DecodeConfig(""));
  std::string png = Encoded("png", ".png");
  std::string truncated = png.substr(0, png.size() / 2);
  EXPECT_TRUE(DecodeConfig(truncated)) << "the header survives";
  EXPECT_FALSE(DecodeImage(truncated));
  std::string jpeg = Encoded("mjpeg", ".jpg");
  EXPECT_FALSE(DecodeImage(jpeg.substr(0, 20)));
}

}  // namespace decode_test
