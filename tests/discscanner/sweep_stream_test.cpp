// Damaged input never crashes the probes, the stream file scanner or the video hook: every
// fixture is read again cut short and with bits flipped. Meant to run under the address and
// undefined-behaviour sanitizers (-DSTREV_SANITIZE=ON), where the sweep is denser.
#include <gtest/gtest.h>

#include <functional>

#include "discscanner/es_writer.h"
#include "discscanner/hook_support.h"
#include "discscanner/internal/bdrom/bdrom.h"
#include "discscanner/internal/bdrom/playlist.h"
#include "discscanner/internal/codec/codec.h"
#include "discscanner/support.h"

namespace strev::discscanner::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kStride = 1;
#else
constexpr size_t kStride = 5;
#endif

// Calls `run` with the data cut to every length and with one bit flipped per byte.
void Sweep(const std::vector<uint8_t>& data, const std::function<void(const std::vector<uint8_t>&)>& run,
           size_t stride = kStride) {
  for (size_t n = 0; n <= data.size(); n += stride) run(std::vector<uint8_t>(data.begin(), data.begin() + n));
  std::vector<uint8_t> flipped = data;
  for (size_t i = 0; i < data.size(); i += stride) {
    const uint8_t bit = static_cast<uint8_t>(1 << (i % 8));
    flipped[i] ^= bit;
    run(flipped);
    flipped[i] = data[i];
  }
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(SweepProbes, VideoProbes) {
  HevcSps rich;
  rich.scalingList = true;
  rich.shortTermSets = true;
  rich.longTerm = true;
  rich.maxSubLayersMinus1 = 2;
  rich.subLayerFlags = {{true, true}, {true, false}};
  const auto hevc = Concat({HevcSpsNal(rich), HevcPpsNal(0, 0, true, 2),
                            HevcSeiNal({{4, Hdr10PlusPayload()}, {137, MasteringDisplayPayload({})}, {144, ContentLightPayload(1, 2)}}),
                            HevcSliceNal(19, 0, 2, true, 2)});
  settings::Settings extended;
  extended.ExtendedStreamDiagnostics = true;
  Sweep(hevc, [&](const std::vector<uint8_t>& d) {
    stream::VideoStream s;
    codec::ScanHEVC(s, d, extended);
    (void)s.Description();
    codec::HEVCTagState state;
    (void)codec::HEVCFrameTagFromTransfer(&state, d, false);
    (void)codec::HEVCFrameTagFromTransfer(&state, d, true);
  });
  const auto avc = Concat({AvcAud(2), AvcSpsStart(100, 0x10, 11), {0, 0, 1, 0x0F, 0xC8, 0, 0, 1, 0x0F}});
  Sweep(avc, [](const std::vector<uint8_t>& d) {
    stream::VideoStream s;
    std::string tag;
    codec::ScanAVC(s, d, &tag);
    codec::ScanVC1(s, d);
  });
}

TEST(SweepProbes, AudioAndGraphicsProbes) {
  const auto ac3 = Concat({BuildAc3Frame({.frmsizecod = 2, .bsid = 6, .dsurexmod = 2}),
                           BuildEac3Frame({.strmtyp = 1, .bytes = 200, .chanmap = uint16_t{0xFFFF}, .jocObjects = 9}),
                           BuildEac3Frame({.bytes = 200, .acmod = 0, .jocObjects = 3})});
  Sweep(ac3, [](const std::vector<uint8_t>& d) {
    for (const stream::StreamType type : {stream::kAC3Audio, stream::kAC3PlusAudio, stream::kAC3PlusSecondaryAudio}) {
      stream::AudioStream s;
      s.StreamType = type;
      codec::ScanAC3(s, d);
      (void)s.Description();
    }
    stream::AudioStream t;
    t.StreamType = stream::kTrueHDAudio;
    codec::ScanTrueHD(t, Concat({BuildTrueHdSync({.extraChannelMeaning = true, .lengthCode = 15}), d}));
  });
  const auto dts = Concat({BuildDtsCore({.rate = 29, .cpf = true}), BuildDtsHdHeader({.extSSIndex = 3}),
                           {0x41, 0xA2, 0x95, 0x47, 0x02, 0x00, 0x08, 0x50}});
  Sweep(dts, [](const std::vector<uint8_t>& d) {
    for (const stream::StreamType type : {stream::kDTSAudio, stream::kDTSHDAudio, stream::kDTSHDMasterAudio}) {
      stream::AudioStream s;
      s.StreamType = type;
      const std::vector<int64_t> ends = {10, static_cast<int64_t>(d.size()) + 5};
      if (type == stream::kDTSAudio) {
        codec::ScanDTS(s, d, 1000);
      } else {
        codec::ScanDTSHD(s, d, ends, 1000);
      }
      (void)s.Description();
    }
    stream::AudioStream l;
    codec::ScanLPCM(l, d);
  });
  const auto pgs = Concat({PgsComposition(1920, 1080, {true, false, true}, true), PgsObject(), PgsEnd()});
  Sweep(pgs, [](const std::vector<uint8_t>& d) {
    stream::GraphicsStream g;
    codec::ScanPGS(g, d);
  });
}

TEST(SweepStreams, ScannerAndHook) {
  TsWriter w;
  w.Pat();
  w.Pmt({{0x1011, 0x1B}, {0x1100, 0x86}, {0x1200, 0x90}, {0x1012, 0x24}});
  for (int i = 0; i < 3; ++i) {
    w.Pes(0x1011, Concat({AvcAud(i), AvcSpsStart(100, 0, 41), Payload(400, static_cast<uint8_t>(i))}),
          PesOptions{.pts = 9000u * (i + 2), .dts = 9000u * (i + 1), .extraHeader = {0xFF}, .pcr = i == 0});
    w.Pes(0x1012, Concat({HevcSpsNal(HevcSps{}), HevcPpsNal(0, 0), HevcSliceNal(1, 0, i % 3)}),
          PesOptions{.pts = 9000u * (i + 1)});
    w.Pes(0x1100, Concat({BuildDtsCore({}), BuildDtsHdHeader({})}), PesOptions{.streamId = 0xFD, .pts = 9000u, .bounded = true});
    w.Pes(0x1200, Concat({PgsComposition(1920, 1080, {true}), PgsObject(), PgsEnd()}),
          PesOptions{.streamId = 0xBD, .pts = 9000u, .bounded = true});
  }
  const auto bytes = w.Bytes();
  size_t runs = 0;
  // Every 192-byte packet is hit at a different place.
  Sweep(bytes, [&](const std::vector<uint8_t>& d) {
    auto file = MemoryStreamFile("00001.M2TS", d, {{0x1011, 0x1B}, {0x1012, 0x24}, {0x1100, 0x86}, {0x1200, 0x90}});
    RecorderFactory factory;
    file->VideoConsumer = factory.Get();
    bdrom::PlaylistFile playlist;
    playlist.Name = "00000.MPLS";
    auto clip = std::make_shared<bdrom::StreamClip>();
    clip->Name = file->Name;
    clip->TimeOut = 10;
    playlist.StreamClips = {clip};
    bdrom::PlaylistFile* playlists[] = {&playlist};
    (void)file->ScanWithProgress(Context::Background(), playlists, false, nullptr);
    for (const auto& r : factory.made) r->CheckContract();
    ++runs;
  }, kStride * 13);
  EXPECT_GT(runs, 100u);
}

TEST(SweepStreams, TitleXml) {
  const std::string xml =
      "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY e \"x\">]><di:disclib xmlns:di=\"urn\"><di:title a='1' "
      "b=\"&amp;\"><di:name><![CDATA[A]]>&#x41;&lt;</di:name></di:title><!-- c --></di:disclib>";
  Sweep(std::vector<uint8_t>(xml.begin(), xml.end()), [](const std::vector<uint8_t>& d) {
    (void)bdrom::discTitleFromXML(std::string(d.begin(), d.end()));
  }, 1);
}

}  // namespace
}  // namespace strev::discscanner::testing
