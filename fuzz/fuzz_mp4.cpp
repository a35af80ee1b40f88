// The MP4 and QuickTime reader: the box walk over a whole file, the top-level layout, the
// timing of every track, the sample reads and probes, and the chapter menus.
#include <vector>

#include "mediaanalyzer/internal/field_stream_builder.h"
#include "mediaanalyzer/internal/matroska_scan.h"
#include "mediaanalyzer/internal/mp4.h"
#include "mediaanalyzer/internal/mp4_meta.h"
#include "mediaanalyzer/internal/mp4_probe.h"
#include "mediaanalyzer/internal/mp4_report.h"
#include "mediaanalyzer/internal/mp4_timing.h"

using namespace strev::mediaanalyzer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::span<const uint8_t> data(bytes, size);
  MatroskaMemorySource source(data);
  const int64_t fileSize = static_cast<int64_t>(size);
  (void)MP4TopLevelSizes(source, fileSize);
  Stream general;
  general.Kind = kKindGeneral;
  (void)AssembleMP4Report(source, fileSize, general);
  const auto parsed = ParseMP4(source, fileSize);
  if (!parsed || !parsed->has_value()) return 0;
  for (const MP4Track& track : (*parsed)->Tracks) {
    (void)MP4PresentationDurationSeconds(track);
    (void)MP4EditSourceDelaySeconds(track);
    (void)MP4SampleDurationSeconds(track);
    const double rate = MP4FrameRate(track.DurationSeconds, track);
    (void)RationalizeMP4FrameRate(rate, track);
    (void)MP4VideoBitRate(rate, track);
    (void)ReadMP4SampleHead(source, 128, track);
    if (const auto ac3 = ProbeMP4AC3(source, track); ac3 && ac3->ok) {
      CanonicalStreamBuilder builder = CanonicalStreamBuilder::New(kKindAudio);
      MP4StructuredFacts facts;
      (void)ApplyMP4AC3Probe(&builder, &facts, track.Format, ac3->info);
      (void)builder.Snapshot(false, false, false, false);
    }
    if (const auto hevc = ProbeMP4HEVC(source, track)) {
      CanonicalStreamBuilder builder = CanonicalStreamBuilder::New(kKindVideo);
      ApplyMP4HEVCProbe(&builder, *hevc, track);
      (void)builder.Snapshot(false, false, false, false);
    }
    (void)ProbeMP4AVC(source, track);
    if (track.Kind == kKindMenu) (void)BuildMP4ChapterMenu(source, track);
  }
  return 0;
}
