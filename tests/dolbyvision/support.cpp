#include "dolbyvision/support.h"

#include <algorithm>
#include <ostream>

#include "dolbyvision/rpu_writer.h"

namespace dvtest {

Synth::Synth(uint64_t pocBitsMinus4) {
  sps.pocBitsMinus4 = pocBitsMinus4;
  sps.ordering = {.present = false, .bufferMinus1 = {4}, .reorder = {2}, .latency = {0}};
  vps.ordering = sps.ordering;
}

void Synth::level(unsigned idc) {
  vps.ptl.level = idc;
  sps.ptl.level = idc;
}

void Synth::ordering(uint64_t reorder, uint64_t buffer) {
  sps.ordering.reorder = {reorder};
  sps.ordering.bufferMinus1 = {buffer - 1};
  vps.ordering = sps.ordering;
}

std::vector<Bytes> Synth::parameterSets() const {
  return {hevctest::nalUnit(32, hevctest::writeVPS(vps)), hevctest::nalUnit(33, hevctest::writeSPS(sps)),
          hevctest::nalUnit(34, hevctest::writePPS(pps))};
}

Bytes Synth::slice(const PicSpec& pic) const {
  hevctest::Slice s;
  s.first = pic.first;
  s.address = pic.address;
  s.noPrior = pic.noPrior;
  s.type = 2;
  s.lsb = pic.lsb;
  s.output = pic.output;
  s.own.refs = pic.refs;
  s.longs = pic.longs;
  s.data = {0x5A, 0xA5, 0x80};
  return hevctest::nalUnit(pic.kind, hevctest::writeSlice(s, pic.kind, pps, sps), pic.temporal);
}

AU picture(const Synth& s, const PicSpec& pic, std::optional<int64_t> pts, std::optional<uint64_t> id) {
  AU au;
  au.pts = pts;
  au.units.push_back(s.slice(pic));
  if (id) au.units.push_back(rpuNAL(profile8(*id)));
  return au;
}

Pushed annexB(const std::vector<AU>& aus) {
  Pushed out;
  for (const AU& au : aus) {
    dx::Marker m;
    m.ESOffset = out.stream.size();
    m.Kind = dx::MarkerPESTiming;
    if (au.pts) m.PTS = {.Value = *au.pts, .Timescale = 90'000, .Valid = true};
    out.markers.push_back(m);
    const Bytes bytes = hevctest::annexB(au.units);
    out.stream.insert(out.stream.end(), bytes.begin(), bytes.end());
  }
  return out;
}

Pushed samples(const std::vector<AU>& aus, int lengthSize) {
  Pushed out;
  for (const AU& au : aus) {
    dx::Marker m;
    m.ESOffset = out.stream.size();
    m.Kind = dx::MarkerSample;
    if (au.pts) m.PTS = {.Value = *au.pts, .Timescale = 90'000, .Valid = true};
    out.markers.push_back(m);
    const Bytes bytes = hevctest::lengthPrefixed(au.units, lengthSize);
    out.stream.insert(out.stream.end(), bytes.begin(), bytes.end());
  }
  return out;
}

Bytes hvcC(const std::vector<Bytes>& units, int lengthSize) {
  Bytes out(23, 0);
  out[0] = 1;                     // configurationVersion
  out[1] = 0x02;                  // profile space 0, tier 0, Main 10
  out[12] = 123;                  // level
  out[13] = 0xF0;                 // reserved, min_spatial_segmentation_idc 0
  out[15] = 0xFC;                 // parallelismType
  out[16] = 0xFD;                 // chroma 4:2:0
  out[17] = 0xFA;                 // luma 10-bit
  out[18] = 0xFA;                 // chroma 10-bit
  out[21] = static_cast<uint8_t>(0x0C | (lengthSize - 1));  // one temporal layer, nested
  std::vector<std::pair<unsigned, std::vector<const Bytes*>>> arrays;
  for (const Bytes& unit : units) {
    const unsigned kind = (unit[0] >> 1) & 0x3F;
    auto found = std::find_if(arrays.begin(), arrays.end(), [&](const auto& a) { return a.first == kind; });
    if (found == arrays.end()) found = arrays.insert(arrays.end(), {kind, {}});
    found->second.push_back(&unit);
  }
  out[22] = static_cast<uint8_t>(arrays.size());
  for (const auto& [kind, list] : arrays) {
    out.push_back(static_cast<uint8_t>(0x80 | kind));  // array_completeness
    out.push_back(static_cast<uint8_t>(list.size() >> 8));
    out.push_back(static_cast<uint8_t>(list.size()));
    for (const Bytes* unit : list) {
      out.push_back(static_cast<uint8_t>(unit->size() >> 8));
      out.push_back(static_cast<uint8_t>(unit->size()));
      out.insert(out.end(), unit->begin(), unit->end());
    }
  }
  return out;
}

strev::Result<void> push(dx::Stream& stream, const Pushed& input, size_t chunk) {
  const size_t size = input.stream.size();
  if (chunk == 0) chunk = size == 0 ? 1 : size;
  size_t next = 0;
  for (size_t at = 0; at < size || (size == 0 && at == 0); at += chunk) {
    const size_t end = std::min(size, at + chunk);
    std::vector<dx::Marker> markers;
    for (; next < input.markers.size() && input.markers[next].ESOffset < end; ++next) {
      markers.push_back(input.markers[next]);
    }
    if (end == size) {
      for (; next < input.markers.size(); ++next) markers.push_back(input.markers[next]);
    }
    TRY(stream.Push(ctx(), dx::Chunk{.Data = std::span(input.stream).subspan(at, end - at),
                                     .ESOffset = at,
                                     .Markers = markers}));
    if (size == 0) break;
  }
  return strev::Ok();
}

strev::Result<std::unique_ptr<dx::Extraction>> extract(const std::vector<AU>& aus, dx::StreamOptions opts,
                                                       size_t chunk) {
  auto stream = TRY(dx::NewStream(std::move(opts)));
  TRY(push(*stream, annexB(aus), chunk));
  return stream->Finish(ctx());
}

std::vector<Shown> shown(const dx::Extraction& e) {
  std::vector<Shown> out;
  for (const auto& p : e.Pictures) {
    const int64_t rpu = p.HasRPU ? static_cast<int64_t>(e.Records[p.RPUIndex]->RPU.DM->CurrentID) : -1;
    out.push_back({p.POC, p.PTS.Valid ? p.PTS.Value : -1, rpu});
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, const Shown& s) {
  return out << "{POC " << s.poc << ", PTS " << s.pts << ", RPU " << s.rpu << "}";
}

strev::Context& ctx() {
  static strev::Context background = strev::Context::Background();
  return background;
}

}  // namespace dvtest
