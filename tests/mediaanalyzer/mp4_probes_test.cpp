#include <gtest/gtest.h>

#include <cstring>

#include "base/error.h"
#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/field_stream_builder.h"
#include "mediaanalyzer/internal/matroska_scan.h"
#include "mediaanalyzer/internal/mp4_probe.h"
#include "mediaanalyzer/internal/mpeg_ps_canonical.h"
#include "mediaanalyzer/internal/mp4_report.h"
#include "mediaanalyzer/internal/x264_scan.h"
#include "media_fixtures.h"
#include "mp4_writer.h"
#include "seed_lookup.h"

namespace mp4_probes_test {

using namespace strev::mediaanalyzer;
using namespace strev::mediaanalyzer::testing;

// Counts the bytes asked for; reads reaching `failAt` fail.
class CountingSource : public MatroskaSource {
 public:
  explicit CountingSource(const Bytes& bytes, int64_t failAt = INT64_MAX) : inner_(bytes), failAt_(failAt) {}
  strev::Result<size_t> ReadAt(int64_t offset, std::span<uint8_t> out) override {
    ++reads;
    if (offset + static_cast<int64_t>(out.size()) > failAt_) return strev::Errorf("medium error");
    return inner_.ReadAt(offset, out);
  }
  int reads = 0;

