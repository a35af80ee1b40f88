// The video hook over written transport streams: what a consumer receives (contiguous chunks,
// exact PES starts, batching), the reason raised for each kind of damage, the Factory's
// outcomes, cancellation, 188-byte packets and the SSIF MVC probe.
#include <gtest/gtest.h>

#include "discscanner/hook_support.h"
#include "discscanner/internal/bdrom/errors.h"
#include "discscanner/internal/bdrom/playlist.h"
#include "discscanner/internal/bdrom/streamfile_collection.h"
#include "discscanner/internal/util/io.h"
#include "discscanner/support.h"

namespace strev::discscanner::testing {
namespace {

constexpr uint16_t kVideo = 0x1011;
constexpr uint16_t kVideo2 = 0x1012;
constexpr uint16_t kAudio = 0x1100;

// Six video PES packets (PTS and DTS, unstated length) with a bounded audio PES after each.
struct BaseStream {
  TsWriter w;
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<PesOptions> options;

  explicit BaseStream(bool two_videos = false) {
    w.Pat();
    std::vector<TsEntry> entries = {{kVideo, 0x1B}, {kAudio, 0x81}};
    if (two_videos) entries.push_back({kVideo2, 0x20});
    w.Pmt(entries);
    for (int i = 0; i < 6; ++i) {
      payloads.push_back(Payload(300 + 97 * i, static_cast<uint8_t>(i)));
      PesOptions o{.pts = 90000 + 3750 * i + 7500, .dts = 90000 + 3750 * i};
      options.push_back(o);
      w.Pes(kVideo, payloads.back(), o);
      if (two_videos) w.Pes(kVideo2, Payload(200, static_cast<uint8_t>(40 + i)), PesOptions{.pts = 90000 + 3750 * i});
      w.Pes(kAudio, Payload(100, static_cast<uint8_t>(20 + i)), PesOptions{.streamId = 0xBD, .pts = 90000 + 3750 * i, .bounded = true});
    }
  }

  std::vector<uint8_t> AllPayload() const {
    std::vector<uint8_t> out;
    for (const auto& p : payloads) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
};

struct HookRun {
  RecorderFactory factory;
  std::shared_ptr<bdrom::StreamFile> file;
  Result<void> scanned = Ok();

