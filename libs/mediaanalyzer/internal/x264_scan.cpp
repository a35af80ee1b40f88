#include "mediaanalyzer/internal/x264_scan.h"

#include <cstdio>
#include <fmt/format.h>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/h264_encoder_sniff.h"
#include "mediaanalyzer/internal/json_values.h"
#include "mediaanalyzer/internal/matroska_scan.h"
#include "mediaanalyzer/internal/matroska_stats.h"
#include "mediaanalyzer/internal/mpeg_ts_canonical.h"
#include "mediaanalyzer/internal/numbers.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer {

namespace x264_scan_detail {

X264Info Search(std::span<const uint8_t> bytes) {
  X264Info info = FindX264Info(bytes);
  if (info.empty()) info.library = FindH264WritingLibrary(bytes);
  return info;
}

bool HasField(const Stream& s, std::string_view name) {
  for (const Field& f : s.Fields) {
    if (f.Name == name) return true;
  }
  return false;
}

void AddField(Stream& s, std::string_view name, std::string_view value) {
  if (!HasField(s, name)) s.Fields.push_back({std::string(name), std::string(value)});
}

// Positioned reads through a seekable file of a known size (negative when unknown): a read is repeated until the
// buffer is full or the end of the file is reached, and never asks past that end again.
class SeekableFileSource : public MatroskaSource {
 public:
  SeekableFileSource(SeekableFile& file, int64_t size) : file_(file), size_(size) {}
  Result<size_t> ReadAt(int64_t offset, std::span<uint8_t> out) override {
    TRY(file_.Seek(offset, SEEK_SET));
    size_t done = 0;
    while (done < out.size() && (size_ < 0 || offset + static_cast<int64_t>(done) < size_)) {
      const size_t got = TRY(file_.Read(out.subspan(done)));
      if (got == 0) break;
      done += got;
    }
    return done;
  }

 private:
  SeekableFile& file_;
  int64_t size_;
};

}  // namespace x264_scan_detail

Result<X264Info> ScanX264InfoAt(MatroskaSource& source, int64_t size) {
  using namespace x264_scan_detail;
  std::vector<uint8_t> buffer(static_cast<size_t>(kX264ScanWindow));
  const size_t head = TRY(source.ReadAt(0, buffer));
  X264Info info = Search(std::span(buffer).first(head));
  if (info.empty() && size > 0) {
    const size_t got = TRY(source.ReadAt(std::max<int64_t>(0, size - kX264ScanWindow), buffer));
    if (got > 0) info = Search(std::span(buffer).first(got));
  }
  return info;
}

X264Info ScanX264Info(SeekableFile& file) {
  using namespace x264_scan_detail;
  if (!file.Seek(0, SEEK_SET)) return {};
  const int64_t size = file.Seek(0, SEEK_END).value_or(-1);  // unknown: the head alone
  SeekableFileSource source(file, size);
  // The other containers' scan stays quiet: a failed read gives no texts.
  const X264Info info = ScanX264InfoAt(source, size).value_or(X264Info{});
  (void)file.Seek(0, SEEK_SET);
  return info;
}

void ApplyX264Info(SeekableFile& file, std::vector<Stream>& streams, const X264ApplySwitches& switches) {
  const X264Info info = ScanX264Info(file);
  if (!info.empty()) ApplyX264Values(streams, info, switches);
}

void ApplyX264Values(std::vector<Stream>& streams, const X264Info& info, const X264ApplySwitches& switches) {
  using namespace x264_scan_detail;
  Stream* target = nullptr;
  for (Stream& s : streams) {
    if (s.Kind != kKindVideo) continue;
    const auto format = std::find_if(s.Fields.begin(), s.Fields.end(), [](const Field& f) { return f.Name == "Format"; });
    if (format != s.Fields.end() && format->Value == "AVC") {
      target = &s;
      break;
    }
  }
  if (target == nullptr) return;
  Stream& t = *target;
  const bool seeded = !t.canonicalSeed.empty();
  if (!info.library.empty()) {
    if (!(switches.keepLibrary && !MatroskaStreamDisplay("Writing library", t).empty())) {
      AddField(t, "Writing library", info.library);
      if (seeded) {
        const std::string value = CanonicalEncodedLibrary(info.library);
        ReplaceCanonicalSeedFill(&t, "Encoded_Library", value, "Writing library", info.library);
        const auto [name, version] = SplitEncodedLibrary(value);
        if (!name.empty()) {
          ReplaceCanonicalSeedFill(&t, "Encoded_Library_Name", name, "", "");
          ReplaceCanonicalSeedFill(&t, "Encoded_Library_Version", version, "", "");
        }
      }
    }
    if (info.settings.empty() && info.library.find("Encoder") != std::string::npos) {
      ReplaceCanonicalSeedFill(&t, "Encoded_Library_Name", info.library, "", "");
    }
  }
  if (!info.settings.empty() && !(switches.keepSettings && !MatroskaStreamDisplay("Encoding settings", t).empty())) {
    AddField(t, "Encoding settings", info.settings);
    if (seeded) ReplaceCanonicalSeedFill(&t, "Encoded_Library_Settings", info.settings, "Encoding settings", info.settings);
  }
  if (switches.nominal && !info.settings.empty() && MatroskaStreamDisplay("Nominal bit rate", t).empty()) {
    if (const auto rate = FindX264Bitrate(info.settings)) {
      AddField(t, "Nominal bit rate", FormatBitrate(*rate));
      if (seeded) {
        ReplaceCanonicalSeedFill(&t, "BitRate_Nominal", fmt::format("{:.0f}", RoundHalfAwayFromZero(*rate)),
                                 "Nominal bit rate", FormatBitrate(*rate));
      }
      if (switches.bitsPerPixel) {
        const uint64_t w = ParseUint(MatroskaStreamScalar("Width", t)).value_or(0);
        const uint64_t h = ParseUint(MatroskaStreamScalar("Height", t)).value_or(0);
        const double fps = ParseFloat(MatroskaStreamScalar("FrameRate", t)).value_or(0);
        const std::string bpp = FormatBitsPerPixelFrame(w, h, *rate, fps);
        if (!bpp.empty()) AddField(t, "Bits/(Pixel*Frame)", bpp);
      }
    }
  }
}

}  // namespace strev::mediaanalyzer
