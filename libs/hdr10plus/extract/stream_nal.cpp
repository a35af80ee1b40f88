// One NAL unit of a push stream: its checks, what is kept of it, and the storage charged
// for that; and the slice-prefix question the scanner asks while it stores a slice.
#include <algorithm>

#include "hdr10plus/extract/stream.h"
#include "hevc/bitreader.h"
#include "hevc/errors.h"
#include "hevc/rbsp.h"
#include "hevc/slice.h"

namespace strev::hdr10plus::extract {

namespace {

constexpr int64_t kUnitExtra = 512;
constexpr int64_t kSliceExtra = 128;
constexpr int64_t kSPSCharge = 20'480;
constexpr int64_t kPayloadCharge = 512;
constexpr int64_t kEventSlot = 96;
constexpr int64_t kMaxParameterBytes = 1'048'576;

// Filler data, the reserved and unspecified kinds, and type 62 leave no trace.
bool skippedNAL(unsigned kind) { return kind == 38 || kind >= 41; }
bool reservedVCLKind(unsigned kind) { return (kind >= 10 && kind <= 15) || (kind >= 22 && kind <= 31); }

std::string_view keyOf(const hevc::sharedBytes& bytes) {
  const auto s = bytes.span();
  return {reinterpret_cast<const char*>(s.data()), s.size()};
}

}  // namespace

Result<void> Stream::nal(std::span<const uint8_t> stored, uint64_t offset, uint64_t size) {
  if (stored.size() < 2 || (stored[0] & 0x80) != 0 || (stored[1] & 0x07) == 0) {
    return fail("NAL-header", ErrInvalidBitstream);
  }
  const hevc::nalHeader header = hevc::readNALHeader(stored);
  if (header.layer != 0 || skippedNAL(header.kind)) return Ok();
  if (reservedVCLKind(header.kind)) return fail("reserved-VCL-kind", ErrUnsupportedInput);

  hevc::charge unit = TRY(memory_->reserve(static_cast<int64_t>(stored.size()) + kUnitExtra));
  hevc::nalEvent event;
  event.offset = offset;
  event.endOffset = offset + size;
  event.kind = static_cast<uint8_t>(header.kind);
  event.temporal = static_cast<uint8_t>(header.temporal);
  event.truncated = stored.size() < size;
  auto handled = handle(stored, event, unit);
  Result<void> result = Ok();
  if (!handled.has_value()) {
    result = handled.error();
  } else if (*handled) {
    result = appendEvent(std::move(event));
  }
  if (!result.has_value()) unit.release();
  return result;
}

// Whether the unit leaves an event.
Result<bool> Stream::handle(std::span<const uint8_t> stored, hevc::nalEvent& event, hevc::charge& unit) {
  const unsigned kind = event.kind;
  const bool complete = stored.size() == event.endOffset - event.offset;
  const std::vector<uint8_t> rbsp = TRY(hevc::unescape(hdr(), stored.subspan(2), complete, kind <= 31));
  if ((kind == 32 || kind == 33 || kind == 36 || kind == 37) && event.temporal != 0) {
    return fail("NAL-temporal-id", ErrInvalidBitstream);
  }
  switch (kind) {
    case 39:
    case 40: {
      std::shared_ptr<const Payload> payload = TRY(decodeSEI(rbsp, kind == 40));
      unit.release();
      if (!payload) return false;
      if (lastPayload_ && payloadEqual(*lastPayload_, *payload)) {
        event.update = lastPayload_;
      } else {
        TRY(memory_->reserve(kPayloadCharge));
        lastPayload_ = std::move(payload);
        event.update = lastPayload_;
      }
      return true;
    }
    case 32:
    case 33:
    case 34: {
      auto& table = parameters_[kind - 32];
      const std::string_view key(reinterpret_cast<const char*>(rbsp.data()), rbsp.size());
      if (const auto found = table.find(key); found != table.end()) {
        TRY(parameter(kind, event.temporal, found->second));
        event.data = found->second;
        unit.release();
        return true;
      }
      hevc::sharedBytes bytes(rbsp);
      TRY(parameter(kind, event.temporal, bytes));
      if (parameterBytes_ + static_cast<int64_t>(rbsp.size()) > kMaxParameterBytes) {
        return fail("combined-parameter-set-bytes", ErrResourceLimit);
      }
      TRY(memory_->reserve(static_cast<int64_t>(rbsp.size())));
      table.emplace(keyOf(bytes), bytes);
      parameterBytes_ += static_cast<int64_t>(rbsp.size());
      event.data = std::move(bytes);
      return true;
    }
    case 35: {
      hevc::bitReader r(hdr(), rbsp);
      r.invalid(r.read(3) > 2);
      r.trailing();
      TRY(hevc::syntaxError(r, "AUD"));
      event.data = hevc::sharedBytes(rbsp);
      return true;
    }
    case 36:
    case 37:
      if (!rbsp.empty()) return fail("end-NAL-body", ErrInvalidBitstream);
      return true;
    default:
      break;
  }
  // A slice segment (the reserved kinds were refused before).
  hevc::bitReader r(hdr(), rbsp);
  const bool first = r.flag();
  TRY(hevc::syntaxError(r, "slice-header"));
  if (first && ++frames_ > limits_.MaxFrames) return ErrResourceLimit;
  TRY(memory_->reserve(static_cast<int64_t>(rbsp.size()) + kSliceExtra));
  event.data = hevc::sharedBytes(rbsp);
  unit.release();
  return true;
}

Result<void> Stream::parameter(unsigned kind, unsigned temporal, const hevc::sharedBytes& rbsp) {
  switch (kind) {
    case 32:
      TRY(hevc::parseVPS(hdr(), rbsp.span()));
      return Ok();
    case 33: {
      hevc::charge charged = TRY(memory_->reserve(kSPSCharge));
      auto parsed = hevc::parseSPS(hdr(), rbsp.span());
      if (!parsed.has_value()) {
        charged.release();
        return parsed.error();
      }
      const uint64_t id = parsed->id;
      sequences_[id] = std::make_shared<const hevc::sequence>(*parsed);
      sequenceCharges_[id].release();
      sequenceCharges_[id] = charged;
      return Ok();
    }
    default: {
      auto record = std::make_shared<activePPS>();
      record->rbsp = rbsp;
      record->set = TRY(hevc::parsePPS(hdr(), record->rbsp.span()));
      record->set.temporal = static_cast<uint8_t>(temporal);
      pictures_[record->set.id] = std::move(record);
      return Ok();
    }
  }
}

Result<bool> Stream::slicePrefix(std::span<const uint8_t> stored) {
  const hevc::nalHeader header = hevc::readNALHeader(stored);
  if (header.layer != 0) return true;
  hevc::charge check = TRY(memory_->reserve(static_cast<int64_t>(stored.size())));
  struct releaser {
    hevc::charge& c;
    ~releaser() { c.release(); }
  } release{check};
  const std::vector<uint8_t> rbsp = TRY(hevc::unescape(hdr(), stored.subspan(2), false, true));
  const bool full = static_cast<int64_t>(stored.size()) >= limits_.MaxSliceHeaderBytes;
  hevc::bitReader r(hdr(), rbsp);
  r.flag();
  if (header.kind >= 16 && header.kind <= 23) r.skip(1);
  const uint64_t ppsID = r.boundedUE(63);
  if (!r.ok()) {
    if (r.err()->SameAs(hevc::ErrUnexpectedEOF)) {
      if (!full) return false;
      return fail("slice-header-bytes", ErrResourceLimit);
    }
    TRY(hevc::syntaxError(r, "slice-prefix"));
  }
  const std::shared_ptr<const activePPS> pps = pictures_[ppsID];
  if (!pps) return false;
  const std::shared_ptr<const hevc::sequence> sps = sequences_[pps->set.sps];
  if (!sps) return false;
  auto parsed = hevc::parseSlice(hdr(), rbsp, header.kind, header.temporal, pps->set, *sps);
  if (parsed.has_value()) return true;
  if (!parsed.error().Is(ErrIncompleteExtraction)) return parsed.error();
  if (!full) return false;
  return fail("slice-header-bytes", ErrResourceLimit);
}

Result<void> Stream::growBuffer(uint64_t capacity) {
  hevc::charge charged = TRY(memory_->reserve(static_cast<int64_t>(capacity)));
  bufferCharge_.release();
  bufferCharge_ = charged;
  return Ok();
}

Result<void> Stream::appendEvent(hevc::nalEvent event) {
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

}  // namespace strev::hdr10plus::extract
