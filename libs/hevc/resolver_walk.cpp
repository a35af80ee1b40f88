// The walk over one clip: parameter-set activation, slice segments, timing markers and
// metadata binding. Picture order and output are in picture_order.cpp.
#include <algorithm>

#include "hevc/errors.h"
#include "hevc/resolver.h"

namespace strev::hevc {

namespace {

constexpr int64_t kClockWrap = int64_t{1} << 33;
constexpr int64_t kClockHalf = int64_t{1} << 32;

bool isParameterOrDelimiter(unsigned kind) { return kind >= 32 && kind <= 35; }

bool equalBytes(const sharedBytes& a, const sharedBytes& b) { return std::ranges::equal(a.span(), b.span()); }

bool equalSet(const referenceSet& a, const referenceSet& b) {
  if (a.count != b.count) return false;
  for (size_t i = 0; i < a.refs.size(); ++i) {
    if (a.refs[i].delta != b.refs[i].delta || a.refs[i].used != b.refs[i].used) return false;
  }
  return true;
}

bool equalLong(const sliceHeader& a, const sliceHeader& b) {
  for (size_t i = 0; i < a.longRefs.size(); ++i) {
    const longReference& x = a.longRefs[i];
    const longReference& y = b.longRefs[i];
    if (x.lsb != y.lsb || x.cycle != y.cycle || x.used != y.used || x.msb != y.msb) return false;
  }
  return a.longCount == b.longCount && a.longIndices == b.longIndices;
}

bool inRange(const PacketRange& range, uint64_t packet) { return packet >= range.Start && packet < range.End; }

// The luma samples of the CTBs [a, b) in raster scan, partial CTBs at the right and bottom
// edges counted by their visible samples.
uint64_t sliceLumaSamples(uint64_t a, uint64_t b, const sequence& s) {
  const uint64_t c = uint64_t{1} << s.ctbBits;
  const uint64_t w = s.widthCTB;
  auto samples = [&](uint64_t x) {
    const uint64_t top = std::min(s.height, (x / w) * c);
    return s.width * top + std::min(c, s.height - top) * std::min(s.width, (x % w) * c);
  };
  return samples(b) - samples(a);
}

}  // namespace

struct resolver::pending {
  bool present = false;
  sliceHeader header;  // of the first segment, with the continuation updates
  std::shared_ptr<const storedSPS> sps;
  Picture picture;
  std::shared_ptr<const void> payload;
  bool suppressed = false;
  uint64_t previousAddress = 0;
  bool spatialCheck = false;
  uint64_t segments = 0;
};

struct resolver::walk {
  const clipView* clip = nullptr;
  uint64_t occurrence = 0;
  pending picture;
  std::shared_ptr<const void> prefix;  // metadata that arrived while no picture was pending
  std::optional<timingMarker> timing;  // the pending timing marker
  bool endOfSequence = false;
  bool sampleFlag = false;  // the latest picture that took a marker took a sample marker
  uint64_t au = 0;
  size_t nextMarker = 0;
  int64_t clockOffset = 0;
  int64_t clockReference = 0;
  bool clockSet = false;
};

resolver::resolver(const Flavour& flavour, const Limits& limits, const binding& bind)
    : flavour_(&flavour), limits_(limits), bind_(&bind) {}

Error resolver::fail(std::string_view field, const Error& cause) const { return fieldError(*flavour_, field, cause); }

Result<void> resolver::resolve(const Context& ctx, const clipView& clip, uint64_t occurrence) {
  walk w;
  w.clip = &clip;
  w.occurrence = occurrence;
  const PacketRange* range = clip.packetRange;
  for (const nalEvent& e : clip.events) {
    if (auto err = ctx.Err()) return *err;
    if (range != nullptr) {
      // The marker that covers the event decides on which side of the range it lies.
      const auto after = std::ranges::upper_bound(clip.markers, e.offset, {}, &timingMarker::ESOffset);
      if (after == clip.markers.begin() || !std::prev(after)->HasSourcePosition) {
        return fail("unknown-source-packet", flavour_->unsupported);
      }
      const bool inside = inRange(*range, std::prev(after)->PacketIndex);
      for (auto m = after; m != clip.markers.end() && m->ESOffset < e.endOffset; ++m) {
        if (!m->HasSourcePosition || inRange(*range, m->PacketIndex) != inside) {
          return fail("NAL-crosses-clock-epoch", flavour_->unsupported);
        }
      }
      if (!inside && !(e.kind >= 32 && e.kind <= 34)) {
        if (e.kind <= 31 && !e.data.empty() && (e.data.span()[0] & 0x80) != 0) ++w.au;
        continue;
      }
    }
    if (!bind_->carriesOver()) TRY(markers(w, e));
    TRY(event(w, e));
  }
  if (w.prefix || (w.timing && w.timing->Kind == markerKind::sample)) {
    return fail("unassociated-prefix-metadata", flavour_->incomplete);
  }
  for (size_t i = w.nextMarker; i < clip.markers.size(); ++i) {
    if (clip.markers[i].Kind == markerKind::sample) return fail("sample-without-picture", flavour_->incomplete);
  }
  return finishPicture(w);
}

Result<void> resolver::markers(walk& w, const nalEvent& e) {
  const auto& all = w.clip->markers;
  const PacketRange* range = w.clip->packetRange;
  while (w.nextMarker < all.size() && all[w.nextMarker].ESOffset <= e.offset) {
    const timingMarker& m = all[w.nextMarker++];
    if (range != nullptr && !inRange(*range, m.PacketIndex)) continue;
    if (m.Kind == markerKind::sample) {
      if (w.timing || w.prefix) return fail("sample-without-picture", flavour_->incomplete);
      if (w.endOfSequence) {
        TRY(endSequence(w));
        w.endOfSequence = false;
      } else {
        TRY(finishPicture(w));
      }
      w.timing = m;
    } else if (m.Kind == markerKind::pesTiming) {
      if (w.timing && (w.timing->Kind == markerKind::sample || (w.timing->PTS.Valid && m.PTS.Valid))) {
        return fail("ambiguous-PES-timing", flavour_->unsupported);
      }
      w.timing = m;
    }
  }
  return Ok();
}

// The markers of a carrying-over binding: all those up to the picture's first slice
// segment, taken at once; the last one serves the picture.
Result<void> resolver::pictureMarkers(walk& w, const nalEvent& e) {
  const auto& all = w.clip->markers;
  const PacketRange* range = w.clip->packetRange;
  w.timing.reset();
  for (; w.nextMarker < all.size() && all[w.nextMarker].ESOffset <= e.offset; ++w.nextMarker) {
    const timingMarker& m = all[w.nextMarker];
    if (range != nullptr && !inRange(*range, m.PacketIndex)) continue;
    if (m.Kind != markerKind::sample && m.Kind != markerKind::pesTiming) continue;
    if (w.timing) {
      if (w.timing->Kind == markerKind::sample) return fail("sample-picture-count", flavour_->unsupported);
      if (w.timing->PTS.Valid && m.PTS.Valid) return fail("ambiguous-PES-timing", flavour_->unsupported);
    }
    w.timing = m;
  }
  return Ok();
}

Result<void> resolver::event(walk& w, const nalEvent& e) {
  const unsigned kind = e.kind;
  const unsigned metadata = bind_->metadataKind();
  if (w.endOfSequence && kind != 36 && kind != 37 && kind != 40 && kind != metadata) {
    if (w.prefix) return fail("orphan-RPU-at-EOS", flavour_->incomplete);
    TRY(endSequence(w));
    w.endOfSequence = false;
  }
  if (isParameterOrDelimiter(kind) || kind == 39) TRY(finishPicture(w));
  if (kind == metadata) {
    metadataSeen_ = true;
    return bind_->bind(e, w.picture.present ? &w.picture.payload : nullptr, w.prefix, w.au);
  }
  switch (kind) {
    case 32: {
      auto record = std::make_shared<storedVPS>();
      record->rbsp = e.data;
      record->set = TRY(parseVPS(*flavour_, record->rbsp.span()));
      const uint64_t id = record->set.id;
      if (active_ && id == activeVPSID_ && !equalBytes(e.data, activeVPS_)) parameterChange_ = true;
      vps_[id] = std::move(record);
      return Ok();
    }
    case 33: {
      auto record = std::make_shared<storedSPS>();
      record->rbsp = e.data;
      record->set = TRY(parseSPS(*flavour_, record->rbsp.span()));
      const uint64_t id = record->set.id;
      if (active_ && id == activeSPSID_ && !equalBytes(e.data, activeSPS_)) parameterChange_ = true;
      sps_[id] = std::move(record);
      return Ok();
    }
    case 34: {
      auto record = std::make_shared<storedPPS>();
      record->rbsp = e.data;
      record->set = TRY(parsePPS(*flavour_, record->rbsp.span()));
      record->set.temporal = e.temporal;
      pps_[record->set.id] = std::move(record);
      return Ok();
    }
    case 36:
    case 37:
      if (bind_->carriesOver()) return endSequence(w);
      w.endOfSequence = true;
      return Ok();
    default:
      if (kind <= 31) return slice(w, e);
      return Ok();
  }
}

Result<void> resolver::slice(walk& w, const nalEvent& e) {
  bitReader r(*flavour_, e.data.span());
  const bool first = r.flag();
  if (e.kind >= 16 && e.kind <= 23) r.skip(1);
  const uint64_t ppsID = r.boundedUE(63);
  TRY(syntaxError(r, "slice-prefix"));

  const std::shared_ptr<const storedPPS> pps = pps_[ppsID];
  const std::shared_ptr<const storedSPS> sps = pps ? sps_[pps->set.sps] : nullptr;
  const std::shared_ptr<const storedVPS> vps = sps ? vps_[sps->set.vps] : nullptr;
  if (!vps) return fail("slice-parameter-reference", flavour_->incomplete);
  const sequence& s = sps->set;
  const videoSet& v = vps->set;

  if (v.layers < s.layers || (v.temporalNesting && !s.temporalNesting)) {
    return fail("SPS-VPS-temporal-nesting", flavour_->invalidBitstream);
  }
  for (unsigned i = 0; i <= s.layers; ++i) {
    if (v.buffer[i] < s.buffer[i] || v.reorder[i] < s.reorder[i] ||
        (v.latency[i] != 0 && (s.latency[i] == 0 || s.latency[i] > v.latency[i]))) {
      return fail("SPS-VPS-ordering", flavour_->invalidBitstream);
    }
  }
  for (unsigned i = 0; i <= v.layers; ++i) {
    if (v.profile.main[i] && !s.eightBit) return fail("VPS-Main-bit-depth", flavour_->invalidBitstream);
    if (v.profile.level[i] == 255) continue;
    const levelLimit level = limitsForLevel(v.profile.level[i]);
    if (level.MaxLumaPs == 0) return fail("HEVC-level", flavour_->unsupported);
    if (v.buffer[i] > level.maxBuffer(s.width * s.height)) return fail("VPS-picture-buffer", flavour_->invalidBitstream);
  }

  auto parsed = parseSlice(*flavour_, e.data.span(), e.kind, e.temporal, pps->set, s);
  if (!parsed.has_value()) {
    if (e.truncated && parsed.error().Is(flavour_->incomplete)) {
      return fail("slice-header-bytes", flavour_->resourceLimit);
    }
    return parsed.error();
  }
  const sliceHeader& header = *parsed;
  if (first) {
    TRY(startPicture(w, e, header, pps, sps, vps));
  } else {
    TRY(continuePicture(w, header, s));
  }

  for (unsigned i = e.temporal; i <= s.layers; ++i) {
    const unsigned level = s.profile.level[i];
    if (level == 255) continue;
    if (w.picture.segments > limitsForLevel(level).MaxSliceSegmentsPerPicture) {
      return fail("picture-slice-segments", flavour_->invalidBitstream);
    }
  }
  return Ok();
}

Result<void> resolver::continuePicture(walk& w, const sliceHeader& h, const sequence& s) {
  const Error association = fail("slice-picture-association", flavour_->invalidBitstream);
  if (!w.picture.present) return association;
  sliceHeader& f = w.picture.header;
  if (f.pps != h.pps || f.kind != h.kind || f.temporal != h.temporal || f.noPrior != h.noPrior ||
      !(f.address < h.address)) {
    return association;
  }
  if (!h.dependent) {
    if (f.lsb != h.lsb || f.output != h.output || !equalSet(f.shortSet, h.shortSet) || !equalLong(f, h) ||
        f.shortSPS != h.shortSPS || f.shortIndex != h.shortIndex || f.longFromSPS != h.longFromSPS ||
        f.temporalMVP != h.temporalMVP || (f.collocatedKnown && h.collocatedKnown && f.collocated != h.collocated)) {
      return association;
    }
  }
  if (h.collocatedKnown) {
    f.collocatedKnown = true;
    f.collocated = h.collocated;
  }
  if (!h.dependent) {
    if (w.picture.spatialCheck) {
      const sequence& ps = w.picture.sps->set;
      const uint64_t samples = sliceLumaSamples(w.picture.previousAddress, h.address, ps);
      if (samples > (4 * ps.width * ps.height) / (ps.spatial + 4)) {
        return fail("slice-spatial-segmentation", flavour_->invalidBitstream);
      }
    }
    w.picture.previousAddress = h.address;
    if (s.restrictedLists) {
      for (size_t x = 0; x < 2; ++x) {
        if (h.refCounts[x] == 0) continue;
        if (f.refCounts[x] == 0) {
          f.refCounts[x] = h.refCounts[x];
          f.refLists[x] = h.refLists[x];
        } else if (f.refCounts[x] != h.refCounts[x] ||
                   !std::equal(f.refLists[x].begin(), f.refLists[x].begin() + f.refCounts[x], h.refLists[x].begin())) {
          return fail("restricted-reference-lists", flavour_->invalidBitstream);
        }
      }
    }
  }
  f.address = h.address;
  ++w.picture.segments;
  return Ok();
}

Result<void> resolver::startPicture(walk& w, const nalEvent& e, const sliceHeader& header,
                                    const std::shared_ptr<const storedPPS>& pps,
                                    const std::shared_ptr<const storedSPS>& sps,
                                    const std::shared_ptr<const storedVPS>& vps) {
  TRY(finishPicture(w));
  if (bind_->carriesOver()) TRY(pictureMarkers(w, e));
  const bool irap = e.kind >= 16 && e.kind <= 21;
  const bool noRasl = irap && (first_ || e.kind <= 20);
  if (!noRasl && active_ &&
      (parameterChange_ || !equalBytes(sps->rbsp, activeSPS_) || !equalBytes(vps->rbsp, activeVPS_))) {
    return fail("active-parameter-change", flavour_->invalidBitstream);
  }
  activeSPS_ = sps->rbsp;
  activeVPS_ = vps->rbsp;
  activeSPSID_ = sps->set.id;
  activeVPSID_ = sps->set.vps;
  active_ = true;
  parameterChange_ = false;
  if (noRasl) spatialMode_ = 0;

  const sequence& s = sps->set;
  if (s.spatial != 0) {
    const uint8_t mode = pps->set.tiles ? 2 : pps->set.entropySync ? 3 : 1;
    if (spatialMode_ != 0 && spatialMode_ != mode) {
      return fail("CVS-spatial-segmentation-mode", flavour_->invalidBitstream);
    }
    spatialMode_ = mode;
  }

  pending& p = w.picture;
  p.present = true;
  p.header = header;
  p.sps = sps;
  p.previousAddress = 0;
  p.spatialCheck = s.spatial != 0 && !pps->set.tiles && !pps->set.entropySync;
  p.picture = Picture{};
  p.picture.Stream = w.clip->key;
  p.picture.OccurrenceOrdinal = w.occurrence;
  p.picture.AUOrdinal = w.au;
  p.payload = std::move(w.prefix);
  p.suppressed = false;

  if (w.sampleFlag && (!w.timing || w.timing->Kind != markerKind::sample)) {
    return fail("sample-picture-count", flavour_->unsupported);
  }
  if (w.timing) {
    const timingMarker m = *w.timing;
    w.timing.reset();
    p.suppressed = m.SuppressOutput;
    if (m.Modulo33 && (m.PTS.Valid || m.DTS.Valid)) {
      p.picture.PTS = TRY(pictureTime(w, m));
    } else {
      p.picture.PTS = m.PTS;
    }
    w.sampleFlag = m.Kind == markerKind::sample;
  }
  ++w.au;
  w.prefix.reset();
  p.segments = 1;
  return Ok();
}

// The 33-bit transport clock, unwrapped: an offset of whole clock periods follows the
// decoding times, and each presentation time is taken next to its decoding time.
Result<Timestamp> resolver::pictureTime(walk& w, const timingMarker& m) {
  const int64_t u = m.DTS.Valid ? m.DTS.Value : m.PTS.Value;
  if (!w.clockSet) {
    w.clockOffset = 0;
    if (const PacketRange* range = w.clip->packetRange) {
      int64_t d = 0;
      if (__builtin_sub_overflow(range->ClockAnchor.Value, u, &d)) d = range->ClockAnchor.Value < 0 ? INT64_MIN : INT64_MAX;
      if (d > kClockHalf) w.clockOffset = kClockWrap;
      if (d < -kClockHalf) w.clockOffset = -kClockWrap;
    }
  } else {
    const int64_t d = u - w.clockReference;
    if (d < -kClockHalf && __builtin_add_overflow(w.clockOffset, kClockWrap, &w.clockOffset)) {
      return fail("transport-clock", flavour_->unsupported);
    }
    if (d > kClockHalf && __builtin_sub_overflow(w.clockOffset, kClockWrap, &w.clockOffset)) {
      return fail("transport-clock", flavour_->unsupported);
    }
  }
  w.clockReference = u;
  w.clockSet = true;
  if (!m.PTS.Valid) return m.PTS;
  int64_t p = m.PTS.Value;
  if (p - u < -kClockHalf) p += kClockWrap;
  else if (p - u > kClockHalf) p -= kClockWrap;
  Timestamp t{.Value = 0, .Timescale = m.PTS.Timescale, .Valid = true};
  // Only an offset of about 2^30 clock periods could overflow: a time that cannot be held
  // is refused rather than wrapped.
  if (__builtin_add_overflow(w.clockOffset, p, &t.Value)) return fail("transport-clock", flavour_->unsupported);
  return t;
}

Result<void> resolver::finishPicture(walk& w) {
  pending& p = w.picture;
  if (!p.present) return Ok();
  const sequence& s = p.sps->set;
  Result<void> result = Ok();
  if (p.spatialCheck && sliceLumaSamples(p.previousAddress, s.ctbs, s) > (4 * s.width * s.height) / (s.spatial + 4)) {
    result = fail("slice-spatial-segmentation", flavour_->invalidBitstream);
  } else {
    p.header.suppressed = p.suppressed;
    result = add(std::move(p.payload), p.header, s, p.picture);
  }
  p.present = false;
  p.payload.reset();
  p.suppressed = false;
  p.sps.reset();
  return result;
}

Result<void> resolver::endSequence(walk& w) {
  TRY(finishPicture(w));
  TRY(flush());
  previousValid_ = false;
  first_ = true;
  lastPOCValid_ = false;
  irapKind_ = 0;
  maxOutputValid_ = false;
  temporalKnown_.fill(false);
  history_.clear();
  spatialMode_ = 0;
  carried_.reset();
  return Ok();
}

}  // namespace strev::hevc
