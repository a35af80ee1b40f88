#include "mediaanalyzer/internal/matroska_segment.h"

#include <algorithm>

#include "mediaanalyzer/internal/matroska_encoders.h"
#include "mediaanalyzer/internal/matroska_info.h"
#include "mediaanalyzer/internal/matroska_tracks.h"

namespace strev::mediaanalyzer {

namespace matroska_segment_detail {

constexpr uint64_t kEBMLHeader = 0x1A45DFA3;
constexpr uint64_t kDocTypeVersion = 0x4287;
constexpr uint64_t kSeekHead = 0x114D9B74;
constexpr uint64_t kSeek = 0x4DBB;
constexpr uint64_t kSeekID = 0x53AB;
constexpr uint64_t kSeekPosition = 0x53AC;
constexpr uint64_t kInfo = 0x1549A966;
constexpr uint64_t kErrorDetection = 0x6BAA;

std::optional<uint64_t> Unsigned8(EbmlBytes data) {
  if (data.empty() || data.size() > 8) return std::nullopt;
  return ReadEbmlUnsigned(data);
}

std::string FirstField(const std::vector<Field>& fields, std::string_view name) {
  for (const Field& f : fields) {
    if (f.Name == name) return f.Value;
  }
  return {};
}

}  // namespace matroska_segment_detail

std::vector<Field> ParseMatroskaHeader(EbmlBytes payload) {
  using namespace matroska_segment_detail;
  uint64_t version = 0;
  WalkEbml(payload, [&](const EbmlElement& e) {
    if (e.id == kDocTypeVersion) {
      if (const auto v = Unsigned8(e.data)) version = *v;
    }
  });
  if (version == 0) return {};
  return {{"Format version", "Version " + std::to_string(version)}};
}

std::optional<MatroskaParseResult> ParseMatroskaSegmentWithBudget(EbmlBytes payload, EmbeddedAssetBudget& budget) {
  using namespace matroska_segment_detail;
  MatroskaParseResult r;
  std::vector<Field> errorFields;
  std::vector<EbmlBytes> tracks, chapters;
  MatroskaTagTexts encoders, settings, languages;
  MatroskaTagStatsMap stats;
  WalkEbml(payload, [&](const EbmlElement& e) {
    switch (e.id) {
      case kInfo: {
        MatroskaInfo info = ParseMatroskaInfo(e.data);
        if (info.ok) {
          r.durationSeconds = info.durationSeconds;
          r.timecodeScale = info.timecodeScale;
          r.durationPrecision = info.durationPrecision;
          r.general.insert(r.general.end(), info.fields.begin(), info.fields.end());
        }
        break;
      }
      case kErrorDetection: {
        const std::string label = MatroskaErrorDetectionLabel(e.data);
        if (!label.empty()) errorFields.push_back({"ErrorDetectionType", label});
        break;
      }
      case kMatroskaTracksID:
        tracks.push_back(e.data);
        break;
      case kMatroskaTagsID: {
        MatroskaTagsResult t = ParseMatroskaTags(e.data, FirstField(r.general, "Encoded date"),
                                                 FirstField(r.general, "Writing application"));
        for (auto& [uid, v] : t.encoders) {
          if (!v.empty()) encoders[uid] = v;
        }
        for (auto& [uid, v] : t.settings) {
          if (!v.empty()) settings[uid] = v;
        }
        for (auto& [uid, v] : t.languages) {
          if (!v.empty() && languages[uid].empty()) languages[uid] = v;
        }
        for (auto& [uid, s] : t.stats) MergeMatroskaTagStats(stats[uid], s);
        for (auto& [k, v] : t.generalValues) {
          if (r.generalTags[k].empty()) r.generalTags[k] = v;
        }
        MergeMatroskaScopedTags(r.scopedTags, t.scoped);
        break;
      }
      case kMatroskaAttachmentsID:
        if (!e.incomplete) {
          for (MatroskaAttachment& a : ParseMatroskaAttachmentsWithBudget(e.data, budget)) {
            r.attachmentNames.push_back(a.name);
            AppendMatroskaAttachmentUnique(r.attachments, std::move(a));
          }
        }
        break;
      case kMatroskaChaptersID:
        if (!e.incomplete) chapters.push_back(e.data);
        break;
      default:
        break;
    }
  });
  std::erase_if(languages, [](const auto& kv) { return kv.second.empty(); });
  for (EbmlBytes t : tracks) {
    MatroskaTracks parsed = ParseMatroskaTracks(t, r.durationPrecision, r.timecodeScale, r.durationSeconds);
    if (parsed.ok) std::move(parsed.streams.begin(), parsed.streams.end(), std::back_inserter(r.streams));
  }
  if ((!encoders.empty() || !settings.empty()) && !r.streams.empty()) ApplyMatroskaEncoders(r.streams, encoders, settings);
  if (!languages.empty() && !r.streams.empty()) ApplyMatroskaTagLanguages(r.streams, languages);
  r.general.insert(r.general.end(), errorFields.begin(), errorFields.end());
  if (!stats.empty()) r.tagStats = std::move(stats);
  const bool hasErrorLabel = std::any_of(r.general.begin(), r.general.end(), [](const Field& f) {
    return f.Name == "ErrorDetectionType" && !f.Value.empty();
  });
  if (!hasErrorLabel && MatroskaHasCRC(payload)) r.general.push_back({"ErrorDetectionType", "Per level 1"});
  if (!chapters.empty()) {
    std::vector<MatroskaEdition> editions;
    const uint64_t scale = r.timecodeScale != 0 ? r.timecodeScale : 1000000;
    for (EbmlBytes c : chapters) {
      auto more = ParseMatroskaChapterEditions(c, scale);
      std::move(more.begin(), more.end(), std::back_inserter(editions));
    }
    AppendMatroskaChapterMenus(r.streams, editions);
  }
  if (!(r.durationSeconds > 0) && r.streams.empty()) return std::nullopt;
  return r;
}

std::optional<MatroskaParseResult> ParseMatroskaWithBudget(EbmlBytes head, EmbeddedAssetBudget& budget) {
  using namespace matroska_segment_detail;
  std::vector<Field> header;
  EbmlWalker walker(head);
  EbmlElement e;
  while (walker.Next(e)) {
    if (e.id == kEBMLHeader) {
      header = ParseMatroskaHeader(e.data);
    } else if (e.id == kMatroskaSegmentID) {
      auto r = ParseMatroskaSegmentWithBudget(e.data, budget);
      if (!r) continue;
      std::vector<Field> general = header;
      general.insert(general.end(), r->general.begin(), r->general.end());
      r->general = std::move(general);
      r->segmentOffset = static_cast<int64_t>(e.dataOffset);
      const EbmlVint size = ReadEbmlSize(head, e.headerOffset + ReadEbmlID(head, e.headerOffset).length);
      r->segmentSize = (size.ok && size.value != kEbmlUnknownSize) ? static_cast<int64_t>(size.value) : 0;
      return r;
    }
  }
  return std::nullopt;
}

std::optional<MatroskaSeekEntry> ParseMatroskaSeekEntry(EbmlBytes payload) {
  using namespace matroska_segment_detail;
  std::optional<uint64_t> id, position;
  WalkEbml(payload, [&](const EbmlElement& e) {
    if (e.id == kSeekID) {
      if (auto v = Unsigned8(e.data)) id = v;
    } else if (e.id == kSeekPosition) {
      if (auto v = Unsigned8(e.data)) position = v;
    }
  });
  if (!id || !position) return std::nullopt;
  return MatroskaSeekEntry{*id, *position};
}

std::vector<uint64_t> ParseMatroskaSeekHeadPositions(EbmlBytes payload, uint64_t id) {
  using namespace matroska_segment_detail;
  std::vector<uint64_t> out;
  WalkEbml(payload, [&](const EbmlElement& e) {
    if (e.id != kSeek) return;
    if (const auto entry = ParseMatroskaSeekEntry(e.data); entry && entry->id == id) out.push_back(entry->position);
  });
  return out;
}

std::vector<uint64_t> FindMatroskaSeekPositions(EbmlBytes buffer, int64_t segmentOffset, uint64_t id) {
  using namespace matroska_segment_detail;
  std::vector<uint64_t> out;
  if (segmentOffset <= 0 || static_cast<uint64_t>(segmentOffset) >= buffer.size()) return out;
  EbmlWalker walker(buffer, static_cast<size_t>(segmentOffset));
  EbmlElement e;
  while (walker.Next(e)) {
    if (e.id != kSeekHead) continue;
    for (uint64_t p : ParseMatroskaSeekHeadPositions(e.data, id)) {
      if (std::find(out.begin(), out.end(), p) != out.end()) continue;
      out.push_back(p);
      if (id == kMatroskaAttachmentsID && out.size() >= 16) return out;
    }
  }
  return out;
}

std::optional<uint64_t> FindMatroskaSeekPosition(EbmlBytes buffer, int64_t segmentOffset, uint64_t id) {
  const auto all = FindMatroskaSeekPositions(buffer, segmentOffset, id);
  if (all.empty()) return std::nullopt;
  return all.front();
}

}  // namespace strev::mediaanalyzer
