// The stream file scanner over written transport streams: packet sizes, PES lengths and
// timestamps, windows closed by video timestamps into clip and stream figures, the file's
// length, stream order, the SSIF dependent view, read errors and cancellation.
#include <gtest/gtest.h>

#include "discscanner/es_writer.h"
#include "discscanner/hook_support.h"
#include "discscanner/internal/bdrom/playlist.h"
#include "discscanner/internal/bdrom/streamfile_collection.h"
#include "discscanner/internal/bdrom/streamfile_scan.h"
#include "discscanner/internal/util/io.h"
#include "discscanner/support.h"

namespace strev::discscanner::testing {
namespace {

constexpr uint16_t kVideo = 0x1011;
constexpr uint16_t kAudio = 0x1100;

// A playlist built in memory: clips over the file with the given times (seconds) and angles,
// and its own stream records.
struct Playlist {
  std::unique_ptr<bdrom::PlaylistFile> file = std::make_unique<bdrom::PlaylistFile>();

  Playlist(const std::string& name, const std::shared_ptr<bdrom::StreamFile>& stream_file,
           std::vector<std::tuple<double, double, int>> clips, const std::vector<std::pair<uint16_t, uint8_t>>& streams,
           int angles = 0) {
    file->Name = name;
    file->AngleCount = angles;
    for (const auto& [in, out, angle] : clips) {
      auto clip = std::make_shared<bdrom::StreamClip>();
      clip->Name = stream_file->Name;
      clip->TimeIn = in;
      clip->TimeOut = out;
      clip->Length = out - in;
      clip->AngleIndex = angle;
      clip->StreamFile = stream_file;
      file->StreamClips.push_back(clip);
    }
    auto table = [&] {
      bdrom::StreamTable t;
      for (const auto& [pid, type] : streams) {
        stream::Info r = stream::IsVideoType(type) ? stream::Info(std::make_shared<stream::VideoStream>())
                                                   : stream::Info(std::make_shared<stream::AudioStream>());
        r->PID = pid;
        r->StreamType = type;
        t[pid] = r;
      }
      return t;
    };
    file->Streams = table();
    for (int a = 0; a < angles; ++a) file->AngleStreams.push_back(table());
    for (const auto& [pid, s] : file->Streams) file->SortedStreams.push_back(s);
  }
  bdrom::StreamClip& clip(size_t i) { return *file->StreamClips.at(i); }
  stream::Stream& stream(uint16_t pid) { return *file->Streams.at(pid); }
};

std::vector<uint8_t> AvcPayload(int picture_type, size_t size, uint8_t seed) {
  auto out = AvcAud(picture_type);
  const auto rest = Payload(size - out.size(), seed);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

Result<void> Scan(bdrom::StreamFile& file, std::vector<bdrom::PlaylistFile*> playlists = {},
                  const Context& ctx = Context::Background(), uint64_t* progress = nullptr) {
  return file.ScanWithProgress(ctx, playlists, false, [&](uint64_t n) {
    if (progress != nullptr) *progress += n;
  });
}

TEST(StreamFileScan, PacketSize) {
  TsWriter one;
  one.Pat();
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int packet_size;
    std::optional<std::string> err;
  };
  std::vector<uint8_t> garbage(192, 0x11);
  std::vector<uint8_t> offset4(192 * 3, 0);
  for (int i = 0; i < 3; ++i) offset4[i * 192 + 4] = 0x47;
  const Case cases[] = {
      {"one 188-byte packet", one.Bytes(188), 188, std::nullopt},
      {"source packets", offset4, 192, std::nullopt},
      {"188-byte packets", [] {
         TsWriter w;
         w.Pat();
         w.Pat();
         return w.Bytes(188);
       }(), 188, std::nullopt},
      {"empty", {}, 0, "EOF"},
      {"short", std::vector<uint8_t>(100, 0x47), 0, "unexpected EOF"},
      {"188 bytes without sync", std::vector<uint8_t>(188, 0), 0, "unexpected EOF"},
      {"no sync", garbage, 0, "invalid TS sync for 00001.M2TS"},
  };
  for (const Case& c : cases) {
    auto file = MemoryStreamFile("00001.M2TS", c.bytes, {{kVideo, 0x1B}});
    const auto scanned = Scan(*file);
    EXPECT_EQ(file->PacketSize, c.packet_size) << c.name;
    if (c.err) {
      ASSERT_FALSE(scanned) << c.name;
      EXPECT_EQ(scanned.error().message(), *c.err) << c.name;
    } else {
      EXPECT_TRUE(scanned) << c.name << ": " << scanned.error().message();
    }
  }
  bdrom::StreamFile no_file;
  no_file.PacketSize = 192;
  EXPECT_TRUE(no_file.ScanWithProgress(Context::Background(), {}, false, nullptr));
  EXPECT_EQ(no_file.PacketSize, 0);
}

// Three AVC pictures with audio between them, over one clip: every figure follows from the
// written timestamps and sizes.
TEST(StreamFileScan, WindowsClosedByVideoTimestamps) {
  TsWriter w;
  w.Pat();
  w.Pmt({{kVideo, 0x1B}, {kAudio, 0x81}});
  const uint64_t dts0 = 90000;
  const std::vector<size_t> sizes = {1000, 400, 700};
  const int types[] = {0, 2, 1};  // I, B, P
  std::vector<size_t> packets_of;
  for (size_t i = 0; i < 3; ++i) {
    const size_t before = w.packets.size();
    w.Pes(kVideo, AvcPayload(types[i], sizes[i], static_cast<uint8_t>(i)),
          PesOptions{.pts = dts0 + 3750 * i + 7500, .dts = dts0 + 3750 * i});
    packets_of.push_back(w.packets.size() - before);
    w.Pes(kAudio, Payload(150, static_cast<uint8_t>(9 + i)), PesOptions{.streamId = 0xBD, .pts = dts0 + 3750 * i, .bounded = true});
  }
  auto file = MemoryStreamFile("00001.M2TS", w.Bytes(), {{kVideo, 0x1B}, {kAudio, 0x81}});
  Playlist playlist("00000.MPLS", file, {{1.0, 10.0, 0}}, {{kVideo, 0x1B}, {kAudio, 0x81}});
  uint64_t progress = 0;
  ASSERT_TRUE(Scan(*file, {playlist.file.get()}, Context::Background(), &progress));
  EXPECT_EQ(progress, w.packets.size() * 192);

  // Windows: the first timestamp closes none; each later one closes the previous picture's
  // packets (and the first packet of its own PES, read before its header).
  const auto& diagnostics = file->StreamDiagnostics.at(kVideo);
  ASSERT_EQ(diagnostics.size(), 3u);
  EXPECT_EQ(diagnostics[0].Bytes, sizes[0]);
  EXPECT_EQ(diagnostics[0].Packets, packets_of[0] + 1);
  EXPECT_DOUBLE_EQ(diagnostics[0].Marker, (dts0 + 3750) / 90000.0);
  EXPECT_DOUBLE_EQ(diagnostics[0].Interval, 3750 / 90000.0);
  EXPECT_EQ(diagnostics[0].Tag, "I");
  EXPECT_EQ(diagnostics[1].Bytes, sizes[1]);
  EXPECT_EQ(diagnostics[1].Tag, "B");
  // The last window closes at the end with the largest PTS.
  EXPECT_EQ(diagnostics[2].Bytes, sizes[2]);
  EXPECT_EQ(diagnostics[2].Packets, packets_of[2] - 1);
  EXPECT_DOUBLE_EQ(diagnostics[2].Marker, (dts0 + 7500 + 7500) / 90000.0);
  EXPECT_DOUBLE_EQ(diagnostics[2].Interval, (7500 + 7500 - 7500) / 90000.0);
  EXPECT_EQ(diagnostics[2].Tag, "P");

  const stream::Stream& own_video = *file->Streams.at(kVideo);
  EXPECT_EQ(own_video.PayloadBytes, 1000u + 400 + 700);
  EXPECT_DOUBLE_EQ(own_video.PacketSeconds, (3750 + 3750 + 7500) / 90000.0);
  EXPECT_EQ(file->Streams.at(kAudio)->PayloadBytes, 3u * 150);

  // The clip counts every packet of the file and every payload byte of declared PIDs.
  bdrom::StreamClip& clip = playlist.clip(0);
  EXPECT_EQ(clip.PacketCount, w.packets.size());
  EXPECT_EQ(clip.PayloadBytes, 1000u + 400 + 700 + 3 * 150);
  EXPECT_DOUBLE_EQ(clip.PacketSeconds, (dts0 + 15000 + 7500) / 90000.0 - 1.0);
  EXPECT_EQ(playlist.stream(kVideo).PayloadBytes, 2100u);
  EXPECT_EQ(playlist.stream(kVideo).ActiveBitRate,
            static_cast<int64_t>(std::llround(2100.0 * 8 / ((3750 + 3750 + 7500) / 90000.0))));
  // The file's length: from the second DTS to the last.
  EXPECT_DOUBLE_EQ(file->Length, 3750 / 90000.0);
  EXPECT_EQ(file->Size, static_cast<int64_t>(w.packets.size() * 192));
}

TEST(StreamFileScan, PesLengthsAndTimestampRules) {
  TsWriter w;
  w.Pat();
  w.Pmt({{kVideo, 0x1B}, {kAudio, 0x81}});
  // Audio: a stated length shorter than the packet's payload; the rest is not counted.
  w.Pes(kAudio, Payload(100, 1), PesOptions{.streamId = 0xBD, .pts = 5000, .length = static_cast<uint16_t>(8 + 60)});
  // Video: DTS 0 falls back to the PTS; PTS and DTS both 0 take no timestamp; the header of
  // the third is split over two packets.
  w.Pes(kVideo, Payload(300, 2), PesOptions{.pts = 180000, .dts = 0});
  w.Pes(kVideo, Payload(300, 3), PesOptions{.pts = 0, .dts = 0});
  w.Pes(kVideo, Payload(300, 4), PesOptions{.pts = 190000, .dts = 187000, .headerSplit = 12});
  w.Pes(kVideo, Payload(300, 5), PesOptions{.pts = 200000, .dts = 193000});
  auto file = MemoryStreamFile("00001.M2TS", w.Bytes(), {{kVideo, 0x1B}, {kAudio, 0x81}});
  Playlist playlist("00000.MPLS", file, {{0.5, 5.0, 0}}, {{kVideo, 0x1B}, {kAudio, 0x81}});
  ASSERT_TRUE(Scan(*file, {playlist.file.get()}));
  EXPECT_EQ(file->Streams.at(kAudio)->PayloadBytes, 60u);
  const auto& diagnostics = file->StreamDiagnostics.at(kVideo);
  // Timestamps taken: 180000, 187000, 193000; windows close at the last two and at the end.
  ASSERT_EQ(diagnostics.size(), 3u);
  EXPECT_DOUBLE_EQ(diagnostics[0].Marker, 187000 / 90000.0);
  EXPECT_EQ(diagnostics[0].Bytes, 600u);  // the pictures with PTS 180000 and PTS/DTS 0
  EXPECT_DOUBLE_EQ(diagnostics[1].Marker, 193000 / 90000.0);
  EXPECT_DOUBLE_EQ(diagnostics[2].Marker, 200000 / 90000.0);
  EXPECT_DOUBLE_EQ(file->Length, (193000 - 187000) / 90000.0);
}

TEST(StreamFileScan, AudioWithoutVideoTimestamps) {
  // Audio only: nothing ever closes its window.
  TsWriter audio_only;
  audio_only.Pat();
  audio_only.Pmt({{kAudio, 0x81}});
  for (int i = 0; i < 3; ++i) audio_only.Pes(kAudio, Payload(150, 1), PesOptions{.streamId = 0xBD, .pts = 9000u * (i + 1), .bounded = true});
  auto file = MemoryStreamFile("00001.M2TS", audio_only.Bytes(), {{kAudio, 0x81}});
  Playlist playlist("00000.MPLS", file, {{0.0, 5.0, 0}}, {{kAudio, 0x81}});
  ASSERT_TRUE(Scan(*file, {playlist.file.get()}));
  EXPECT_EQ(playlist.clip(0).PayloadBytes, 0u);
  EXPECT_EQ(file->Streams.at(kAudio)->PayloadBytes, 0u);

  // Video without timestamps: at the end every clip takes the last windows, whatever its times.
  TsWriter untimed;
  untimed.Pat();
  untimed.Pmt({{kVideo, 0x1B}});
  untimed.Pes(kVideo, Payload(500, 1));
  untimed.Pes(kVideo, Payload(500, 2));
  auto file2 = MemoryStreamFile("00002.M2TS", untimed.Bytes(), {{kVideo, 0x1B}});
  Playlist far("00001.MPLS", file2, {{100.0, 200.0, 0}, {300.0, 400.0, 0}}, {{kVideo, 0x1B}});
  ASSERT_TRUE(Scan(*file2, {far.file.get()}));
  EXPECT_EQ(far.clip(0).PayloadBytes, 1000u);
  EXPECT_EQ(far.clip(1).PayloadBytes, 1000u);
  EXPECT_DOUBLE_EQ(file2->Length, 0);
}

TEST(StreamFileScan, ClipsOfSeveralPlaylistsAndAngles) {
  TsWriter w;
  w.Pat();
  w.Pmt({{kVideo, 0x1B}});
  for (int i = 0; i < 5; ++i) w.Pes(kVideo, Payload(400, static_cast<uint8_t>(i)), PesOptions{.pts = 90000u * (i + 1) + 3000, .dts = 90000u * (i + 1)});
  auto file = MemoryStreamFile("00001.M2TS", w.Bytes(), {{kVideo, 0x1B}});
  // Two playlists over the same time; the second plays the file as angle 2 of a play item and
  // also as a clip that ends early.
  Playlist a("00000.MPLS", file, {{1.0, 6.0, 0}}, {{kVideo, 0x1B}});
  Playlist b("00001.MPLS", file, {{1.0, 6.0, 2}, {1.0, 2.5, 0}}, {{kVideo, 0x1B}}, 2);
  ASSERT_TRUE(Scan(*file, {a.file.get(), b.file.get()}));
  EXPECT_EQ(a.clip(0).PayloadBytes, 2000u);
  EXPECT_EQ(b.clip(0).PayloadBytes, 2000u);
  EXPECT_EQ(a.clip(0).PacketCount, b.clip(0).PacketCount);
  // The angle clip counts in the second angle table, not in the playlist's own.
  EXPECT_EQ(b.file->AngleStreams[1].at(kVideo)->PayloadBytes, 2000u);
  EXPECT_EQ(b.file->AngleStreams[0].at(kVideo)->PayloadBytes, 0u);
  // The clip that ends at 2.5 s takes only the windows closed within its time: at 2 s (and
  // the last windows, closed at 5 s, no longer).
  EXPECT_EQ(b.clip(1).PayloadBytes, 400u);
  EXPECT_EQ(b.stream(kVideo).PayloadBytes, 400u);
}

TEST(StreamFileScan, PlaylistVbrRates) {
  TsWriter w;
  w.Pat();
  w.Pmt({{kVideo, 0x1B}, {kAudio, 0x83}});
  for (int i = 0; i < 4; ++i) {
    w.Pes(kVideo, Payload(900, static_cast<uint8_t>(i)), PesOptions{.pts = 90000u + 45000 * i, .dts = 90000u + 45000 * i});
    w.Pes(kAudio, Payload(300, static_cast<uint8_t>(i)), PesOptions{.streamId = 0xBD, .pts = 90000u + 45000 * i, .bounded = true});
  }
  auto file = MemoryStreamFile("00001.M2TS", w.Bytes(), {{kVideo, 0x1B}, {kAudio, 0x83}});
  Playlist p("00000.MPLS", file, {{1.0, 4.0, 0}}, {{kVideo, 0x1B}, {kAudio, 0x83}});
  p.stream(kAudio).IsVBR = true;
  p.stream(kVideo).IsVBR = false;
  p.stream(kVideo).BitRate = 12345;
  ASSERT_TRUE(Scan(*file, {p.file.get()}));
  const double seconds = p.clip(0).PacketSeconds;
  EXPECT_GT(seconds, 0);
  EXPECT_EQ(p.stream(kAudio).BitRate, static_cast<int64_t>(std::nearbyint(p.stream(kAudio).PayloadBytes * 8 / seconds)));
  EXPECT_EQ(p.stream(kVideo).BitRate, 12345);  // not VBR: left alone
}

TEST(StreamFileScan, AacHeaderProbe) {
  struct Case {
    uint8_t b2, b3;
    int rate, channels;
  };
  const Case cases[] = {{0x4C, 0x80, 48000, 2}, {0x50, 0x40, 44100, 1}, {0x75, 0x80, 0, 6}};
  for (const Case& c : cases) {
    TsWriter w;
    w.Pat();
    w.Pmt({{kAudio, 0x0F}});
    const std::vector<uint8_t> adts = {0xFF, 0xF1, c.b2, c.b3, 0x00, 0x1F, 0xFC};
    w.Pes(kAudio, adts, PesOptions{.streamId = 0xC0, .pts = 1000, .bounded = true});
    w.Pes(kAudio, adts, PesOptions{.streamId = 0xC0, .pts = 2000, .bounded = true});
    auto file = MemoryStreamFile("00001.M2TS", w.Bytes(), {{kAudio, 0x0F}});
    ASSERT_TRUE(Scan(*file));
    const auto* audio = stream::AsAudio(file->Streams.at(kAudio));
    EXPECT_TRUE(audio->IsInitialized);
    EXPECT_EQ(audio->SampleRate, c.rate);
    EXPECT_EQ(audio->ChannelCount, c.channels);
  }
}

TEST(StreamFileScan, CodecProbesNeedTwoStartsOrAFinishedPes) {
  TsWriter w;
  w.Pat();
  w.Pmt({{kVideo, 0x1B}, {kAudio, 0x81}});
  auto video_payload = AvcAud(0);
  const auto sps = AvcSpsStart(100, 0, 41);
  video_payload.insert(video_payload.end(), sps.begin(), sps.end());
  w.Pes(kVideo, video_payload, PesOptions{.pts = 1000});  // one start of unstated length: not probed
  w.Pes(kAudio, BuildAc3Frame({}), PesOptions{.streamId = 0xBD, .pts = 1000, .bounded = true});  // finished: probed
  auto file = MemoryStreamFile("00001.M2TS", w.Bytes(), {{kVideo, 0x1B}, {kAudio, 0x81}});
  ASSERT_TRUE(Scan(*file));
  EXPECT_FALSE(file->Streams.at(kVideo)->IsInitialized);
  EXPECT_TRUE(file->Streams.at(kAudio)->IsInitialized);
  EXPECT_EQ(file->Streams.at(kAudio)->BitRate, 448000);

  auto all = MemoryStreamFile("00001.M2TS", w.Bytes(), {{kVideo, 0x1B}});
  ASSERT_TRUE(all->ScanWithProgress(Context::Background(), {}, true, nullptr));  // probe everything
  EXPECT_EQ(stream::AsVideo(all->Streams.at(kVideo))->EncodingProfile, "High Profile 4.1");
}

TEST(StreamFileScan, StreamOrder) {
  TsWriter w;
  w.Pat();
  w.Pmt({{0x1100, 0x81}, {0x1400, 0x81}, {0x1011, 0x1B}});  // 0x1400 has no record
  w.Pes(0x1200, Payload(50, 1), PesOptions{.streamId = 0xBD, .bounded = true});
  w.Pes(0x1011, Payload(50, 1), PesOptions{.pts = 1000});
  auto file = MemoryStreamFile("00001.M2TS", w.Bytes(), {{0x1011, 0x1B}, {0x1100, 0x81}, {0x1200, 0x90}, {0x1300, 0x81}});
  file->StreamOrder = {0x1300, 0x1011};
  ASSERT_TRUE(Scan(*file));
  // PMT order, then the order first seen, then the old order, then the rest ascending.
  EXPECT_EQ(file->StreamOrder, (std::vector<uint16_t>{0x1100, 0x1011, 0x1200, 0x1300}));
}

TEST(StreamFileScan, InterleavedFileAddsTheDependentView) {
  TsWriter w;
  w.Pat();
  w.Pmt({{kVideo, 0x1B}, {0x1012, 0x20}});
  for (int i = 0; i < 2; ++i) {
    w.Pes(kVideo, Payload(300, 1), PesOptions{.pts = 9000u * (i + 1)});
    w.Pes(0x1012, Payload(300, 2), PesOptions{.streamId = 0xFD, .pts = 9000u * (i + 1)});
  }
  auto file = MemoryStreamFile("00001.M2TS", std::vector<uint8_t>(192 * 4, 0), {{kVideo, 0x1B}});
  file->InterleavedFile = bdrom::NewInterleavedFile(MemFile("00001.ssif", w.Bytes(), "/disc/BDMV/STREAM/SSIF/00001.ssif"));
  Playlist p("00000.MPLS", file, {{0.0, 5.0, 0}}, {{kVideo, 0x1B}});
  p.file->Settings.EnableSSIF = true;
  RecorderFactory factory;
  file->VideoConsumer = factory.Get();
  ASSERT_TRUE(Scan(*file, {p.file.get()}));
  ASSERT_TRUE(file->Streams.contains(0x1012));
  EXPECT_EQ(file->Streams.at(0x1012)->StreamType, 0x20);
  EXPECT_TRUE(file->Streams.at(0x1012)->IsInitialized);
  EXPECT_EQ(file->Size, static_cast<int64_t>(w.packets.size() * 192));
  // The hook reads the SSIF file and offers the PIDs known before the scan.
  ASSERT_EQ(file->Collection.size(), 1u);
  EXPECT_EQ(file->Collection[0].Info.Source.Kind, "ssif");
  EXPECT_EQ(file->Collection[0].Info.Source.Path, "BDMV/STREAM/SSIF/00001.ssif");
  EXPECT_EQ(file->Collection[0].Status, video::kStatusComplete);
}

// A file whose reads fail after some bytes.
class FailingFile : public fs::FileInfo {
 public:
  FailingFile(std::vector<uint8_t> data, size_t fail_at) : data_(std::move(data)), failAt_(fail_at) {}
  std::string Extension() const override { return ".m2ts"; }
  std::string FullName() const override { return "/disc/BDMV/STREAM/00001.m2ts"; }
  bool IsDirectory() const override { return false; }
  int64_t Length() const override { return static_cast<int64_t>(data_.size()); }
  Time ModTime() const override { return Time{}; }
  std::string Name() const override { return "00001.m2ts"; }
  Result<std::unique_ptr<util::ReadCloser>> OpenRead() const override {
    class Reader : public util::ReadCloser {
     public:
      Reader(const std::vector<uint8_t>& d, size_t fail_at) : d_(d), failAt_(fail_at) {}
      Result<size_t> Read(uint8_t* buffer, size_t size) override {
        if (pos_ >= failAt_) return Error::New("read 00001.m2ts: input/output error");
        const size_t n = std::min({size, d_.size() - pos_, failAt_ - pos_});
        std::memcpy(buffer, d_.data() + pos_, n);
        pos_ += n;
        return n;
      }
      Result<void> Close() override { return Ok(); }

     private:
      const std::vector<uint8_t>& d_;
      size_t failAt_;
      size_t pos_ = 0;
    };
    return std::unique_ptr<util::ReadCloser>(new Reader(data_, failAt_));
  }