  HookRun(const std::vector<uint8_t>& bytes, std::vector<std::pair<uint16_t, uint8_t>> streams = {{kVideo, 0x1B}, {kAudio, 0x81}},
          const Context& ctx = Context::Background(), std::span<bdrom::PlaylistFile* const> playlists = {},
          const std::function<void(Recorder&)>& setup = nullptr) {
    factory.setup = setup;
    file = MemoryStreamFile("00001.M2TS", bytes, streams);
    file->VideoConsumer = factory.Get();
    scanned = file->ScanWithProgress(ctx, playlists, false, nullptr);
  }
  std::shared_ptr<Recorder> video() { return factory.For(kVideo); }
  const video::StreamResult& result(uint16_t pid = kVideo) const {
    for (const auto& r : file->Collection) {
      if (r.Info.PID == pid) return r;
    }
    static video::StreamResult none;
    ADD_FAILURE() << "no result for " << pid;
    return none;
  }
};

TEST(VideoHook, DeliversPayloadAndExactStarts) {
  BaseStream base;
  HookRun run(base.w.Bytes());
  ASSERT_TRUE(run.scanned) << run.scanned.error().message();
  auto rec = run.video();
  ASSERT_TRUE(rec);
  rec->CheckContract();
  EXPECT_EQ(rec->Payload(), base.AllPayload());
  const auto starts = rec->Starts();
  ASSERT_EQ(starts.size(), 6u);
  uint64_t offset = 0;
  for (size_t i = 0; i < 6; ++i) {
    const size_t packet = FindPacket(base.w, kVideo, i);
    EXPECT_EQ(starts[i].offset, offset);
    EXPECT_EQ(starts[i].packetIndex, packet);
    EXPECT_EQ(starts[i].sourceOffset, packet * 192);
    EXPECT_EQ(starts[i].header, TsWriter::PesHeader(base.options[i], base.payloads[i].size()));
    EXPECT_TRUE(starts[i].hasPTS);
    EXPECT_TRUE(starts[i].hasDTS);
    EXPECT_EQ(starts[i].pts, *base.options[i].pts);
    EXPECT_EQ(starts[i].dts, *base.options[i].dts);
    EXPECT_EQ(starts[i].segment, 0u);
    offset += base.payloads[i].size();
  }
  const auto& result = run.result();
  EXPECT_EQ(result.Status, video::kStatusComplete);
  EXPECT_TRUE(result.CleanEOF);
  EXPECT_FALSE(result.Err);
  EXPECT_EQ(result.DeliveredBytes, offset);
  EXPECT_EQ(result.Boundaries, 6u);
  EXPECT_EQ(result.Discontinuities, 0u);
  EXPECT_EQ(result.SourcePacketCount, base.w.packets.size());
  const HookEvent* end = rec->Finished();
  ASSERT_NE(end, nullptr);
  EXPECT_TRUE(end->end.CleanEOF);
  EXPECT_EQ(end->end.SourcePacketCount, base.w.packets.size());
  EXPECT_EQ(rec->info.Source.Path, "BDMV/STREAM/00001.M2TS");
  EXPECT_EQ(rec->info.Source.Kind, "m2ts");
  EXPECT_EQ(rec->info.Codec, 0x1B);
  EXPECT_EQ(run.file->Collection.size(), 1u);  // audio is not selected
}

// One damage per row: the reason the consumer hears first, whether data was lost, and the
// status the stream ends with.
struct Damage {
  const char* reason;
  std::function<void(BaseStream&)> apply;
  bool dataLoss = true;
  video::Status status = video::kStatusIncomplete;
};

size_t Video(BaseStream& b, size_t n, bool start = true) { return FindPacket(b.w, kVideo, n, start); }

// The packet index of the k-th video packet that continues a PES (no unit start).
size_t VideoContinuation(BaseStream& b, size_t k) {
  for (size_t i = 0; i < b.w.packets.size(); ++i) {
    const auto& p = b.w.packets[i];
    if (((p[1] & 0x1F) << 8 | p[2]) == kVideo && (p[1] & 0x40) == 0 && k-- == 0) return i;
  }
  return SIZE_MAX;
}

void AddAdaptationFlags(TsWriter::Packet& p, uint8_t flags) {
  // Turns a payload-only packet whose payload ends in stuffing into one with a 2-byte
  // adaptation field, dropping two stuffing bytes at the end.
  if ((p[3] & 0x20) != 0) {
    p[5] |= flags;
    return;
  }
  std::memmove(p.data() + 6, p.data() + 4, 182);
  p[3] |= 0x20;
  p[4] = 1;
  p[5] = flags;
}

std::vector<Damage> Damages() {
  std::vector<Damage> d;
  d.push_back({"invalid TS framing", [](BaseStream& b) { b.w.packets[Video(b, 2)][0] = 0x48; }});
  d.push_back({"reserved adaptation control", [](BaseStream& b) { b.w.packets[VideoContinuation(b, 1)][3] &= 0xCF; }});
  d.push_back({"invalid adaptation fields", [](BaseStream& b) {
                 auto& p = b.w.packets[VideoContinuation(b, 1)];
                 AddAdaptationFlags(p, 0x08);  // OPCR without PCR
               }});
  d.push_back({"transport error or scrambling", [](BaseStream& b) { b.w.packets[Video(b, 3)][1] |= 0x80; }});
  d.push_back({"transport error or scrambling", [](BaseStream& b) { b.w.packets[VideoContinuation(b, 2)][3] |= 0x80; }});
  d.push_back({"continuity counter gap", [](BaseStream& b) { b.w.packets.erase(b.w.packets.begin() + VideoContinuation(b, 1)); }});
  d.push_back({"ambiguous duplicate packet", [](BaseStream& b) {
                 const size_t i = VideoContinuation(b, 1);
                 auto copy = b.w.packets[i];
                 copy[100] ^= 0x01;  // the same counter but other bytes
                 b.w.packets.insert(b.w.packets.begin() + i + 1, copy);
               }});
  d.push_back({"ambiguous duplicate packet", [](BaseStream& b) {
                 const size_t i = VideoContinuation(b, 1);
                 const auto copy = b.w.packets[i];
                 b.w.packets.insert(b.w.packets.begin() + i + 1, {copy, copy});  // a second exact repeat
               }});
  d.push_back({"announced discontinuity",
               [](BaseStream& b) { AddAdaptationFlags(b.w.packets[VideoContinuation(b, 2)], 0x80); }, false,
               video::kStatusComplete});
  d.push_back({"mapping table discontinuity", [](BaseStream& b) {
                 TsWriter extra;
                 extra.counters[0] = b.w.counters[0];
                 extra.Pat();
                 auto p = extra.packets.front();
                 AddAdaptationFlags(p, 0x80);
                 b.w.packets.insert(b.w.packets.begin() + Video(b, 3), p);
                 b.w.counters[0] = extra.counters[0];
               }});
  d.push_back({"invalid mapping section", [](BaseStream& b) {
                 TsWriter extra;
                 extra.counters[0x100] = 1;
                 extra.Pmt({{kVideo, 0x1B}, {kAudio, 0x81}});
                 extra.packets.front()[10] ^= 0x40;  // the CRC no longer checks out
                 b.w.packets.insert(b.w.packets.begin() + Video(b, 3), extra.packets.front());
                 for (auto& p : b.w.packets) {  // later PMT counters are not affected: there are none
                   (void)p;
                 }
               }});
  d.push_back({"program mapping changed", [](BaseStream& b) {
                 TsWriter extra;
                 extra.counters[0] = 1;
                 extra.Pat(0x200);
                 extra.Pmt({{kVideo, 0x1B}, {kAudio, 0x81}}, 1, 0x200);
                 b.w.packets.insert(b.w.packets.begin() + Video(b, 3), extra.packets.begin(), extra.packets.end());
               }});
  d.push_back({"selected video PID/codec mapping changed",
               [](BaseStream& b) {
                 TsWriter extra;
                 extra.counters[0x100] = 1;
                 extra.Pmt({{kVideo, 0x24}, {kAudio, 0x81}});  // the PID with another coding
                 b.w.packets.insert(b.w.packets.begin() + Video(b, 3), extra.packets.front());
               },
               true, video::kStatusFailed});
  d.push_back({"unfinished PES at next start", [](BaseStream& b) {
                 BaseStream shorter;
                 shorter.w = TsWriter{};
                 shorter.w.Pat();
                 shorter.w.Pmt({{kVideo, 0x1B}, {kAudio, 0x81}});
                 for (int i = 0; i < 6; ++i) {
                   PesOptions o = b.options[static_cast<size_t>(i)];
                   if (i == 2) o.length = static_cast<uint16_t>(TsWriter::PesHeader(o, 0).size() - 6 + b.payloads[2].size() + 50);
                   shorter.w.Pes(kVideo, b.payloads[static_cast<size_t>(i)], o);
                 }
                 b.w = shorter.w;
               }});
  d.push_back({"missing PES start", [](BaseStream& b) {
                 b.w.packets.erase(b.w.packets.begin() + Video(b, 0));  // the first video packet continues a PES
                 b.w.counters.clear();
               }});
  d.push_back({"non-stuffing bounded PES tail", [](BaseStream& b) {
                 TsWriter w;
                 w.Pat();
                 w.Pmt({{kVideo, 0x1B}, {kAudio, 0x81}});
                 for (int i = 0; i < 6; ++i) {
                   PesOptions o = b.options[static_cast<size_t>(i)];
                   if (i == 3) o.length = static_cast<uint16_t>(TsWriter::PesHeader(o, 0).size() - 6 + b.payloads[3].size() - 10);
                   w.Pes(kVideo, b.payloads[static_cast<size_t>(i)], o);
                 }
                 b.w = w;
               }});
  d.push_back({"invalid PES header", [](BaseStream& b) { b.w.packets[Video(b, 2)][4 + 6] = 0xC0; }});  // scrambled
  d.push_back({"invalid PES header", [](BaseStream& b) { b.w.packets[Video(b, 2)][4 + 3] = 0xBD; }});  // stream id
  d.push_back({"invalid optional PES fields", [](BaseStream& b) {
                 TsWriter w;
                 w.Pat();
                 w.Pmt({{kVideo, 0x1B}, {kAudio, 0x81}});
                 for (int i = 0; i < 6; ++i) {
                   PesOptions o = b.options[static_cast<size_t>(i)];
                   if (i == 2) o.extraHeader = {0xFF, 0x00};  // stuffing that is not 0xFF
                   w.Pes(kVideo, b.payloads[static_cast<size_t>(i)], o);
                 }
                 b.w = w;
               }});
  d.push_back({"invalid PTS markers", [](BaseStream& b) { b.w.packets[Video(b, 2)][4 + 9 + 2] &= 0xFE; }});
  d.push_back({"invalid DTS markers", [](BaseStream& b) { b.w.packets[Video(b, 2)][4 + 14] ^= 0x20; }});
  d.push_back({"unfinished mapping section", [](BaseStream& b) {
                 std::vector<TsEntry> many;
                 for (uint16_t pid = 0x1200; pid < 0x1200 + 40; ++pid) many.push_back({pid, 0x90});
                 many.insert(many.begin(), {{kVideo, 0x1B}, {kAudio, 0x81}});
                 TsWriter extra;
                 extra.counters[0x100] = 1;
                 extra.Pmt(many);
                 ASSERT_EQ(extra.packets.size(), 2u);
                 b.w.packets.push_back(extra.packets.front());  // its second half never comes
               }});
  return d;
}

TEST(VideoHook, EachDamageHasItsReason) {
  for (const Damage& damage : Damages()) {
    SCOPED_TRACE(damage.reason);
    BaseStream base;
    damage.apply(base);
    HookRun run(base.w.Bytes());
    EXPECT_TRUE(run.scanned) << run.scanned.error().message();
    auto rec = run.video();
    ASSERT_TRUE(rec);
    rec->CheckContract();
    const auto discontinuities = rec->Discontinuities();
    ASSERT_FALSE(discontinuities.empty());
    EXPECT_EQ(discontinuities.front().Reason, damage.reason);
    EXPECT_EQ(discontinuities.front().DataLoss, damage.dataLoss);
    EXPECT_EQ(discontinuities.front().Segment, 1u);
    const auto& result = run.result();
    EXPECT_EQ(result.Status, damage.status);
    EXPECT_EQ(result.Discontinuities, damage.status == video::kStatusFailed ? 1u : discontinuities.size());
    if (damage.dataLoss) {
      ASSERT_TRUE(result.Err);
      EXPECT_TRUE(result.Err->Is(bdrom::errTransportDamage)) << result.Err->message();
      EXPECT_NE(result.Err->message().find(damage.reason), std::string::npos) << result.Err->message();
      EXPECT_FALSE(result.CleanEOF);
      EXPECT_EQ(result.SourcePacketCount, 0u);
    }
    // Delivery resumes at a PES start: every start after the break is a whole, known one.
    for (const auto& s : rec->Starts()) EXPECT_TRUE(s.hasPTS);
  }
}

TEST(VideoHook, DamageToTheMappingReachesEveryStream) {
  BaseStream base(true);
  const size_t at = FindPacket(base.w, 0, 1);  // a PAT after the start
  TsWriter extra;
  extra.counters[0] = base.w.counters[0];
  extra.Pat();
  auto broken = extra.packets.front();
  broken[3] &= 0xCF;  // reserved adaptation control on the PAT
  base.w.packets.insert(base.w.packets.begin() + (at == SIZE_MAX ? FindPacket(base.w, kVideo, 3) : at), broken);
  HookRun run(base.w.Bytes(), {{kVideo, 0x1B}, {kVideo2, 0x20}, {kAudio, 0x81}});
  for (const uint16_t pid : {kVideo, kVideo2}) {
    auto rec = run.factory.For(pid);
    ASSERT_TRUE(rec) << pid;
    rec->CheckContract();
    ASSERT_FALSE(rec->Discontinuities().empty()) << pid;
    EXPECT_EQ(rec->Discontinuities().front().Reason, "reserved adaptation control");
  }
}

TEST(VideoHook, ExactRepeatIsDroppedSilently) {
  for (const bool pcr : {false, true}) {
    TsWriter w;
    w.Pat();
    w.Pmt({{kVideo, 0x1B}});
    const auto payload = Payload(1000, 1);
    w.Pes(kVideo, payload, PesOptions{.pts = 9000, .pcr = pcr});
    auto copy = w.packets[2];
    if (pcr) copy[8] ^= 0x10;  // a repeat may carry another PCR
    w.packets.insert(w.packets.begin() + 3, copy);
    w.Pes(kVideo, payload, PesOptions{.pts = 12000});
    HookRun run(w.Bytes(), {{kVideo, 0x1B}});
    auto rec = run.video();
    rec->CheckContract();
    EXPECT_TRUE(rec->Discontinuities().empty()) << pcr;
    EXPECT_EQ(run.result().Status, video::kStatusComplete);
    EXPECT_EQ(rec->Payload().size(), 2000u);
  }
}

TEST(VideoHook, AnnouncedDiscontinuityKeepsDelivering) {
  BaseStream base;
  AddAdaptationFlags(base.w.packets[VideoContinuation(base, 2)], 0x80);
  HookRun run(base.w.Bytes());
  auto rec = run.video();
  EXPECT_EQ(rec->Payload(), base.AllPayload());  // nothing was lost
  ASSERT_EQ(rec->Discontinuities().size(), 1u);
  EXPECT_FALSE(rec->Discontinuities()[0].DataLoss);
  // The chunk after it starts where delivery stood, and later starts are in segment 1.
  const auto starts = rec->Starts();
  EXPECT_EQ(starts.back().segment, 1u);
  EXPECT_EQ(run.result().Segment, 1u);
  EXPECT_FALSE(run.result().Err);
}

TEST(VideoHook, BatchBoundaries) {
  // A PES of exactly 65,536 payload bytes: the next start belongs to the next chunk.
  TsWriter w;
  w.Pat();
  w.Pmt({{kVideo, 0x1B}});
  w.Pes(kVideo, Payload(65536, 3), PesOptions{.pts = 1000});
  w.Pes(kVideo, Payload(10, 4), PesOptions{.pts = 2000});
  w.Pes(kVideo, {}, PesOptions{.pts = 3000});  // a start at the very end, with no payload
  HookRun run(w.Bytes(), {{kVideo, 0x1B}});
  auto rec = run.video();
  rec->CheckContract();
  std::vector<const HookEvent*> chunks;
  for (const auto& e : rec->events) {
    if (e.kind == HookEvent::kChunk) chunks.push_back(&e);
  }
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0]->data.size(), 65536u);
  ASSERT_EQ(chunks[0]->starts.size(), 1u);
  EXPECT_EQ(chunks[1]->offset, 65536u);
  EXPECT_EQ(chunks[1]->data.size(), 10u);
  ASSERT_EQ(chunks[1]->starts.size(), 1u);
  EXPECT_EQ(chunks[1]->starts[0].offset, 65536u);
  EXPECT_TRUE(chunks[2]->data.empty());
  ASSERT_EQ(chunks[2]->starts.size(), 1u);
  EXPECT_EQ(chunks[2]->starts[0].offset, 65546u);
  EXPECT_EQ(chunks[2]->starts[0].pts, 3000u);
  EXPECT_EQ(run.result().Status, video::kStatusComplete);
}

TEST(VideoHook, AtMost256StartsPerChunk) {
  TsWriter w;
  w.Pat();
  w.Pmt({{kVideo, 0x1B}});
  for (int i = 0; i < 300; ++i) w.Pes(kVideo, Payload(3, static_cast<uint8_t>(i)), PesOptions{.pts = 1000u + i});
  HookRun run(w.Bytes(), {{kVideo, 0x1B}});
  auto rec = run.video();
  rec->CheckContract();
  ASSERT_GE(rec->events.size(), 2u);
  EXPECT_EQ(rec->events[0].starts.size(), 256u);
  EXPECT_EQ(rec->events[0].data.size(), 256u * 3);
  EXPECT_EQ(rec->Starts().size(), 300u);
  EXPECT_EQ(run.result().Boundaries, 300u);
}

TEST(VideoHook, HeaderSplitOverPackets) {
  TsWriter w;
  w.Pat();
  w.Pmt({{kVideo, 0x1B}});
  w.Pes(kVideo, Payload(50, 1), PesOptions{.pts = 1000});
  const PesOptions split{.pts = 5000, .dts = 2000, .headerSplit = 7};
  w.Pes(kVideo, Payload(400, 2), split);
  HookRun run(w.Bytes(), {{kVideo, 0x1B}});
  auto rec = run.video();
  rec->CheckContract();
  const auto starts = rec->Starts();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[1].offset, 50u);
  EXPECT_EQ(starts[1].header, TsWriter::PesHeader(split, 400));
  EXPECT_EQ(starts[1].pts, 5000u);
  EXPECT_EQ(starts[1].dts, 2000u);
  EXPECT_EQ(starts[1].packetIndex, FindPacket(w, kVideo, 1));
  EXPECT_EQ(rec->Payload().size(), 450u);
}

