// The push stream's life: creation, configuration records, chunks and markers, the clip
// ending and aborts. NAL unit handling is in stream_nal.cpp.
#include "hdr10plus/extract/stream.h"

#include <algorithm>

#include "hevc/errors.h"
#include "hevc/pes.h"
#include "hevc/presentation_edit.h"

namespace strev::hdr10plus::extract {

namespace {

constexpr int64_t kStreamCharge = 4'096;
constexpr int64_t kMarkerSlot = 144;
constexpr size_t kMaxPiece = 32'768;
constexpr int64_t kClockValues = int64_t{1} << 33;

strev::Error sampleBoundary() {
  return hevc::fieldError(hdr(), "sample-NAL-boundary", hevc::joinCauses(ErrInvalidBitstream, ErrIncompleteExtraction));
}

hevc::markerKind neutralKind(MarkerKind kind) {
  switch (kind) {
    case MarkerPESTiming: return hevc::markerKind::pesTiming;
    case MarkerSample: return hevc::markerKind::sample;
    case MarkerDiscontinuity: return hevc::markerKind::discontinuity;
    default: return hevc::markerKind::sourceEnd;
  }
}

bool clockTime(const Timestamp& t) {
  return !t.Valid || (t.Timescale == 90'000 && t.Value >= 0 && t.Value < kClockValues);
}

}  // namespace

strev::Error Stream::fail(std::string_view field, const strev::Error& cause) const {
  return hevc::fieldError(hdr(), field, cause);
}

void Clip::Release() {
  if (released) return;
  released = true;
  if (memory) memory->release();
  events.clear();
  events.shrink_to_fit();
  markers.clear();
  markers.shrink_to_fit();
}

hevc::clipView Clip::view() const {
  return hevc::clipView{.key = key, .events = events, .markers = markers,
                        .packetRange = packetRange ? &*packetRange : nullptr};
}

Stream::Stream(StreamOptions opts, Limits limits, std::shared_ptr<hevc::accounting> memory)
    : opts_(std::move(opts)), limits_(limits), memory_(std::move(memory)) {}

Stream::~Stream() = default;

Result<std::unique_ptr<Stream>> NewStream(StreamOptions opts) {
  const Limits limits = TRY(opts.Limits.normalized(hdr()));
  auto memory = std::make_shared<hevc::accounting>(hdr(), limits.MaxRetainedBytes, opts.Budget);
  std::vector<uint8_t> record = std::move(opts.CodecConfig);
  opts.CodecConfig.clear();
  std::unique_ptr<Stream> stream(new Stream(std::move(opts), limits, memory));
  if (auto made = stream->init(record); !made.has_value()) {
    memory->release();
    return made.error();
  }
  return stream;
}

Result<void> Stream::init(std::span<const uint8_t> record) {
  if (const auto& edit = opts_.PresentationEdit) {
    TRY(hevc::validateEdit(hdr(), {edit->Start, edit->Duration, edit->Offset}));
  }
  if (opts_.Framing > FramingLengthPrefixed || (opts_.Framing == FramingAnnexB && opts_.LengthSize != 0) ||
      (opts_.Framing == FramingLengthPrefixed && (opts_.LengthSize < 1 || opts_.LengthSize > 4))) {
    return hevc::detail(ErrInvalidOptions, "framing/length size");
  }
  // The key's strings are the stream's own copies (opts_ owns them), charged with the base.
  TRY(memory_->reserve(kStreamCharge + static_cast<int64_t>(opts_.Key.SourceID.size() + opts_.Key.ClipID.size())));
  const Limits& l = limits_;
  scanner_ = std::make_unique<hevc::nalScanner>(
      hdr(), opts_.LengthSize, l.MaxParameterSetBytes, l.MaxSliceHeaderBytes, l.MaxSEIBytes,
      [this](std::span<const uint8_t> stored, uint64_t offset, uint64_t size) { return nal(stored, offset, size); },
      [this](uint64_t capacity) { return growBuffer(capacity); },
      [this](std::span<const uint8_t> stored) { return slicePrefix(stored); });
  if (!record.empty()) {
    if (auto configured = config(record); !configured.has_value()) {
      Abort(configured.error());
      return configured.error();
    }
  }
  return Ok();
}

Result<void> Stream::Configure(const Context& ctx, std::span<const uint8_t> record) {
  if (terminal_) return *terminal_;
  if (finished_ || sourceEnded_) return fail("finished-stream", ErrIncompleteExtraction);
  Result<void> result = Ok();
  if (auto err = ctx.Err()) {
    result = *err;
  } else if (opts_.Framing == FramingLengthPrefixed && record.size() > 22 && record[0] == 1) {
    opts_.LengthSize = (record[21] & 3) + 1;
    scanner_->setLengthSize(opts_.LengthSize);
    result = config(record);
  } else {
    result = fail("hvcC", ErrInvalidBitstream);
  }
  if (!result.has_value()) Abort(result.error());
  return result;
}

Result<void> Stream::config(std::span<const uint8_t> record) {
  if (scanner_->midUnit()) return sampleBoundary();
  if (opts_.Framing != FramingLengthPrefixed || record.size() < 23 || record[0] != 1 ||
      opts_.LengthSize != (record[21] & 3) + 1) {
    return hevc::detail(ErrInvalidOptions, "hvcC/framing");
  }
  const size_t arrays = record[22];
  size_t p = 23;
  for (size_t a = 0; a < arrays; ++a) {
    if (record.size() - p < 3) return fail("hvcC", ErrInvalidBitstream);
    const unsigned kind = record[p] & 0x3F;
    const size_t count = (size_t{record[p + 1]} << 8) | record[p + 2];
    p += 3;
    for (size_t u = 0; u < count; ++u) {
      if (record.size() - p < 2) return fail("hvcC", ErrInvalidBitstream);
      const size_t length = (size_t{record[p]} << 8) | record[p + 1];
      p += 2;
      if (length < 2 || length > record.size() - p) return fail("hvcC-extent", ErrInvalidBitstream);
      const std::span<const uint8_t> unit = record.subspan(p, length);
      const unsigned own = (unit[0] >> 1) & 0x3F;
      const unsigned layer = ((unit[0] & 1u) << 5) | (unit[1] >> 3);
      // Type 62 is header-only here, so its size is not checked.
      if (layer == 0 && own <= 40 && own != 38) {
        const int64_t limit = kind == 39 || kind == 40 ? limits_.MaxSEIBytes : limits_.MaxParameterSetBytes;
        if (static_cast<int64_t>(length) > limit) return fail("hvcC-NAL-bytes", ErrResourceLimit);
      }
      if (own != kind) return fail("hvcC-NAL-kind", ErrInvalidBitstream);
      if (kind == 32 || kind == 33 || kind == 34 || kind == 39 || kind == 40) TRY(nal(unit, nextOffset_, length));
      p += length;
    }
  }
  if (p != record.size()) return fail("hvcC-trailing-data", ErrInvalidBitstream);
  return Ok();
}

Result<void> Stream::Push(const Context& ctx, const Chunk& chunk) {
  if (terminal_) return *terminal_;
  if (finished_) return fail("finished-stream", ErrIncompleteExtraction);
  auto pushed = pushChunk(ctx, chunk);
  if (!pushed.has_value()) Abort(pushed.error());
  return pushed;
}

Result<void> Stream::pushChunk(const Context& ctx, const Chunk& chunk) {
  if (sourceEnded_) return fail("bytes-after-source-end", ErrIncompleteExtraction);
  if (auto err = ctx.Err()) return *err;
  uint64_t end = 0;
  if (chunk.ESOffset != nextOffset_ || __builtin_add_overflow(nextOffset_, chunk.Data.size(), &end)) {
    return fail("ES-offset", ErrIncompleteExtraction);
  }
  for (size_t i = 0; i < chunk.Markers.size(); ++i) TRY(acceptMarker(chunk, i, end));

  const bool lengthPrefixed = opts_.Framing == FramingLengthPrefixed;
  size_t c = 0;
  size_t m = 0;
  while (true) {
    for (; m < chunk.Markers.size() && chunk.Markers[m].ESOffset == chunk.ESOffset + c; ++m) {
      if (chunk.Markers[m].Kind == MarkerSample && lengthPrefixed && scanner_->midUnit()) return sampleBoundary();
    }
    if (c == chunk.Data.size()) break;
    if (auto err = ctx.Err()) return *err;
    size_t piece = std::min(kMaxPiece, chunk.Data.size() - c);
    if (m < chunk.Markers.size()) piece = std::min<size_t>(piece, chunk.Markers[m].ESOffset - (chunk.ESOffset + c));
    TRY(scanner_->push(chunk.Data.subspan(c, piece)));
    c += piece;
  }
  nextOffset_ = end;
  return Ok();
}

Result<void> Stream::acceptMarker(const Chunk& chunk, size_t index, uint64_t end) {
  const Marker& m = chunk.Markers[index];
  if (!m.PESHeader.empty()) {
    if (m.Kind != MarkerPESTiming) return fail("PES-header-marker", ErrInvalidOptions);
    TRY(hevc::validatePESHeader(hdr(), m.PESHeader));
  }
  if (m.Kind == MarkerSourceEnd) {
    if (!m.HasSourcePosition || m.PacketIndex == 0 || m.ESOffset != end || index + 1 != chunk.Markers.size() ||
        m.PTS.Valid || m.DTS.Valid || m.Modulo33 || m.SuppressOutput) {
      return fail("source-end-marker", ErrInvalidBitstream);
    }
    const auto positioned = std::find_if(markers_.rbegin(), markers_.rend(),
                                         [](const hevc::timingMarker& t) { return t.HasSourcePosition; });
    if (positioned != markers_.rend() && positioned->PacketIndex >= m.PacketIndex) {
      return fail("source-end-packet", ErrInvalidBitstream);
    }
    sourceEnded_ = true;
  }
  if (m.SuppressOutput && m.Kind != MarkerSample) return fail("output-suppression-marker", ErrInvalidOptions);
  if (m.Kind > MarkerSourceEnd || m.ESOffset < chunk.ESOffset || m.ESOffset > end ||
      (!markers_.empty() && m.ESOffset < markers_.back().ESOffset) || (m.PTS.Valid && m.PTS.Timescale == 0) ||
      (m.DTS.Valid && m.DTS.Timescale == 0)) {
    return fail("timing-marker", ErrInvalidBitstream);
  }
  if (m.Kind == MarkerDiscontinuity) return fail("discontinuity", ErrIncompleteExtraction);
  // PES timing and sample markers may both carry the transport clock.
  if (m.Modulo33 && (!clockTime(m.PTS) || !clockTime(m.DTS))) return fail("transport-clock", ErrInvalidBitstream);
  if (markers_.size() == markersCapacity_) {
    const size_t capacity = std::max<size_t>(16, 2 * markersCapacity_);
    auto charged = memory_->reserve(kMarkerSlot * static_cast<int64_t>(capacity));
    if (!charged.has_value()) return fail("timing-marker-index", Wrapf(charged.error(), "capacity={}", capacity));
    markers_.reserve(capacity);
    markersCapacity_ = capacity;
    markersCharge_.release();
    markersCharge_ = *charged;
  }
  markers_.push_back(hevc::timingMarker{.ESOffset = m.ESOffset,
                                        .Kind = neutralKind(m.Kind),
                                        .PTS = m.PTS,
                                        .DTS = m.DTS,
                                        .SuppressOutput = m.SuppressOutput,
                                        .Modulo33 = m.Modulo33,
                                        .PacketIndex = m.PacketIndex,
                                        .SourceOffset = m.SourceOffset,
                                        .HasSourcePosition = m.HasSourcePosition});
  return Ok();
}

Result<Clip> Stream::Finish(const Context& ctx) {
  if (terminal_) return *terminal_;
  if (finished_) return fail("finished-stream", ErrIncompleteExtraction);
  if (auto err = ctx.Err()) {
    Abort(*err);
    return *err;
  }
  if (auto ended = scanner_->finish(); !ended.has_value()) {
    Abort(ended.error());
    return ended.error();
  }
  finished_ = true;
  bufferCharge_.release();
  for (hevc::charge& c : sequenceCharges_) c.release();
  Clip clip;
  clip.key = opts_.Key;
  clip.events = std::move(events_);
  clip.markers = std::move(markers_);
  clip.memory = std::move(memory_);
  clip.limits = limits_;
  clip.boundary = opts_.RetainBoundarySyntax;
  clip.frames = frames_;
  clip.edit = opts_.PresentationEdit;
  dropState();
  return clip;
}

void Stream::Abort(std::optional<strev::Error> err) {
  if (terminal_ || finished_ || !memory_) return;
  terminal_ = err.value_or(ErrIncompleteExtraction);
  memory_->release();
  dropState();
}

// Drops everything the stream holds but the account and its counters; the charges that
// stood for it were released or moved with the account.
void Stream::dropState() {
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
  lastPayload_.reset();
}

}  // namespace strev::hdr10plus::extract
