// Picture order counts, reference picture sets, the decoded picture buffer and output
// (ITU-T H.265 8.3.1, 8.3.2 and C.5.2), as far as output order depends on them.
#include <algorithm>

#include "hevc/errors.h"
#include "hevc/nal_kinds.h"
#include "hevc/resolver.h"

namespace strev::hevc {

namespace {

// The IRAP pictures this resolver orders: BLA, IDR and CRA (16 to 21); the reserved IRAP
// types never start a picture here.
bool isCodedIRAP(unsigned kind) { return kind >= 16 && kind <= 21; }
// TRAIL_N, TSA_N, STSA_N, RADL_N, RASL_N.
bool subLayerNonReference(unsigned kind) { return kind <= 8 && kind % 2 == 0; }

int64_t floorMod(int64_t value, int64_t modulus) {
  const int64_t r = value % modulus;
  return r < 0 ? r + modulus : r;
}

}  // namespace

int compareTime(const Timestamp& a, const Timestamp& b) {
  const __int128 left = static_cast<__int128>(a.Value) * static_cast<__int128>(b.Timescale);
  const __int128 right = static_cast<__int128>(b.Value) * static_cast<__int128>(a.Timescale);
  return left < right ? -1 : left > right ? 1 : 0;
}

void pocHistory::clear() {
  present.fill(0);
  repeated.fill(0);
  seedCount = 0;
}

void pocHistory::remember(int64_t poc, uint64_t maxLsb) {
  for (int i = 0; i < seedCount; ++i) {
    if (seed[static_cast<size_t>(i)] == poc) return;
  }
  const uint64_t lsb = static_cast<uint64_t>(floorMod(poc, static_cast<int64_t>(maxLsb)));
  const uint64_t bit = uint64_t{1} << (lsb & 63);
  if ((present[lsb >> 6] & bit) != 0) repeated[lsb >> 6] |= bit;
  present[lsb >> 6] |= bit;
}

int64_t pictureOrderCount(int64_t previous, uint64_t lsb, unsigned pocBits) {
  const int64_t m = int64_t{1} << pocBits;
  const int64_t l = static_cast<int64_t>(lsb);
  const int64_t prevLsb = floorMod(previous, m);
  const int64_t prevMsb = previous - prevLsb;
  int64_t msb = prevMsb;
  if (l < prevLsb && prevLsb - l >= m / 2) {
    msb = prevMsb + m;
  } else if (l > prevLsb && l - prevLsb > m / 2) {
    msb = prevMsb - m;
  }
  return msb + l;
}

uint64_t resolver::outputCount() const {
  return static_cast<uint64_t>(std::ranges::count_if(queue_, [](const resolvedPicture& p) { return p.output; }));
}

bool resolver::latencyReached(uint64_t limit) const {
  return std::ranges::any_of(queue_, [&](const resolvedPicture& p) { return p.output && p.latency >= limit; });
}

Result<void> resolver::add(std::shared_ptr<const void> payload, const sliceHeader& h, const sequence& s,
                           const Picture& picture) {
  const unsigned kind = h.kind;
  const unsigned temporal = h.temporal;
  const bool irap = isCodedIRAP(kind);
  bool noRaslOutput = false;
  if (irap) {
    noRasl_ = first_ || kind <= 20;
    noRaslOutput = noRasl_;
  }
  if (noRaslOutput) {
    // A CRA that starts a coded video sequence infers no_output_of_prior_pics_flag.
    if (h.noPrior || kind == 21) {
      queue_.clear();
    } else {
      TRY(flush());
    }
    previousValid_ = false;
    lastPOCValid_ = false;
    maxOutputValid_ = false;
    seen_.clear();
    stsaKnown_.fill(false);
    temporalKnown_.fill(false);
    history_.clear();
    carried_.reset();
  }
  if (bind_->carriesOver()) {
    if (payload) {
      carried_ = payload;
      metadataSeen_ = true;
    }
    payload = carried_;
  }

  int64_t poc = 0;
  if (noRaslOutput) {
    poc = static_cast<int64_t>(h.lsb);
  } else {
    if (!previousValid_) return fail("POC-predecessor", flavour_->incomplete);
    poc = pictureOrderCount(previousPOC_, h.lsb, s.pocBits);
  }
  if (isIDR(kind)) poc = 0;
  if (poc < INT32_MIN || poc > INT32_MAX) return fail("POC-range", flavour_->invalidBitstream);

  if (!irap) {
    if (poc >= irapPOC_) {
      if (isRADL(kind) || isRASL(kind)) return fail("IRAP-trailing-picture", flavour_->invalidBitstream);
      trailing_ = true;
    } else if ((!isRADL(kind) && !isRASL(kind)) || trailing_ ||
               (isRASL(kind) && irapKind_ >= 17 && irapKind_ <= 20) ||
               (isRADL(kind) && (irapKind_ == 18 || irapKind_ == 20))) {
      return fail("IRAP-leading-picture", flavour_->invalidBitstream);
    }
    if (isRADL(kind)) {
      if ((priorOutputValid_ && priorOutputPOC_ >= poc) || (raslSeen_ && raslPOC_ >= poc)) {
        return fail("RADL-output-order", flavour_->invalidBitstream);
      }
      if (!radlSeen_ || poc < radlPOC_) radlPOC_ = poc;
      radlSeen_ = true;
    }
    if (isRASL(kind)) {
      if ((radlSeen_ && poc >= radlPOC_) || (irapKind_ == 21 && priorIRAPValid_ && priorIRAPPOC_ >= poc)) {
        return fail("RASL-output-order", flavour_->invalidBitstream);
      }
      if (!raslSeen_ || poc > raslPOC_) raslPOC_ = poc;
      raslSeen_ = true;
    }
  } else if (!noRaslOutput) {
    if (irapKind_ != 0 && irapPOC_ >= poc) return fail("IRAP-picture-order", flavour_->invalidBitstream);
    if (maxOutputValid_ && maxOutputPOC_ >= poc) return fail("IRAP-prior-output-order", flavour_->invalidBitstream);
  }

  if (!seen_.insert(poc).second) return fail("duplicate-POC", flavour_->invalidBitstream);

  const bool prevTid0 = temporal == 0 && !subLayerNonReference(kind) && !isRADL(kind) && !isRASL(kind);
  if (prevTid0) {
    previousPOC_ = poc;
    previousValid_ = true;
  }

  Picture current = picture;
  current.POC = poc;
  current.DecodeOrdinal = decode_++;
  first_ = false;

  TRY(references(poc, noRaslOutput && !isIDR(kind), h, s));

  if (s.longTerm) {
    const uint64_t maxLsb = uint64_t{1} << s.pocBits;
    if (prevTid0) {
      history_.clear();
      history_.remember(poc, maxLsb);
      history_.seed[0] = poc;
      history_.seedCount = 1;
      for (const resolvedPicture& q : queue_) {
        if (!q.reference) continue;
        history_.remember(q.picture.POC, maxLsb);
        if (history_.seedCount < static_cast<int>(history_.seed.size())) {
          history_.seed[static_cast<size_t>(history_.seedCount++)] = q.picture.POC;
        }
      }
    } else {
      history_.remember(poc, maxLsb);
    }
  }

  if (irap) {
    priorIRAPPOC_ = irapPOC_;
    priorIRAPValid_ = !noRaslOutput && irapKind_ != 0;
    priorOutputPOC_ = maxOutputPOC_;
    priorOutputValid_ = maxOutputValid_;
    irapKind_ = static_cast<uint8_t>(kind);
    irapPOC_ = poc;
    irapDecode_ = current.DecodeOrdinal;
    trailing_ = false;
    radlSeen_ = false;
    raslSeen_ = false;
  }
  lastTemporal_[temporal] = current.DecodeOrdinal;
  temporalKnown_[temporal] = true;

  const unsigned highest = s.layers;
  const uint64_t reorder = s.reorder[highest];
  const uint64_t buffer = s.buffer[highest];
  const uint64_t latency = s.latency[highest];
  if (reorder > static_cast<uint64_t>(limits_.MaxReorderPictures)) {
    return fail("SPS-reorder-ceiling", flavour_->resourceLimit);
  }
  const uint64_t maxLatency = latency != 0 ? reorder + latency - 1 : 0;
  while (outputCount() > reorder || (latency != 0 && latencyReached(maxLatency)) || queue_.size() >= buffer) {
    TRY(emit());
  }

  const bool picOutput = h.output && !(isRASL(kind) && noRasl_);
  if (picOutput && (!maxOutputValid_ || poc > maxOutputPOC_)) {
    maxOutputPOC_ = poc;
    maxOutputValid_ = true;
  }
  const bool waits = picOutput && !h.suppressed;
  if (waits) {
    for (resolvedPicture& q : queue_) {
      if (q.output && q.picture.POC > poc) ++q.latency;
    }
  }
  resolvedPicture entry;
  entry.picture = current;
  entry.payload = std::move(payload);
  entry.output = waits;
  entry.reference = true;
  entry.temporal = static_cast<uint8_t>(temporal);
  entry.kind = static_cast<uint8_t>(kind);
  queue_.push_back(std::move(entry));
  if (trace != nullptr) trace->push_back(current);
  if (isSTSA(kind)) {
    stsa_[temporal] = current.DecodeOrdinal;
    stsaKnown_[temporal] = true;
  }
  while (outputCount() > reorder || (latency != 0 && latencyReached(maxLatency))) TRY(emit());
  return Ok();
}

Result<void> resolver::references(int64_t poc, bool generate, const sliceHeader& h, const sequence& s) {
  const int64_t m = int64_t{1} << s.pocBits;
  const unsigned kind = h.kind;
  const unsigned temporal = h.temporal;
  const uint64_t decodeOrdinal = decode_ - 1;
  const bool trailingPicture = kind <= 15 && poc > irapPOC_;
  std::array<bool, 32> kept{};

  const int64_t entries = h.shortSet.count + h.longCount;
  for (int64_t i = 0; i < entries; ++i) {
    const bool isLong = i >= h.shortSet.count;
    int64_t designated = 0;
    bool full = true;
    bool used = false;
    if (!isLong) {
      const reference& ref = h.shortSet.refs[static_cast<size_t>(i)];
      designated = poc + ref.delta;
      used = ref.used;
    } else {
      const longReference& ref = h.longRefs[static_cast<size_t>(i - h.shortSet.count)];
      used = ref.used;
      if (ref.msb) {
        designated = poc - static_cast<int64_t>(ref.cycle) * m - static_cast<int64_t>(h.lsb) +
                     static_cast<int64_t>(ref.lsb);
      } else {
        designated = static_cast<int64_t>(ref.lsb);
        full = false;
        if (history_.isRepeated(ref.lsb)) return fail("long-term-POC-history", flavour_->invalidBitstream);
      }
    }

    std::optional<size_t> match;
    for (size_t j = 0; j < queue_.size(); ++j) {
      const resolvedPicture& q = queue_[j];
      if (!q.reference || (!isLong && q.longTerm)) continue;
      if (full ? q.picture.POC != designated : floorMod(q.picture.POC, m) != designated) continue;
      if (match) return fail("ambiguous-long-term-reference", flavour_->unsupported);
      match = j;
    }
    if (!match) {
      if (!generate || !full) {
        if (!used) continue;
        return fieldError(*flavour_, "missing-reference-picture",
                          Error::Typed(missingReference{designated, !full}, "missing reference picture",
                                       {flavour_->incomplete}));
      }
      if (queue_.size() >= 16) return fail("unavailable-reference-count", flavour_->invalidBitstream);
      resolvedPicture placeholder;
      placeholder.picture.POC = designated;
      placeholder.picture.DecodeOrdinal = decodeOrdinal;
      placeholder.reference = true;
      placeholder.unavailable = true;
      placeholder.longTerm = isLong;
      placeholder.kind = 1;
      queue_.push_back(std::move(placeholder));
      match = queue_.size() - 1;
    }

    resolvedPicture& x = queue_[*match];
    if (kept[*match] || x.picture.POC == poc) return fail("duplicate-RPS-reference", flavour_->invalidBitstream);
    const bool before = x.picture.POC < irapPOC_ || x.picture.DecodeOrdinal < irapDecode_;
    if ((trailingPicture || (kind == 21 && irapKind_ != 0)) && before) {
      return fail("IRAP-reference-picture", flavour_->invalidBitstream);
    }
    if (used) {
      if (trailingPicture && x.unavailable) return fail("IRAP-reference-picture", flavour_->invalidBitstream);
      if (isRADL(kind) && (isRASL(x.kind) || x.unavailable || x.picture.DecodeOrdinal < irapDecode_)) {
        return fail("IRAP-reference-picture", flavour_->invalidBitstream);
      }
      if (s.temporalNesting) {
        for (unsigned k = 0; k < x.temporal; ++k) {
          if (temporalKnown_[k] && lastTemporal_[k] > x.picture.DecodeOrdinal) {
            return fail("reference-temporal-nesting", flavour_->invalidBitstream);
          }
        }
      }
      if (x.temporal > temporal || (x.temporal == temporal && subLayerNonReference(x.kind))) {
        return fail("reference-temporal-layer", flavour_->invalidBitstream);
      }
    }
    if ((isTSA(kind) && x.temporal >= temporal) || (isSTSA(kind) && used && x.temporal == temporal)) {
      return fail("reference-temporal-layer", flavour_->invalidBitstream);
    }
    if (used && x.temporal == temporal && stsaKnown_[temporal] && x.picture.DecodeOrdinal < stsa_[temporal]) {
      return fail("reference-temporal-layer", flavour_->invalidBitstream);
    }
    if (isLong && poc - x.picture.POC >= (int64_t{1} << 24)) {
      return fail("long-term-reference-range", flavour_->invalidBitstream);
    }
    kept[*match] = true;
    x.longTerm = isLong;
  }

  size_t at = 0;
  for (size_t j = 0; j < queue_.size(); ++j) {
    resolvedPicture& q = queue_[j];
    q.reference = kept[j];
    if (!q.output && !q.reference) continue;
    if (at != j) queue_[at] = std::move(q);
    ++at;
  }
  queue_.resize(at);
  return Ok();
}

Result<void> resolver::emit() {
  std::optional<size_t> next;
  for (size_t j = 0; j < queue_.size(); ++j) {
    if (queue_[j].output && (!next || queue_[j].picture.POC < queue_[*next].picture.POC)) next = j;
  }
  if (!next) return fail("DPB-without-output", flavour_->invalidBitstream);
  resolvedPicture& p = queue_[*next];
  if (lastPOCValid_ && lastPOC_ >= p.picture.POC) return fail("POC-output-order", flavour_->invalidBitstream);
  if (!output_.empty()) {
    const Picture& last = output_.back().picture;
    if (last.PTS.Valid && p.picture.PTS.Valid && (!playlist || last.OccurrenceOrdinal == p.picture.OccurrenceOrdinal) &&
        compareTime(last.PTS, p.picture.PTS) >= 0) {
      return fail("PTS-output-order", flavour_->invalidBitstream);
    }
  }
  lastPOC_ = p.picture.POC;
  lastPOCValid_ = true;
  output_.push_back(p);
  if (p.reference) {
    p.output = false;
  } else {
    queue_.erase(queue_.begin() + static_cast<ptrdiff_t>(*next));
  }
  return Ok();
}

Result<void> resolver::flush() {
  while (outputCount() > 0) TRY(emit());
  queue_.clear();
  return Ok();
}

}  // namespace strev::hevc