TEST(VideoHook, EndsOfInput) {
  BaseStream base;
  // A partial packet at the end: not clean, the unexpected end.
  auto bytes = base.w.Bytes();
  bytes.resize(bytes.size() - 50);
  HookRun partial(bytes);
  EXPECT_TRUE(partial.scanned);
  EXPECT_EQ(partial.result().Status, video::kStatusIncomplete);
  EXPECT_FALSE(partial.result().CleanEOF);
  ASSERT_TRUE(partial.result().Err);
  EXPECT_TRUE(partial.result().Err->Is(util::ErrUnexpectedEOF)) << partial.result().Err->message();

  // The last PES has a stated length that the file does not reach.
  TsWriter w;
  w.Pat();
  w.Pmt({{kVideo, 0x1B}});
  w.Pes(kVideo, Payload(100, 1), PesOptions{.pts = 1000});
  w.Pes(kVideo, Payload(100, 2), PesOptions{.pts = 2000, .length = 400});
  HookRun short_pes(w.Bytes(), {{kVideo, 0x1B}});
  EXPECT_EQ(short_pes.result().Status, video::kStatusIncomplete);
  ASSERT_TRUE(short_pes.result().Err);
  EXPECT_TRUE(short_pes.result().Err->Is(bdrom::errIncompleteInput));

  // A PID that the PMT lists but no packet carries.
  TsWriter listed;
  listed.Pat();
  listed.Pmt({{kVideo, 0x1B}, {0x1013, 0x1B}});
  listed.Pes(kVideo, Payload(100, 1), PesOptions{.pts = 1000});
  HookRun unseen(listed.Bytes(), {{kVideo, 0x1B}, {0x1013, 0x1B}});
  EXPECT_EQ(unseen.result(0x1013).Status, video::kStatusIncomplete);
  EXPECT_TRUE(unseen.result(0x1013).Err->Is(bdrom::errIncompleteInput));
  EXPECT_EQ(unseen.result().Status, video::kStatusComplete);
}

