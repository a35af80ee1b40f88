#include "hdr10plus/support.h"

#include <algorithm>

#include "hevc/writer.h"

namespace hdrtest {

T35 meta(uint32_t average) {
  T35 t;
  t.average = average;
  return t;
}

AU picture(const Synth& s, const PicSpec& pic, std::optional<int64_t> pts, const std::optional<T35>& t) {
  AU au;
  au.pts = pts;
  if (t) au.units.push_back(hdrSEI(*t));
  au.units.push_back(s.slice(pic));
  return au;
}

Pushed annexB(const std::vector<AU>& aus) {
  Pushed out;
  for (const AU& au : aus) {
    hx::Marker m;
    m.ESOffset = out.stream.size();
    m.Kind = hx::MarkerPESTiming;
    if (au.pts) m.PTS = {.Value = *au.pts, .Timescale = 90'000, .Valid = true};
    out.markers.push_back(m);
    const Bytes bytes = hevctest::annexB(au.units);
    out.stream.insert(out.stream.end(), bytes.begin(), bytes.end());
  }
  return out;
}

strev::Result<void> push(hx::Stream& stream, const Pushed& input, size_t chunk) {
  const size_t size = input.stream.size();
  if (chunk == 0) chunk = size == 0 ? 1 : size;
  size_t next = 0;
  for (size_t at = 0; at < size || (size == 0 && at == 0); at += chunk) {
    const size_t end = std::min(size, at + chunk);
    std::vector<hx::Marker> markers;
    for (; next < input.markers.size() && input.markers[next].ESOffset < end; ++next) {
      markers.push_back(input.markers[next]);
    }
    if (end == size) {
      for (; next < input.markers.size(); ++next) markers.push_back(input.markers[next]);
    }
    TRY(stream.Push(ctx(), hx::Chunk{.Data = std::span(input.stream).subspan(at, end - at),
                                     .ESOffset = at,
                                     .Markers = markers}));
    if (size == 0) break;
  }
  return strev::Ok();
}

strev::Result<std::unique_ptr<hx::Extraction>> extract(const std::vector<AU>& aus, hx::StreamOptions opts,
                                                       size_t chunk) {
  auto stream = TRY(hx::NewStream(std::move(opts)));
  TRY(push(*stream, annexB(aus), chunk));
  hx::Clip clip = TRY(stream->Finish(ctx()));
  return hx::FinalizeStandalone(ctx(), clip);
}

std::vector<uint32_t> averages(const hx::Extraction& e) {
  std::vector<uint32_t> out;
  for (const auto& f : e.Frames) out.push_back(e.Payloads[f.PayloadIndex].AverageRGB);
  return out;
}

strev::Context& ctx() {
  static strev::Context background = strev::Context::Background();
  return background;
}

}  // namespace hdrtest
