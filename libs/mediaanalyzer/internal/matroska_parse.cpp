#include "mediaanalyzer/internal/matroska_parse.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/dolby_vision.h"
#include "mediaanalyzer/internal/matroska_audio_results.h"
#include "mediaanalyzer/internal/matroska_encoders.h"
#include "mediaanalyzer/internal/matroska_finish.h"
#include "mediaanalyzer/internal/matroska_stats.h"
#include "mediaanalyzer/internal/matroska_tag_stats_apply.h"
#include "mediaanalyzer/internal/matroska_tracks.h"
#include "mediaanalyzer/internal/matroska_video_results.h"
#include "mediaanalyzer/internal/numbers.h"
#include "mediaanalyzer/internal/read_buffer.h"

namespace strev::mediaanalyzer {

namespace matroska_parse_detail {

// Exactly `out.size()` bytes at `offset`; false on an error or a short read.
bool ReadFull(MatroskaSource& source, int64_t offset, std::span<uint8_t> out) {
  const auto got = source.ReadAt(offset, out);
  return got && *got == out.size();
}

std::string FirstField(const std::vector<Field>& fields, std::string_view name) {
  for (const Field& f : fields) {
    if (f.Name == name) return f.Value;
  }
  return {};
}

bool IsEndOfData(const Error& err) { return err.Is(ErrMatroskaUnexpectedEnd); }

struct TagNeeds {
  bool audioLanguage = false;
  bool encoders = false;
};

TagNeeds FindTagNeeds(const std::vector<Stream>& streams) {
  TagNeeds needs;
  for (const Stream& s : streams) {
    const std::string format = MatroskaStreamScalar("Format", s);
    if (s.Kind == kKindAudio) {
      if (MatroskaStreamScalar("Language", s).empty()) needs.audioLanguage = true;
      if (MatroskaStreamDisplay("Writing library", s).empty() &&
          (format == "AC-3" || format == "FLAC" || format == "Opus" || format == "E-AC-3")) {
        needs.encoders = true;
      }
    } else if (s.Kind == kKindVideo && format == "AVC") {
      if (MatroskaStreamDisplay("Writing library", s).empty() || MatroskaStreamDisplay("Encoding settings", s).empty()) {
        needs.encoders = true;
      }
    }
  }
  return needs;
}

bool HasValue(const std::map<std::string, std::string>& m, const std::string& key) {
  const auto it = m.find(key);
  return it != m.end() && !it->second.empty();
}

void ReadTags(MatroskaSource& source, int64_t size, EbmlBytes head, MatroskaParseResult& r, const TagNeeds& needs) {
  const std::string encodedDate = FirstField(r.general, "Encoded date");
  const std::string writingApp = FirstField(r.general, "Writing application");
  MatroskaTagsResult tags;
  MatroskaScopedTags pending;
  bool found = false;
  if (const auto pos = FindMatroskaSeekPosition(head, r.segmentOffset, kMatroskaTagsID)) {
    if (const auto offset = CheckedEmbeddedOffset(r.segmentOffset, *pos, size)) {
      ReadBuffer region(static_cast<size_t>(std::min<int64_t>(size - *offset, kMatroskaTagsRegion)));
      if (matroska_parse_detail::ReadFull(source, *offset, region.span())) {
        tags = ParseMatroskaTagsFromBuffer(region.span(), encodedDate, writingApp);
        found = MatroskaTagsHaveData(tags);
        if (found) pending = tags.scoped;
      }
    }
  }
  if (!found) {
    const int64_t n = std::min<int64_t>(size, kMatroskaExtendedHead);
    std::optional<ReadBuffer> extended;
    EbmlBytes chosen = head;
    if (n > static_cast<int64_t>(head.size())) {
      extended.emplace(static_cast<size_t>(n));
      std::memcpy(extended->span().data(), head.data(), head.size());
      if (matroska_parse_detail::ReadFull(source, static_cast<int64_t>(head.size()),
                                          extended->span().subspan(head.size()))) {
        chosen = extended->span();
      }
    }
    tags = ParseMatroskaTagsFromBuffer(chosen, encodedDate, writingApp);
    MergeMatroskaScopedTags(pending, tags.scoped);
  }
  const bool languagesComplete =
      !needs.audioLanguage || MatroskaHasCompleteTagLanguages(r.streams, tags.languages);
  const bool statsComplete = MatroskaHasCompleteCombinedTagStats(r.streams, r.tagStats, tags.stats);
  const bool generalEncoder = HasValue(r.generalTags, "ENCODER") || HasValue(tags.generalValues, "ENCODER");
  const bool encodersComplete =
      !needs.encoders || MatroskaHasCompleteTagEncoders(r.streams, tags.encoders, tags.settings);
  if (!(languagesComplete && statsComplete && generalEncoder && encodersComplete) && size > kMatroskaTail) {
    ReadBuffer tail(static_cast<size_t>(kMatroskaTail));
    if (matroska_parse_detail::ReadFull(source, size - kMatroskaTail, tail.span())) {
      MatroskaTagsResult t = ParseMatroskaTagsFromBuffer(tail.span(), encodedDate, writingApp);
      MergeMatroskaTagEncoders(tags.encoders, t.encoders);
      MergeMatroskaTagValues(tags.settings, t.settings);
      MergeMatroskaTagValues(tags.languages, t.languages);
      MergeMatroskaTailTagStats(tags.stats, t.stats);
      for (const auto& [k, v] : t.generalValues) {
        if (!HasValue(tags.generalValues, k)) tags.generalValues[k] = v;
      }
      MergeMatroskaScopedTags(pending, t.scoped);
    }
  }
  for (const auto& [uid, s] : tags.stats) MergeMatroskaTagStats(r.tagStats[uid], s);
  if ((!tags.encoders.empty() || !tags.settings.empty()) && !r.streams.empty()) {
    ApplyMatroskaEncoders(r.streams, tags.encoders, tags.settings);
  }
  if (!tags.languages.empty() && !r.streams.empty()) ApplyMatroskaTagLanguages(r.streams, tags.languages);
  for (const auto& [k, v] : tags.generalValues) {
    if (!HasValue(r.generalTags, k)) r.generalTags[k] = v;
  }
  MergeMatroskaScopedTags(r.scopedTags, pending);
}

void CreateProbes(const std::vector<Stream>& streams, double speed, MatroskaAudioProbes& audio,
                  MatroskaVideoProbes& video) {
  const bool full = speed >= 1;
  for (const Stream& s : streams) {
    const uint64_t track = StreamTrackNumber(s);
    if (track == 0) continue;
    const std::string format = MatroskaStreamScalar("Format", s);
    const MatroskaTrackCarry& carry = MatroskaCarryOf(s);
    if (s.Kind == kKindAudio) {
      // AAC raw-data-block walking is not available: an AAC track gets no probe, so that a
      // probe that can never finish does not hold the scan open to its work limit.
      if (format != "AC-3" && format != "E-AC-3" && format != "DTS" && format != "TrueHD" && format != "MPEG Audio") {
        continue;
      }
      MatroskaAudioProbe p;
      p.format = format;
      p.headerStrip = carry.headerStripBytes;
      p.dependentEAC3 = MatroskaStreamScalar("CodecID", s) == "A_EAC3" && MatroskaStreamScalar("Channels", s) == "8";
      if (format == "E-AC-3") {
        p.parseJOC = true;
        if (carry.eac3Dec3.hasJOCComplex) {
          p.info.jocComplexity = carry.eac3Dec3.jocComplexity;
          p.info.hasJOCComplex = true;
        }
        if (carry.eac3Dec3.hasJOC) p.info.hasJOC = true;
        p.collect = true;
        if (!full) {
          p.targetPackets = 300;
          p.jocStopPackets = 198;
        }
      } else if (format == "AC-3") {
        p.collect = true;
        if (!full) p.targetPackets = 300;
      } else if (format == "DTS" || format == "MPEG Audio") {
        if (!full) p.targetPackets = 1;
      } else if (format == "TrueHD") {
        if (!full) {
          p.targetPackets = 1;
          if (const auto rate = ParseInt(MatroskaStreamScalar("SamplingRate", s))) {
            p.truehd.sampleRate = static_cast<int>(*rate);
          }
        }
      }
      audio[track] = std::move(p);
    } else if (s.Kind == kKindVideo) {
      MatroskaVideoProbe p;
      p.codec = format;
      if (format == "AVC") {
        p.nalLengthSize = carry.nalLengthSize;
        p.h264SPS = carry.h264SPS;
        p.headerStrip = carry.headerStripBytes;
        if (!full) p.targetPackets = 300;
      } else if (format == "HEVC") {
        if (carry.nalLengthSize <= 0) continue;
        p.nalLengthSize = carry.nalLengthSize;
        p.hevcSPS = carry.h264SPS;
        p.headerStrip = carry.headerStripBytes;
        p.writingLib = carry.hevcX265Library;
        p.encoding = carry.hevcX265Settings;
        p.targetPackets = 300;
      } else if (format == "MPEG Video") {
        p = NewMatroskaMPEG2VideoProbe(carry.codecPrivate);
      } else if (format == "MPEG-4 Visual") {
        p.targetPackets = 64;
      } else if (format == "VP9" || format == "AV1") {
        p.targetPackets = 8;
      } else {
        continue;
      }
      video[track] = std::move(p);
    }
  }
}

}  // namespace matroska_parse_detail

double MatroskaParseSpeed(double parse_speed, bool has_parse_speed) {
  double speed = has_parse_speed ? parse_speed : 0.5;
  // A speed that is not a number would lift every bound of the scan: it reads as the default.
  if (std::isnan(speed)) speed = 0.5;
  return std::clamp(speed, 0.0, 1.0);
}

int MatroskaAACProbeTargetFrames(double speed) {
  if (speed < 0.3) return 8;
  if (speed < 0.5) return 32;
  return 128;
}

Result<MatroskaTracksRead> ScanMatroskaTracksFromFile(MatroskaSource& source, int64_t offset, int64_t size,
                                                      int durationPrecision, uint64_t timecodeScale,
                                                      double durationSeconds) {
  MatroskaTracksRead out;
  if (!(offset > 0 && offset < size)) return out;
  EbmlReader reader(source, offset, size - offset, true, 262144);
  const auto id = reader.ReadVintID();
  if (!id) {
    if (matroska_parse_detail::IsEndOfData(id.error())) return out;
    return id.error();
  }
  if (id->value != kMatroskaTracksID) return out;
  const auto length = reader.ReadVintSize();
  if (!length) {
    if (matroska_parse_detail::IsEndOfData(length.error())) return out;
    return length.error();
  }
  if (*length < 0 || *length > kMatroskaTracksReadLimit || *length > size - offset - reader.position()) return out;
  const auto payload = reader.ReadN(*length);
  if (!payload) {
    if (matroska_parse_detail::IsEndOfData(payload.error())) return out;
    return payload.error();
  }
  MatroskaTracks tracks = ParseMatroskaTracks(*payload, durationPrecision, timecodeScale, durationSeconds);
  out.streams = std::move(tracks.streams);
  out.found = tracks.ok;
  return out;
}

std::vector<MatroskaEdition> ScanMatroskaChaptersFromFile(MatroskaSource& source, int64_t offset, int64_t size) {
  if (!(offset > 0 && offset < size)) return {};
  EbmlReader reader(source, offset, size - offset, true, 65536);
  const auto id = reader.ReadVintID();
  if (!id || id->value != kMatroskaChaptersID) return {};
  const auto length = reader.ReadVintSize();
  if (!length || *length < 0 || *length > kMatroskaChaptersReadLimit) return {};
  const auto payload = reader.ReadN(*length);
  if (!payload) return {};
  return ParseMatroskaChapterEditions(*payload, 1000000);
}

std::optional<MatroskaParseResult> ParseMatroskaForAnalysis(MatroskaSource& source, int64_t size, double parse_speed,
                                                            bool has_parse_speed) {
  using namespace matroska_parse_detail;
  const double speed = MatroskaParseSpeed(parse_speed, has_parse_speed);
  const bool full = speed >= 1;
  if (size <= 0) return std::nullopt;
  ReadBuffer head(static_cast<size_t>(std::min<int64_t>(size, kMatroskaHeadBytes)));
  const auto got = source.ReadAt(0, head.span());
  if (!got) return std::nullopt;
  // After a short read the rest of the head reads as zero bytes.
  std::fill(head.span().begin() + static_cast<std::ptrdiff_t>(*got), head.span().end(), uint8_t{0});
  const EbmlBytes headBytes(head.span());
  EmbeddedAssetBudget budget;
  auto parsed = ParseMatroskaWithBudget(headBytes, budget);
  if (!parsed) return std::nullopt;
  MatroskaParseResult& r = *parsed;
  const bool beyondHead = size > static_cast<int64_t>(head.size());

  if (r.streams.empty() && beyondHead && r.segmentOffset > 0) {
    if (const auto pos = FindMatroskaSeekPosition(headBytes, r.segmentOffset, kMatroskaTracksID)) {
      if (const auto offset = CheckedEmbeddedOffset(r.segmentOffset, *pos, size)) {
        auto tracks = ScanMatroskaTracksFromFile(source, *offset, size, r.durationPrecision, r.timecodeScale,
                                                 r.durationSeconds);
        if (!tracks) return std::nullopt;
        if (tracks->found) r.streams = std::move(tracks->streams);
      }
    }
  }

  // Dolby Vision comes only from the HEVC track's own configuration records (CodecPrivate and
  // BlockAdditionMapping), never from a search of the head: attachment or media bytes that
  // happen to hold a record must not name the file "Dolby Vision".
  for (const Stream& s : r.streams) {
    if (s.Kind != kKindVideo || MatroskaStreamScalar("Format", s) != "HEVC") continue;
    const MatroskaTrackCarry& carry = MatroskaCarryOf(s);
    const std::string text = carry.hasDolbyVision ? FormatDolbyVisionHDR(carry.dolbyVision) : std::string();
    if (!text.empty()) {
      for (Stream& v : r.streams) {
        if (v.Kind != kKindVideo) continue;
        const bool has = std::any_of(v.Fields.begin(), v.Fields.end(),
                                     [](const Field& f) { return f.Name == "HDR format" && !f.Value.empty(); });
        if (!has) v.Fields = InsertFieldBefore(std::move(v.Fields), "HDR format", text, "Codec ID");
      }
    }
    break;
  }

  if (r.segmentOffset > 0 && size > r.segmentOffset) {
    if (r.segmentSize < 1 || r.segmentSize > size - r.segmentOffset) r.segmentSize = size - r.segmentOffset;
  }

  if (r.segmentOffset > 0 && r.segmentSize > 0 && r.timecodeScale != 0) {
    if (beyondHead) {
      const bool hasMenu = std::any_of(r.streams.begin(), r.streams.end(), [](const Stream& s) {
        return s.Kind == kKindMenu;
      });
      if (!hasMenu) {
        if (const auto pos = FindMatroskaSeekPosition(headBytes, r.segmentOffset, kMatroskaChaptersID)) {
          if (const auto offset = CheckedEmbeddedOffset(r.segmentOffset, *pos, size)) {
            const auto editions = ScanMatroskaChaptersFromFile(source, *offset, size);
            if (!editions.empty()) AppendMatroskaChapterMenus(r.streams, editions);
          }
        }
      }
      std::vector<int64_t> offsets;
      for (uint64_t pos : FindMatroskaSeekPositions(headBytes, r.segmentOffset, kMatroskaAttachmentsID)) {
        if (const auto offset = CheckedEmbeddedOffset(r.segmentOffset, pos, size)) offsets.push_back(*offset);
      }
      if (offsets.empty()) {
        static constexpr uint8_t kID[4] = {0x19, 0x41, 0xA4, 0x69};
        const auto from = headBytes.begin() + r.segmentOffset;
        const auto it = std::search(from, headBytes.end(), std::begin(kID), std::end(kID));
        if (it != headBytes.end()) offsets.push_back(r.segmentOffset + (it - from));
      }
      std::vector<MatroskaAttachment> scanned;
      for (int64_t offset : offsets) {
        auto more = ScanMatroskaAttachmentsFromFile(source, offset, size, budget);
        std::move(more.begin(), more.end(), std::back_inserter(scanned));
      }
      if (!scanned.empty()) {
        std::vector<std::string> names;
        for (MatroskaAttachment& a : scanned) {
          names.push_back(a.name);
          AppendMatroskaAttachmentUnique(r.attachments, std::move(a));
        }
        r.attachmentNames = MergeMatroskaAttachmentNames(r.attachmentNames, names);
      }
    }

    const TagNeeds needs = FindTagNeeds(r.streams);
    const bool tagsNeeded = !MatroskaHasCompleteTagStats(r.streams, r.tagStats) || needs.audioLanguage ||
                            needs.encoders || !HasValue(r.generalTags, "ENCODER");
    if (tagsNeeded && beyondHead) ReadTags(source, size, headBytes, r, needs);

    const bool statsComplete = !r.tagStats.empty() && ApplyMatroskaTagStats(r.streams, r.tagStats, size);

    MatroskaAudioProbes audio;
    MatroskaVideoProbes video;
    CreateProbes(r.streams, speed, audio, video);

    const bool applyStats = !statsComplete && full;
    const bool applyCounts = !full && !statsComplete && size <= kMatroskaCountsLimit;
    const bool scan = applyStats || applyCounts;
    if (scan || !audio.empty() || !video.empty()) {
      int64_t counted = 0;
      std::set<uint64_t> firstTime;
      for (const Stream& s : r.streams) {
        const uint64_t track = StreamTrackNumber(s);
        if (track == 0) continue;
        ++counted;
        if (!scan && !full && (s.Kind == kKindVideo || s.Kind == kKindAudio)) firstTime.insert(track);
      }
      MatroskaPayloadStates states = NewMatroskaPayloadStates(r.streams, audio, video);
      MatroskaScanInput input;
      input.timecodeScale = static_cast<int64_t>(r.timecodeScale);
      input.fullScan = scan;
      input.countBytes = applyStats;
      input.parseSpeed = speed;
      input.trackCount = counted;
      input.payloadStates = &states;
      input.timedTracks = firstTime.empty() ? nullptr : &firstTime;
      MatroskaScanResult result = ScanMatroskaClusters(source, r.segmentOffset, r.segmentSize, audio, video, input);
      if (result.ok) {
        if (applyStats) {
          ApplyMatroskaStats(r.streams, result.stats, size);
        } else if (applyCounts) {
          ApplyMatroskaCounts(r.streams, result.stats);
        }
        ApplyMatroskaTrackDelays(r.streams, result.stats);
        ApplyMatroskaAudioProbes(r.streams, audio);
        ApplyMatroskaVideoProbes(r.streams, video);
      }
    }
  }

  RunMatroskaFinishing(r, size);
  return parsed;
}

}  // namespace strev::mediaanalyzer
