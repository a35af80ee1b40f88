#include "dolbyvision/analysis.h"

#include <array>

#include "dolbyvision/errors.h"
#include "dolbyvision/rpu_reader.h"

namespace strev::dolbyvision {

namespace {

constexpr int64_t kMaxRemaining = 1'048'576;
constexpr int64_t kMaxIdentity = 32'768;

Error label(std::string_view text) { return Wrap(ErrInvalidCallerMetadata, text); }

bool cm29Level(unsigned level) {
  return level == 1 || level == 2 || level == 4 || level == 5 || level == 6 || level == 255;
}


bool allAtMost(std::span<const int64_t> values, int64_t max) {
  for (int64_t v : values) {
    if (v > max) return false;
  }
  return true;
}

// The byte estimate of preflight: every rise is checked against the ceiling first.
class estimate {
 public:
  explicit estimate(int64_t max) : max_(max) {}
  bool add(int64_t n) {
    if (n < 0 || n > max_ - used_) return false;
    used_ += n;
    return true;
  }
  bool fits(int64_t n) const { return n >= 0 && n <= max_ - used_; }
  int64_t used() const { return used_; }

 private:
  int64_t max_;
  int64_t used_ = 0;
};

}  // namespace

bool validBlock(uint8_t level, uint16_t length, std::span<const int64_t> v) {
  for (int64_t value : v) {
    if (value > 65535 || (value < 0 && !(level == 2 && value == -1))) return false;
  }
  // Levels 9 and 10: the fixed values, then the custom primaries of the long form.
  auto display = [&](size_t fixed, uint16_t shortLength, uint16_t longLength) {
    const bool custom = length == longLength;
    if (length != shortLength && !custom) return false;
    if (v.size() != (custom ? fixed + 8 : fixed)) return false;
    if (!allAtMost(v.first(fixed), 4095) || v[0] > 255 || v[fixed - 1] > 255) return false;
    if ((v[fixed - 1] == 255) != custom) return false;
    for (size_t i = fixed; i < v.size(); ++i) {
      if (v[i] == 0) return false;
    }
    return true;
  };
  switch (level) {
    case 1:
    case 3: return length == 5 && v.size() == 3 && allAtMost(v, 4095);
    case 2: return length == 11 && v.size() == 7 && allAtMost(v.first(6), 4095) && v[6] >= -1 && v[6] <= 4095;
    case 4: return length == 3 && v.size() == 2 && allAtMost(v, 4095);
    case 5: return length == 7 && v.size() == 4 && allAtMost(v, 8191);
    case 6: return length == 8 && v.size() == 4 && allAtMost(v, 10000);
    case 8: {
      size_t want = 0;
      switch (length) {
        case 10: want = 7; break;
        case 12: want = 8; break;
        case 13: want = 9; break;
        case 19: want = 15; break;
        case 25: want = 21; break;
        default: return false;
      }
      if (v.size() != want || v[0] > 255) return false;
      for (size_t i = 1; i < v.size(); ++i) {
        if (v[i] > (i <= 8 ? 4095 : 255)) return false;
      }
      return true;
    }
    case 9: return display(1, 1, 17);
    case 10: return display(4, 5, 21) && !presetL10(v[0]);
    case 11: return length == 4 && v.size() == 4 && allAtMost(v, 255) && v[0] <= 15 && v[3] == 0;
    case 253: return length <= 66 && v.empty();
    case 254: return length == 2 && v.size() == 2 && allAtMost(v, 255);
    case 255: return length == 6 && v.size() == 6 && allAtMost(v, 255);
    default: return false;
  }
}

bool validateRecord(const RPU& rpu) {
  const Header& h = rpu.Header;
  const uint8_t profile = deriveProfile(h);
  if (profile == 0 || rpu.Profile != profile) return false;
  if (!h.SequenceInfo || (h.Format & 0x700) != 0 || h.Level != 0 || h.BLBitDepth != 10 || h.ELBitDepth != 10 ||
      h.VDRBitDepth < 8 || h.VDRBitDepth > 14 || h.CoefficientType > 1 || h.CoefficientDenominator > 23 ||
      h.NormalizedIDC > 3 || h.Reserved > 1 || h.PreviousID > 15 || rpu.MappingID > 15) {
    return false;
  }
  if (!rpu.EnhancementLayer.empty() && (profile != 7 || h.ReuseMapping)) return false;
  if (!rpu.DM) return !h.DMPresent;
  const DM& dm = *rpu.DM;
  if (!h.DMPresent || dm.Compressed != (h.Reserved == 1) || dm.Base.has_value() == dm.Compressed ||
      dm.AffectedID > 15 || !dm.CM29) {
    return false;
  }
  if (const auto& b = dm.Base) {
    if (b->BitDepth < 8 || b->BitDepth > 16 || b->ColorSpace > 3 || b->ChromaFormat > 3 || b->FullRange > 3 ||
        b->SourceMinPQ > 4095 || b->SourceMaxPQ > 4095 || b->SourceDiagonal > 1023) {
      return false;
    }
    if (b->EOTF != 0xFFFF && b->EOTFParam0 == 0 && b->EOTFParam1 == 0 && b->EOTFParam2 == 0) return false;
  }
  std::array<int, 256> counts{};
  const Block* l1 = nullptr;
  const Block* l5 = nullptr;
  const Block* l6 = nullptr;
  for (const Block& block : dm.Blocks) {
    if (!validBlock(block.Level, block.Length, block.Values)) return false;
    const int count = ++counts[block.Level];
    const int limit = block.Level == 2 ? 8 : block.Level == 8 ? 5 : block.Level == 10 ? 4 : block.Level == 253 ? 256 : 1;
    if (count > limit) return false;
    if (!cm29Level(block.Level) && !dm.CM40) return false;
    if (block.Level == 1) l1 = &block;
    if (block.Level == 5) l5 = &block;
    if (block.Level == 6) l6 = &block;
  }
  if (dm.CM40 && counts[254] != 1) return false;
  if (dm.L1.has_value() != (l1 != nullptr) || dm.L5.has_value() != (l5 != nullptr) ||
      dm.L6.has_value() != (l6 != nullptr)) {
    return false;
  }
  if (l1 && (dm.L1->MinPQ != l1->Values[0] || dm.L1->MaxPQ != l1->Values[1] || dm.L1->AvgPQ != l1->Values[2])) {
    return false;
  }
  if (l5 && (dm.L5->Left != l5->Values[0] || dm.L5->Right != l5->Values[1] || dm.L5->Top != l5->Values[2] ||
             dm.L5->Bottom != l5->Values[3])) {
    return false;
  }
  if (l6 && (dm.L6->MaxMastering != l6->Values[0] || dm.L6->MinMastering != l6->Values[1] ||
             dm.L6->MaxCLL != l6->Values[2] || dm.L6->MaxFALL != l6->Values[3])) {
    return false;
  }
  return true;
}

Result<int64_t> preflightView(const analysisView& a, int64_t maxRecords, int64_t maxBytes) {
  if (maxRecords < 0 || maxBytes < 0) return ErrInvalidOptions;
  if (maxRecords == 0) maxRecords = kDefaultMaxRecords;
  if (maxBytes == 0) maxBytes = kDefaultMaxAnalysisBytes;

  const bool playlist = a.Timeline == kPlaylistFrames;
  if ((a.SchemaVersion != 1 && a.SchemaVersion != 2) || !a.Complete || (a.SchemaVersion == 2) != playlist) {
    return label("schema/completion");
  }
  const uint64_t records = a.records;
  if (records > static_cast<uint64_t>(maxRecords) || a.Pictures.size() > static_cast<uint64_t>(maxRecords)) {
    return Wrapf(ErrResourceLimit, "records limit {}", maxRecords);
  }
  estimate budget(maxBytes);
  if (!budget.add(512) || !budget.add(256 * static_cast<int64_t>(records)) ||
      !budget.add(128 * static_cast<int64_t>(a.Pictures.size()))) {
    return ErrResourceLimit;
  }

  for (size_t i = 0; i < records; ++i) {
    const RPU& rpu = a.record(i);
    const int64_t remaining = static_cast<int64_t>(rpu.Remaining.size());
    if (remaining > kMaxRemaining || !budget.fits(remaining)) return ErrResourceLimit;
    if (rpu.Profile != 5 && rpu.Profile != 7 && rpu.Profile != 8) return label("profile");
    if (!rpu.EnhancementLayer.empty() && rpu.EnhancementLayer != "MEL" && rpu.EnhancementLayer != "FEL") {
      return label("enhancement evidence");
    }
    if (rpu.Header.DMPresent != rpu.DM.has_value()) return label("DM presence");
    if (!budget.add(remaining)) return ErrResourceLimit;
    if (!rpu.DM) {
      if (!validateRecord(rpu)) return label("header");
      continue;
    }
    const DM& dm = *rpu.DM;
    const int64_t blocks = static_cast<int64_t>(dm.Blocks.size());
    if (blocks > 256 || !budget.add(64 * blocks) || !budget.add(256)) return ErrResourceLimit;
    for (const Block& block : dm.Blocks) {
      const int64_t values = static_cast<int64_t>(block.Values.size());
      if (values > 24 || !budget.add(8 * values)) return ErrResourceLimit;
    }
    if (dm.Compressed == dm.Base.has_value() || dm.AffectedID > 15 || !dm.CM29) return label("DM base/container");
    if (!validateRecord(rpu)) return label("record fields");
    if (dm.L1 && (dm.L1->MinPQ > 4095 || dm.L1->MaxPQ > 4095 || dm.L1->AvgPQ > 4095)) return label("L1");
    if (dm.L5 && (dm.L5->Left > 8191 || dm.L5->Right > 8191 || dm.L5->Top > 8191 || dm.L5->Bottom > 8191)) {
      return label("L5");
    }
    if (dm.L6 && (dm.L6->MaxMastering > 10000 || dm.L6->MinMastering > 10000 || dm.L6->MaxCLL > 10000 ||
                  dm.L6->MaxFALL > 10000)) {
      return label("L6");
    }
  }
  if (a.ObservedRPUs < records || a.SuppressedRPUs != a.ObservedRPUs - records) return label("source counts");

  if (a.Timeline == kRPUSequence) {
    if (a.Pictures.empty() && records > 0 && a.SuppressedRPUs == 0 && a.TrackID == 0) return budget.used();
    return label("RPU sequence");
  }
  if (a.Timeline != kPresentationFrames && !playlist) return label("timeline");
  if (a.Pictures.empty()) return label("empty video timeline");
  uint64_t expected = 0;
  for (const Picture& p : a.Pictures) {
    if (p.PTS.Valid && p.PTS.Timescale == 0) return label("picture timing/track");
    if (!playlist && (p.Stream.TrackID != a.TrackID || !p.Stream.SourceID.empty() || !p.Stream.ClipID.empty() ||
                      p.OccurrenceOrdinal != 0)) {
      return label("picture timing/track");
    }
    if (playlist) {
      if (a.TrackID != 0 || !p.PTS.Valid || p.Stream.SourceID.empty() || p.Stream.ClipID.empty() ||
          p.Stream.TrackID == 0) {
        return label("playlist identity");
      }
      const int64_t source = static_cast<int64_t>(p.Stream.SourceID.size());
      const int64_t clip = static_cast<int64_t>(p.Stream.ClipID.size());
      if (source > kMaxIdentity || clip > kMaxIdentity || !budget.add(source) || !budget.add(clip)) {
        return ErrResourceLimit;
      }
    }
    if (p.HasRPU) {
      if (p.RPUIndex != expected || expected >= records) return label("RPU association");
      ++expected;
    } else if (p.RPUIndex != 0) {
      return label("missing RPU index");
    }
  }
  if (expected != records) return label("orphan RPU");
  return budget.used();
}

Result<int64_t> Analysis::preflight(int64_t maxRecords, int64_t maxBytes) const {
  analysisView view{
      .SchemaVersion = SchemaVersion,
      .Timeline = Timeline,
      .Complete = Complete,
      .TrackID = TrackID,
      .records = Records.size(),
      .record = [this](size_t i) -> const RPU& { return Records[i]; },
      .Pictures = Pictures,
      .ObservedRPUs = ObservedRPUs,
      .SuppressedRPUs = SuppressedRPUs,
  };
  return preflightView(view, maxRecords, maxBytes);
}

Result<Analysis> Analysis::Clone(int64_t maxRecords, int64_t maxBytes) const {
  TRY(preflight(maxRecords, maxBytes));
  // Records own every part by value, so a copy shares nothing with its source.
  return *this;
}

}  // namespace strev::dolbyvision
