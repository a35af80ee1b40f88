#include "mediaanalyzer/internal/matroska_audio_seeds.h"

#include <gtest/gtest.h>

#include "mediaanalyzer/internal/matroska_text_seed.h"
#include "mediaanalyzer/seed_lookup.h"

namespace strev::mediaanalyzer {
namespace matroska_audio_seeds_test {

using namespace testing;

MatroskaAudioSeedInput Track(std::string codecID, uint64_t channels, double rate) {
  MatroskaAudioSeedInput in;
  in.codecID = std::move(codecID);
  in.trackNumber = 2;
  in.trackUID = 77;
  in.channels = channels;
  in.channelsDeclared = true;
  in.samplingRate = rate;
  in.isDefault = true;
  return in;
}

TEST(MatroskaAudioSeed, CommonFieldsInOrder) {
  MatroskaAudioSeedInput in = Track("A_OPUS", 2, 48000);
  in.codecName = "Lavc59.37.100 libopus";
  in.title = "Commentary";
  in.language = "de";
  in.languageTag = "ger";
  in.compression = 3;
  in.bitRate = 96000;
  in.duration = 10;
  in.durationPrecision = 3;
  in.serviceKinds = {"HI", "C"};
  const auto seed = MatroskaOpusCanonicalSeed(in);
  EXPECT_EQ(SeedKeys(seed),
            (std::vector<std::string>{"Format", "ID", "MuxingMode", "CodecID", "UniqueID", "Duration", "BitRate_Mode",
                                      "BitRate", "Channels", "ChannelLayout", "ChannelPositions", "SamplingRate",
                                      "Compression_Mode", "Delay", "Delay_Source", "Video_Delay", "Encoded_Library",
                                      "Title", "Language", "ServiceKind", "Default", "Forced"}));
  EXPECT_EQ(SeedValue(seed, "Duration"), "10000");
  EXPECT_EQ(SeedDecimals(seed, "Duration"), 3);
  EXPECT_EQ(SeedText(seed, "Language"), "German");
  EXPECT_EQ(SeedValue(seed, "ServiceKind"), "HI / C");
  EXPECT_EQ(SeedValue(seed, "Encoded_Library"), "Lavc59.37.100 libopus");
  EXPECT_EQ(SeedText(seed, "Writing library"), "Lavc59.37.100 libopus");
  EXPECT_EQ(SeedValue(seed, "SamplingRate"), "48000");
  EXPECT_EQ(SeedValue(seed, "Forced"), "No");
}

TEST(MatroskaAudioSeed, DurationDecimals) {
  struct Case {
    double seconds;
    int precision;
    std::string value;
    int decimals;
  };
  const Case cases[] = {{10.0005, 3, "10001", 3}, {10.0005, 6, "10000.5", 9}, {1.2345678, 9, "1234.5678", 9}};
  for (const auto& c : cases) {
    MatroskaAudioSeedInput in = Track("A_FOO", 2, 0);
    in.format = "Audio";
    in.duration = c.seconds;
    in.durationPrecision = c.precision;
    const auto seed = MatroskaFallbackAudioCanonicalSeed(in);
    EXPECT_EQ(SeedValue(seed, "Duration"), c.value) << c.seconds << " " << c.precision;
    EXPECT_EQ(SeedDecimals(seed, "Duration"), c.decimals);
  }
}

TEST(MatroskaAACSeed, SignallingTexts) {
  struct Case {
    std::string profile, sbr, ps;
    uint64_t bitRate;
    std::string format, info, commercial, settings, psValue, features;
  };
  const std::string none = "<none>";
  const Case cases[] = {
      {"LC", "Yes (Explicit)", "Yes (Explicit)", 0, "AAC LC SBR PS",
       "Advanced Audio Codec Low Complexity with Spectral Band Replication and Parametric Stereo", "HE-AACv2",
       "Explicit", "Yes (Explicit)", "LC SBR PS"},
      {"LC", "Yes (Implicit)", "", 0, "AAC LC SBR", "Advanced Audio Codec Low Complexity with Spectral Band Replication",
       "HE-AAC", none, none, "LC SBR"},
      {"LC", "Yes (Explicit)", "", 0, "AAC LC SBR",
       "Advanced Audio Codec Low Complexity with Spectral Band Replication", "HE-AAC", "Explicit", "No (Explicit)",
       "LC SBR"},
      {"LC", "Yes (Explicit)", "", 128000, "AAC LC SBR",
       "Advanced Audio Codec Low Complexity with Spectral Band Replication", "HE-AAC", "Explicit", none, "LC SBR"},
      {"LC", "", "Yes (Explicit)", 0, "AAC LC", "Advanced Audio Codec Low Complexity", none, none, "Yes (Explicit)",
       "LC"},
      {"", "Yes (NBC)", "", 0, "AAC SBR", "Advanced Audio Codec", "HE-AAC", "NBC", none, "SBR"},
      {"", "", "", 0, "AAC", "Advanced Audio Codec", none, none, none, none},
  };
  for (const auto& c : cases) {
    MatroskaAudioSeedInput in = Track("A_AAC", 2, 48000);
    in.profile = c.profile, in.sbr = c.sbr, in.ps = c.ps, in.bitRate = c.bitRate;
    const auto seed = MatroskaAACCanonicalSeed(in);
    const std::string name = c.profile + "/" + c.sbr + "/" + c.ps;
    EXPECT_EQ(SeedValue(seed, "Format"), "AAC") << name;
    EXPECT_EQ(SeedText(seed, "Format"), c.format) << name;
    EXPECT_EQ(SeedText(seed, "Format/Info"), c.info) << name;
    EXPECT_EQ(SeedValue(seed, "Format_Commercial_IfAny").value_or(none), c.commercial) << name;
    EXPECT_EQ(SeedText(seed, "Format settings").value_or(none), c.settings) << name;
    EXPECT_EQ(SeedValue(seed, "Format_Settings_PS").value_or(none), c.psValue) << name;
    EXPECT_EQ(SeedValue(seed, "Format_AdditionalFeatures").value_or(none), c.features) << name;
  }
}

TEST(MatroskaAACSeed, FrameRateFromSamplesPerFrame) {
  MatroskaAudioSeedInput in = Track("A_AAC", 2, 48000);
  in.profile = "LC";
  in.coreSamplingRate = 24000;
  in.duration = 2;
  auto seed = MatroskaAACCanonicalSeed(in);
  EXPECT_EQ(SeedValue(seed, "FrameRate"), "23.438");
  EXPECT_EQ(SeedText(seed, "Frame rate"), "23.438 FPS (2048 SPF)");
  EXPECT_EQ(SeedValue(seed, "SamplingCount"), "96000");
  in = Track("A_AAC", 9, 44100);
  seed = MatroskaAACCanonicalSeed(in);
  EXPECT_EQ(SeedText(seed, "Frame rate"), "43.066 FPS (1024 SPF)");
  EXPECT_EQ(SeedText(seed, "Channel(s)"), "9 channels");
  EXPECT_EQ(SeedValue(seed, "ChannelLayout"), std::nullopt);
  EXPECT_EQ(SeedValue(seed, "ChannelPositions"), std::nullopt);
}

TEST(MatroskaPCMSeed, CodecIDFacts) {
  struct Case {
    std::string codecID, endianness, sign;
  };
  const Case cases[] = {{"A_PCM/INT/LIT", "Little", "Signed"},
                        {"A_PCM/INT/BIG", "Big", "Signed"},
                        {"A_PCM/FLOAT/IEEE", "<none>", "<none>"},
                        {"A_MS/ACM / 00000001-0000-0010-8000-00AA00389B71", "Little", "Signed"}};
  for (const auto& c : cases) {
    MatroskaAudioSeedInput in = Track(c.codecID, 6, 48000);
    in.bitDepth = 24;
    in.defaultDuration = 20'000'000;
    const auto seed = MatroskaPCMCanonicalSeed(in);
    EXPECT_EQ(SeedValue(seed, "Format_Settings_Endianness").value_or("<none>"), c.endianness) << c.codecID;
    EXPECT_EQ(SeedValue(seed, "Format_Settings_Sign").value_or("<none>"), c.sign) << c.codecID;
    const bool acm = c.codecID.starts_with("A_MS/ACM");
    EXPECT_EQ(SeedValue(seed, "ChannelLayout").has_value(), acm) << c.codecID;
    EXPECT_EQ(SeedValue(seed, "SamplesPerFrame").has_value(), !acm) << c.codecID;
    if (acm) {
      EXPECT_EQ(SeedValue(seed, "ChannelLayout"), "L R C LFE Ls Rs");
      EXPECT_EQ(SeedShownInXML(seed, "ChannelLayout"), false);
    }
  }
}

TEST(MatroskaPCMSeed, FrameFactsAndBitRateMode) {
  MatroskaAudioSeedInput in = Track("A_PCM/INT/LIT", 2, 48000);
  in.bitDepth = 16;
  in.defaultDuration = 20'000'000;
  in.bitRate = 1'536'000;
  auto seed = MatroskaPCMCanonicalSeed(in);
  EXPECT_EQ(SeedValue(seed, "SamplesPerFrame"), "960");
  EXPECT_EQ(SeedValue(seed, "FrameRate"), "50.000");
  EXPECT_EQ(SeedValue(seed, "FrameRate_Num"), "50");
  EXPECT_EQ(SeedValue(seed, "FrameRate_Den"), "1");
  EXPECT_EQ(SeedValue(seed, "BitRate_Mode"), "Constant");
  EXPECT_EQ(SeedText(seed, "Channel layout"), std::nullopt);
  in.bitRate = 0;
  seed = MatroskaPCMCanonicalSeed(in);
  EXPECT_EQ(SeedValue(seed, "BitRate_Mode"), "CBR");
  EXPECT_EQ(SeedValue(seed, "BitRate"), std::nullopt);
}

TEST(MatroskaFLACSeed, StreamInfoFacts) {
  MatroskaAudioSeedInput in = Track("A_FLAC", 6, 44100);
  in.duration = 10;
  in.flac.minBlockSize = in.flac.maxBlockSize = 4096;
  in.flac.sampleRate = 44100;
  in.flac.bitsPerSample = 24;
  in.flac.detectedBits = 20;
  in.flac.md5 = "00112233445566778899aabbccddeeff";
  in.flacVendor = "reference libFLAC 1.3.4 20220220";
  in.codecName = "Lavc59.37.100 flac";
  auto seed = MatroskaFLACCanonicalSeed(in);
  EXPECT_EQ(SeedValue(seed, "SamplesPerFrame"), "4096");
  EXPECT_EQ(SeedValue(seed, "FrameRate"), "10.767");
  EXPECT_EQ(SeedValue(seed, "FrameCount"), "108");
  EXPECT_EQ(SeedValue(seed, "SamplingCount"), "441000");
  EXPECT_EQ(SeedText(seed, "Bit depth"), "24 bits");
  EXPECT_EQ(SeedValue(seed, "BitDepth_Detected"), "20");
  EXPECT_EQ(SeedValue(seed, "BitRate_Mode"), "Variable");
  EXPECT_EQ(SeedValue(seed, "ChannelLayout"), "L R C LFE Ls Rs");
  EXPECT_EQ(SeedText(seed, "Writing library"), "reference libFLAC 1.3.4 20220220");
  EXPECT_EQ(SeedValue(seed, "Encoded_Library_Version"), "1.3.4");
  EXPECT_EQ(SeedValue(seed, "Encoded_Library_Date"), "2022-02-20");
  EXPECT_EQ(SeedText(seed, "MD5 of the unencoded content"), "00112233445566778899aabbccddeeff");

  in.flacVendor = "other encoder";
  in.zeroChannelMask = true;
  seed = MatroskaFLACCanonicalSeed(in);
  EXPECT_EQ(SeedValue(seed, "BitDepth"), "24");
  EXPECT_EQ(SeedValue(seed, "BitDepth_Detected"), std::nullopt);
  EXPECT_EQ(SeedValue(seed, "ChannelLayout"), std::nullopt);
}

TEST(MatroskaMPEGAudioSeed, VersionLayerAndFrameRate) {
  struct Case {
    std::string codecID;
    double rate;
    std::string version, profile, frameRate;
  };
  const std::string none = "<none>";
  const Case cases[] = {
      {"A_MPEG/L3", 22050, "2", "Layer 3", "38.281 FPS (576 SPF)"},
      {"A_MPEG/L2", 48000, "1", "Layer 2", "41.667 FPS (1152 SPF)"},
      {"A_MPEG/L3", 24000, "2", "Layer 3", "41.667 FPS (576 SPF)"},
      {"A_MPEG/L3", 16000, "2", "Layer 3", "27.778 FPS (576 SPF)"},
      {"A_MPEG/L3", 24001, "1", "Layer 3", "20.834 FPS (1152 SPF)"},
      {"A_MPEG/L2", 8000, "2.5", "Layer 2", "6.944 FPS (1152 SPF)"},
      {"A_MPEG/L1", 48000, none, none, none},
  };
  for (const auto& c : cases) {
    const auto seed = MatroskaMPEGAudioCanonicalSeed(Track(c.codecID, 2, c.rate));
    EXPECT_EQ(SeedValue(seed, "Format_Version").value_or(none), c.version) << c.codecID << " " << c.rate;
    EXPECT_EQ(SeedValue(seed, "Format_Profile").value_or(none), c.profile) << c.codecID << " " << c.rate;
    EXPECT_EQ(SeedText(seed, "Frame rate").value_or(none), c.frameRate) << c.codecID << " " << c.rate;
  }
  MatroskaAudioSeedInput in = Track("A_MPEG/L3", 2, 44100);
  in.duration = 9.95;
  in.displayDuration = 10;
  in.durationPrecision = 3;
  const auto seed = MatroskaMPEGAudioCanonicalSeed(in);
  EXPECT_EQ(SeedValue(seed, "Duration"), "9950");
  EXPECT_EQ(SeedText(seed, "Duration"), "10 s 0 ms");
  EXPECT_EQ(SeedText(seed, "Format version"), "Version 1");
}

TEST(MatroskaOpusSeed, LayoutTable) {
  auto seed = MatroskaOpusCanonicalSeed(Track("A_OPUS", 6, 48000));
  EXPECT_EQ(SeedValue(seed, "ChannelLayout"), "L R C Lb Rb LFE");
  EXPECT_EQ(SeedValue(seed, "ChannelPositions"), "Front: L C R, Back: L R, LFE");
  seed = MatroskaOpusCanonicalSeed(Track("A_OPUS", 4, 48000));
  EXPECT_EQ(SeedValue(seed, "ChannelLayout"), "L R Ls Rs");
  EXPECT_EQ(SeedValue(seed, "ChannelPositions"), std::nullopt);
}

TEST(MatroskaAudioSeed, FallbackAC3DTSAndTrueHD) {
  MatroskaAudioSeedInput in = Track("A_QUICKTIME", 2, 44100);
  in.format = "Audio";
  EXPECT_EQ(SeedText(MatroskaFallbackAudioCanonicalSeed(in), "Format/Info"), std::nullopt);

  in = Track("A_EAC3", 6, 48000);
  in.format = "E-AC-3";
  in.bitDepth = 16;
  auto seed = MatroskaAC3CanonicalSeed(in);
  EXPECT_EQ(SeedText(seed, "Format/Info"), "Enhanced AC-3");
  EXPECT_EQ(SeedValue(seed, "Format_Commercial_IfAny"), "Dolby Digital Plus");
  EXPECT_EQ(SeedValue(seed, "ChannelPositions"), "Front: L C R, Side: L R, LFE");
  EXPECT_EQ(SeedShownInXML(seed, "ChannelPositions"), false);
  EXPECT_EQ(SeedText(seed, "Bit depth"), "16 bits");

  seed = MatroskaDTSCanonicalSeed(Track("A_DTS", 6, 48000));
  EXPECT_EQ(SeedText(seed, "Format/Info"), "Digital Theater Systems");
  EXPECT_EQ(SeedValue(seed, "Format_Commercial_IfAny"), std::nullopt);
  EXPECT_EQ(SeedShownInXML(seed, "ChannelPositions"), true);

  seed = MatroskaTrueHDCanonicalSeed(Track("A_TRUEHD", 8, 48000));
  EXPECT_EQ(SeedValue(seed, "ChannelLayout"), "C L R Ls Rs Lb Rb LFE");
  EXPECT_EQ(SeedValue(seed, "ChannelPositions"), std::nullopt);
  EXPECT_EQ(SeedValue(seed, "BitRate_Mode"), std::nullopt);
  EXPECT_EQ(SeedValue(seed, "Compression_Mode"), "Lossless");
}

TEST(MatroskaVorbisSeed, BitRatesAndLibraries) {
  MatroskaAudioSeedInput in = Track("A_VORBIS", 2, 44100);
  in.duration = 10;
  in.vorbis.nominalBitRate = 128000;
  in.vorbis.vendor = "Xiph.Org libVorbis I 20200704 (Reducing Environment)";
  in.vorbis.encoderURL = "https://example.org/";
  in.codecName = "Lavc59.37.100 libvorbis";
  auto seed = MatroskaVorbisCanonicalSeed(in);
  EXPECT_EQ(SeedValue(seed, "BitRate"), "128000");
  EXPECT_EQ(SeedValue(seed, "StreamSize"), "160000");
  EXPECT_EQ(SeedValue(seed, "BitRate_Mode"), "Variable");
  EXPECT_EQ(SeedValue(seed, "Format_Settings_Floor"), "1");
  EXPECT_EQ(SeedValue(seed, "Encoded_Library"), in.vorbis.vendor);
  EXPECT_EQ(SeedValue(seed, "Encoded_Library_Name"), "libVorbis");
  int writingLines = 0;
  for (const auto& e : seed) writingLines += e.Options.ShowText && e.Label() == "Writing library";
  EXPECT_EQ(writingLines, 2) << "the vendor and the codec name each get a line";
  EXPECT_NE(SeedValue(seed, "SamplingCount"), std::nullopt);

  in.vorbis.vendor.clear();
  seed = MatroskaVorbisCanonicalSeed(in);
  EXPECT_EQ(SeedValue(seed, "Encoded_Library"), "Lavc59.37.100 libvorbis");
}

TEST(MatroskaTextSeed, CodecDescriptionsAndMuxingModes) {
  struct Case {
    std::string codecID;
    uint64_t algorithm;
    bool compressed;
    std::string info, compression, muxing;
  };
  const std::string none = "<none>";
  const Case cases[] = {
      {"S_TEXT/ASS", 0, false, "Advanced Sub Station Alpha", "Lossless", none},
      {"S_TEXT/SSA", 0, false, "Sub Station Alpha", "Lossless", none},
      {"S_TEXT/UTF8", 0, true, "UTF-8 Plain Text", none, "zlib"},
      {"S_HDMV/PGS", 3, false, none, none, "Header stripping"},
      {"S_VOBSUB", 1, true, none, none, none},
  };
  for (const auto& c : cases) {
    MatroskaTextSeedInput in;
    in.format = "X";
    in.codecID = c.codecID;
    in.compressionAlgorithm = c.algorithm;
    in.compressed = c.compressed;
    const auto seed = MatroskaTextCanonicalSeed(in);
    EXPECT_EQ(SeedText(seed, "Codec ID/Info").value_or(none), c.info) << c.codecID;
    EXPECT_EQ(SeedValue(seed, "Compression_Mode").value_or(none), c.compression) << c.codecID;
    EXPECT_EQ(SeedValue(seed, "MuxingMode").value_or(none), c.muxing) << c.codecID;
    EXPECT_EQ(SeedValue(seed, "Default"), "No");
    EXPECT_EQ(SeedValue(seed, "Forced"), "No");
  }
}

TEST(MatroskaTextSeed, MergeTagExtras) {
  const auto member = [](std::string key, std::string text) {
    return StructuredMember{std::move(key), StructuredNode::String(std::move(text))};
  };
  Stream s;
  s.canonicalSeed = MatroskaTextCanonicalSeed({.format = "UTF-8"});
  MergeMatroskaDynamicCanonicalExtras(&s, {member("ENCODER", "a")});
  MergeMatroskaDynamicCanonicalExtras(
      &s, {member("ENCODER", "b"), member("ENCODER", "b"), member("LABEL", "x"), member("LABEL", "y"),
           member("", "z"), member("EMPTY", "")});
  const StructuredNode* extra = CanonicalSeedStructuredNode(&s, "extra");
  ASSERT_NE(extra, nullptr);
  ASSERT_EQ(extra->Object.size(), 2u);
  EXPECT_EQ(extra->Object[0].Value.Text, "a / b / b");
  EXPECT_EQ(extra->Object[1].Key, "LABEL");
  EXPECT_EQ(extra->Object[1].Value.Text, "x / y");
}

TEST(FLACMetadata, BlocksCommentsAndLibrary) {
  std::vector<uint8_t> info = {0x10, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0,
                               // 44100 Hz (0x0AC44), 2 channels, 24 bits, 441000 samples
                               0x0A, 0xC4, 0x43, 0x70, 0x00, 0x06, 0xBA, 0xA8};
  info.resize(34, 0);
  info[33] = 1;
  const FLACMetadata bare = ParseFLACMetadataBlocks(info);
  ASSERT_TRUE(bare.ok);
  EXPECT_EQ(bare.info.sampleRate, 44100u);
  EXPECT_EQ(bare.info.channels, 2);
  EXPECT_EQ(bare.info.bitsPerSample, 24);
  EXPECT_EQ(bare.info.totalSamples, 441000u);
  EXPECT_EQ(bare.info.md5, "00000000000000000000000000000001");

  const auto le32 = [](std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  std::vector<uint8_t> comment;
  const std::string vendor = "reference libFLAC 1.4.2 20221022";
  le32(comment, vendor.size());
  comment.insert(comment.end(), vendor.begin(), vendor.end());
  const std::vector<std::string> tags = {"valid_bits=20", "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x0000"};
  le32(comment, tags.size());
  for (const auto& t : tags) {
    le32(comment, t.size());
    comment.insert(comment.end(), t.begin(), t.end());
  }
  std::vector<uint8_t> file = {'f', 'L', 'a', 'C', 0x04, 0, 0, static_cast<uint8_t>(comment.size())};
  file.insert(file.end(), comment.begin(), comment.end());
  file.insert(file.end(), {0x80, 0, 0, 34});
  file.insert(file.end(), info.begin(), info.end());
  const FLACMetadata m = ParseFLACMetadataBlocks(file);
  ASSERT_TRUE(m.ok) << "STREAMINFO may follow the comments";
  EXPECT_EQ(m.vendor, vendor);
  EXPECT_EQ(m.info.detectedBits, 20);
  EXPECT_TRUE(m.info.hasChannelMask);
  EXPECT_EQ(m.info.channelMask, 0u);
  EXPECT_EQ(MatroskaFLACDetectedBitDepth(m.info), "20");
  EXPECT_EQ(MatroskaFLACDetectedBitDepth(FLACStreamInfo{}), "0");

  file.resize(file.size() - 10);
  EXPECT_FALSE(ParseFLACMetadataBlocks(file).ok) << "a STREAMINFO cut short is no STREAMINFO";
  EXPECT_FALSE(ParseFLACMetadataBlocks(std::vector<uint8_t>(33)).ok);

  const FLACEncodedLibrary lib = SplitFLACEncodedLibrary(vendor);
  EXPECT_EQ(lib.name, "libFLAC");
  EXPECT_EQ(lib.version, "1.4.2");
  EXPECT_EQ(lib.date, "2022-10-22");
  EXPECT_EQ(SplitFLACEncodedLibrary("libFLAC").version, "");
  EXPECT_EQ(SplitFLACEncodedLibrary("Lavf59.27.100").name, "");
}

}  // namespace matroska_audio_seeds_test
}  // namespace strev::mediaanalyzer