TEST(VideoHook, FactoryOutcomes) {
  BaseStream base(true);
  auto file = MemoryStreamFile("00001.M2TS", base.w.Bytes(), {{kVideo, 0x1B}, {kVideo2, 0x20}, {0x1013, 0x24}, {kAudio, 0x81}});
  std::vector<uint16_t> asked;
  auto failing = std::make_shared<Recorder>(video::StreamInfo{});
  const Error factory_error = Error::New("no consumer today");
  file->VideoConsumer = [&](const Context&, const video::StreamInfo& info) -> video::FactoryResult {
    asked.push_back(info.PID);
    if (info.PID == kVideo) return {};                               // declined
    if (info.PID == kVideo2) return {failing, factory_error};        // failed, with a consumer
    return {nullptr, factory_error};                                 // failed
  };
  ASSERT_TRUE(file->ScanWithProgress(Context::Background(), {}, false, nullptr));
  EXPECT_EQ(asked, (std::vector<uint16_t>{kVideo, kVideo2, 0x1013}));
  ASSERT_EQ(file->Collection.size(), 3u);
  EXPECT_EQ(file->Collection[0].Status, video::kStatusDeclined);
  EXPECT_EQ(file->Collection[1].Status, video::kStatusFailed);
  EXPECT_TRUE(file->Collection[1].Err->Is(factory_error));
  EXPECT_EQ(file->Collection[2].Status, video::kStatusFailed);
  ASSERT_EQ(failing->events.size(), 1u);  // only Finish
  EXPECT_EQ(failing->events[0].kind, HookEvent::kFinish);
  EXPECT_FALSE(failing->events[0].end.CleanEOF);
  EXPECT_TRUE(failing->events[0].end.Err->Is(factory_error));
  EXPECT_EQ(failing->events[0].end.SourcePacketCount, 0u);

  // A file with a Factory but no video PID: no call, no result.
  auto audio_only = MemoryStreamFile("00002.M2TS", base.w.Bytes(), {{kAudio, 0x81}});
  bool called = false;
  audio_only->VideoConsumer = [&](const Context&, const video::StreamInfo&) -> video::FactoryResult {
    called = true;
    return {};
  };
  ASSERT_TRUE(audio_only->ScanWithProgress(Context::Background(), {}, false, nullptr));
  EXPECT_FALSE(called);
  EXPECT_TRUE(audio_only->Collection.empty());
}

