#include "discscanner/media_fixture.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "discscanner/udf_fixture.h"

namespace strev::discscanner::testing {

namespace {

uint64_t Fnv1a(const std::string& text) {
  uint64_t h = 1469598103934665603ull;
  for (const unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::vector<uint8_t> FfmpegOutput(const std::vector<std::string>& args, const std::string& extension) {
  std::string key;
  for (const auto& arg : args) key += arg + '\n';
  const std::filesystem::path dir = DISCSCANNER_FIXTURE_DIR;
  std::filesystem::create_directories(dir);
  const auto path = dir / (std::to_string(Fnv1a(key)) + extension);
  if (std::filesystem::exists(path)) return ReadFile(path);

  // Test processes run in parallel and may make the same fixture: each writes its own file
  // and renames it into place, so a reader never sees a partial one.
  const auto temp = dir / (path.filename().string() + "." + std::to_string(::getpid()) + ".tmp");
  std::vector<std::string> command = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  command.insert(command.end(), args.begin(), args.end());
  command.push_back(temp.string());
  std::vector<char*> argv;
  for (auto& arg : command) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execvp("ffmpeg", argv.data());
    std::_Exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "ffmpeg failed: " << key;
    return {};
  }
  std::filesystem::rename(temp, path);
  return ReadFile(path);
}

std::vector<uint8_t> FfmpegClip(ClipVideo video, ClipAudio audio, bool ts) {
  std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=24", "-f", "lavfi",
                                   "-i", "sine=frequency=440:sample_rate=48000", "-t", "2", "-map", "0:v", "-map",
                                   "1:a"};
  if (video == ClipVideo::kAVC) {
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-profile:v", "high", "-level", "4.1",
                             "-x264-params", "aud=1:8x8dct=1:bframes=2:b-adapt=0:scenecut=0:keyint=24"});
  } else {
    args.insert(args.end(),
                {"-pix_fmt", "yuv420p10le", "-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                 "log-level=error:bframes=2:b-adapt=0:scenecut=0:keyint=24:level-idc=51:high-tier=1:repeat-headers=1:"
                 "hdr10=1:colorprim=bt2020:transfer=smpte2084:"
                 "colormatrix=bt2020nc:master-display=G(8500,39850)B(6550,2300)R(35400,14600)WP(15635,16450)"
                 "L(10000000,50):max-cll=1000,400"});
  }
  switch (audio) {
    case ClipAudio::kAC3: args.insert(args.end(), {"-c:a", "ac3", "-b:a", "448k", "-ac", "6"}); break;
    case ClipAudio::kEAC3: args.insert(args.end(), {"-c:a", "eac3", "-b:a", "192k", "-ac", "6"}); break;
    case ClipAudio::kLPCM: args.insert(args.end(), {"-c:a", "pcm_bluray", "-ac", "6", "-sample_fmt", "s16"}); break;
  }
  args.insert(args.end(), {"-f", "mpegts", "-mpegts_m2ts_mode", ts ? "0" : "1", "-streamid", "0:0x1011", "-streamid",
                           "1:0x1100"});
  return FfmpegOutput(args, ts ? ".ts" : ".m2ts");
}

ClpiSpec ClipInfoFor(ClipVideo video, ClipAudio audio) {
  ClpiSpec spec;
  spec.atc = {ClpiAtc{0, 0, {ClpiStc{0x1001, 0, kClipIn45, kClipIn45 + kClipLength45}}}};
  const uint8_t video_type = video == ClipVideo::kAVC ? 0x1B : 0x24;
  uint8_t audio_type = 0x81;
  if (audio == ClipAudio::kEAC3) audio_type = 0x84;
  if (audio == ClipAudio::kLPCM) audio_type = 0x80;
  spec.streams = {{0x1011, video_type, VideoAttrs(video == ClipVideo::kAVC ? 6 : 8, 2, 3)},
                  {0x1100, audio_type, AudioAttrs(6, 1, "eng")}};
  return spec;
}

MplsItem PlayItemFor(const std::string& clip, ClipVideo video, ClipAudio audio) {
  const ClpiSpec info = ClipInfoFor(video, audio);
  MplsItem item{.clip = clip, .in = kClipIn45, .out = kClipIn45 + kClipLength45};
  item.stn.video = {{.pid = 0x1011, .type = info.streams[0].type, .attrs = info.streams[0].attrs}};
  item.stn.audio = {{.pid = 0x1100, .type = info.streams[1].type, .attrs = info.streams[1].attrs}};
  return item;
}

UdfNode DiscTree(const DiscSpec& spec) {
  UdfNode root{.name = "", .directory = true};
  UdfNode bdmv{.name = "BDMV", .directory = true};
  std::string index = spec.uhdIndex ? "INDX0300" : "INDX0200";
  index.resize(120, '\0');
  bdmv.children.push_back({.name = "index.bdmv", .data = index});
  UdfNode playlist{.name = "PLAYLIST", .directory = true};
  for (const auto& [name, mpls] : spec.playlists) {
    const auto bytes = BuildMpls(mpls).bytes;
    playlist.children.push_back({.name = name + ".mpls", .data = std::string(bytes.begin(), bytes.end())});
  }
  UdfNode clipinf{.name = "CLIPINF", .directory = true};
  UdfNode stream{.name = "STREAM", .directory = true};
  for (const DiscClip& clip : spec.clips) {
    ClpiSpec info = clip.clpi;
    info.sourcePackets = static_cast<uint32_t>(clip.m2ts.size() / 192);
    const auto bytes = BuildClpi(info).bytes;
    clipinf.children.push_back({.name = clip.name + ".clpi", .data = std::string(bytes.begin(), bytes.end())});
    stream.children.push_back({.name = clip.name + ".m2ts", .data = std::string(clip.m2ts.begin(), clip.m2ts.end())});
  }
  bdmv.children.push_back(std::move(playlist));
  bdmv.children.push_back(std::move(clipinf));
  bdmv.children.push_back(std::move(stream));
  if (!spec.title.empty()) {
    UdfNode meta{.name = "META", .directory = true};
    UdfNode dl{.name = "DL", .directory = true};
    dl.children.push_back({.name = "bdmt_eng.xml",
                           .data = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                   "<disclib xmlns=\"urn:BDA:bdmv;disclib\" xmlns:di=\"urn:BDA:bdmv;discinfo\">\n"
                                   "<di:discinfo><di:title><di:name>" +
                                       spec.title + "</di:name></di:title></di:discinfo></disclib>\n"});
    meta.children.push_back(std::move(dl));
    bdmv.children.push_back(std::move(meta));
  }
  root.children.push_back(std::move(bdmv));
  for (const UdfNode& extra : spec.extraRoot) root.children.push_back(extra);
  return root;
}

void WriteDisc(const UdfNode& tree, const std::string& dir, const std::string& iso) {
  std::filesystem::create_directories(dir);
  WriteTree(dir, tree);
  UdfImageSpec spec;
  spec.volumeId = "TESTDISC";
  spec.root = tree;
  ASSERT_TRUE(WriteFile(iso, BuildUdfImage(spec).bytes));
}

}  // namespace strev::discscanner::testing
