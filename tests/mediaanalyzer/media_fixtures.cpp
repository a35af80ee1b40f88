#include "mediaanalyzer/media_fixtures.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "support/ffmpeg_cache.h"

namespace strev::mediaanalyzer::testing {

namespace {

uint32_t BigEndian32(std::span<const uint8_t> data, size_t at) {
  return (uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16) | (uint32_t{data[at + 2]} << 8) | data[at + 3];
}

}  // namespace

std::vector<uint8_t> FFmpegStream(const std::string& size, int frames, const std::vector<std::string>& args,
                                  const std::string& suffix, int rate) {
  std::vector<std::string> input = {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=" + std::to_string(rate),
                                    "-frames:v", std::to_string(frames)};
  input.insert(input.end(), args.begin(), args.end());
  return FFmpegOutput(input, suffix);
}

std::vector<uint8_t> FFmpegAudio(int channels, const std::string& layout, int sampleRate, double seconds,
                                 const std::vector<std::string>& args, const std::string& suffix) {
  // A different tone per channel, so that no encoder folds channels together.
  std::string expr;
  for (int i = 0; i < channels; ++i) expr += (i ? "|" : "") + ("0.3*sin(" + std::to_string(220 * (i + 2)) + "*2*PI*t)");
  std::vector<std::string> input = {"-f", "lavfi", "-i",
                                    "aevalsrc=" + expr + ":c=" + layout + ":s=" + std::to_string(sampleRate) +
                                        ":d=" + std::to_string(seconds)};
  input.insert(input.end(), args.begin(), args.end());
  return FFmpegOutput(input, suffix);
}

std::string FixtureInputFile(const std::string& name, const std::string& content) {
  const std::filesystem::path dir = MEDIAANALYZER_FIXTURE_DIR;
  const std::filesystem::path path = dir / name;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (std::filesystem::exists(path, ec)) return path.string();
  // Parallel test processes each write their own file and rename it into place.
  const std::filesystem::path temp = dir / (name + ".tmp" + std::to_string(std::random_device{}()));
  {
    std::ofstream out(temp, std::ios::binary);
    out << content;
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) std::filesystem::remove(temp, ec);
  return path.string();
}

std::vector<uint8_t> FFmpegOutput(const std::vector<std::string>& args, const std::string& suffix) {
  return testsupport::CachedFfmpegOutput(MEDIAANALYZER_FIXTURE_DIR, args, "." + suffix);
}

std::string FFmpegOutputPath(const std::vector<std::string>& args, const std::string& suffix) {
  return testsupport::CachedFfmpegOutputPath(MEDIAANALYZER_FIXTURE_DIR, args, "." + suffix).string();
}

std::span<const uint8_t> FindBoxPayload(std::span<const uint8_t> data, const char type[4]) {
  for (size_t i = 4; i + 4 <= data.size(); ++i) {
    if (std::memcmp(data.data() + i, type, 4) != 0) continue;
    const uint32_t size = BigEndian32(data, i - 4);
    if (size >= 8 && size <= data.size() - (i - 4)) return data.subspan(i + 4, size - 8);
  }
  return {};
}

std::vector<std::span<const uint8_t>> IVFFrames(std::span<const uint8_t> file) {
  std::vector<std::span<const uint8_t>> frames;
  if (file.size() < 32) return frames;
  const size_t header = file[6] | (size_t{file[7]} << 8);
  size_t pos = header;
  while (file.size() - pos >= 12) {
    const size_t size = file[pos] | (size_t{file[pos + 1]} << 8) | (size_t{file[pos + 2]} << 16) |
                        (size_t{file[pos + 3]} << 24);
    pos += 12;
    if (size > file.size() - pos) break;
    frames.push_back(file.subspan(pos, size));
    pos += size;
  }
  return frames;
}

}  // namespace strev::mediaanalyzer::testing
