// Small streams made by ffmpeg from a test pattern, generated once per build tree (keyed by
// the command line) and reused, plus the container helpers the tests need to reach the codec
// data inside them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace strev::mediaanalyzer::testing {

// The output of `ffmpeg -f lavfi -i testsrc2=size=<size>:rate=<rate> -frames:v <frames>
// <args...> <file>`; `suffix` names the file type ("h264", "mp4"). Empty (with a test failure)
// when ffmpeg fails.
std::vector<uint8_t> FFmpegStream(const std::string& size, int frames, const std::vector<std::string>& args,
                                  const std::string& suffix, int rate = 25);

// The output of `ffmpeg -f lavfi -i aevalsrc=...:c=<layout>:s=<rate>:d=<seconds> <args...> <file>`:
// one sine tone per channel. `layout` is the ffmpeg name of a layout of that many channels
// ("stereo", "5.1").
std::vector<uint8_t> FFmpegAudio(int channels, const std::string& layout, int sampleRate, double seconds,
                                 const std::vector<std::string>& args, const std::string& suffix);

// The output of `ffmpeg <args...> <file>`, generated once per build tree and reused.
std::vector<uint8_t> FFmpegOutput(const std::vector<std::string>& args, const std::string& suffix);

// The path of the cached output of `ffmpeg <args...> <file>` (empty, with a test failure, when
// ffmpeg fails); for files the test hands to the analyser by name.
std::string FFmpegOutputPath(const std::vector<std::string>& args, const std::string& suffix);

// A small input file for ffmpeg (a subtitle script, a metadata file) in the fixture directory,
// written once with the given content; returns its path.
std::string FixtureInputFile(const std::string& name, const std::string& content);

// The payload of the first box of the four-character type inside the bytes (found by its
// type and the size before it); empty when none.
std::span<const uint8_t> FindBoxPayload(std::span<const uint8_t> data, const char type[4]);

// The frames of an IVF file.
std::vector<std::span<const uint8_t>> IVFFrames(std::span<const uint8_t> file);

}  // namespace strev::mediaanalyzer::testing
