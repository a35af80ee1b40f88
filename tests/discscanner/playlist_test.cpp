// The playlist reader: clips, angles, declared and hidden streams, chapters, sizes, rates, loops,
// orders, merging of stream-file facts, and one fault per message.
#include <gtest/gtest.h>

#include "discscanner/bd_fixtures.h"
#include "discscanner/disc_fixture.h"
#include "discscanner/internal/bdrom/playlist.h"
#include "discscanner/internal/settings/settings.h"
#include "discscanner/support.h"

namespace strev::discscanner::testing {
namespace playlist_test {

using bdrom::PlaylistFile;

constexpr uint32_t kSecond = 45000;

MplsItem Item(const std::string& clip, uint32_t in_seconds, uint32_t out_seconds) {
  MplsItem item{.clip = clip, .in = in_seconds * kSecond, .out = out_seconds * kSecond};
  item.stn.video = {{.pid = 0x1011, .type = 0x1B, .attrs = VideoAttrs(6, 1, 3)}};
  item.stn.audio = {{.pid = 0x1100, .type = 0x83, .attrs = AudioAttrs(6, 1, "eng")},
                    {.pid = 0x1101, .type = 0x81, .attrs = AudioAttrs(6, 1, "fre")}};
  item.stn.pg = {{.pid = 0x1200, .type = 0x90, .attrs = GraphicsAttrs("eng")}};
  return item;
}

std::unique_ptr<PlaylistFile> Scan(const std::vector<uint8_t>& bytes, const TestDisc& disc,
                                   settings::Settings settings = settings::Default("")) {
  auto playlist = bdrom::NewPlaylistFile(MemFile("00000.mpls", bytes), settings);
  auto ok = playlist->Scan(disc.streams, disc.clips);
  EXPECT_TRUE(ok) << ok.error().message();
  return playlist;
}

std::vector<uint16_t> Pids(const auto& list) {
  std::vector<uint16_t> out;
  for (const auto& s : list) out.push_back(s->PID);
  return out;
}

class PlaylistScan : public ::testing::Test {
 protected:
  void SetUp() override {
    ClpiSpec small;
    small.streams = {{0x1011, 0x1B, VideoAttrs(6, 1, 3)}, {0x1100, 0x83, AudioAttrs(6, 1, "eng")}};
    disc_.Add("00001", FeatureClip());
    disc_.Add("00002", small, 192 * 50);
    disc_.Add("00003", small, 192 * 30);
    spec_.mvcBaseViewRight = true;
    MplsItem second = Item("00002", 0, 60);
    second.multiAngle = true;
    second.angles = {{.clip = "00003"}};
    spec_.items = {Item("00001", 0, 600), second};
    spec_.marks = {{1, 0, 0}, {1, 0, 300 * kSecond}, {2, 0, 100 * kSecond}, {1, 1, 30 * kSecond},
                   {1, 5, 0}, {1, 1, 59 * kSecond}, {1, 1, 59 * kSecond + kSecond / 2}};
  }

