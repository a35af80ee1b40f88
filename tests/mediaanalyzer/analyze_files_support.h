// Real media for the analyser's end-to-end tests: ffmpeg command lines whose parameters are
// the expected values, and readers of the rendered TEXT and JSON reports.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "json/value.h"
#include "mediaanalyzer/library.h"
#include "mediaanalyzer/media_fixtures.h"

namespace strev::mediaanalyzer::testing {

// A 320x240 JPEG still made by ffmpeg.
inline std::string CoverJPEGPath() {
  return FFmpegOutputPath({"-f", "lavfi", "-i", "testsrc2=size=320x240", "-frames:v", "1", "-fflags", "+bitexact",
                           "-flags", "+bitexact"},
                          "jpg");
}

// The cover still under the name "cover.jpg" (ffmpeg names an attachment after its file).
inline std::string CoverFilePath() {
  const std::vector<uint8_t> bytes = FFmpegOutput({"-f", "lavfi", "-i", "testsrc2=size=320x240", "-frames:v", "1",
                                                   "-fflags", "+bitexact", "-flags", "+bitexact"},
                                                  "jpg");
  return FixtureInputFile("cover.jpg", std::string(bytes.begin(), bytes.end()));
}

inline std::string SubtitlePath() {
  return FixtureInputFile("analyze_subs.srt",
                          "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\nWorld\n");
}

// "Lavf" and the libavformat version of the installed ffmpeg ("libavformat  59. 27.100" gives
// "Lavf59.27.100"): what ffmpeg's Matroska muxer names as the writing application.
inline std::string LavfVersion() {
  static const std::string version = [] {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen("ffmpeg -hide_banner -version", "r"), ::pclose);
    std::string out;
    char buf[4096];
    while (pipe && std::fgets(buf, sizeof buf, pipe.get()) != nullptr) out += buf;
    const size_t at = out.find("libavformat");
    if (at == std::string::npos) return std::string();
    std::string line = out.substr(at + 11, out.find('/', at) - at - 11);
    std::string digits;
    for (char c : line) {
      if (c != ' ') digits += c;
    }
    return "Lavf" + digits;
  }();
  return version;
}

struct RenderedReport {
  AnalysisReport report;
  std::string text;
  json::Value media;  // the report's "media" object
  std::string rawJSON;
  bool ok = false;
};

inline RenderedReport AnalyzeAndRender(const std::string& path) {
  RenderedReport out;
  auto report = AnalyzeFileContext(Context::Background(), path);
  if (!report) return out;
  out.report = std::move(*report);
  auto text = Render({out.report}, "TEXT");
  auto json = Render({out.report}, "JSON");
  if (!text || !json) return out;
  out.text = std::move(*text);
  out.rawJSON = *json;
  auto parsed = json::Parse(*json);
  if (!parsed || parsed->Find("media") == nullptr) return out;
  out.media = *parsed->Find("media");
  out.ok = true;
  return out;
}

inline std::string JSONValue(const json::Value* track, std::string_view key) {
  if (track == nullptr) return "";
  const json::Value* v = track->Find(key);
  if (v == nullptr || !v->is_string()) return "";
  return v->as_string();
}

// The track of the type ("General", "Video", ...) and index among its type in the JSON report;
// null when none.
inline const json::Value* JSONTrack(const json::Value& media, std::string_view type, int index = 0) {
  const json::Value* tracks = media.Find("track");
  if (tracks == nullptr || !tracks->is_array()) return nullptr;
  for (const json::Value& track : tracks->as_array()) {
    if (JSONValue(&track, "@type") == type && index-- == 0) return &track;
  }
  return nullptr;
}

// A member of the track's "extra" object.
inline std::string JSONExtra(const json::Value* track, std::string_view key) {
  if (track == nullptr || track->Find("extra") == nullptr) return "";
  return JSONValue(track->Find("extra"), key);
}

// The value of the label's line in the TEXT section of the kind ("General", "Video", "Audio",
// "Text", "Image", "Menu"; the first section of the kind); empty when absent.
inline std::string TextLine(const std::string& text, const std::string& section, const std::string& label) {
  size_t at = text.find(section + "\n");
  while (at != std::string::npos && at != 0 && text[at - 1] != '\n') at = text.find(section + "\n", at + 1);
  if (at == std::string::npos) return "";
  const size_t end = text.find("\n\n", at);
  const std::string block = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
  size_t line = 0;
  while ((line = block.find('\n', line)) != std::string::npos) {
    ++line;
    const size_t next = block.find('\n', line);
    const std::string row = block.substr(line, next == std::string::npos ? std::string::npos : next - line);
    const size_t colon = row.find(" : ");
    if (colon == std::string::npos) continue;
    std::string name = row.substr(0, colon);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name == label) return row.substr(colon + 3);
  }
  return "";
}

}  // namespace strev::mediaanalyzer::testing
