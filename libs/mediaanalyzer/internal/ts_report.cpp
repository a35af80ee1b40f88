#include "mediaanalyzer/internal/ts_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fmt/format.h>

#include "mediaanalyzer/internal/canonical_facts.h"
#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/context_file.h"
#include "mediaanalyzer/internal/field_stream_builder.h"
#include "mediaanalyzer/internal/json_values.h"
#include "mediaanalyzer/internal/mpeg_ps_canonical.h"
#include "mediaanalyzer/internal/mpeg_ts_report.h"
#include "mediaanalyzer/internal/numbers.h"
#include "mediaanalyzer/internal/value_formatters.h"
#include "mediaanalyzer/internal/x264_scan.h"

namespace strev::mediaanalyzer {
namespace ts_report_detail {

int64_t Round(double v) { return static_cast<int64_t>(RoundHalfAwayFromZero(v)); }

std::string TextFormat(const Stream& s) {
  for (const Field& f : s.Fields) {
    if (f.Name == "Format") return f.Value;
  }
  return {};
}

std::string FieldValue(const std::vector<Field>& fields, std::string_view name) {
  for (const Field& f : fields) {
    if (f.Name == name) return f.Value;
  }
  return {};
}

// A seed value that parses as a decimal integer above 0.
std::optional<int64_t> Positive(const Stream& s, std::string_view key) {
  const auto v = CanonicalSeedValue(key, &s);
  if (!v) return std::nullopt;
  const auto n = ParseInt(*v);
  if (!n || *n <= 0) return std::nullopt;
  return n;
}

Stream* First(std::vector<Stream>& streams, std::string_view kind) {
  for (Stream& s : streams) {
    if (s.Kind == kind) return &s;
  }
  return nullptr;
}

bool EqualsFold(const std::string& a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

void SetDuration(CanonicalStructuredFacts& facts, double seconds) {
  if (!(seconds > 0)) return;
  const std::string s = fmt::format("{:.9f}", seconds);
  if (const auto ms = DecimalSecondsToMilliseconds(s)) facts.Set("Duration", *ms, s);
}

void MergeGeneralFields(Stream& general, const std::vector<Field>& fields) {
  for (const Field& f : fields) AppendFieldUnique(general.Fields, f.Name, f.Value);
}

// Re-states a stream's structured value and its text line (the line as the stream shows it).
void ReplaceWithLine(Stream& s, std::string_view key, std::string_view value, std::string_view label,
                     std::string_view display) {
  ReplaceCanonicalSeedFill(&s, key, value, label, display);
}

struct AudioTally {
  int count = 0;
  int sized = 0;
  int64_t sum = 0;
};

AudioTally TallyAudio(const std::vector<Stream>& streams) {
  AudioTally t;
  for (const Stream& s : streams) {
    if (s.Kind != "Audio") continue;
    ++t.count;
    auto size = Positive(s, "StreamSize_Encoded");
    if (!size) size = Positive(s, "StreamSize");
    if (size) {
      ++t.sized;
      t.sum += *size;
    }
  }
  return t;
}

// The Blu-ray video estimate: what the overall rate leaves after audio, text and overhead.
bool VideoEstimate(std::vector<Stream>& streams, CanonicalStructuredFacts& facts, double D, int64_t size,
                   const AudioTally& audio) {
  const auto obr = ParseInt(facts.Projection("OverallBitRate"));
  if (!obr || *obr <= 0 || !(D > 0) || size <= 0) return false;
  if (audio.count > 0 && !(audio.sum > 0 && audio.sized == audio.count)) return false;
  double budget = static_cast<double>(*obr) * 0.98 - 5000;
  for (const Stream& s : streams) {
    if (s.Kind != "Audio") continue;
    auto rate = Positive(s, "BitRate_Encoded");
    if (!rate) rate = Positive(s, "BitRate");
    if (!rate) return false;
    budget -= static_cast<double>(*rate) / 0.98 + 2000;
  }
  for (const Stream& s : streams) {
    if (s.Kind != "Text") continue;
    const double rate = static_cast<double>(Positive(s, "BitRate").value_or(0));
    budget -= rate / 0.98 + 2000;
  }
  budget = budget * 0.98 - 2000;
  if (budget < 10000) return false;
  Stream* video = First(streams, "Video");
  if (video == nullptr) return false;
  const int64_t videoRate = Round(budget);
  double fps = 0;
  if (const auto v = CanonicalSeedValue("FrameRate", video)) {
    if (const auto f = ParseFloatValue(*v); f && *f > 0) fps = *f;
  }
  const int64_t frames = Positive(*video, "FrameCount").value_or(0);
  const double ms = frames > 0 && fps > 0 ? static_cast<double>(frames) * 1000 / fps : RoundHalfAwayFromZero(D * 1000);
  const int64_t videoSize = Round(ms / 1000 * budget * 0.125);
  if (videoSize < 1) return false;
  int64_t rate = videoRate;
  const auto nominal = Positive(*video, "BitRate_Nominal");
  const auto maximum = Positive(*video, "BitRate_Maximum");
  if (nominal && maximum && *nominal == *maximum) rate = *nominal;
  ReplaceWithLine(*video, "StreamSize", std::to_string(videoSize), "Stream size", FormatStreamSize(videoSize, size));
  ReplaceWithLine(*video, "BitRate", std::to_string(rate), "Bit rate", FormatBitrate(static_cast<double>(rate)));
  const int64_t rest = size - videoSize - audio.sum;
  if (rest < 1) return false;
  facts.SetSame("StreamSize", std::to_string(rest));
  return true;
}

void OverheadSplit(std::vector<Stream>& streams, CanonicalStructuredFacts& facts, const TSContainerFacts& c, double D,
                   int64_t size, const AudioTally& audio) {
  const int64_t overhead = c.streamSize;
  if (overhead > 0) facts.SetSame("StreamSize", std::to_string(overhead));
  Stream* video = First(streams, "Video");
  const int64_t v = size - overhead - audio.sum;
  if (video == nullptr || size <= 0 || overhead <= 0 || v <= 0) return;
  ReplaceWithLine(*video, "StreamSize", std::to_string(v), "Stream size", FormatStreamSize(v, size));
  if (D > 0) {
    if (const int64_t rate = Round(static_cast<double>(v) * 8 / D); rate >= 1) {
      ReplaceWithLine(*video, "BitRate", std::to_string(rate), "Bit rate", FormatBitrate(static_cast<double>(rate)));
    }
  }
}

// The key leaves the JSON and XML views; its text line stays.
void ClearSeedJSON(Stream& s, std::string_view key) {
  for (FieldEntry& e : s.canonicalSeed) {
    if (e.Options.ShowStructured && e.Key() == key) e.Options.ShowStructured = false;
  }
}

void ApplyExtra(Stream& general, const std::optional<StructuredNode>& node) {
  if (node && node->Kind == StructuredNodeKind::kObject) AppendCanonicalSeedObjectMembers(&general, "extra", node->Object);
}

void BDAV(const TSReadResult& r, int64_t reportSize, bool series, const std::string& path, Stream& general,
          TSBranchResult& out, const TSLastFile* last) {
  CanonicalStructuredFacts facts;
  if (series) facts.SetSame("FileSize", std::to_string(reportSize));
  MergeGeneralFields(general, r.general);
  facts.SetSame("ID", "0");
  const TSContainerFacts& c = r.container;
  double D = c.durationSeconds;
  SetDuration(facts, D);
  int videos = 0, audios = 0, texts = 0;
  bool hevc = false, pcm = false;
  for (const Stream& s : r.streams) {
    if (s.Kind == "Video") {
      ++videos;
      hevc = hevc || TextFormat(s) == "HEVC";
    } else if (s.Kind == "Audio") {
      ++audios;
      pcm = pcm || TextFormat(s) == "PCM";
    } else if (s.Kind == "Text") {
      ++texts;
    }
  }
  facts.SetSame("OverallBitRate_Maximum", BDAVOverallBitRateMaximum(path, hevc, pcm, videos, audios, texts));
  std::optional<StructuredNode> node;
  if (c.bitRateMinimum > 0 && c.bitRateMaximum > 0) {
    facts.SetSame("OverallBitRate", std::to_string(Round((c.bitRateMinimum + c.bitRateMaximum) * 0.5)));
    node = OverallBitRatePrecisionExtra(Round(c.bitRateMinimum), Round(c.bitRateMaximum));
  } else if (const auto v = OverallBitRateValue(reportSize, D)) {
    facts.SetSame("OverallBitRate", *v);
  }
  out.streams = r.streams;
  if (last != nullptr) ApplyBDAVSeriesRules(out.streams, facts, node, D, reportSize, *last);
  out.container.DurationSeconds = D;
  if (Stream* video = First(out.streams, "Video")) {
    if (const auto frames = CanonicalSeedValue("FrameCount", video); frames && !frames->empty()) {
      facts.SetSame("FrameCount", *frames);
    }
  }
  const AudioTally audio = TallyAudio(out.streams);
  bool sized = false;
  Stream* video = First(out.streams, "Video");
  if (!(video != nullptr && TextFormat(*video) == "HEVC" && audio.count > 0 && audio.sized != audio.count)) {
    sized = VideoEstimate(out.streams, facts, D, reportSize, audio);
  }
  if (!sized && audio.sum > 0 && audio.count > 0 && audio.sized == audio.count) {
    OverheadSplit(out.streams, facts, c, D, reportSize, audio);
  }
  ApplyExtra(general, node);
  facts.ApplyToStream(&general);
}

void MPEGTS(const TSReadResult& r, int64_t reportSize, bool series, Stream& general, TSBranchResult& out) {
  CanonicalStructuredFacts facts;
  if (series) facts.SetSame("FileSize", std::to_string(reportSize));
  MergeGeneralFields(general, r.general);
  if (const std::string title = FieldValue(general.Fields, "Title"); !title.empty()) {
    facts.SetSame("Title", title);
    facts.SetSame("Movie", title);
  }
  if (const std::string movie = FieldValue(general.Fields, "Movie"); !movie.empty()) {
    facts.SetSame("Movie", movie);
    if (facts.Projection("Title").empty()) facts.SetSame("Title", movie);
  }
  if (const std::string rating = FieldValue(general.Fields, "Law rating"); !rating.empty()) {
    facts.SetSame("LawRating", rating);
  }
  if (const std::string id = ExtractLeadingNumber(FieldValue(general.Fields, "ID")); !id.empty()) {
    facts.SetSame("ID", id);
  }
  const TSContainerFacts& c = r.container;
  SetDuration(facts, c.durationSeconds);
  if (const auto v = OverallBitRateValue(reportSize, c.durationSeconds)) facts.SetSame("OverallBitRate", *v);
  std::optional<StructuredNode> node;
  if (c.bitRateMinimum > 0 && c.bitRateMaximum > 0) {
    facts.SetSame("OverallBitRate", std::to_string(Round((c.bitRateMinimum + c.bitRateMaximum) * 0.5)));
    node = OverallBitRatePrecisionExtra(Round(c.bitRateMinimum), Round(c.bitRateMaximum));
  }
  out.streams = r.streams;
  Stream* mpeg2 = nullptr;
  for (Stream& s : out.streams) {
    if (s.Kind == "Video" && TextFormat(s) == "MPEG Video") {
      mpeg2 = &s;
      break;
    }
  }
  if (mpeg2 != nullptr) {
    double fps = 0;
    if (const auto v = CanonicalSeedValue("FrameRate", mpeg2)) {
      if (const auto f = ParseFloatValue(*v); f && *f > 0) {
        fps = *f;
        facts.SetSame("FrameRate", FormatJSONFloat(fps));
      }
    }
    if (const auto frames = CanonicalSeedValue("FrameCount", mpeg2); frames && !frames->empty()) {
      facts.SetSame("FrameCount", *frames);
    }
    if (!CanonicalSeedValue("StreamSize", mpeg2)) {
      const auto rate = Positive(*mpeg2, "BitRate");
      const auto frames = Positive(*mpeg2, "FrameCount");
      if (rate && frames && fps > 0) {
        const int64_t n = Round(static_cast<double>(*rate) * 0.125 * (static_cast<double>(*frames) / fps));
        if (n > 0) ReplaceWithLine(*mpeg2, "StreamSize", std::to_string(n), "Stream size", FormatStreamSize(n, reportSize));
      }
    }
    int64_t sum = 0;
    for (const Stream& s : out.streams) {
      if (s.Kind != "Video" && s.Kind != "Audio") continue;
      sum += Positive(s, "StreamSize").value_or(0);
    }
    if (sum > 0 && sum < reportSize) facts.SetSame("StreamSize", std::to_string(reportSize - sum));
  }
  if (facts.Projection("FrameCount").empty() || facts.Projection("FrameRate").empty()) {
    if (Stream* video = First(out.streams, "Video")) {
      if (facts.Projection("FrameRate").empty()) {
        if (const auto v = CanonicalSeedValue("FrameRate", video); v && !v->empty()) facts.SetSame("FrameRate", *v);
      }
      if (facts.Projection("FrameCount").empty()) {
        if (const auto v = CanonicalSeedValue("FrameCount", video); v && !v->empty()) facts.SetSame("FrameCount", *v);
      }
    }
  }
  ApplyExtra(general, node);
  facts.ApplyToStream(&general);
}

}  // namespace ts_report_detail

std::string BDAVIndexVersion(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(path).parent_path();
  if (!ts_report_detail::EqualsFold(dir.filename().string(), "STREAM")) return {};
  const fs::path bdmv = dir.parent_path();
  if (!ts_report_detail::EqualsFold(bdmv.filename().string(), "BDMV")) return {};
  // Only that one file inside the BDMV directory, never through a link.
  const int root = ::open(bdmv.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return {};
  const int fd = ::openat(root, "index.bdmv", O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  ::close(root);
  if (fd < 0) return {};
  char head[8];
  size_t got = 0;
  while (got < sizeof head) {
    const ssize_t n = ::read(fd, head + got, sizeof head - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got < sizeof head || std::string_view(head, 4) != "INDX") return {};
  return std::string(head + 4, 4);
}

std::string BDAVOverallBitRateMaximum(const std::string& path, bool anyHEVCVideo, bool anyPCMAudio, int videoCount,
                                      int audioCount, int textCount) {
  const std::string version = BDAVIndexVersion(path);
  if (version == "0200") return "48000000";
  if (version == "0300") return "109000000";
  if (!anyHEVCVideo) return "48000000";
  if (anyPCMAudio || (videoCount == 1 && audioCount == 1 && textCount == 0)) return "127900000";
  return "109000000";
}

Result<TSBranchResult> AssembleTSReport(MatroskaSource& file, int64_t size, int64_t reportSize,
                                        const std::string& lastPath, const std::string& path, double parseSpeed,
                                        bool bdav, Stream& general) {
  const TSReadResult r = bdav ? TRY(ParseBDAV(file, size, parseSpeed)) : TRY(ParseMPEGTS(file, size, parseSpeed));
  TSBranchResult out;
  const bool series = !lastPath.empty();
  out.container.DurationSeconds = r.container.durationSeconds;
  if (bdav) {
    TSLastFile last;
    if (series) {
      // The last file is read under the analysis's own context, so a cancelled analysis stops
      // there too.
      const auto* cf = dynamic_cast<const ContextFile*>(&file);
      last = ReadBDAVLastFile(cf != nullptr ? cf->context() : Context::Background(), lastPath, parseSpeed);
    }
    ts_report_detail::BDAV(r, reportSize, series, path, general, out, series ? &last : nullptr);
  } else {
    ts_report_detail::MPEGTS(r, reportSize, series, general, out);
    if (auto* seekable = dynamic_cast<SeekableFile*>(&file)) {
      ApplyX264Info(*seekable, out.streams, {.keepLibrary = true, .keepSettings = true, .nominal = true});
    }
  }
  out.container.HasDuration = out.container.DurationSeconds > 0;
  out.container.BitRateMode = r.container.bitRateMode;
  out.container.StreamSize = r.container.streamSize;
  return out;
}

TSLastFile ReadBDAVLastFile(const Context& ctx, const std::string& lastPath, double parseSpeed) {
  TSLastFile last;
  auto file = ContextFile::Open(ctx, lastPath);
  if (!file) return last;
  const auto size = (*file)->Size();
  if (size) {
    if (auto r = ParseBDAV(**file, *size, parseSpeed); r && r->container.durationSeconds > 0) {
      last.durationSeconds = r->container.durationSeconds;
      last.bitRateMinimum = r->container.bitRateMinimum;
      last.bitRateMaximum = r->container.bitRateMaximum;
      last.size = *size;
      last.streams = std::move(r->streams);
      last.ok = true;
    }
  }
  (void)(*file)->Close();
  return last;
}

void ApplyBDAVSeriesRules(std::vector<Stream>& streams, CanonicalStructuredFacts& facts,
                          std::optional<StructuredNode>& node, double& D, int64_t size, const TSLastFile& last) {
  using namespace ts_report_detail;
  if (last.ok && last.durationSeconds > 0) {
    D = last.durationSeconds;
    SetDuration(facts, D);
    const int64_t L = last.size;
    int texts = 0;
    for (const Stream& s : streams) texts += s.Kind == "Text" ? 1 : 0;
    if (L > 0 && L < size && last.bitRateMinimum > 0 && last.bitRateMaximum > 0 && D > 0) {
      const int64_t avg = Round((last.bitRateMinimum + last.bitRateMaximum) * 0.5);
      const int64_t rate = Round(static_cast<double>(avg) + static_cast<double>(size - L) * 8 / D);
      facts.SetSame("OverallBitRate", std::to_string(rate));
      const double div = texts > 0 ? 960.0 * texts : 9600.0;
      node = OverallBitRatePrecisionExtra(static_cast<int64_t>(std::ceil(static_cast<double>(rate) - avg / div)),
                                          static_cast<int64_t>(std::ceil(static_cast<double>(rate) + avg / div)));
    } else if (const auto v = OverallBitRateValue(size, D)) {
      facts.SetSame("OverallBitRate", *v);
    }
    std::string lastDuration, lastFrames;
    for (const Stream& s : last.streams) {
      if (s.Kind != "Video") continue;
      lastDuration = ProjectedCanonicalSeedValue("Duration", &s).value_or("");
      lastFrames = CanonicalSeedValue("FrameCount", &s).value_or("");
      break;
    }
    const auto fromD = [&](Stream& s) {
      const std::string ms = fmt::format("{:.0f}", RoundHalfEven(D * 1000));
      ReplaceCanonicalSeedProjection(&s, "Duration", ms, ms, "Duration", FieldValue(s.Fields, "Duration"));
      SetCanonicalSeedStructuredDecimals(&s, "Duration", 3);
    };
    for (Stream& s : streams) {
      if (s.Kind == "Text") {
        ClearSeedJSON(s, "Duration");
        ClearCanonicalSeedField(&s, "FrameCount", "");
      } else if (s.Kind == "Audio") {
        fromD(s);
        ClearCanonicalSeedField(&s, "FrameCount", "");
        if (const auto rate = Positive(s, "SamplingRate")) {
          if (const int64_t n = Round(D * static_cast<double>(*rate)); n > 0) {
            ReplaceCanonicalSeedFill(&s, "SamplingCount", std::to_string(n), "", "");
          }
        }
      } else if (s.Kind == "Video") {
        if (!lastDuration.empty()) {
          if (const auto ms = DecimalSecondsToMilliseconds(lastDuration)) {
            ReplaceCanonicalSeedProjection(&s, "Duration", *ms, lastDuration, "Duration", FieldValue(s.Fields, "Duration"));
            const size_t dot = lastDuration.find('.');
            SetCanonicalSeedStructuredDecimals(
                &s, "Duration", static_cast<uint8_t>(dot == std::string::npos ? 0 : lastDuration.size() - dot - 1));
          }
        } else {
          fromD(s);
        }
        if (!lastFrames.empty()) ReplaceCanonicalSeedFill(&s, "FrameCount", lastFrames, "", "");
      }
    }
  }
  for (Stream& s : streams) {
    if (s.Kind != "Audio") continue;
    const auto rate = Positive(s, "BitRate");
    if (!rate || !(D > 0)) continue;
    const int64_t ms = Round(D * 1000);
    const int64_t n = Round(static_cast<double>(*rate) * static_cast<double>(ms) / 8000);
    if (ms > 0 && n > 0) {
      ReplaceCanonicalSeedFill(&s, "StreamSize", std::to_string(n), "Stream size", FieldValue(s.Fields, "Stream size"));
    }
  }
}

}  // namespace strev::mediaanalyzer