 private:
  MatroskaMemorySource inner_;
  int64_t failAt_;
};

// A file of 16 leading bytes and the samples in one chunk, and a track that describes them.
struct SampleFile {
  Bytes bytes;
  MP4Track track;
};
SampleFile OneChunk(std::string_view entry, const std::vector<Bytes>& samples) {
  SampleFile f;
  f.bytes.assign(16, 0);
  f.track.sampleEntryType = std::string(entry);
  f.track.chunkOffsetsHead = {16};
  f.track.sampleToChunk = {{1, static_cast<uint32_t>(samples.size())}};
  for (const Bytes& s : samples) {
    Append(f.bytes, s);
    f.track.SampleSizeHead.push_back(static_cast<uint32_t>(s.size()));
  }
  return f;
}

// The first `n` frames of 5.1 AC-3 at 448 kb/s (1792 bytes each).
Bytes AC3Frames(int n) {
  const Bytes raw = FFmpegOutput({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-ac", "6",
                                  "-c:a", "ac3", "-b:a", "448k", "-f", "ac3"},
                                 "ac3");
  return Bytes(raw.begin(), raw.begin() + std::min<size_t>(raw.size(), static_cast<size_t>(n) * 1792));
}

TEST(MP4Probes, AC3FramesOfTheFirstSamples) {
  Bytes sample = AC3Frames(3);
  ASSERT_EQ(sample.size(), 3u * 1792);
  sample.insert(sample.end(), {0x0B, 0x77, 0, 0, 0});  // too short for another frame
  SampleFile f = OneChunk("ac-3", {sample, AC3Frames(1)});
  CountingSource source(f.bytes);
  const auto probe = ProbeMP4AC3(source, f.track);
  ASSERT_TRUE(probe.has_value());
  EXPECT_TRUE(probe->ok);
  EXPECT_EQ(probe->info.framesMerged, 4);
  EXPECT_EQ(probe->info.channels, 6u);

  // The same bytes named "ec-3" are no E-AC-3 frames.
  f.track.sampleEntryType = "ec-3";
  EXPECT_FALSE(ProbeMP4AC3(source, f.track)->ok);

  // A read error inside the samples is the probe's error.
  CountingSource broken(f.bytes, 100);
  EXPECT_FALSE(ProbeMP4AC3(broken, f.track).has_value());
}

TEST(MP4Probes, AC3ProbeFacts) {
  AC3Info mono;
  mono.channels = 1;
  mono.layout = "C";
  mono.sampleRate = 48000;
  mono.frameRate = 31.25;
  mono.spf = 1536;
  mono.bsid = 8;
  mono.bsmod = 0;
  mono.acmod = 1;
  CanonicalStreamBuilder b = CanonicalStreamBuilder::New(kKindAudio);
  MP4StructuredFacts facts;
  const StructuredNode extra = ApplyMP4AC3Probe(&b, &facts, "AC-3", mono);
  const std::vector<FieldEntry> seed = b.Snapshot(false, false, false, false).canonicalSeed;
  EXPECT_EQ(SeedValue(seed, "ChannelLayout"), "M") << "one channel reads M whatever the frame's layout";
  EXPECT_EQ(SeedValue(seed, "Format_Commercial_IfAny"), "Dolby Digital");
  EXPECT_EQ(SeedValue(seed, "ServiceKind"), "CM");
  EXPECT_EQ(SeedValue(seed, "SamplesPerFrame"), "1536");
  EXPECT_EQ(SeedValue(seed, "FrameRate"), "31.250");
  EXPECT_EQ(facts.Get("Format_Settings_Endianness"), "Big");
  bool bsid = false;
  for (const StructuredMember& m : extra.Object) bsid = bsid || (m.Key == "bsid" && m.Value.Text == "8");
  EXPECT_TRUE(bsid);
  CanonicalStreamBuilder plus = CanonicalStreamBuilder::New(kKindAudio);
  ApplyMP4AC3Probe(&plus, &facts, "E-AC-3", mono);
  EXPECT_EQ(SeedValue(plus.Snapshot(false, false, false, false).canonicalSeed, "Format_Commercial_IfAny"),
            "Dolby Digital Plus");
  EXPECT_TRUE(ApplyMP4AC3Probe(nullptr, &facts, "AC-3", mono).Object.empty());
}

TEST(MP4Probes, HEVCProbeStopsOnceTheFactsAreComplete) {
  SampleFile f = OneChunk("hvc1", {Bytes(64, 0), Bytes(64, 0), Bytes(64, 0)});
  f.track.hevcNALLengthSize = 4;
  f.track.hevcSEI.hasMastering = true;
  f.track.hevcSEI.maxCLL = 1000;
  f.track.hevcSEI.maxFALL = 400;
  f.track.hevcSEI.x265Seen = true;
  CountingSource complete(f.bytes);
  EXPECT_EQ(ProbeMP4HEVC(complete, f.track)->maxCLL, 1000u);
  EXPECT_LE(complete.reads, 1);
  f.track.hevcSEI.x265Seen = false;
  CountingSource incomplete(f.bytes);
  (void)ProbeMP4HEVC(incomplete, f.track);
  EXPECT_EQ(incomplete.reads, 3);
  f.track.hevcNALLengthSize = 0;
  CountingSource none(f.bytes);
  EXPECT_EQ(ProbeMP4HEVC(none, f.track)->maxFALL, 400u) << "the configuration's facts stay";
  EXPECT_EQ(none.reads, 0);
}

std::vector<FieldEntry> HEVCProbeSeed(const HEVCHDRInfo& info, const MP4Track& track) {
  CanonicalStreamBuilder b = CanonicalStreamBuilder::New(kKindVideo);
  b.Fill("Format", "HEVC", "Format", "HEVC");
  ApplyMP4HEVCProbe(&b, info, track);
  return b.Snapshot(false, false, false, false).canonicalSeed;
}

TEST(MP4Probes, HEVCProbeFacts) {
  HEVCHDRInfo info;
  info.x265Library = "x265 3.5+1";
  info.x265Settings = "cpuid=1";
  info.hasMastering = true;
  info.masteringPrimaries = "Display P3";
  info.masteringLuminanceMin = 0.005;
  info.masteringLuminanceMax = 1000;
  info.maxCLL = 1000;
  MP4Track plain;
  const std::vector<FieldEntry> seed = HEVCProbeSeed(info, plain);
  EXPECT_EQ(SeedValue(seed, "Encoded_Library"), "x265 - 3.5+1");
  EXPECT_EQ(SeedText(seed, "Writing library"), "x265 3.5+1");
  EXPECT_EQ(SeedValue(seed, "Encoded_Library_Version"), "3.5+1");
  EXPECT_EQ(SeedValue(seed, "HDR_Format"), "SMPTE ST 2086");
  EXPECT_EQ(SeedValue(seed, "HDR_Format_Compatibility"), "HDR10");
  EXPECT_EQ(SeedValue(seed, "MasteringDisplay_ColorPrimaries_Source"), "Stream");
  EXPECT_EQ(SeedValue(seed, "MaxCLL_Source"), "Stream");
  EXPECT_EQ(SeedValue(seed, "MaxFALL"), std::nullopt);

  MP4Track dv;
  dv.hasDolbyVision = true;
  dv.dolbyVision = DolbyVisionConfig{.versionMajor = 1, .versionMinor = 0, .profile = 8, .level = 6,
                                     .rpuPresent = true, .blPresent = true, .compatibilityID = 1};
  dv.hevcContainerMastering = true;
  dv.hevcContainerCLL = true;
  const std::vector<FieldEntry> dvSeed = HEVCProbeSeed(info, dv);
  EXPECT_EQ(SeedValue(dvSeed, "HDR_Format"), "Dolby Vision / SMPTE ST 2086 / SMPTE ST 2086");
  EXPECT_EQ(SeedValue(dvSeed, "HDR_Format_Compatibility"), "HDR10 / HDR10 / HDR10");
  EXPECT_EQ(SeedValue(dvSeed, "HDR_Format_Profile"), "dvhe.08 / ");
  EXPECT_EQ(SeedValue(dvSeed, "HDR_Format_Level"), "06 / ");
  EXPECT_EQ(SeedValue(dvSeed, "HDR_Format_Version"), "1.0 / ");
  EXPECT_EQ(SeedValue(dvSeed, "MasteringDisplay_ColorPrimaries_Source"), "Container / Stream");
  EXPECT_EQ(SeedValue(dvSeed, "MaxCLL_Source"), "Container");
  EXPECT_EQ(SeedValue(dvSeed, "MaxFALL_Source"), "Container") << "a clli box with no frame-average level";
  EXPECT_EQ(SeedText(dvSeed, "Codec configuration box"), "hvcC+dvvC");
}

// An x264 settings text in an SEI unit of a length-prefixed sample.
Bytes X264Sample(std::string_view text) {
  Bytes payload{0xdc, 0x45, 0xe9, 0xbd, 0xe6, 0xd9, 0x48, 0xb7};  // x264's user-data UUID
  payload.resize(16, 0x2c);
  AppendText(payload, text);
  payload.push_back(0);
  Bytes sei{0x06, 0x05, static_cast<uint8_t>(payload.size())};
  Append(sei, payload);
  sei.push_back(0x80);
  Bytes sample;
  BE32(sample, sei.size());
  Append(sample, sei);
  return sample;
}

TEST(MP4Probes, AVCProbeTakesTheSecondX264Text) {
  const std::string first = "x264 - core 160 - H.264/MPEG-4 AVC codec - options: bitrate=1000";
  const std::string second = "x264 - core 164 - H.264/MPEG-4 AVC codec - options: bitrate=2000";
  const std::string third = "x264 - core 999 - H.264/MPEG-4 AVC codec - options: bitrate=3000";
  SampleFile f = OneChunk("avc1", {X264Sample(first), Bytes{0, 0, 0, 1, 0x09}, X264Sample(second), X264Sample(third)});
  f.track.avcNALLengthSize = 4;
  CountingSource source(f.bytes);
  const auto probe = ProbeMP4AVC(source, f.track);
  ASSERT_TRUE(probe.has_value());
  EXPECT_NE(probe->settings.find("bitrate=2000"), std::string::npos) << probe->settings;
  f.track.avcNALLengthSize = 0;
  EXPECT_TRUE(ProbeMP4AVC(source, f.track)->settings.empty());
}

TEST(MP4Probes, X264ScanOverASource) {
  const std::string text = "x264 - core 164 r3095 - H.264/MPEG-4 AVC codec - options: cabac=1 bitrate=5000";
  struct Case {
    const char* name;
    int64_t size, at;
    bool found;
  };
  for (const Case& c : {Case{"head", 12 << 20, 100, true}, Case{"tail", 12 << 20, (12 << 20) - 1000, true},
                        Case{"middle", 12 << 20, 6 << 20, false}}) {
    Bytes bytes(static_cast<size_t>(c.size), 0xAA);
    std::memcpy(bytes.data() + c.at, text.data(), text.size());
    bytes[static_cast<size_t>(c.at) + text.size()] = 0;
    MatroskaMemorySource source(bytes);
    const auto info = ScanX264InfoAt(source, c.size);
    ASSERT_TRUE(info.has_value()) << c.name;
    EXPECT_EQ(info->empty(), !c.found) << c.name;
  }
  // A read error in the head or in the tail is the scan's error, not "no texts".
  const Bytes plain(size_t{12} << 20, 0xAA);
  for (const int64_t failAt : {int64_t{1} << 20, (int64_t{12} << 20) - 10}) {
    CountingSource broken(plain, failAt);
    EXPECT_FALSE(ScanX264InfoAt(broken, int64_t{12} << 20).has_value()) << failAt;
  }
}

// The writing library and nominal rate of the first AVC video from x264 settings.
Stream AVCRun(const std::string& settings, const std::string& recorded, MP4BranchState& state) {
  static MP4Track track;
  track = MP4Track{};
  track.ID = 1;
  track.Kind = "Video";
  track.Format = "AVC";
  track.Width = 1920;
  track.Height = 1080;
  track.SampleCount = 240;
  MP4TrackRun run = StartMP4Track(track, state);
  run.d = 10;
  run.lib = "x264 core 164";
  run.set = settings;
  run.facts.Set("BitRate", recorded);
  MP4WritingLibrary(run, state);
  MP4X264NominalBitRate(run, state);
  return FinishMP4Track(run);
}

TEST(MP4Probes, X264NominalBitRate) {
  struct Case {
    const char* recorded;
    std::string bitRate, nominal;
  };
  for (const Case& c : {Case{"4900000", "5000000", ""}, Case{"4000000", "4000000", "5000000"}}) {
    MP4BranchState state;
    const Stream s = AVCRun("cabac=1 bitrate=5000 keyint=250", c.recorded, state);
    EXPECT_EQ(SeedValue(s.canonicalSeed, "BitRate").value_or(""), c.bitRate) << c.recorded;
    EXPECT_EQ(SeedValue(s.canonicalSeed, "BitRate_Nominal").value_or(""), c.nominal) << c.recorded;
    EXPECT_EQ(SeedValue(s.canonicalSeed, "Encoded_Library"), "x264 - core 164");
    EXPECT_TRUE(state.libraryDone && state.x264Done);
    // A second AVC track keeps what it has.
    const Stream second = AVCRun("bitrate=9000", "4000000", state);
    EXPECT_EQ(SeedValue(second.canonicalSeed, "BitRate_Nominal"), std::nullopt);
    EXPECT_EQ(SeedValue(second.canonicalSeed, "Encoded_Library_Settings"), std::nullopt);
  }
}

std::string ExtraMember(const Stream& s, std::string_view key) {
  const StructuredNode* extra = CanonicalSeedStructuredNode(&s, "extra");
  if (extra == nullptr) return "<none>";
  for (const StructuredMember& m : extra->Object) {
    if (m.Key == key) return m.Value.Text;
  }
  return "<absent>";
}

TEST(MP4Probes, AC3FirstSampleStep) {
  Bytes file(16, 0);
  Append(file, AC3Frames(1));
  MP4Track track;
  track.ID = 2;
  track.Kind = "Audio";
  track.Format = "AC-3";
  track.Fields = {{"Codec ID", "ac-3"}};
  track.FirstChunkOff = 16;
  track.SampleSizeHead = {1792};
  const auto run = [&](MatroskaSource& source, bool withExtra) -> strev::Result<Stream> {
    MP4TrackRun r = StartMP4Track(track, MP4BranchState{});
    r.facts.Set("Duration", "2.0");
    if (withExtra) r.extra = StructuredObjectFromKVs({{"Source_Delay", "-5"}});
    TRY(MP4AC3FirstSample(r, source, static_cast<int64_t>(file.size())));
    return FinishMP4Track(r);
  };
  CountingSource source(file);
  const auto s = run(source, false);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(SeedValue(s->canonicalSeed, "Channels"), "6");
  EXPECT_EQ(SeedValue(s->canonicalSeed, "FrameRate"), "31.250");
  EXPECT_EQ(SeedValue(s->canonicalSeed, "FrameCount"), "63") << "2 s of 31.25 frames, rounded";
  EXPECT_EQ(SeedValue(s->canonicalSeed, "SamplingCount"), "96768");
  EXPECT_EQ(SeedValue(s->canonicalSeed, "Format_Commercial_IfAny"), "Dolby Digital");
  EXPECT_EQ(ExtraMember(*s, "bsid"), "8");
  EXPECT_EQ(ExtraMember(*s, "acmod"), "7");
  EXPECT_EQ(ExtraMember(*s, "lfeon"), "1");
  // An extra node made earlier stays as it is.
  const auto kept = run(source, true);
  EXPECT_EQ(ExtraMember(*kept, "bsid"), "<absent>");
  EXPECT_EQ(ExtraMember(*kept, "Source_Delay"), "-5");
  // A failing read ends the step with the error.
  CountingSource broken(file, 20);
  EXPECT_FALSE(run(broken, false).has_value());
}

}  // namespace mp4_probes_test
