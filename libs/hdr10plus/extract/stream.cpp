// The HDR10+ push stream over the HEVC core's push machinery: the HDR10+ policy, the marker
// numbering, the clip ending, and the one unit kind of its own, the SEI unit.
#include "hdr10plus/extract/stream.h"

#include "hevc/errors.h"
#include "hevc/presentation_edit.h"

namespace strev::hdr10plus::extract {

namespace {

constexpr int64_t kPayloadCharge = 512;

// Filler data, the reserved and unspecified kinds, and type 62 leave no trace.
bool skippedNAL(unsigned kind) { return kind == 38 || kind >= 41; }

// Units of other layers are skipped; PES timing and sample markers may both carry the
// transport clock; a length-prefixed stream may start without an hvcC record.
const hevc::pushPolicy& hdrPolicy() {
  static const hevc::pushPolicy policy{.flavour = &hdr(), .ignored = skippedNAL};
  return policy;
}

hevc::markerKind neutralKind(MarkerKind kind) {
  switch (kind) {
    case MarkerPESTiming: return hevc::markerKind::pesTiming;
    case MarkerSample: return hevc::markerKind::sample;
    case MarkerDiscontinuity: return hevc::markerKind::discontinuity;
    case MarkerSourceEnd: return hevc::markerKind::sourceEnd;
    default: return static_cast<hevc::markerKind>(kind);  // above sourceEnd: refused
  }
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
  return hevc::clipView{.key = key, .events = events, .markers = markers,
                        .packetRange = packetRange ? &*packetRange : nullptr};
}

Stream::Stream(StreamOptions opts, const Limits& limits, std::shared_ptr<hevc::accounting> memory)
    : pushStream(hdrPolicy(), limits, std::move(memory), opts.Framing, opts.LengthSize), opts_(std::move(opts)) {}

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
  // The key's strings are the stream's own copies (opts_ owns them), charged with the base.
  return pushStream::init(record, static_cast<int64_t>(opts_.Key.SourceID.size() + opts_.Key.ClipID.size()));
}

Result<void> Stream::Configure(const Context& ctx, std::span<const uint8_t> record) { return configure(ctx, record); }

Result<void> Stream::Push(const Context& ctx, const Chunk& chunk) {
  std::vector<hevc::pushMarker> markers;
  markers.reserve(chunk.Markers.size());
  for (const Marker& m : chunk.Markers) markers.push_back(hevc::pushMarkerOf(m, neutralKind(m.Kind)));
  return push(ctx, chunk.Data, chunk.ESOffset, markers);
}

Result<Clip> Stream::Finish(const Context& ctx) {
  hevc::pushedClip pushed = TRY(finish(ctx));
  Clip clip;
  clip.key = opts_.Key;
  clip.events = std::move(pushed.events);
  clip.markers = std::move(pushed.markers);
  clip.memory = std::move(pushed.memory);
  clip.limits = limits();
  clip.boundary = opts_.RetainBoundarySyntax;
  clip.frames = pushed.frames;
  clip.edit = opts_.PresentationEdit;
  return clip;
}

void Stream::Abort(std::optional<strev::Error> err) { abort(std::move(err)); }

Result<bool> Stream::handle(std::span<const uint8_t>, const std::vector<uint8_t>& rbsp, hevc::nalEvent& event,
                            hevc::charge& unit) {
  std::shared_ptr<const Payload> payload = TRY(decodeSEI(rbsp, event.kind == 40));
  unit.release();
  if (!payload) return false;
  if (lastPayload_ && payloadEqual(*lastPayload_, *payload)) {
    event.update = lastPayload_;
  } else {
    TRY(memory().reserve(kPayloadCharge));
    lastPayload_ = std::move(payload);
    event.update = lastPayload_;
  }
  return true;
}

void Stream::dropOwn() { lastPayload_.reset(); }

}  // namespace strev::hdr10plus::extract
