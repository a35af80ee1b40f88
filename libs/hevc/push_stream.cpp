// The push stream's life: creation, configuration records, chunks and markers, the ending
// and aborts. NAL unit handling is in push_stream_nal.cpp.
#include "hevc/push_stream.h"

#include <algorithm>

#include "hevc/errors.h"
#include "hevc/pes.h"

namespace strev::hevc {

namespace {

constexpr int64_t kStreamCharge = 4'096;
constexpr int64_t kMarkerSlot = 144;
constexpr size_t kMaxPiece = 32'768;
constexpr int64_t kClockValues = int64_t{1} << 33;
constexpr uint8_t kAnnexB = 0;
constexpr uint8_t kLengthPrefixed = 1;

bool clockTime(const Timestamp& t) {
  return !t.Valid || (t.Timescale == 90'000 && t.Value >= 0 && t.Value < kClockValues);
}

}  // namespace

pushStream::pushStream(const pushPolicy& policy, const Limits& limits, std::shared_ptr<accounting> memory,
                       uint8_t framing, int lengthSize)
    : policy_(policy), limits_(limits), memory_(std::move(memory)), framing_(framing), lengthSize_(lengthSize) {}

pushStream::~pushStream() = default;

Error pushStream::fail(std::string_view field, const Error& cause) const {
  return fieldError(flavour(), field, cause);
}

// Joined so that it matches both: the boundary is wrong, and the unit is unfinished.
Error pushStream::sampleBoundary() const {
  return fail("sample-NAL-boundary", joinCauses(flavour().invalidBitstream, flavour().incomplete));
}

Result<void> pushStream::init(std::span<const uint8_t> record, int64_t extraCharge) {
  if (framing_ > kLengthPrefixed || (framing_ == kAnnexB && lengthSize_ != 0) ||
      (framing_ == kLengthPrefixed && (lengthSize_ < 1 || lengthSize_ > 4))) {
    return detail(flavour().invalidOptions, "framing/length size");
  }
  TRY(memory_->reserve(kStreamCharge + extraCharge));
  scanner_ = std::make_unique<nalScanner>(
      flavour(), lengthSize_, limits_.MaxParameterSetBytes, limits_.MaxSliceHeaderBytes, limits_.MaxSEIBytes,
      [this](std::span<const uint8_t> stored, uint64_t offset, uint64_t size) { return nal(stored, offset, size); },
      [this](uint64_t capacity) { return growBuffer(capacity); },
      [this](std::span<const uint8_t> stored) { return slicePrefix(stored); });
  if (!record.empty()) {
    if (auto configured = config(record); !configured.has_value()) {
      abort(configured.error());
      return configured.error();
    }
  } else if (policy_.requireRecord && framing_ == kLengthPrefixed) {
    return fail("missing-hvcC", flavour().unsupported);
  }
  return Ok();
}

Result<void> pushStream::configure(const Context& ctx, std::span<const uint8_t> record) {
  if (terminal_) return *terminal_;
  if (finished_ || sourceEnded_) return fail("finished-stream", flavour().incomplete);
  Result<void> result = Ok();
  if (auto err = ctx.Err()) {
    result = *err;
  } else if (framing_ == kLengthPrefixed && record.size() > 22 && record[0] == 1) {
    lengthSize_ = (record[21] & 3) + 1;
    scanner_->setLengthSize(lengthSize_);
    result = config(record);
  } else {
    result = fail("hvcC", flavour().invalidBitstream);
  }
  if (!result.has_value()) abort(result.error());
  return result;
}

Result<void> pushStream::config(std::span<const uint8_t> record) {
  if (scanner_->midUnit()) return sampleBoundary();
  if (framing_ != kLengthPrefixed || record.size() < 23 || record[0] != 1 || lengthSize_ != (record[21] & 3) + 1) {
    return detail(flavour().invalidOptions, "hvcC/framing");
  }
  const Error& invalid = flavour().invalidBitstream;
  const size_t arrays = record[22];
  size_t p = 23;
  for (size_t a = 0; a < arrays; ++a) {
    if (record.size() - p < 3) return fail("hvcC", invalid);
    const unsigned kind = record[p] & 0x3F;
    const size_t count = (size_t{record[p + 1]} << 8) | record[p + 2];
    p += 3;
    for (size_t u = 0; u < count; ++u) {
      if (record.size() - p < 2) return fail("hvcC", invalid);
      const size_t length = (size_t{record[p]} << 8) | record[p + 1];
      p += 2;
      if (length < 2 || length > record.size() - p) return fail("hvcC-extent", invalid);
      const std::span<const uint8_t> unit = record.subspan(p, length);
      const unsigned own = (unit[0] >> 1) & 0x3F;
      const unsigned layer = ((unit[0] & 1u) << 5) | (unit[1] >> 3);
      // The size of every base-layer kind that leaves a trace is bounded, by the array's kind.
      if (layer == 0 && !policy_.ignored(own)) {
        const int64_t limit = kind == 39 || kind == 40 ? limits_.MaxSEIBytes : limits_.MaxParameterSetBytes;
        if (static_cast<int64_t>(length) > limit) return fail("hvcC-NAL-bytes", flavour().resourceLimit);
      }
      if (own != kind) return fail("hvcC-NAL-kind", invalid);
      if (kind == 32 || kind == 33 || kind == 34 || kind == 39 || kind == 40) TRY(nal(unit, nextOffset_, length));
      p += length;
    }
  }
  if (p != record.size()) return fail("hvcC-trailing-data", invalid);
  return Ok();
}

Result<void> pushStream::push(const Context& ctx, std::span<const uint8_t> data, uint64_t esOffset,
                              std::span<const pushMarker> markers) {
  if (terminal_) return *terminal_;
  if (finished_) return fail("finished-stream", flavour().incomplete);
  auto pushed = pushChunk(ctx, data, esOffset, markers);
  if (!pushed.has_value()) abort(pushed.error());
  return pushed;
}

Result<void> pushStream::pushChunk(const Context& ctx, std::span<const uint8_t> data, uint64_t esOffset,
                                   std::span<const pushMarker> markers) {
  if (sourceEnded_) return fail("bytes-after-source-end", flavour().incomplete);
  if (auto err = ctx.Err()) return *err;
  uint64_t end = 0;
  if (esOffset != nextOffset_ || __builtin_add_overflow(nextOffset_, data.size(), &end)) {
    return fail("ES-offset", flavour().incomplete);
  }
  for (size_t i = 0; i < markers.size(); ++i) TRY(acceptMarker(markers, i, esOffset, end));

  const bool lengthPrefixed = framing_ == kLengthPrefixed;
  size_t c = 0;
  size_t m = 0;
  while (true) {
    for (; m < markers.size() && markers[m].marker.ESOffset == esOffset + c; ++m) {
      if (markers[m].marker.Kind == markerKind::sample && lengthPrefixed && scanner_->midUnit()) {
        return sampleBoundary();
      }
    }
    if (c == data.size()) break;
    if (auto err = ctx.Err()) return *err;
    size_t piece = std::min(kMaxPiece, data.size() - c);
    if (m < markers.size()) piece = std::min<size_t>(piece, markers[m].marker.ESOffset - (esOffset + c));
    TRY(scanner_->push(data.subspan(c, piece)));
    c += piece;
  }
  nextOffset_ = end;
  return Ok();
}

Result<void> pushStream::acceptMarker(std::span<const pushMarker> markers, size_t index, uint64_t chunkOffset,
                                      uint64_t end) {
  const timingMarker& m = markers[index].marker;
  const std::span<const uint8_t> pesHeader = markers[index].PESHeader;
  const Error& invalid = flavour().invalidBitstream;
  if (!pesHeader.empty()) {
    if (m.Kind != markerKind::pesTiming) return fail("PES-header-marker", flavour().invalidOptions);
    TRY(validatePESHeader(flavour(), pesHeader));
  }
  if (m.Kind == markerKind::sourceEnd) {
    if (!m.HasSourcePosition || m.PacketIndex == 0 || m.ESOffset != end || index + 1 != markers.size() ||
        m.PTS.Valid || m.DTS.Valid || m.Modulo33 || m.SuppressOutput) {
      return fail("source-end-marker", invalid);
    }
    const auto positioned = std::find_if(markers_.rbegin(), markers_.rend(),
                                         [](const timingMarker& t) { return t.HasSourcePosition; });
    if (positioned != markers_.rend() && positioned->PacketIndex >= m.PacketIndex) {
      return fail("source-end-packet", invalid);
    }
    sourceEnded_ = true;
  }
  if (m.SuppressOutput && m.Kind != markerKind::sample) return fail("output-suppression-marker", flavour().invalidOptions);
  if (m.Kind > markerKind::sourceEnd || m.ESOffset < chunkOffset || m.ESOffset > end ||
      (!markers_.empty() && m.ESOffset < markers_.back().ESOffset) || (m.PTS.Valid && m.PTS.Timescale == 0) ||
      (m.DTS.Valid && m.DTS.Timescale == 0)) {
    return fail("timing-marker", invalid);
  }
  if (m.Kind == markerKind::discontinuity) return fail("discontinuity", flavour().incomplete);
  if (m.Modulo33 && ((policy_.clockOnPESOnly && m.Kind != markerKind::pesTiming) || !clockTime(m.PTS) ||
                     !clockTime(m.DTS))) {
    return fail("transport-clock", invalid);
  }
  if (markers_.size() == markersCapacity_) {
    const size_t capacity = std::max<size_t>(16, 2 * markersCapacity_);
    auto charged = memory_->reserve(kMarkerSlot * static_cast<int64_t>(capacity));
    if (!charged.has_value()) return fail("timing-marker-index", Wrapf(charged.error(), "capacity={}", capacity));
    markers_.reserve(capacity);
    markersCapacity_ = capacity;
    markersCharge_.release();
    markersCharge_ = *charged;
  }
  markers_.push_back(m);
  return Ok();
}

Result<pushedClip> pushStream::finish(const Context& ctx) {
  if (terminal_) return *terminal_;
  if (finished_) return fail("finished-stream", flavour().incomplete);
  if (auto err = ctx.Err()) {
    abort(*err);
    return *err;
  }
  if (auto ended = scanner_->finish(); !ended.has_value()) {
    abort(ended.error());
    return ended.error();
  }
  finished_ = true;
  bufferCharge_.release();
  for (charge& c : sequenceCharges_) c.release();
  pushedClip clip{.events = std::move(events_), .markers = std::move(markers_), .memory = std::move(memory_),
                  .frames = frames_};
  dropState();
  return clip;
}

void pushStream::abort(std::optional<Error> err) {
  if (terminal_ || finished_ || !memory_) return;
  terminal_ = err.value_or(flavour().incomplete);
  memory_->release();
  dropState();
}

// Drops everything the stream holds but the account and its counters; the charges that
// stood for it were released or moved with the account.
void pushStream::dropState() {
  events_ = {};
  markers_ = {};
  eventsCapacity_ = 0;
  markersCapacity_ = 0;
  scanner_.reset();
  bufferCharge_ = {};
  eventsCharge_ = {};
  markersCharge_ = {};
  sequences_ = {};
  pictures_ = {};
  sequenceCharges_ = {};
  for (auto& table : parameters_) table.clear();
  dropOwn();
}

}  // namespace strev::hevc