TEST(VideoHook, ConsumerErrorStopsOnlyItsStream) {
  BaseStream base(true);
  const Error refused = Error::New("refused");
  HookRun run(base.w.Bytes(), {{kVideo, 0x1B}, {kVideo2, 0x20}, {kAudio, 0x81}}, Context::Background(), {},
              [&](Recorder& r) {
                if (r.info.PID == kVideo) r.onConsume = [&](const video::Chunk&) { return std::optional<Error>(refused); };
              });
  auto bad = run.factory.For(kVideo);
  ASSERT_EQ(bad->events.size(), 1u);
  EXPECT_EQ(bad->events[0].kind, HookEvent::kFinish);
  EXPECT_TRUE(bad->events[0].end.Err->Is(refused));
  EXPECT_EQ(run.result(kVideo).Status, video::kStatusFailed);
  EXPECT_EQ(run.result(kVideo).DeliveredBytes, 0u);
  EXPECT_EQ(run.result(kVideo2).Status, video::kStatusComplete);
  EXPECT_EQ(run.factory.For(kVideo2)->Payload().size(), 6u * 200);

  // A Finish error fails the stream too.
  HookRun finish(base.w.Bytes(), {{kVideo, 0x1B}, {kAudio, 0x81}}, Context::Background(), {},
                 [&](Recorder& r) { r.finishErr = refused; });
  EXPECT_EQ(finish.result().Status, video::kStatusFailed);
  EXPECT_TRUE(finish.result().Err->Is(refused));
}