  TestDisc disc_;
  MplsSpec spec_;
};

TEST_F(PlaylistScan, ClipsAnglesAndChapters) {
  auto pl = Scan(BuildMpls(spec_).bytes, disc_);
  EXPECT_EQ(pl->Name, "00000.MPLS");
  EXPECT_EQ(pl->FileType, "MPLS0200");
  EXPECT_TRUE(pl->IsInitialized);
  EXPECT_TRUE(pl->MVCBaseViewR);
  ASSERT_EQ(pl->StreamClips.size(), 3u);
  const auto& first = *pl->StreamClips[0];
  const auto& second = *pl->StreamClips[1];
  const auto& angle = *pl->StreamClips[2];
  EXPECT_EQ(first.Name, "00001.M2TS");
  EXPECT_EQ(first.Length, 600);
  EXPECT_EQ(first.RelativeTimeIn, 0);
  EXPECT_EQ(first.RelativeLength, 0);
  EXPECT_EQ(first.FileSize, 192u * 100);
  EXPECT_EQ(second.Name, "00002.M2TS");
  EXPECT_EQ(second.RelativeTimeIn, 600);
  EXPECT_EQ(second.RelativeTimeOut, 660);
  EXPECT_DOUBLE_EQ(second.RelativeLength, 0.1);
  EXPECT_EQ(angle.Name, "00003.M2TS");
  EXPECT_EQ(angle.AngleIndex, 1);
  EXPECT_EQ(angle.RelativeTimeIn, 600);
  EXPECT_EQ(angle.Length, 60);
  EXPECT_EQ(angle.RelativeLength, 0);
  EXPECT_EQ(pl->AngleCount, 1);
  ASSERT_EQ(pl->AngleClips.size(), 1u);
  EXPECT_EQ(pl->AngleClips[0].at(0.0).get(), pl->StreamClips[0].get());
  EXPECT_EQ(pl->AngleClips[0].at(600.0).get(), pl->StreamClips[2].get());
  // Marks of another type, on a play item that does not exist, or 1 second or less before the
  // end are passed over.
  EXPECT_EQ(pl->Chapters, (std::vector<double>{0, 300, 630}));
  EXPECT_EQ(first.Chapters, (std::vector<double>{0, 300}));
  EXPECT_EQ(second.Chapters, (std::vector<double>{30}));
  EXPECT_EQ(pl->TotalLength(), 660);
  EXPECT_EQ(pl->FileSize(), 192u * (100 + 50 + 30));
  EXPECT_EQ(pl->MainAngleFileSize(), 192u * (100 + 50));
  EXPECT_TRUE(pl->IsValid());
}

TEST_F(PlaylistScan, StreamsOfTheReferenceClip) {
  auto pl = Scan(BuildMpls(spec_).bytes, disc_);
  EXPECT_EQ(pl->Streams.size(), 5u);
  EXPECT_EQ(pl->PlaylistStreams.size(), 4u);
  EXPECT_TRUE(pl->HasHiddenTracks);
  EXPECT_TRUE(pl->Streams.at(0x1102)->IsHidden);  // declared by the clip only
  EXPECT_FALSE(pl->Streams.at(0x1100)->IsHidden);
  // The playlist's records are its own copies.
  EXPECT_NE(pl->Streams.at(0x1100).get(), disc_.clips["00001.CLPI"]->Streams.at(0x1100).get());
  EXPECT_EQ(Pids(pl->VideoStreams), std::vector<uint16_t>{0x1011});
  // At equal channel counts: DTS-HD Master, then TrueHD, then Dolby Digital.
  EXPECT_EQ(Pids(pl->AudioStreams), (std::vector<uint16_t>{0x1102, 0x1100, 0x1101}));
  EXPECT_EQ(Pids(pl->GraphicsStreams), std::vector<uint16_t>{0x1200});
  ASSERT_EQ(pl->SortedStreams.size(), 6u);
  EXPECT_EQ(Pids(pl->SortedStreams), (std::vector<uint16_t>{0x1011, 0x1011, 0x1102, 0x1100, 0x1101, 0x1200}));
  EXPECT_EQ(pl->SortedStreams[1]->AngleIndex, 1);
  ASSERT_EQ(pl->AngleStreams.size(), 1u);
  EXPECT_EQ(pl->AngleStreams[0].at(0x1011).get(), pl->SortedStreams[1].get());
  EXPECT_NE(pl->SortedStreams[1].get(), pl->SortedStreams[0].get());
}

TEST(Playlist, LoopsSizesAndRates) {
  TestDisc disc;
  disc.Add("00001", FeatureClip());
  disc.Add("00002", FeatureClip(), 192 * 40);
  MplsSpec spec;
  spec.items = {Item("00001", 0, 100), Item("00002", 0, 50), Item("00001", 0, 100)};
  auto pl = Scan(BuildMpls(spec).bytes, disc);
  pl->StreamClips[0]->PacketCount = 1000;
  pl->StreamClips[1]->PacketCount = 500;
  pl->StreamClips[2]->PacketCount = 1000;
  EXPECT_FALSE(pl->HasLoops);
  pl->Initialize();
  EXPECT_TRUE(pl->HasLoops);
  EXPECT_EQ(pl->TotalLength(), 250);               // every repeat
  EXPECT_EQ(pl->FileSize(), 192u * (100 + 40));    // each reference once
  EXPECT_EQ(pl->MainAngleFileSize(), 192u * (100 + 40));
  EXPECT_EQ(pl->TotalSize(), 192u * 1500);
  EXPECT_EQ(pl->TotalBitRate(), 192u * 1500 * 8 / 250);
  EXPECT_FALSE(pl->IsValid());
  pl->Settings.FilterLoopingPlaylists = false;
  EXPECT_TRUE(pl->IsValid());
}

TEST(Playlist, EmptyPlaylist) {
  TestDisc disc;
  auto pl = Scan(BuildMpls(MplsSpec{}).bytes, disc);
  EXPECT_TRUE(pl->StreamClips.empty());
  EXPECT_TRUE(pl->Streams.empty());
  EXPECT_EQ(pl->TotalBitRate(), 0u);
  EXPECT_FALSE(pl->IsValid());  // shorter than 20 seconds
  pl->Settings.FilterShortPlaylists = false;
  EXPECT_TRUE(pl->IsValid());
  pl->Settings.FilterShortPlaylists = true;
  pl->Settings.FilterShortPlaylistsVal = 0;
  EXPECT_TRUE(pl->IsValid());
}

TEST(Playlist, MissingStreamFileIsKept) {
  TestDisc disc;
  disc.Add("00001", FeatureClip(), -1);
  MplsSpec spec;
  spec.items = {Item("00001", 0, 100)};
  auto pl = Scan(BuildMpls(spec).bytes, disc);
  ASSERT_EQ(pl->StreamClips.size(), 1u);
  EXPECT_EQ(pl->StreamClips[0]->StreamFile, nullptr);
  EXPECT_EQ(pl->StreamClips[0]->FileSize, 0u);
  EXPECT_EQ(pl->StreamClips[0]->Name, "00001.M2TS");
  EXPECT_EQ(pl->Streams.size(), 5u);
}

TEST(Playlist, TimesDropBit31) {
  TestDisc disc;
  disc.Add("00001", FeatureClip());
  MplsSpec spec;
  spec.items = {Item("00001", 0, 0)};
  spec.items[0].in = 0x80000000u | (10 * kSecond);
  spec.items[0].out = 0x80000000u | (40 * kSecond);
  auto pl = Scan(BuildMpls(spec).bytes, disc);
  EXPECT_EQ(pl->StreamClips[0]->TimeIn, 10);
  EXPECT_EQ(pl->StreamClips[0]->TimeOut, 40);
}

// A later play item replaces a declared stream only when it is long enough to matter.
TEST(Playlist, DeclarationsOfLaterItems) {
  TestDisc disc;
  disc.Add("00001", FeatureClip());
  disc.Add("00002", FeatureClip());
  for (auto [seconds, want] : {std::pair{60u, "Spanish"}, std::pair{5u, "English"}}) {
    MplsSpec spec;
    MplsItem later = Item("00002", 0, seconds);
    later.stn.audio[0].attrs = AudioAttrs(6, 1, "spa");
    spec.items = {Item("00001", 0, 600), later};
    auto pl = Scan(BuildMpls(spec).bytes, disc);
    EXPECT_EQ(pl->PlaylistStreams.at(0x1100)->LanguageName, want) << seconds;
  }
}

// Entries after secondary streams are found past their reference lists, and picture-in-picture
// graphics entries (right after the graphics) are read and dropped.
TEST(Playlist, SecondaryStreamsAndPictureInPicture) {
  TestDisc disc;
  disc.Add("00001", FeatureClip());
  MplsSpec spec;
  MplsItem item = Item("00001", 0, 100);
  item.stn.pip = {{.pid = 0x1A80, .type = 0x90, .attrs = GraphicsAttrs("fin")}};
  item.stn.ig = {{.pid = 0x1400, .type = 0x91, .attrs = GraphicsAttrs("jpn")}};
  item.stn.secondaryAudio = {{.pid = 0x1A00, .type = 0xA1, .attrs = AudioAttrs(3, 1, "eng"), .refs = {1, 2, 3}},
                             {.pid = 0x1A01, .type = 0xA2, .attrs = AudioAttrs(3, 1, "ita"), .refs = {1}}};
  item.stn.secondaryVideo = {{.entryType = 2, .pid = 0x1B00, .subpath = 1, .subclip = 0, .type = 0x1B,
                              .attrs = VideoAttrs(5, 4, 3), .refs = {9, 8}, .refs2 = {1}},
                             {.entryType = 3, .pid = 0x1B01, .subpath = 2, .type = 0xEA, .attrs = VideoAttrs(1, 4, 2)}};
  spec.items = {item};
  auto pl = Scan(BuildMpls(spec).bytes, disc);
  std::vector<uint16_t> declared;
  for (const auto& [pid, s] : pl->PlaylistStreams) declared.push_back(pid);
  EXPECT_EQ(declared, (std::vector<uint16_t>{0x1011, 0x1100, 0x1101, 0x1200, 0x1400, 0x1A00, 0x1A01, 0x1B00, 0x1B01}));
  EXPECT_EQ(pl->PlaylistStreams.at(0x1A01)->LanguageName, "Italian");
  auto* second_video = stream::AsVideo(pl->PlaylistStreams.at(0x1B01));
  ASSERT_NE(second_video, nullptr);
  EXPECT_EQ(second_video->Height, 480);
  EXPECT_EQ(second_video->FrameRateEnum, 30000);
}

TEST(Playlist, StreamOrders) {
  ClpiSpec clip;
  clip.streams = {{0x1011, 0x1B, VideoAttrs(5, 4, 3)}, {0x1012, 0x1B, VideoAttrs(6, 1, 3)},
                  {0x1105, 0x81, AudioAttrs(6, 1, "eng")}, {0x1101, 0x81, AudioAttrs(6, 1, "spa")},
                  {0x1103, 0x81, AudioAttrs(6, 1, "eng")}, {0x1104, 0x81, AudioAttrs(6, 1, "fre")},
                  {0x1102, 0x80, AudioAttrs(6, 1, "zzz")}, {0x1201, 0x91, GraphicsAttrs("ger")},
                  {0x1200, 0x90, GraphicsAttrs("spa")}, {0x1202, 0x90, GraphicsAttrs("fre")},
                  {0x1800, 0x92, TextAttrs("jpn")}, {0x1801, 0x92, TextAttrs("eng")}};
  TestDisc disc;
  disc.Add("00001", clip);
  MplsSpec spec;
  spec.items = {Item("00001", 0, 100)};
  auto pl = Scan(BuildMpls(spec).bytes, disc);
  // Taller video first; LPCM ranks first among audio; "eng" first, then by language name;
  // presentation graphics before interactive graphics.
  EXPECT_EQ(Pids(pl->VideoStreams), (std::vector<uint16_t>{0x1012, 0x1011}));
  EXPECT_EQ(Pids(pl->AudioStreams), (std::vector<uint16_t>{0x1102, 0x1103, 0x1105, 0x1104, 0x1101}));
  EXPECT_EQ(Pids(pl->GraphicsStreams), (std::vector<uint16_t>{0x1202, 0x1200, 0x1201}));
  EXPECT_EQ(Pids(pl->TextStreams), (std::vector<uint16_t>{0x1801, 0x1800}));

  settings::Settings keep = settings::Default("");
  keep.KeepStreamOrder = true;
  auto kept = Scan(BuildMpls(spec).bytes, disc, keep);
  EXPECT_EQ(Pids(kept->AudioStreams), (std::vector<uint16_t>{0x1101, 0x1102, 0x1103, 0x1104, 0x1105}));
  EXPECT_EQ(Pids(kept->GraphicsStreams), (std::vector<uint16_t>{0x1200, 0x1201, 0x1202}));
}

TEST(Playlist, StreamTypeRanks) {
  const std::pair<uint8_t, int> cases[] = {{0x80, 13}, {0x86, 12}, {0x83, 11}, {0x85, 10}, {0x11, 9}, {0x0F, 8},
                                           {0x84, 7},  {0x82, 6},  {0x24, 6},  {0x81, 5},  {0x20, 5}, {0xEA, 4},
                                           {0xA2, 4},  {0xA1, 3},  {0x90, 3},  {0x1B, 3},  {0x91, 2}, {0x92, 1},
                                           {0x06, 0}};
  for (auto [type, rank] : cases) EXPECT_EQ(bdrom::streamTypeSortIndex(type), rank) << int(type);
}

// Initialize merges what the stream file scan found into the playlist's records.
TEST(Playlist, InitializeMergesStreamFileFacts) {
  TestDisc disc;
  disc.Add("00001", FeatureClip(), 192 * 100, true);
  MplsSpec spec;
  spec.items = {Item("00001", 0, 100)};
  auto pl = Scan(BuildMpls(spec).bytes, disc);

  auto& file = *disc.streams["00001.M2TS"];
  auto truehd = std::make_shared<stream::AudioStream>();
  truehd->PID = 0x1100;
  truehd->StreamType = 0x83;
  truehd->ChannelCount = 7;
  truehd->LFE = 1;
  truehd->BitRate = 4'000'000;
  truehd->HasExtensions = true;
  truehd->ChannelLayoutText = "L R C LFE Ls Rs Lrs Rrs";
  truehd->CoreStream = std::make_shared<stream::AudioStream>();
  truehd->IsVBR = true;
  truehd->PayloadBytes = 5;
  file.Streams[0x1100] = truehd;
  auto ac3 = std::make_shared<stream::AudioStream>();  // another coding type: not merged
  ac3->PID = 0x1101;
  ac3->StreamType = 0x84;
  ac3->ChannelCount = 6;
  file.Streams[0x1101] = ac3;
  auto video = std::make_shared<stream::VideoStream>();
  video->PID = 0x1011;
  video->StreamType = 0x1B;
  video->EncodingProfile = "High Profile 4.1";
  file.Streams[0x1011] = video;
  auto pgs = stream::NewGraphicsStream();
  pgs->PID = 0x1200;
  pgs->StreamType = 0x90;
  pgs->Width = 1920;
  pgs->Height = 1080;
  pgs->Captions = 10;
  file.Streams[0x1200] = pgs;
  auto mvc = std::make_shared<stream::VideoStream>();
  mvc->PID = 0x1012;
  mvc->StreamType = 0x20;
  file.Streams[0x1012] = mvc;

  pl->StreamClips[0]->PacketSeconds = 16;
  pl->Streams.at(0x1100)->PayloadBytes = 5;    // 5 × 8 / 16 = 2.5 → 2
  pl->Streams.at(0x1200)->PayloadBytes = 7;    // 7 × 8 / 16 = 3.5 → 4
  pl->Initialize();
  auto* merged = stream::AsAudio(pl->Streams.at(0x1100));
  EXPECT_EQ(merged->ChannelCount, 7);
  EXPECT_EQ(merged->LFE, 1);
  EXPECT_TRUE(merged->HasExtensions);
  EXPECT_EQ(merged->ChannelLayoutText, "L R C LFE Ls Rs Lrs Rrs");
  EXPECT_EQ(merged->ChannelLayout, stream::ChannelLayoutMulti);  // not copied
  EXPECT_EQ(merged->CoreStream.get(), truehd->CoreStream.get());
  EXPECT_EQ(merged->BitRate, 2);  // VBR: from the payload counted over the playlist's seconds
  EXPECT_EQ(pl->Streams.at(0x1200)->BitRate, 4);
  EXPECT_EQ(stream::AsAudio(pl->Streams.at(0x1101))->ChannelCount, 0);
  EXPECT_EQ(stream::AsVideo(pl->Streams.at(0x1011))->EncodingProfile, "High Profile 4.1");
  EXPECT_EQ(stream::AsGraphics(pl->Streams.at(0x1200))->Captions, 10);
  // The interleaved file's MVC stream joins the playlist, not hidden.
  ASSERT_TRUE(pl->Streams.contains(0x1012));
  EXPECT_FALSE(pl->Streams.at(0x1012)->IsHidden);
  EXPECT_EQ(Pids(pl->VideoStreams), (std::vector<uint16_t>{0x1011, 0x1012}));
  EXPECT_TRUE(pl->IsInitialized);

  // Graphics captions are summed over the clips that use the stream file.
  pl->UpdateGraphicsCaptions();
  EXPECT_EQ(stream::AsGraphics(pl->Streams.at(0x1200))->Captions, 10);
  EXPECT_EQ(stream::AsGraphics(pl->Streams.at(0x1200))->Width, 1920);
}

TEST(Playlist, CaptionsOfAFileUsedTwice) {
  TestDisc disc;
  disc.Add("00001", FeatureClip());
  MplsSpec spec;
  spec.items = {Item("00001", 0, 100), Item("00001", 100, 200)};
  auto pl = Scan(BuildMpls(spec).bytes, disc);
  auto pgs = std::make_shared<stream::GraphicsStream>();
  pgs->StreamType = 0x90;
  pgs->Captions = 10;
  pgs->ForcedCaptions = 2;
  pgs->Width = 1920;
  disc.streams["00001.M2TS"]->Streams[0x1200] = pgs;
  pl->UpdateGraphicsCaptions();
  pl->UpdateGraphicsCaptions();  // starts from zero every time
  auto* g = stream::AsGraphics(pl->Streams.at(0x1200));
  EXPECT_EQ(g->Captions, 20);
  EXPECT_EQ(g->ForcedCaptions, 4);
  EXPECT_EQ(g->Width, 1920);
  EXPECT_EQ(g->Height, 0);
}

TEST(StreamClip, Operations) {
  TestDisc disc;
  disc.Add("00001", FeatureClip(), 192 * 10, true);
  auto settings = settings::Default("");
  auto clip = bdrom::NewStreamClip(disc.streams["00001.M2TS"], disc.clips["00001.CLPI"], settings);
  EXPECT_EQ(clip->Name, "00001.M2TS");
  EXPECT_EQ(clip->FileSize, 1920u);
  EXPECT_EQ(clip->InterleavedFileSize, 100u);
  EXPECT_EQ(clip->DisplayName(), "00001.SSIF");
  clip->Settings.EnableSSIF = false;
  EXPECT_EQ(clip->DisplayName(), "00001.M2TS");
  clip->PacketCount = 3;
  EXPECT_EQ(clip->PacketSize(), 576u);
  EXPECT_EQ(clip->PacketBitRate(), 0u);
  clip->PacketSeconds = 1024;  // 576 × 8 / 1024 = 4.5 → 4
  EXPECT_EQ(clip->PacketBitRate(), 4u);
}

// A playlist whose scan failed still gets its tables from the clips read before the failure.
TEST(Playlist, InitializeAfterFailedScan) {
  TestDisc disc;
  disc.Add("00001", FeatureClip());
  MplsSpec spec;
  spec.items = {Item("00001", 0, 100), Item("00009", 0, 100)};
  auto pl = bdrom::NewPlaylistFile(MemFile("00000.mpls", BuildMpls(spec).bytes), settings::Default(""));
  auto scanned = pl->Scan(disc.streams, disc.clips);
  ASSERT_FALSE(scanned);
  EXPECT_EQ(scanned.error().message(), "playlist 00000.MPLS missing clip file 00009.CLPI");
  EXPECT_FALSE(pl->IsInitialized);
  EXPECT_TRUE(pl->Streams.empty());
  pl->Initialize();
  EXPECT_TRUE(pl->IsInitialized);
  EXPECT_EQ(pl->Streams.size(), 5u);
}

struct PlaylistFailure {
  std::string label;
  std::function<void(MplsSpec&)> shape;
  std::function<void(std::vector<uint8_t>&, const Mpls&)> damage;
  std::string want;
};

class PlaylistFailureTest : public ::testing::TestWithParam<PlaylistFailure> {};

TEST_P(PlaylistFailureTest, NamesTheFault) {
  TestDisc disc;
  disc.Add("00001", FeatureClip());
  disc.Add("00002", FeatureClip());
  disc.Add("00004", FeatureClip(), -1);  // clip information without a stream file
  disc.streams["00005.M2TS"] = bdrom::NewStreamFile(MemFile("00005.m2ts", {}));  // and the reverse
  MplsSpec spec;
  spec.items = {Item("00001", 0, 100), Item("00002", 0, 100)};
  if (GetParam().shape) GetParam().shape(spec);
  Mpls mpls = BuildMpls(spec);
  if (GetParam().damage) GetParam().damage(mpls.bytes, mpls);
  auto pl = bdrom::NewPlaylistFile(MemFile("00000.mpls", mpls.bytes), settings::Default(""));
  auto ok = pl->Scan(disc.streams, disc.clips);
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error().message(), GetParam().want);
  EXPECT_FALSE(pl->IsInitialized);
}

// The position of the first stream entry of the last play item, and of its attributes.
size_t LastEntry(const Mpls& m) { return m.stn.back() + 16; }

INSTANTIATE_TEST_SUITE_P(
    Faults, PlaylistFailureTest,
    ::testing::Values(
        PlaylistFailure{"UnknownType", [](MplsSpec& s) { s.typeIndicator = "MPLS0400"; }, nullptr,
                        "playlist 00000.MPLS has unknown file type MPLS0400"},
        PlaylistFailure{"ShortFile", nullptr, [](auto& b, auto&) { b.resize(5); },
                        "playlist 00000.MPLS has unknown file type MPLS0"},
        PlaylistFailure{"Header", nullptr, [](auto& b, auto&) { PutBE32(b, 8, static_cast<uint32_t>(b.size() - 9)); },
                        "playlist 00000.MPLS truncated playlist header"},
        PlaylistFailure{"PlayItem", nullptr, [](auto& b, const Mpls& m) { b.resize(m.items[1] + 33); },
                        "playlist 00000.MPLS truncated play item"},
        PlaylistFailure{"ClipFile", [](MplsSpec& s) { s.items[1].clip = "00009"; }, nullptr,
                        "playlist 00000.MPLS missing clip file 00009.CLPI"},
        PlaylistFailure{"AngleTable", [](MplsSpec& s) { s.items[1].multiAngle = true; },
                        [](auto& b, const Mpls& m) { b.resize(m.items[1] + 35); },
                        "playlist 00000.MPLS truncated angle table"},
        PlaylistFailure{"AngleEntries",
                        [](MplsSpec& s) {
                          s.items[1].multiAngle = true;
                          s.items[1].angleCount = 5;
                          s.items[1].angles = {{.clip = "00001"}};
                        },
                        [](auto& b, const Mpls& m) { b.resize(m.items[1] + 36 + 35); },
                        "playlist 00000.MPLS truncated angle entries"},
        PlaylistFailure{"AngleFile",
                        [](MplsSpec& s) {
                          s.items[1].multiAngle = true;
                          s.items[1].angles = {{.clip = "00004"}};
                        },
                        nullptr, "playlist 00000.MPLS missing angle file 00004.M2TS"},
        PlaylistFailure{"AngleClip",
                        [](MplsSpec& s) {
                          s.items[1].multiAngle = true;
                          s.items[1].angles = {{.clip = "00005"}};
                        },
                        nullptr, "playlist 00000.MPLS missing angle clip 00005.CLPI"},
        PlaylistFailure{"StreamTable", nullptr, [](auto& b, const Mpls& m) { b.resize(m.stn[1] + 15); },
                        "playlist 00000.MPLS truncated stream table"},
        PlaylistFailure{"EntryHeader", nullptr, [](auto& b, const Mpls& m) { b.resize(LastEntry(m) + 1); },
                        "playlist 00000.MPLS: truncated stream entry header"},
        PlaylistFailure{"EntryPID", [](MplsSpec& s) { s.items[1].stn.video[0].entryType = 2; },
                        [](auto& b, const Mpls& m) { b.resize(LastEntry(m) + 5); },
                        "playlist 00000.MPLS: truncated stream entry PID"},
        PlaylistFailure{"AttributesHeader", nullptr, [](auto& b, const Mpls& m) { b[LastEntry(m)] = 250; },
                        "playlist 00000.MPLS: truncated stream attributes header"},
        PlaylistFailure{"Attributes", nullptr, [](auto& b, const Mpls& m) { b[LastEntry(m) + 10] = 250; },
                        "playlist 00000.MPLS: truncated stream attributes"}),
    [](const auto& info) { return info.param.label; });

TEST(CreatePlaylistStream, EntriesByType) {
  auto entry = [](std::vector<uint8_t> head, std::vector<uint8_t> attrs) {
    std::vector<uint8_t> out = {static_cast<uint8_t>(head.size())};
    out.insert(out.end(), head.begin(), head.end());
    out.push_back(static_cast<uint8_t>(attrs.size()));
    out.insert(out.end(), attrs.begin(), attrs.end());
    return out;
  };
  struct Case {
    std::vector<uint8_t> data;
    uint16_t pid;
    int64_t end;
  };
  const Case cases[] = {
      {entry({1, 0x10, 0x11, 0, 0}, {0x1B, 0x61, 0x30}), 0x1011, 10},
      {entry({2, 7, 8, 0x10, 0x12}, {0x1B, 0x61, 0x30}), 0x1012, 10},
      {entry({3, 7, 0x10, 0x13, 0}, {0x1B, 0x61, 0x30}), 0x1013, 10},
      {entry({4, 7, 8, 0x10, 0x14}, {0x1B, 0x61, 0x30}), 0x1014, 10},
  };
  for (const auto& c : cases) {
    int64_t pos = 0;
    auto got = bdrom::createPlaylistStream(c.data, pos);
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_NE(*got, nullptr);
    EXPECT_EQ((*got)->PID, c.pid);
    EXPECT_EQ(pos, c.end);
  }
  // Coding types that declare nothing move past the entry.
  int64_t pos = 0;
  auto mvc = bdrom::createPlaylistStream(entry({1, 0x10, 0x12}, {0x20, 0x61, 0, 0}), pos);
  ASSERT_TRUE(mvc);
  EXPECT_EQ(*mvc, nullptr);
  EXPECT_EQ(pos, 9);

  const std::pair<std::vector<uint8_t>, const char*> faults[] = {
      {entry({1, 0x10, 0x11}, {0x1B}), "truncated video stream attributes"},
      {entry({1, 0x11, 0x00}, {0x81, 0x61, 'e'}), "truncated audio stream attributes"},
      {entry({1, 0x12, 0x00}, {0x90, 'e', 'n'}), "truncated graphics stream attributes"},
      {entry({1, 0x18, 0x00}, {0x92, 1, 'e', 'n'}), "truncated text stream attributes"},
      {{3}, "truncated stream entry header"},
  };
  for (const auto& [data, want] : faults) {
    int64_t at = 0;
    auto got = bdrom::createPlaylistStream(data, at);
    ASSERT_FALSE(got) << want;
    EXPECT_EQ(got.error().message(), want);
  }
  int64_t negative = -1;
  EXPECT_EQ(bdrom::createPlaylistStream(entry({1, 0, 0}, {0x1B, 0, 0}), negative).error().message(),
            "truncated stream entry header");
}

TEST(Playlist, WithoutFile) {
  PlaylistFile none;
  TestDisc disc;
  EXPECT_EQ(none.Scan(disc.streams, disc.clips).error().message(), "playlist file missing");
}

TEST(Playlist, CapturesTheTimelineWithoutFailingTheScan) {
  TestDisc disc;
  disc.Add("00001", FeatureClip());
  MplsSpec spec;
  spec.items = {Item("00001", 0, 100)};
  auto pl = bdrom::NewPlaylistFile(MemFile("00000.mpls", BuildMpls(spec).bytes), settings::Default(""));
  pl->CaptureTimeline = true;
  ASSERT_TRUE(pl->Scan(disc.streams, disc.clips));
  EXPECT_EQ(pl->TimelineItems.size(), 1u);
  EXPECT_EQ(pl->TimelineDuration45, 100 * kSecond);
  EXPECT_FALSE(pl->TimelineErr);

  spec.items[0].codec = "M2TX";
  auto doubtful = bdrom::NewPlaylistFile(MemFile("00000.mpls", BuildMpls(spec).bytes), settings::Default(""));
  doubtful->CaptureTimeline = true;
  ASSERT_TRUE(doubtful->Scan(disc.streams, disc.clips));
  ASSERT_TRUE(doubtful->TimelineErr);
  EXPECT_EQ(doubtful->TimelineErr->message(), "unsupported video source mapping: clip format \"M2TX\"");
  EXPECT_TRUE(doubtful->TimelineItems.empty());
  EXPECT_EQ(doubtful->StreamClips.size(), 1u);
}

}  // namespace playlist_test
}  // namespace strev::discscanner::testing
