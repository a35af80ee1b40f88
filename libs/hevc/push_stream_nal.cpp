// One NAL unit of a push stream: its checks, what is kept of it, and the storage charged
// for that; and the slice-prefix question the scanner asks while it stores a slice.
#include <algorithm>

#include "hevc/bitreader.h"
#include "hevc/errors.h"
#include "hevc/push_stream.h"
#include "hevc/rbsp.h"
#include "hevc/slice.h"

namespace strev::hevc {

namespace {

constexpr int64_t kUnitExtra = 512;
constexpr int64_t kSliceExtra = 128;
constexpr int64_t kSPSCharge = 20'480;
constexpr int64_t kEventSlot = 96;
constexpr int64_t kMaxParameterBytes = 1'048'576;

bool reservedVCLKind(unsigned kind) { return (kind >= 10 && kind <= 15) || (kind >= 22 && kind <= 31); }

std::string_view keyOf(const sharedBytes& bytes) {
  const auto s = bytes.span();
  return {reinterpret_cast<const char*>(s.data()), s.size()};
}

}  // namespace

Result<void> pushStream::nal(std::span<const uint8_t> stored, uint64_t offset, uint64_t size) {
  if (stored.size() < 2 || (stored[0] & 0x80) != 0 || (stored[1] & 0x07) == 0) {
    return fail("NAL-header", flavour().invalidBitstream);
  }
  const nalHeader header = readNALHeader(stored);
  const uint64_t end = offset + size;
  if (header.layer != 0) {
    if (policy_.refuseLayers) return fail("multilayer-HEVC", flavour().unsupported);
    return Ok();
  }
  if (policy_.sampleInsideUnit) {
    // A sample must start on a unit boundary: no stored sample marker strictly inside.
    for (auto m = std::ranges::upper_bound(markers_, offset, {}, &timingMarker::ESOffset);
         m != markers_.end() && m->ESOffset < end; ++m) {
      if (m->Kind == markerKind::sample) return fail("sample-NAL-boundary", flavour().invalidBitstream);
    }
  }
  if (policy_.ignored(header.kind)) return Ok();
  if (reservedVCLKind(header.kind)) return fail("reserved-VCL-kind", flavour().unsupported);

  charge kept = TRY(memory_->reserve(static_cast<int64_t>(stored.size()) + kUnitExtra));
  nalEvent event;
  event.offset = offset;
  event.endOffset = end;
  event.kind = static_cast<uint8_t>(header.kind);
  event.temporal = static_cast<uint8_t>(header.temporal);
  event.truncated = stored.size() < size;
  auto handled = keepUnit(stored, event, kept);
  Result<void> result = Ok();
  if (!handled.has_value()) {
    result = handled.error();
  } else if (*handled) {
    result = appendEvent(std::move(event));
  }
  if (!result.has_value()) kept.release();
  return result;
}

// Whether the unit leaves an event.
Result<bool> pushStream::keepUnit(std::span<const uint8_t> stored, nalEvent& event, charge& kept) {
  const unsigned kind = event.kind;
  const bool complete = stored.size() == event.endOffset - event.offset;
  const std::vector<uint8_t> rbsp = TRY(unescape(flavour(), stored.subspan(2), complete, kind <= 31));
  if ((kind == 32 || kind == 33 || kind == 36 || kind == 37) && event.temporal != 0) {
    return fail("NAL-temporal-id", flavour().invalidBitstream);
  }
  switch (kind) {
    case 32:
    case 33:
    case 34: {
      auto& table = parameters_[kind - 32];
      const std::string_view key(reinterpret_cast<const char*>(rbsp.data()), rbsp.size());
      if (const auto found = table.find(key); found != table.end()) {
        TRY(parameter(kind, event.temporal, found->second));
        event.data = found->second;
        kept.release();
        return true;
      }
      sharedBytes bytes(rbsp);
      TRY(parameter(kind, event.temporal, bytes));
      if (parameterBytes_ + static_cast<int64_t>(rbsp.size()) > kMaxParameterBytes) {
        return fail("combined-parameter-set-bytes", flavour().resourceLimit);
      }
      TRY(memory_->reserve(static_cast<int64_t>(rbsp.size())));
      table.emplace(keyOf(bytes), bytes);
      parameterBytes_ += static_cast<int64_t>(rbsp.size());
      event.data = std::move(bytes);
      return true;
    }
    case 35: {
      bitReader r(flavour(), rbsp);
      r.invalid(r.read(3) > 2);
      r.trailing();
      TRY(syntaxError(r, "AUD"));
      event.data = sharedBytes(rbsp);
      return true;
    }
    case 36:
    case 37:
      if (!rbsp.empty()) return fail("end-NAL-body", flavour().invalidBitstream);
      return true;
    default:
      break;
  }
  // SEI units and the kept kinds above 40 are the extractor's.
  if (kind > 31) return handle(stored, rbsp, event, kept);
  // A slice segment (the reserved kinds were refused before).
  bitReader r(flavour(), rbsp);
  const bool first = r.flag();
  TRY(syntaxError(r, "slice-header"));
  if (first && ++frames_ > limits_.MaxFrames) return flavour().resourceLimit;
  TRY(memory_->reserve(static_cast<int64_t>(rbsp.size()) + kSliceExtra));
  event.data = sharedBytes(rbsp);
  kept.release();
  return true;
}

Result<void> pushStream::parameter(unsigned kind, unsigned temporal, const sharedBytes& rbsp) {
  switch (kind) {
    case 32:
      TRY(parseVPS(flavour(), rbsp.span()));
      return Ok();
    case 33: {
      charge charged = TRY(memory_->reserve(kSPSCharge));
      auto parsed = parseSPS(flavour(), rbsp.span());
      if (!parsed.has_value()) {
        charged.release();
        return parsed.error();
      }
      const uint64_t id = parsed->id;
      sequences_[id] = std::make_shared<const sequence>(*parsed);
      sequenceCharges_[id].release();
      sequenceCharges_[id] = charged;
      return Ok();
    }
    default: {
      auto record = std::make_shared<activePPS>();
      record->rbsp = rbsp;
      record->set = TRY(parsePPS(flavour(), record->rbsp.span()));
      record->set.temporal = static_cast<uint8_t>(temporal);
      pictures_[record->set.id] = std::move(record);
      return Ok();
    }
  }
}

Result<bool> pushStream::slicePrefix(std::span<const uint8_t> stored) {
  const nalHeader header = readNALHeader(stored);
  if (header.layer != 0) return true;
  charge check = TRY(memory_->reserve(static_cast<int64_t>(stored.size())));
  struct releaser {
    charge& c;
    ~releaser() { c.release(); }
  } release{check};
  const std::vector<uint8_t> rbsp = TRY(unescape(flavour(), stored.subspan(2), false, true));
  const bool full = static_cast<int64_t>(stored.size()) >= limits_.MaxSliceHeaderBytes;
  bitReader r(flavour(), rbsp);
  r.flag();
  if (header.kind >= 16 && header.kind <= 23) r.skip(1);
  const uint64_t ppsID = r.boundedUE(63);
  if (!r.ok()) {
    if (r.err()->SameAs(ErrUnexpectedEOF)) {
      if (!full) return false;
      return fail("slice-header-bytes", flavour().resourceLimit);
    }
    TRY(syntaxError(r, "slice-prefix"));
  }
  const std::shared_ptr<const activePPS> pps = pictures_[ppsID];
  if (!pps) return false;
  const std::shared_ptr<const sequence> sps = sequences_[pps->set.sps];
  if (!sps) return false;
  auto parsed = parseSlice(flavour(), rbsp, header.kind, header.temporal, pps->set, *sps);
  if (parsed.has_value()) return true;
  if (!parsed.error().Is(flavour().incomplete)) return parsed.error();
  if (!full) return false;
  return fail("slice-header-bytes", flavour().resourceLimit);
}

Result<void> pushStream::growBuffer(uint64_t capacity) {
  charge charged = TRY(memory_->reserve(static_cast<int64_t>(capacity)));
  bufferCharge_.release();
  bufferCharge_ = charged;
  return Ok();
}

Result<void> pushStream::appendEvent(nalEvent event) {
  if (events_.size() == eventsCapacity_) {
    const size_t capacity = std::max<size_t>(16, 2 * eventsCapacity_);
    auto charged = memory_->reserve(kEventSlot * static_cast<int64_t>(capacity));
    if (!charged.has_value()) return fail("NAL-event-index", Wrapf(charged.error(), "capacity={}", capacity));
    events_.reserve(capacity);
    eventsCapacity_ = capacity;
    eventsCharge_.release();
    eventsCharge_ = *charged;
  }
  events_.push_back(std::move(event));
  return Ok();
}

}  // namespace strev::hevc