TEST(VideoHook, CancellationCallsEveryFinish) {
  // Enough payload that the first chunk goes out in the middle of the file.
  TsWriter w;
  w.Pat();
  w.Pmt({{kVideo, 0x1B}, {kVideo2, 0x20}});
  for (int i = 0; i < 3; ++i) {
    w.Pes(kVideo, Payload(70000, static_cast<uint8_t>(i)), PesOptions{.pts = 1000u + i});
    w.Pes(kVideo2, Payload(70000, static_cast<uint8_t>(i + 9)), PesOptions{.pts = 1000u + i});
  }
  const Context ctx = Context::Background().WithCancel();
  int consumed = 0;
  HookRun run(w.Bytes(), {{kVideo, 0x1B}, {kVideo2, 0x20}}, ctx, {}, [&](Recorder& r) {
    r.onConsume = [&](const video::Chunk&) -> std::optional<Error> {
      if (++consumed == 1) ctx.Cancel();
      return std::nullopt;
    };
  });
  ASSERT_FALSE(run.scanned);
  EXPECT_TRUE(run.scanned.error().Is(ErrCanceled));
  for (const uint16_t pid : {kVideo, kVideo2}) {
    auto rec = run.factory.For(pid);
    ASSERT_TRUE(rec);
    const HookEvent* end = rec->Finished();
    ASSERT_NE(end, nullptr) << pid;
    EXPECT_TRUE(end->end.Err->Is(ErrCanceled));
    EXPECT_EQ(run.result(pid).Status, video::kStatusCanceled);
  }
  EXPECT_EQ(consumed, 1);

  // Cancelled before the file: the Factory is never asked.
  const Context done = Context::Background().WithCancel();
  done.Cancel();
  HookRun never(w.Bytes(), {{kVideo, 0x1B}}, done);
  EXPECT_TRUE(never.factory.made.empty());
  EXPECT_EQ(never.result().Status, video::kStatusCanceled);
}

