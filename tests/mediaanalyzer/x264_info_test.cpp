#include "mediaanalyzer/internal/x264.h"

#include <gtest/gtest.h>

#include "mediaanalyzer/bit_writer.h"
#include "mediaanalyzer/h264_builders.h"

namespace strev::mediaanalyzer {
namespace x264_info_test {

using namespace testing;

const char kInfo[] =
    "x264 - core 148 r2643 5c65704 - H.264/MPEG-4 AVC codec - Copyleft 2003-2015 - options: cabac=1 ref=3 "
    "deblock=1:0:0";

const Bytes kX264UUID{0xdc, 0x45, 0xe9, 0xbd, 0xe6, 0xd9, 0x48, 0xb7, 0x96, 0x2c, 0xd8, 0x20, 0xd9, 0x23, 0xee, 0xef};
const Bytes kOtherUUID{0xfb, 0x57, 0x4a, 0x60, 0xac, 0x92, 0x4e, 0x68, 1, 2, 3, 4, 5, 6, 7, 8};

Bytes UserData(const Bytes& uuid, std::string_view text, Bytes tail = {0}) {
  return Concat({uuid, TextBytes(text), tail});
}

Bytes SEINAL(std::initializer_list<Bytes> messages) { return H264NAL(6, SEIRBSP(messages)); }

TEST(X264InfoTest, RawBytes) {
  const X264Info info = FindX264Info(Concat({TextBytes("junk"), TextBytes(kInfo), {0}, TextBytes("more x264")}));
  EXPECT_EQ(info.library, "x264 core 148 r2643 5c65704");
  EXPECT_EQ(info.settings, "cabac=1 / ref=3 / deblock=1:0:0");

  const X264Info bare = FindX264Info(TextBytes("x264 - core 164 r3095 baf4011 - H.264/MPEG-4 AVC codec"));
  EXPECT_EQ(bare, (X264Info{"x264 core 164 r3095 baf4011", ""}));
  EXPECT_EQ(FindX264Info(TextBytes("x264 core 164")), X264Info{});
  EXPECT_EQ(FindX264Info(TextBytes("x264 - core 1 - options:   ")).settings, "");
}

TEST(X264InfoTest, UserDataPayloads) {
  EXPECT_EQ(FindX264InfoSEIPayload(UserData(kX264UUID, kInfo)).library, "x264 core 148 r2643 5c65704");
  // A NUL that is not the last byte rejects the payload.
  EXPECT_EQ(FindX264InfoSEIPayload(UserData(kX264UUID, kInfo, {0, 'x'})), X264Info{});
  EXPECT_EQ(FindX264InfoSEIPayload(UserData(kX264UUID, kInfo, {})).settings, "cabac=1 / ref=3 / deblock=1:0:0");
  Bytes unknown = kX264UUID;
  unknown[0] = 0;
  EXPECT_EQ(FindX264InfoSEIPayload(UserData(unknown, kInfo)), X264Info{});

  EXPECT_EQ(FindX264InfoSEIPayload(UserData(kOtherUUID, "SomeEnc 1.0 - options: a=1 b=2")),
            (X264Info{"SomeEnc 1.0", "a=1 / b=2"}));
  EXPECT_EQ(FindX264InfoSEIPayload(UserData(kOtherUUID, "SomeEnc 1.0 - built today")), (X264Info{"SomeEnc 1.0", ""}));
  EXPECT_EQ(FindX264InfoSEIPayload(UserData(kOtherUUID, " -- - options: a=1")), X264Info{});
}

TEST(X264InfoTest, AnnexBTakesTheFirstAndSamplesTheLast) {
  const Bytes first = SEINAL({SEIMessage(5, UserData(kX264UUID, "x264 - core 1 - options: a=1"))});
  const Bytes second = SEINAL({SEIMessage(5, UserData(kX264UUID, "x264 - core 2 - options: b=2"))});
  const Bytes other = SEINAL({SEIMessage(5, UserData(kOtherUUID, "Other 3 - options: c=3"))});
  EXPECT_EQ(FindX264InfoAnnexB(AnnexB({first, second, other})), (X264Info{"x264 core 1", "a=1"}));
  // Another encoder's name is a library text too.
  EXPECT_EQ(FindX264InfoAnnexB(AnnexB({other, first})), (X264Info{"Other 3", "c=3"}));
  EXPECT_EQ(FindLastX264InfoLengthPrefixed(LengthPrefixed({first, second, other}), 4), (X264Info{"Other 3", "c=3"}));
  EXPECT_EQ(FindLastX264InfoLengthPrefixed(LengthPrefixed({first, second}, 2), 2), (X264Info{"x264 core 2", "b=2"}));
  for (const int size : {0, 5}) EXPECT_EQ(FindLastX264InfoLengthPrefixed(LengthPrefixed({first}), size), X264Info{});
  // A length prefix of 0 ends the walk.
  EXPECT_EQ(FindLastX264InfoLengthPrefixed(Concat({{0, 0, 0, 0}, LengthPrefixed({first})}), 4), X264Info{});
  // Trailing zero bytes of a unit (the start of the next start code) do not hide the message.
  EXPECT_EQ(FindLastX264InfoLengthPrefixed(LengthPrefixed({Concat({first, {0, 0}})}), 4).library, "x264 core 1");
}

TEST(X264SettingsTest, ValuesByName) {
  const std::string settings = "cabac=1 / keyint=0 / vbv_maxrate=20000 / vbv_bufsize=25000 / bitrate=4000";
  EXPECT_EQ(FindX264Bitrate(settings), 4000000);
  EXPECT_EQ(FindX264VbvMaxrate(settings), 20000);
  EXPECT_EQ(FindX264VbvBufsize(settings), 25000);
  EXPECT_EQ(FindX264Keyint(settings), std::nullopt);
  EXPECT_EQ(FindX264ParamInt(settings, "keyint"), 0);
  EXPECT_EQ(FindX264ParamInt("keyint=250", "keyint"), 250);
  EXPECT_EQ(FindX264Keyint("keyint=250 / keyint_min=25"), 250);
  EXPECT_EQ(FindX264ParamInt("keyint=", "keyint"), std::nullopt);
  EXPECT_EQ(FindX264ParamInt("keyint=99999999999999999999", "keyint"), std::nullopt);
  EXPECT_EQ(FindX264Bitrate("bitrate="), std::nullopt);
  // The first "bitrate=" wins even as the tail of a longer name.
  EXPECT_EQ(FindX264Bitrate("vbv_bitrate=10 / bitrate=20"), 10000);
}

}  // namespace x264_info_test
}  // namespace strev::mediaanalyzer
