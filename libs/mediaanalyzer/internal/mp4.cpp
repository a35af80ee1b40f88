#include "mediaanalyzer/internal/mp4.h"

#include <algorithm>
#include <array>

#include "mediaanalyzer/internal/matroska_scan.h"
#include "mediaanalyzer/internal/mp4_meta.h"
#include "mediaanalyzer/internal/mp4_stsz.h"
#include "mediaanalyzer/internal/mp4_timing.h"

namespace strev::mediaanalyzer {

MP4StructuredFacts::MP4StructuredFacts(const std::vector<FieldEntry>& seed) {
  for (const FieldEntry& entry : seed) {
    if (!entry.Options.ShowStructured || entry.Node.has_value() || entry.Value.empty()) continue;
    facts_.SetCanonical(entry.Key(), entry.Value);
  }
}

void MP4StructuredFacts::Set(std::string_view name, std::string_view value) {
  if (name.empty() || value.empty()) return;
  facts_.SetSame(name, value);
}

std::string MP4StructuredFacts::Get(std::string_view name) const { return facts_.Canonical(name); }

namespace {

// The header rules applied to the first bytes of a box with `remaining` bytes up to the end of
// its enclosing range; size 0 when invalid.
MP4BoxHeader MP4HeaderFromBytes(std::span<const uint8_t> head, uint64_t remaining) {
  MP4BoxHeader header;
  if (head.size() < 8 || remaining < 8) return header;
  const uint32_t size32 = MP4U32(head, 0);
  std::string type(reinterpret_cast<const char*>(head.data()) + 4, 4);
  uint64_t size = 0;
  uint64_t length = 8;
  if (size32 == 0) {
    size = remaining;
  } else if (size32 == 1) {
    if (head.size() < 16 || remaining < 16) return header;
    size = MP4U64(head, 8);
    length = 16;
    if (size < 16 || size > remaining) return header;
  } else {
    if (size32 < 8 || size32 > remaining) return header;
    size = size32;
  }
  header.size = size;
  header.type = std::move(type);
  header.headerLength = length;
  return header;
}

}  // namespace

Result<std::optional<MP4BoxHeader>> ReadMP4BoxHeader(MatroskaSource& reader, int64_t offset, int64_t size) {
  if (offset < 0 || size - offset < 8) return std::optional<MP4BoxHeader>{};
  std::array<uint8_t, 16> head{};
  const size_t want = static_cast<size_t>(std::min<int64_t>(16, size - offset));
  const size_t got = TRY(reader.ReadAt(offset, std::span<uint8_t>(head.data(), want)));
  MP4BoxHeader header =
      MP4HeaderFromBytes(std::span<const uint8_t>(head.data(), got), static_cast<uint64_t>(size - offset));
  if (header.size == 0) return std::optional<MP4BoxHeader>{};
  return std::optional<MP4BoxHeader>(std::move(header));
}

MP4BoxHeader ReadMP4BoxHeaderFrom(std::span<const uint8_t> buffer, size_t offset) {
  if (offset >= buffer.size()) return {};
  const std::span<const uint8_t> rest = buffer.subspan(offset);
  return MP4HeaderFromBytes(rest.first(std::min<size_t>(16, rest.size())), rest.size());
}

std::span<const uint8_t> SliceMP4Box(std::span<const uint8_t> buffer, size_t start, const MP4BoxHeader& header) {
  if (header.size < header.headerLength || start > buffer.size() || header.size > buffer.size() - start) return {};
  return buffer.subspan(start + header.headerLength, header.size - header.headerLength);
}

std::optional<std::span<const uint8_t>> FindMP4Box(std::span<const uint8_t> buffer, std::string_view type) {
  size_t offset = 0;
  while (buffer.size() - offset >= 8) {
    const uint32_t size = MP4U32(buffer, offset);
    if (size < 8 || size > buffer.size() - offset) return std::nullopt;
    if (MP4TypeIs(buffer, offset + 4, type)) return buffer.subspan(offset + 8, size - 8);
    offset += size;
  }
  return std::nullopt;
}

std::optional<std::span<const uint8_t>> FindMP4ChildBox(std::span<const uint8_t> bytes, int64_t start,
                                                        std::string_view type) {
  if (start < 0 || static_cast<uint64_t>(start) > bytes.size()) return std::nullopt;
  size_t offset = static_cast<size_t>(start);
  while (bytes.size() - offset >= 8) {
    const size_t left = bytes.size() - offset;
    const uint32_t size32 = MP4U32(bytes, offset);
    uint64_t size = size32;
    size_t header = 8;
    if (size32 == 0) {
      size = left;
    } else if (size32 == 1) {
      if (left < 16) return std::nullopt;
      size = MP4U64(bytes, offset + 8);
      header = 16;
    }
    if (size < header || size > left) return std::nullopt;
    if (MP4TypeIs(bytes, offset + 4, type)) return bytes.subspan(offset + header, size - header);
    offset += size;
  }
  return std::nullopt;
}

std::optional<std::span<const uint8_t>> FindMP4BoxByName(std::span<const uint8_t> bytes, std::string_view type) {
  if (type.size() != 4 || bytes.size() < 4) return std::nullopt;
  for (size_t p = 0; p + 4 <= bytes.size(); ++p) {
    if (!MP4TypeIs(bytes, p, type)) continue;
    if (p < 4) continue;
    const uint32_t size = MP4U32(bytes, p - 4);
    if (size < 8 || size > bytes.size() - (p - 4)) continue;
    return bytes.subspan(p + 4, size - 8);
  }
  return std::nullopt;
}

std::string MapHandlerType(std::string_view type) {
  if (type == "vide") return "Video";
  if (type == "soun") return "Audio";
  if (type == "text" || type == "sbtl" || type == "subt") return "Text";
  return {};
}

std::optional<MP4TrackHeader> ParseTkhd(std::span<const uint8_t> payload) {
  if (payload.size() < 20) return std::nullopt;
  MP4TrackHeader header;
  const uint8_t version = payload[0];
  header.enabled = (payload[3] & 0x01) != 0;
  if (version == 0) {
    if (payload.size() < 36) return std::nullopt;
    header.creation = MP4U32(payload, 4);
    header.modification = MP4U32(payload, 8);
    header.id = MP4U32(payload, 12);
    const uint32_t duration = MP4U32(payload, 20);
    header.duration = duration == 0xFFFFFFFFu ? 0 : duration;
    header.alternateGroup = MP4U16(payload, 34);
  } else if (version == 1) {
    if (payload.size() < 48) return std::nullopt;
    header.creation = MP4U64(payload, 4);
    header.modification = MP4U64(payload, 12);
    header.id = MP4U32(payload, 20);
    const uint64_t duration = MP4U64(payload, 28);
    header.duration = duration == ~uint64_t{0} ? 0 : duration;
    header.alternateGroup = MP4U16(payload, 46);
  } else {
    return std::nullopt;
  }
  return header;
}

std::vector<uint32_t> ParseMP4ChapterTrackRefs(std::span<const uint8_t> payload) {
  std::vector<uint32_t> ids;
  const auto chap = FindMP4Box(payload, "chap");
  if (!chap) return ids;
  for (size_t at = 0; at + 4 <= chap->size(); at += 4) {
    if (const uint32_t id = MP4U32(*chap, at); id != 0) ids.push_back(id);
  }
  return ids;
}

void MarkMP4ChapterTracks(std::vector<MP4Track>& tracks) {
  for (size_t i = 0; i < tracks.size(); ++i) {
    const std::vector<uint32_t> refs = tracks[i].chapterTrackRefs;
    const uint32_t referrer = tracks[i].ID;
    for (const uint32_t id : refs) {
      for (MP4Track& track : tracks) {
        if (track.ID != id) continue;
        track.Kind = "Menu";
        track.menuForTrackID = referrer;
      }
    }
  }
}

std::optional<MP4Track> ParseMdia(std::span<const uint8_t> payload) {
  std::string handlerType;
  std::string handlerName;
  std::optional<MP4MediaHeader> media;
  MP4SampleInfo sample;
  WalkMP4Boxes(payload, [&](const MP4BoxHeader& box, std::span<const uint8_t> body) {
    if (box.type == "hdlr") {
      handlerType = body.size() > 19 ? std::string(reinterpret_cast<const char*>(body.data()) + 8, 4) : "";
      handlerName = ParseHdlrName(body);
    } else if (box.type == "mdhd") {
      if (auto parsed = ParseMdhdMeta(body)) media = std::move(parsed);
    } else if (box.type == "minf") {
      if (auto found = ParseMinfSample(body)) sample = std::move(*found);
    }
  });
  const std::string kind = MapHandlerType(handlerType);
  if (kind.empty()) return std::nullopt;
  MP4Track track;
  track.Kind = kind;
  track.Format = sample.Format.empty() ? kind : sample.Format;
  track.HandlerName = std::move(handlerName);
  track.HandlerType = std::move(handlerType);
  if (media) {
    track.LanguageCode = media->language;
    track.DurationSeconds = media->seconds;
    track.mediaDurationTicks = media->durationTicks;
    track.Timescale = media->timescale;
  }
  track.Fields = std::move(sample.Fields);
  track.SampleCount = sample.SampleCount;
  track.SampleBytes = sample.SampleBytes;
  track.SampleSizeHead = std::move(sample.SampleSizeHead);
  track.SampleSizeTail = std::move(sample.SampleSizeTail);
  track.SampleDelta = sample.SampleDelta;
  track.sampleDurationTicks = sample.sampleDurationTicks;
  track.LastSampleDelta = sample.LastSampleDelta;
  track.VariableDeltas = sample.VariableDeltas;
  track.MinimumSampleDelta = sample.MinimumSampleDelta;
  track.MaximumSampleDelta = sample.MaximumSampleDelta;
  track.FirstChunkOff = sample.FirstChunkOff;
  track.Width = sample.Width;
  track.Height = sample.Height;
  track.canonicalSeed = std::move(sample.canonicalSeed);
  track.sampleEntryType = std::move(sample.sampleEntryType);
  track.nonEmptySampleCount = sample.nonEmptySampleCount;
  track.chunkOffsetsHead = std::move(sample.chunkOffsetsHead);
  track.sampleToChunk = std::move(sample.sampleToChunk);
  track.hevcNALLengthSize = sample.hevcNALLengthSize;
  track.avcNALLengthSize = sample.avcNALLengthSize;
  track.avcSPS = std::move(sample.avcSPS);
  track.avcParameterSets = std::move(sample.avcParameterSets);
  track.hevcSEI = std::move(sample.hevcSEI);
  track.sampleStartsHead = std::move(sample.sampleStartsHead);
  track.dolbyVision = std::move(sample.dolbyVision);
  track.hasDolbyVision = sample.hasDolbyVision;
  track.hevcContainerMastering = sample.hevcContainerMastering;
  track.hevcContainerCLL = sample.hevcContainerCLL;
  return track;
}

std::optional<MP4Track> ParseTrak(std::span<const uint8_t> payload, uint32_t movieTimescale) {
  std::optional<MP4TrackHeader> header;
  std::vector<MP4EditEntry> edits;
  MP4EditSummary summary;
  std::vector<uint32_t> refs;
  std::string title;
  std::optional<MP4Track> base;
  WalkMP4Boxes(payload, [&](const MP4BoxHeader& box, std::span<const uint8_t> body) {
    if (box.type == "tkhd") {
      if (auto parsed = ParseTkhd(body)) header = parsed;
    } else if (box.type == "edts") {
      if (movieTimescale == 0) return;
      if (auto list = ParseEdts(body); !list.empty()) edits = std::move(list);
      if (const MP4EditSummary s = SummarizeMP4EditList(edits, movieTimescale); s.seconds > 0) summary = s;
    } else if (box.type == "tref") {
      refs = ParseMP4ChapterTrackRefs(body);
    } else if (box.type == "udta") {
      title = ParseMP4TrackName(body);
    } else if (box.type == "mdia") {
      if (auto parsed = ParseMdia(body)) base = std::move(parsed);
    }
  });
  if (!base) return std::nullopt;
  MP4Track& track = *base;
  if (header && header->id != 0) track.ID = header->id;
  if (summary.seconds > 0) {
    track.EditDuration = summary.seconds;
    track.EditMediaTime = summary.mediaTime;
  }
  track.editList = std::move(edits);
  if (header) {
    track.Default = header->enabled;
    track.AlternateGroup = header->alternateGroup;
    track.CreationTime = header->creation;
    track.ModificationTime = header->modification;
    track.trackDurationTicks = header->duration;
    track.movieTimescale = movieTimescale;
  }
  track.chapterTrackRefs = std::move(refs);
  track.trackTitle = std::move(title);
  return base;
}

std::optional<MP4Info> ParseMoov(std::span<const uint8_t> payload) {
  MP4Info info;
  WalkMP4Boxes(payload, [&](const MP4BoxHeader& box, std::span<const uint8_t> body) {
    if (box.type == "mvhd") {
      if (const auto movie = ParseMvhdMeta(body)) {
        info.Container.DurationSeconds = movie->seconds;
        info.MovieTimescale = movie->timescale;
        info.MovieCreationTime = movie->creation;
        info.MovieModificationTime = movie->modification;
      }
    } else if (box.type == "udta") {
      for (Field& field : ParseMP4UserMetadata(body)) info.General.push_back(std::move(field));
      for (JsonKV& kv : ParseMP4UnknownUserMetadata(body)) {
        info.General.push_back(Field{kv.Key, kv.Val});
        info.GeneralExtra.push_back(std::move(kv));
      }
      if (std::string app = ParseMP4WritingApp(body); !app.empty()) {
        info.General.push_back(Field{"Writing application", std::move(app)});
      }
      if (std::string description = ParseMP4Description(body); !description.empty()) {
        info.General.push_back(Field{"Description", std::move(description)});
      }
      for (MP4Chapter& chapter : ParseMP4Chpl(body)) info.Chapters.push_back(std::move(chapter));
    } else if (box.type == "trak") {
      if (auto track = ParseTrak(body, info.MovieTimescale)) info.Tracks.push_back(std::move(*track));
    }
  });
  MarkMP4ChapterTracks(info.Tracks);
  if (info.Container.DurationSeconds > 0 || !info.Tracks.empty()) return info;
  return std::nullopt;
}

namespace {

// The payload of a box read whole; a short read (end of file) keeps the bytes read.
Result<std::vector<uint8_t>> ReadMP4Payload(MatroskaSource& reader, int64_t offset, uint64_t length) {
  std::vector<uint8_t> payload(length);
  const size_t got = TRY(reader.ReadAt(offset, payload));
  payload.resize(got);
  return payload;
}

}  // namespace

Result<std::optional<MP4Info>> ParseMP4(MatroskaSource& reader, int64_t size) {
  std::vector<Field> brands;
  int64_t offset = 0;
  while (offset <= size - 8) {
    const std::optional<MP4BoxHeader> header = TRY(ReadMP4BoxHeader(reader, offset, size));
    if (!header) break;
    const uint64_t length = header->size - header->headerLength;
    const int64_t body = offset + static_cast<int64_t>(header->headerLength);
    if (header->type == "ftyp") {
      // A file-type box is a few brands: one claiming more than the movie box may is not read.
      if (length <= kMP4MovieLimit) {
        const std::vector<uint8_t> payload = TRY(ReadMP4Payload(reader, body, length));
        for (Field& field : ParseFtyp(payload)) brands.push_back(std::move(field));
      }
    } else if (header->type == "moov") {
      if (length > kMP4MovieLimit) return std::optional<MP4Info>{};
      const std::vector<uint8_t> payload = TRY(ReadMP4Payload(reader, body, length));
      if (std::optional<MP4Info> info = ParseMoov(payload)) {
        std::vector<Field> general = std::move(brands);
        for (Field& field : info->General) general.push_back(std::move(field));
        info->General = std::move(general);
        return info;
      }
    }
    offset += static_cast<int64_t>(header->size);
  }
  return std::optional<MP4Info>{};
}

}  // namespace strev::mediaanalyzer