TEST(VideoHook, MappingChecks) {
  struct Case {
    const char* name;
    std::function<void(TsWriter&)> psi;
  };
  const Case cases[] = {
      {"PAT with two programs", [](TsWriter& w) { w.Pat(0x100, 1, {{2, 0x300}}); }},
      {"PMT of another program", [](TsWriter& w) {
         w.Pat();
         w.Pmt({{kVideo, 0x1B}}, 7);
       }},
      {"PID listed twice", [](TsWriter& w) {
         w.Pat();
         w.Pmt({{kVideo, 0x1B}, {kVideo, 0x1B}});
       }},
  };
  for (const Case& c : cases) {
    TsWriter w;
    c.psi(w);
    w.Pes(kVideo, Payload(500, 1), PesOptions{.pts = 1000});
    HookRun run(w.Bytes(), {{kVideo, 0x1B}});
    auto rec = run.video();
    ASSERT_FALSE(rec->Discontinuities().empty()) << c.name;
    EXPECT_EQ(rec->Discontinuities().front().Reason, "invalid mapping section") << c.name;
  }
  // The first PAT of a file is no change.
  BaseStream base;
  HookRun run(base.w.Bytes());
  EXPECT_TRUE(run.video()->Discontinuities().empty());
}

TEST(VideoHook, OccurrencesAndThe188ByteDomain) {
  bdrom::PlaylistFile playlist;
  playlist.Name = "00800.MPLS";
  bdrom::TimelineItem item;
  item.Index = 0;
  bdrom::TimelineAngle angle;
  angle.Source.LogicalClip = "00001.M2TS";
  angle.STCID = 2;
  angle.Video = {{.PID = kVideo, .Codec = 0x1B, .Role = video::kRolePrimary, .EntryType = 1}};
  angle.STC = video::STCSequence{.ID = 2, .PCRPID = 0x1001};
  bdrom::TimelineAngle other = angle;
  other.Index = 1;
  other.Video.clear();  // no mapping: a fallback place
  bdrom::TimelineAngle foreign = angle;
  foreign.Source.LogicalClip = "00002.M2TS";
  item.Angles = {angle, other, foreign};
  playlist.TimelineItems = {item};
  bdrom::PlaylistFile* playlists[] = {&playlist};

  BaseStream base;
  for (const int packet_size : {192, 188}) {
    SCOPED_TRACE(packet_size);
    HookRun run(base.w.Bytes(packet_size), {{kVideo, 0x1B}, {kAudio, 0x81}}, Context::Background(), playlists);
    auto rec = run.video();
    ASSERT_EQ(rec->info.Occurrences.size(), 2u);
    EXPECT_EQ(rec->info.Occurrences[0].Playlist, "00800.MPLS");
    EXPECT_EQ(rec->info.Occurrences[0].Mapping.Role, video::kRolePrimary);
    EXPECT_EQ(rec->info.Occurrences[0].STCID, 2);
    ASSERT_TRUE(rec->info.Occurrences[0].STC);
    EXPECT_EQ(rec->info.Occurrences[1].Angle, 1);
    EXPECT_EQ(rec->info.Occurrences[1].Mapping.Role, video::kRoleUnknown);
    EXPECT_EQ(rec->info.Occurrences[1].Mapping.Codec, 0x1B);
    for (const auto& o : rec->info.Occurrences) EXPECT_FALSE(o.AssociationError);  // the consumer's copy
    const auto& result = run.result();
    EXPECT_EQ(result.Status, video::kStatusComplete);  // delivery goes on
    for (const auto& o : result.Info.Occurrences) {
      if (packet_size == 188) {
        ASSERT_TRUE(o.AssociationError);
        EXPECT_TRUE(o.AssociationError->Is(bdrom::errSourceMapping));
      } else {
        EXPECT_FALSE(o.AssociationError);
      }
    }
    EXPECT_EQ(rec->Starts()[1].sourceOffset, rec->Starts()[1].packetIndex * packet_size);
  }
}

