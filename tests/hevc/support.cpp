#include "hevc/support.h"

#include "hevc/rbsp.h"
#include "support/ffmpeg_cache.h"

namespace hevctest {

const strev::hevc::Flavour& DV() { return strev::hevc::DolbyVisionFlavour(); }
const strev::hevc::Flavour& HDR() { return strev::hevc::HDR10PlusFlavour(); }

std::string field(const strev::Error& err) {
  const auto* record = err.As<strev::hevc::ExtractError>();
  return record == nullptr ? std::string() : record->Field;
}

std::vector<std::vector<uint8_t>> splitAnnexB(std::span<const uint8_t> stream) {
  std::vector<std::vector<uint8_t>> units;
  size_t i = 0;
  auto startCodeAt = [&](size_t at) { return at + 2 < stream.size() && stream[at] == 0 && stream[at + 1] == 0 && stream[at + 2] == 1; };
  while (i < stream.size() && !startCodeAt(i)) ++i;
  while (i < stream.size()) {
    i += 3;
    size_t end = i;
    while (end < stream.size() && !startCodeAt(end)) ++end;
    size_t last = end;
    while (last > i && stream[last - 1] == 0) --last;  // trailing zeros and a zero_byte
    units.emplace_back(stream.begin() + static_cast<ptrdiff_t>(i), stream.begin() + static_cast<ptrdiff_t>(last));
    i = end;
  }
  return units;
}

std::vector<uint8_t> rbspOf(std::span<const uint8_t> unit) {
  const auto header = strev::hevc::readNALHeader(unit);
  auto rbsp = strev::hevc::unescape(DV(), unit.subspan(2), true, header.kind <= 31);
  EXPECT_TRUE(rbsp.has_value()) << rbsp.error().message();
  return rbsp.value_or(std::vector<uint8_t>{});
}

std::vector<uint8_t> x265Stream(const std::string& size, int frames, const std::string& pixelFormat,
                                const std::string& params) {
  return strev::testsupport::CachedFfmpegOutput(
      HEVC_FIXTURE_DIR,
      {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25", "-frames:v", std::to_string(frames), "-pix_fmt",
       pixelFormat, "-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error:" + params, "-f",
       "hevc"},
      ".hevc");
}

}  // namespace hevctest