 private:
  std::vector<uint8_t> data_;
  size_t failAt_;
};

// A read error in the middle of the file is an error of the scan, and what was read is
// finalised as for a short file.
TEST(StreamFileScan, ReadErrorMidFileFinalisesAndFails) {
  TsWriter w;
  w.Pat();
  w.Pmt({{kVideo, 0x1B}, {kAudio, 0x81}});
  for (int i = 0; i < 40; ++i) {
    auto payload = AvcAud(i % 3);
    const auto sps = AvcSpsStart(100, 0, 41);
    payload.insert(payload.end(), sps.begin(), sps.end());
    const auto rest = Payload(3000, static_cast<uint8_t>(i));
    payload.insert(payload.end(), rest.begin(), rest.end());
    w.Pes(kVideo, payload, PesOptions{.pts = 90000u + 3750 * i + 3750, .dts = 90000u + 3750 * i});
  }
  const auto bytes = w.Bytes();
  const size_t fail_at = bytes.size() / 2 / 192 * 192;
  auto file = bdrom::NewStreamFile(std::make_shared<FailingFile>(bytes, fail_at));
  file->Streams[kVideo] = std::make_shared<stream::VideoStream>();
  file->Streams[kVideo]->PID = kVideo;
  file->Streams[kVideo]->StreamType = 0x1B;
  RecorderFactory factory;
  file->VideoConsumer = factory.Get();
  Playlist p("00000.MPLS", file, {{1.0, 100.0, 0}}, {{kVideo, 0x1B}});
  uint64_t progress = 0;
  const auto scanned = Scan(*file, {p.file.get()}, Context::Background(), &progress);
  ASSERT_FALSE(scanned);
  EXPECT_EQ(scanned.error().message(), "read 00001.m2ts: input/output error");
  EXPECT_EQ(progress, fail_at);
  // Finalised: the probes ran, the last window closed, the order was rebuilt.
  EXPECT_EQ(stream::AsVideo(file->Streams.at(kVideo))->EncodingProfile, "High Profile 4.1");
  EXPECT_EQ(p.clip(0).PacketCount, fail_at / 192);
  EXPECT_FALSE(file->StreamOrder.empty());
  // The hook hears of the error, once.
  ASSERT_EQ(file->Collection.size(), 1u);
  EXPECT_EQ(file->Collection[0].Status, video::kStatusIncomplete);
  ASSERT_TRUE(file->Collection[0].Err);
  EXPECT_EQ(file->Collection[0].Err->message(), "read 00001.m2ts: input/output error");
}

TEST(StreamFileScan, CancelledBeforeReading) {
  TsWriter w;
  w.Pat();
  w.Pmt({{kAudio, 0x81}});
  w.Pes(kAudio, BuildAc3Frame({}), PesOptions{.streamId = 0xBD, .pts = 1000, .bounded = true});
  auto file = MemoryStreamFile("00001.M2TS", w.Bytes(), {{kAudio, 0x81}});
  const Context ctx = Context::Background().WithCancel();
  ctx.Cancel();
  const auto scanned = Scan(*file, {}, ctx);
  ASSERT_FALSE(scanned);
  EXPECT_TRUE(scanned.error().Is(ErrCanceled));
  EXPECT_FALSE(file->Streams.at(kAudio)->IsInitialized);  // probes skipped
  EXPECT_EQ(file->StreamOrder, (std::vector<uint16_t>{kAudio}));
}

TEST(StreamFileScan, StreamsComeFromClipInformation) {
  TsWriter w;
  w.Pat();
  w.Pmt({{kVideo, 0x1B}});
  w.Pes(kVideo, Payload(100, 1), PesOptions{.pts = 1000});
  auto file = MemoryStreamFile("00001.M2TS", w.Bytes(), {});
  Playlist p("00000.MPLS", file, {{0.0, 1.0, 0}}, {});
  auto info = std::make_shared<bdrom::StreamClipFile>();
  for (const auto& [pid, type] : std::vector<std::pair<uint16_t, uint8_t>>{{0x1100, 0x81}, {kVideo, 0x1B}}) {
    stream::Info r = type == 0x1B ? stream::Info(std::make_shared<stream::VideoStream>())
                                  : stream::Info(std::make_shared<stream::AudioStream>());
    r->PID = pid;
    r->StreamType = type;
    info->Streams[pid] = r;
    info->StreamOrder.push_back(pid);
  }
  p.clip(0).StreamClipFile = info;
  ASSERT_TRUE(Scan(*file, {p.file.get()}));
  ASSERT_EQ(file->Streams.size(), 2u);
  EXPECT_NE(file->Streams.at(kVideo).get(), info->Streams.at(kVideo).get());  // clones
  EXPECT_EQ(info->Streams.at(kVideo)->PacketCount, 0u);
}

// ---- pieces -------------------------------------------------------------------------------------

TEST(ClipTargetCursor, ActiveClipsByTime) {
  std::vector<bdrom::StreamClip> clips(4);
  clips[0].TimeIn = 0, clips[0].TimeOut = 10;
  clips[1].TimeIn = 5, clips[1].TimeOut = 7;
  clips[2].TimeIn = 5, clips[2].TimeOut = 20;
  clips[3].TimeIn = 15, clips[3].TimeOut = 30;
  std::vector<bdrom::scanClipTarget> targets;
  for (auto& c : clips) targets.push_back({&c, nullptr});
  bdrom::clipTargetCursor cursor(targets);
  using V = std::vector<size_t>;
  EXPECT_EQ(cursor.activeIndices(1), V({0}));
  EXPECT_EQ(cursor.activeIndices(6), V({0, 1, 2}));
  EXPECT_EQ(cursor.activeIndices(7), V({0, 1, 2}));  // an end time is inclusive
  EXPECT_EQ(cursor.activeIndices(12), V({2}));
  EXPECT_EQ(cursor.activeIndices(16), V({2, 3}));
  EXPECT_EQ(cursor.activeIndices(0), V({0, 1, 2, 3}));  // 0: every target
  EXPECT_EQ(cursor.activeIndices(6), V({0, 1, 2}));     // backwards: rebuilt
  EXPECT_EQ(cursor.activeIndices(40), V({}));
  EXPECT_EQ(cursor.activeIndices(15), V({2, 3}));
}

TEST(CodecBuffers, PooledByCapacity) {
  EXPECT_EQ(bdrom::codecBufferCapacity(0x24, true), 5242880u);
  EXPECT_EQ(bdrom::codecBufferCapacity(0x86, true), 262144u);
  EXPECT_EQ(bdrom::codecBufferCapacity(0x90, true), 0u);
  EXPECT_EQ(bdrom::codecBufferCapacity(0x92, true), 131072u);
  EXPECT_EQ(bdrom::codecBufferCapacity(0x1B, false), 131072u);
  auto a = bdrom::getCodecBuffer(262144);
  const std::vector<uint8_t> bytes(300000, 7);
  a->append(bytes.data(), bytes.size());
  EXPECT_EQ(a->size, 262144u);  // never grows
  const auto* raw = a.get();
  bdrom::putCodecBuffer(std::move(a));
  auto b = bdrom::getCodecBuffer(262144);
  EXPECT_EQ(b.get(), raw);  // reused, and empty
  EXPECT_EQ(b->size, 0u);
  auto odd = bdrom::getCodecBuffer(1000);
  EXPECT_EQ(odd->capacity, 1000u);
  bdrom::putCodecBuffer(std::move(odd));
  bdrom::putCodecBuffer(nullptr);
}

TEST(PmtStreamOrder, FromTheStartOfTheFile) {
  TsWriter w;
  w.Pat();
  w.Pmt({{0x1100, 0x81}, {0x1011, 0x1B}, {0x1200, 0x90}});
  w.Pes(0x1011, Payload(100, 1), PesOptions{.pts = 1000});
  auto file = MemFile("00001.m2ts", w.Bytes());
  EXPECT_EQ(bdrom::detectPMTStreamOrder(Context::Background(), *file, nullptr),
            (std::vector<uint16_t>{0x1100, 0x1011, 0x1200}));
  TsWriter no_pat;
  no_pat.Pmt({{0x1100, 0x81}});
  EXPECT_EQ(bdrom::detectPMTStreamOrder(Context::Background(), *MemFile("x", no_pat.Bytes(188)), nullptr), std::nullopt);
}

}  // namespace
}  // namespace strev::discscanner::testing