// ---- the SSIF MVC probe -------------------------------------------------------------------------

std::vector<uint16_t> ProbeStreams(const TsWriter& w) {
  bdrom::ssifMVCProbe probe(Context::Background());
  const auto bytes = w.Bytes();
  for (size_t at = 0; at + 192 <= bytes.size(); at += 192) probe.packet({bytes.data() + at, 192}, 4);
  return probe.streams();
}

TEST(SsifMvcProbe, NamesDependentViews) {
  const std::vector<TsEntry> entries = {{kVideo, 0x1B}, {kVideo2, 0x20}, {kAudio, 0x81}, {0x1013, 0x20}};
  TsWriter good;
  good.Pat();
  good.Pmt(entries);
  good.Pmt(entries);  // repeated with the same entries
  good.Pes(kVideo, Payload(300, 1), PesOptions{.pts = 1000});
  EXPECT_EQ(ProbeStreams(good), (std::vector<uint16_t>{kVideo2, 0x1013}));

  TsWriter changed = good;
  changed.Pmt({{kVideo, 0x1B}, {kVideo2, 0x20}});
  EXPECT_TRUE(ProbeStreams(changed).empty());

  TsWriter gap;
  gap.Pat();
  gap.Pmt(entries);
  gap.counters[0x100] = 5;
  gap.Pmt(entries);
  EXPECT_TRUE(ProbeStreams(gap).empty());

  TsWriter half;
  half.Pat();
  std::vector<TsEntry> many = entries;
  for (uint16_t pid = 0x1200; pid < 0x1200 + 40; ++pid) many.push_back({pid, 0x90});
  half.Pmt(many);
  half.packets.pop_back();
  EXPECT_TRUE(ProbeStreams(half).empty());

  TsWriter other_pmt = good;
  other_pmt.Pat(0x200);  // a PAT that moves the PMT after it was known
  EXPECT_TRUE(ProbeStreams(other_pmt).empty());
}

TEST(Crc32Mpeg2, MatchesTheReference) {
  const std::string check = "123456789";
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(check.data()), check.size());
  EXPECT_EQ(bdrom::crc32MPEG2(bytes), 0x0376E6E7u);
  EXPECT_EQ(Crc32Mpeg2Reference(bytes), 0x0376E6E7u);
}

}  // namespace
}  // namespace strev::discscanner::testing
