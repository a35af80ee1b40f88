// The Dolby Vision push stream over the HEVC core's push machinery: the Dolby Vision
// policy, the clip ending, and the units of its own: SEI units, checked, and RPU units
// (type 62), parsed. The file ending is in finish.cpp.
#include "dolbyvision/extract/stream.h"

#include "hevc/errors.h"
#include "hevc/flavour.h"
#include "hevc/rbsp.h"

namespace strev::dolbyvision::extract {

namespace {

constexpr int64_t kParseExtra = 65'536;

// Filler data and the reserved and unspecified kinds but the RPU leave no trace.
bool ignoredNAL(unsigned kind) { return kind == 38 || (kind >= 41 && kind <= 61) || kind == 63; }

// Units of other layers are refused, as are sample markers inside a unit and the transport
// clock on any marker but a PES timing one; length-prefixed framing needs an hvcC record.
const hevc::pushPolicy& dvPolicy() {
  static const hevc::pushPolicy policy{.flavour = &dv(),
                                       .ignored = ignoredNAL,
                                       .refuseLayers = true,
                                       .sampleInsideUnit = true,
                                       .clockOnPESOnly = true,
                                       .requireRecord = true};
  return policy;
}

// The public numbering is the core's own; an unknown kind stays above sourceEnd.
hevc::markerKind neutral(MarkerKind kind) { return static_cast<hevc::markerKind>(kind); }

// The storage a parsed record keeps, by the capacities of its lists.
int64_t parsedStorage(const RPU& rpu) {
  int64_t bytes = static_cast<int64_t>(rpu.Remaining.capacity());
  if (!rpu.DM) return bytes + 256;
  bytes += 512 + 64 * static_cast<int64_t>(rpu.DM->Blocks.capacity());
  for (const Block& block : rpu.DM->Blocks) bytes += 8 * static_cast<int64_t>(block.Values.capacity());
  return bytes;
}

}  // namespace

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
  return hevc::clipView{.key = key,
                        .events = events,
                        .markers = markers,
                        .packetRange = packetRange ? &*packetRange : nullptr};
}

Stream::Stream(StreamOptions opts, const Limits& limits, std::shared_ptr<hevc::accounting> memory)
    : pushStream(dvPolicy(), limits.core(), std::move(memory), opts.Framing, opts.LengthSize),
      opts_(std::move(opts)),
      limits_(limits) {}

Stream::~Stream() = default;

Result<std::unique_ptr<Stream>> NewStream(StreamOptions opts) {
  const Limits limits = TRY(opts.Limits.normalized());
  auto memory = std::make_shared<hevc::accounting>(dv(), limits.MaxRetainedBytes, opts.Budget);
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
  if (opts_.PresentationEdit) TRY(opts_.PresentationEdit->validate());
  return pushStream::init(record, 0);
}

Result<void> Stream::Configure(const Context& ctx, std::span<const uint8_t> record) { return configure(ctx, record); }

Result<void> Stream::Push(const Context& ctx, const Chunk& chunk) {
  std::vector<hevc::pushMarker> markers;
  markers.reserve(chunk.Markers.size());
  for (const Marker& m : chunk.Markers) markers.push_back(hevc::pushMarkerOf(m, neutral(m.Kind)));
  return push(ctx, chunk.Data, chunk.ESOffset, markers);
}

Result<Clip> Stream::FinishClip(const Context& ctx) {
  hevc::pushedClip pushed = TRY(finish(ctx));
  Clip clip;
  clip.key = opts_.Key;
  clip.events = std::move(pushed.events);
  clip.markers = std::move(pushed.markers);
  clip.memory = std::move(pushed.memory);
  clip.limits = limits_;
  clip.observed = observed_;
  clip.edit = opts_.PresentationEdit;
  return clip;
}

void Stream::Abort(std::optional<strev::Error> err) { abort(std::move(err)); }

Result<bool> Stream::handle(std::span<const uint8_t> stored, const std::vector<uint8_t>& rbsp, hevc::nalEvent& event,
                            hevc::charge& unit) {
  if (event.kind != 62) {
    TRY(hevc::validateSEI(dv(), rbsp));
    unit.release();
    return true;
  }
  if (event.temporal != 0) return fail("RPU-temporal-id", ErrUnsupported);
  hevc::charge parse = TRY(memory().reserve(static_cast<int64_t>(rbsp.size()) + kParseExtra));
  auto parsed = ParseRPU(rbsp, limits_.MaxRPUBytes, 0);
  if (!parsed.has_value()) {
    parse.release();
    return parsed.error();
  }
  int64_t keep = parsedStorage(*parsed);
  if (opts_.KeepRaw) keep += 2 * static_cast<int64_t>(stored.size());
  auto kept = memory().reserve(keep);
  parse.release();
  if (!kept.has_value()) return kept.error();
  unit.release();
  auto payload = std::make_shared<Payload>();
  payload->RPU = std::move(*parsed);
  if (opts_.KeepRaw) payload->Raw.assign(stored.begin() + 2, stored.end());
  event.update = std::move(payload);
  ++observed_;
  return true;
}

}  // namespace strev::dolbyvision::extract
