#include "mediaanalyzer/internal/analyze.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/context_file.h"
#include "mediaanalyzer/internal/continuous_files.h"
#include "mediaanalyzer/internal/field_stream_builder.h"
#include "mediaanalyzer/internal/format.h"
#include "mediaanalyzer/internal/legacy_report_adapter.h"
#include "mediaanalyzer/internal/matroska_finish.h"
#include "mediaanalyzer/internal/matroska_report.h"
#include "mediaanalyzer/internal/mp4_report.h"
#include "mediaanalyzer/internal/stream_stats.h"
#include "mediaanalyzer/internal/ts_report.h"
#include "mediaanalyzer/internal/value_formatters.h"
#include "mediaanalyzer/internal/video_frame_rate.h"

namespace strev::mediaanalyzer {

namespace analyze_detail {

constexpr size_t kHeadBytes = 4096;

Stream GeneralBaseFields(const std::string& path, const std::string& format, int64_t report_size,
                         const std::string& last_path) {
  Stream general;
  general.Kind = std::string(kKindGeneral);
  general.Fields.push_back({"Complete name", path});
  general.Fields.push_back({"Format", format});
  general.Fields.push_back({"File size", FormatBytes(report_size)});
  if (!last_path.empty()) AppendFieldUnique(general.Fields, "CompleteName_Last", last_path);
  CanonicalStreamBuilder b = CanonicalStreamBuilder::New(kKindGeneral);
  b.Text("Complete name", path);
  b.Fill("Format", format, "Format", format);
  b.Fill("FileSize", std::to_string(report_size), "File size", FormatBytes(report_size));
  if (!last_path.empty()) b.Text("CompleteName_Last", last_path);
  general.canonicalSeed = b.Snapshot(false, false, false, false).canonicalSeed;
  return general;
}

}  // namespace analyze_detail

AnalyzeOptions NormalizeAnalyzeOptions(AnalyzeOptions options) {
  double speed = options.HasParseSpeed ? options.ParseSpeed : 0.5;
  // A speed that is not a number would lift every read bound of the readers: it reads as unset.
  if (std::isnan(speed)) speed = 0.5;
  if (speed < 0) speed = 0;
  if (speed > 1) speed = 1;
  options.ParseSpeed = speed;
  options.TestContinuousFileNames = options.TestContinuousFileNames && options.HasTestContinuousFileNames;
  return options;
}

Result<AnalysisReport> AnalyzeOpenedFile(const std::string& path, int64_t size, MatroskaSource& file,
                                         const AnalyzeOptions& options) {
  using namespace analyze_detail;
  std::vector<uint8_t> head(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(size, 0), kHeadBytes)));
  size_t got = 0;
  if (!head.empty()) {
    if (const auto n = file.ReadAt(0, head)) got = *n;
  }
  head.resize(got);
  const std::string format = DetectFormat(head, path);

  int64_t reportSize = size;
  std::string lastPath;
  if (options.TestContinuousFileNames && (format == "MPEG-TS" || format == "BDAV")) {
    if (const ContinuousFileSet set = DetectContinuousFileSet(path); set.found) {
      reportSize = set.total;
      lastPath = set.lastPath;
    }
  }
  if (format == "MPEG-PS" && IsDVDTitleVOBPath(path)) {
    const DVDTitleSet set = DVDTitleSetVOBs(path);
    if (set.paths.size() >= 2 && set.total >= 1) {
      reportSize = set.total;
      lastPath = set.paths.back();
    }
  }

  Stream general = GeneralBaseFields(path, format, reportSize, lastPath);
  std::vector<Stream> streams;
  ContainerInfo container;
  MatroskaBranchResult matroska;
  const bool isMatroska = format == "Matroska";
  if (isMatroska) {
    matroska = AssembleMatroskaReport(file, size, options.ParseSpeed, options.HasParseSpeed, general, format);
    streams = std::move(matroska.streams);
    container = matroska.container;
  } else if (format == "MPEG-4" || format == "QuickTime") {
    MP4BranchResult mp4 = TRY(AssembleMP4Report(file, size, general));
    streams = std::move(mp4.streams);
    container = mp4.container;
  } else if (format == "MPEG-TS" || format == "BDAV") {
    TSBranchResult ts =
        TRY(AssembleTSReport(file, size, reportSize, lastPath, path, options.ParseSpeed, format == "BDAV", general));
    streams = std::move(ts.streams);
    container = ts.container;
  }

  NormalizeVideoFrameRates(&general, streams);
  AppendGeneralDurationLines(general, container, format, reportSize);
  FinalizeCanonicalGeneralFields(&general);
  SortFields(kKindGeneral, general.Fields);
  for (Stream& s : streams) SortFields(s.Kind, s.Fields);
  SortStreams(streams);
  if (isMatroska) {
    ApplyMatroskaFallbackTypeOrderXMLCompatibility(streams);
    std::string remaining;
    if (matroska.noAttachments && MatroskaPayloadStreamSizesKnown(streams)) {
      remaining = RemainingStreamSizeValue(size, SumCanonicalStreamSizes(streams)).value_or("");
    }
    RestoreMatroskaRetainedFields(&general, streams, remaining, matroska.hadStreamSize, matroska.hadOverallMode);
    for (Stream& s : streams) ApplyMatroskaDeferredFacts(&s);
    NormalizeMatroskaAACExplicitPS(streams);
    for (Stream& s : streams) RefreshCanonicalCompatibilitySnapshot(&s);
  }
  AnalysisReport report;
  report.Ref = path;
  report.General = std::move(general);
  report.Streams = std::move(streams);
  AttachCanonicalStore(&report);
  return report;
}

Result<AnalysisReport> GuardAnalysis(const Context& ctx, const std::function<Result<AnalysisReport>()>& run) {
  if (const auto err = ctx.Err()) return *err;
  auto report = run();
  if (const auto err = ctx.Err()) return *err;
  return report;
}

Result<AnalysisReport> AnalyzeFileWithOptions(const Context& ctx, const std::string& path, AnalyzeOptions options) {
  options = NormalizeAnalyzeOptions(options);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return FileSystemError("stat", path, errno);
  auto file = ContextFile::Open(ctx, path);
  if (!file) return file.error();
  auto report = AnalyzeOpenedFile(path, static_cast<int64_t>(st.st_size), **file, options);
  (void)(*file)->Close();
  return report;
}

}  // namespace strev::mediaanalyzer
