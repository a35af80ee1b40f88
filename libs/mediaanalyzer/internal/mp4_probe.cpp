#include "mediaanalyzer/internal/mp4_probe.h"

#include <charconv>

#include "mediaanalyzer/internal/field_stream_builder.h"
#include "mediaanalyzer/internal/json_values.h"
#include "mediaanalyzer/internal/matroska_scan.h"
#include "mediaanalyzer/internal/mp4_meta.h"
#include "mediaanalyzer/internal/mpeg_ps_canonical.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer {

uint32_t MP4SamplesPerChunk(const MP4Track& track, size_t k) {
  uint32_t samples = 0;
  for (const MP4SampleToChunkEntry& run : track.sampleToChunk) {
    if (run.firstChunk > k + 1) break;
    samples = run.samplesPerChunk;
  }
  return samples;
}

Result<std::vector<std::vector<uint8_t>>> ReadMP4SampleHead(MatroskaSource& reader, int maxSamples,
                                                            const MP4Track& track) {
  std::vector<std::vector<uint8_t>> samples;
  if (maxSamples <= 0 || track.SampleSizeHead.empty() || track.chunkOffsetsHead.empty()) return samples;
  const size_t limit = std::min(track.SampleSizeHead.size(), static_cast<size_t>(maxSamples));
  size_t j = 0;
  size_t held = 0;
  for (size_t k = 0; k < track.chunkOffsetsHead.size(); ++k) {
    if (j >= limit || held >= kMP4SampleBudget) break;
    uint64_t inChunk = MP4SamplesPerChunk(track, k);
    if (inChunk == 0) {
      if (k != 0) break;
      inChunk = limit;
    }
    uint64_t position = track.chunkOffsetsHead[k];
    for (uint64_t i = 0; i < inChunk && j < limit; ++i, ++j) {
      const uint32_t size = track.SampleSizeHead[j];
      if (size == 0) continue;
      if (held + size > kMP4SampleBudget) return samples;
      if (position > static_cast<uint64_t>(INT64_MAX)) return samples;
      std::vector<uint8_t> buffer(size);
      const size_t got = TRY(reader.ReadAt(static_cast<int64_t>(position), buffer));
      if (got > 0) {
        buffer.resize(got);
        held += got;
        samples.push_back(std::move(buffer));
      }
      if (got < size) return samples;
      position += size;
    }
  }
  return samples;
}

namespace {

std::string MP4MenuShortestDecimal(double value) {
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (result.ec != std::errc()) return std::to_string(value);
  return std::string(buffer, result.ptr);
}

}  // namespace

Result<Stream> BuildMP4ChapterMenu(MatroskaSource& reader, const MP4Track& track) {
  CanonicalStreamBuilder builder = CanonicalStreamBuilder::New(kKindMenu);
  if (track.ID != 0) {
    const std::string id = std::to_string(track.ID);
    builder.Fill("ID", id, "ID", id);
  }
  builder.Fill("Format", "Timed Text", "Format", "Timed Text");
  builder.Fill("CodecID", track.sampleEntryType, "Codec ID", track.sampleEntryType);
  if (track.DurationSeconds > 0) {
    builder.Fill("Duration", MP4MenuShortestDecimal(track.DurationSeconds * 1000), "Duration",
                 FormatDuration(track.DurationSeconds));
    builder.OverrideStructured("Duration", FormatJSONSeconds(track.DurationSeconds));
  }
  std::vector<JsonKV> members;
  if (const std::string encoded = FormatMP4UTCTime(track.CreationTime); !encoded.empty()) {
    builder.Text("Encoded_Date", encoded);
    members.push_back({"Encoded_Date", encoded});
  }
  if (const std::string tagged = FormatMP4UTCTime(track.ModificationTime); !tagged.empty()) {
    builder.Text("Tagged_Date", tagged);
    members.push_back({"Tagged_Date", tagged});
  }
  if (track.menuForTrackID != 0) {
    const std::string id = std::to_string(track.menuForTrackID);
    builder.Text("Menu For", id);
    members.push_back({"Menu_For", id});
  }
  const size_t starts = track.sampleStartsHead.size();
  const std::vector<std::vector<uint8_t>> samples =
      TRY(ReadMP4SampleHead(reader, static_cast<int>(starts), track));
  for (size_t i = 0; i < samples.size() && i < starts; ++i) {
    const std::vector<uint8_t>& sample = samples[i];
    if (sample.size() < 2) break;
    const size_t n = MP4U16(sample, 0);
    if (n == 0 || n > sample.size() - 2 || track.Timescale == 0) continue;
    const std::string title(reinterpret_cast<const char*>(sample.data()) + 2, n);
    const uint64_t start = track.sampleStartsHead[i];
    // start × 1000 in 128 bits: a crafted start time must not wrap.
    const unsigned __int128 scaled = static_cast<unsigned __int128>(start) * 1000 / track.Timescale;
    const int64_t ms = scaled > static_cast<unsigned __int128>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(scaled);
    builder.Text(FormatMP4ChapterTimeText(ms), title);
    members.push_back({"_" + FormatMP4ChapterTimeKey(ms), title});
  }
  builder.StructuredNode("extra", StructuredObjectFromKVs(members));
  return builder.Snapshot(false, false, false, false);
}

}  // namespace strev::mediaanalyzer
