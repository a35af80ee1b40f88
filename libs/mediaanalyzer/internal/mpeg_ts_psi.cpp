#include "mediaanalyzer/internal/mpeg_ts_psi.h"

#include <functional>

#include "mediaanalyzer/internal/language.h"
#include "mediaanalyzer/internal/ts_scan.h"

namespace strev::mediaanalyzer {
namespace mpeg_ts_psi_detail {

int SectionLength(std::span<const uint8_t> section) { return ((section[1] & 0x0F) << 8) | section[2]; }

// Calls visit(tag, body) for each descriptor of a loop; stops at one that overruns the loop or
// when visit answers false.
void WalkDescriptors(std::span<const uint8_t> loop,
                     const std::function<bool(uint8_t, std::span<const uint8_t>)>& visit) {
  size_t i = 0;
  while (i + 2 <= loop.size()) {
    const uint8_t tag = loop[i];
    const size_t length = loop[i + 1];
    if (i + 2 + length > loop.size()) return;
    if (!visit(tag, loop.subspan(i + 2, length))) return;
    i += 2 + length;
  }
}

std::string TrimmedLanguage(std::span<const uint8_t> body) {
  std::string text(body.begin(), body.begin() + 3);
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// The section after the pointer field, when the payload holds at least `minimum` bytes, at least
// pointer + `pointerMinimum`, and more than `after` bytes after the pointer field.
std::optional<std::span<const uint8_t>> SectionAfterPointer(std::span<const uint8_t> payload, size_t minimum,
                                                            size_t pointerMinimum, size_t after) {
  if (payload.size() < minimum) return std::nullopt;
  const size_t pointer = payload[0];
  if (payload.size() < pointer + pointerMinimum) return std::nullopt;
  if (payload.size() < pointer + 1) return std::nullopt;
  std::span<const uint8_t> section = payload.subspan(pointer + 1);
  if (section.size() <= after) return std::nullopt;
  return section;
}

}  // namespace mpeg_ts_psi_detail

int PSISectionBytes(std::span<const uint8_t> payload) {
  if (payload.size() < 8) return 0;
  const size_t pointer = payload[0];
  if (payload.size() < pointer + 4) return 0;
  const std::span<const uint8_t> section = payload.subspan(pointer + 1);
  const int length = mpeg_ts_psi_detail::SectionLength(section);
  if (length == 0) return 0;
  const int total = length + 3;
  if (static_cast<size_t>(total) > section.size()) return 0;
  return total;
}

uint32_t ParseRegistrationFormatID(std::span<const uint8_t> descriptors) {
  uint32_t id = 0;
  mpeg_ts_psi_detail::WalkDescriptors(descriptors, [&](uint8_t tag, std::span<const uint8_t> body) {
    if (tag != 0x05 || body.size() < 4) return true;
    id = (uint32_t{body[0]} << 24) | (uint32_t{body[1]} << 16) | (uint32_t{body[2]} << 8) | body[3];
    return false;
  });
  return id;
}

PATParse ParsePAT(std::span<const uint8_t> payload) {
  const auto section = mpeg_ts_psi_detail::SectionAfterPointer(payload, 8, 8, 7);
  if (!section) return {};
  const int c = mpeg_ts_psi_detail::SectionLength(*section);
  if (c < 9 || section->size() < static_cast<size_t>(c) + 3) return {};
  PATParse out;
  for (int offset = 8; offset + 4 <= 8 + (c - 9); offset += 4) {
    const std::span<const uint8_t> entry = section->subspan(offset, 4);
    const uint16_t program = static_cast<uint16_t>((entry[0] << 8) | entry[1]);
    const uint16_t pid = static_cast<uint16_t>(((entry[2] & 0x1F) << 8) | entry[3]);
    if (program == 0) continue;
    out.programs.push_back({program, pid});
  }
  out.sectionBytes = c + 3;
  return out;
}

std::optional<uint16_t> ParsePATTransportStreamID(std::span<const uint8_t> payload) {
  const auto section = mpeg_ts_psi_detail::SectionAfterPointer(payload, 9, 6, 4);
  if (!section) return std::nullopt;
  if ((*section)[0] != 0x00) return std::nullopt;
  const int c = mpeg_ts_psi_detail::SectionLength(*section);
  if (c < 9 || section->size() < static_cast<size_t>(c) + 3) return std::nullopt;
  return static_cast<uint16_t>(((*section)[3] << 8) | (*section)[4]);
}

int64_t ParseMaximumBitRateDescriptor(std::span<const uint8_t> descriptors) {
  int64_t rate = 0;
  mpeg_ts_psi_detail::WalkDescriptors(descriptors, [&](uint8_t tag, std::span<const uint8_t> body) {
    if (tag != 0x0E || body.size() <= 2) return true;
    rate = static_cast<int64_t>(((body[0] & 0x3F) << 16) | (body[1] << 8) | body[2]) * 400;
    return false;
  });
  return rate;
}

std::optional<std::map<std::string, TSCaptionService>> ParseCaptionServiceDescriptor(
    std::span<const uint8_t> descriptors) {
  std::optional<std::map<std::string, TSCaptionService>> out;
  mpeg_ts_psi_detail::WalkDescriptors(descriptors, [&](uint8_t tag, std::span<const uint8_t> body) {
    if (tag != 0x86 || body.empty()) return true;
    out.emplace();
    const size_t count = body[0] & 0x1F;
    for (size_t k = 0, at = 1; k < count && at + 6 <= body.size(); ++k, at += 6) {
      const std::span<const uint8_t> entry = body.subspan(at, 6);
      const uint8_t flags = entry[3];
      std::string name;
      if (flags & 0x80) {
        if ((flags & 0x3F) == 0) continue;
        name = std::to_string(flags & 0x3F);
      } else {
        name = (flags & 0x01) ? "CC3" : "CC1";
      }
      (*out)[name] = TSCaptionService{NormalizeLanguageCode(mpeg_ts_psi_detail::TrimmedLanguage(entry))};
    }
    return false;
  });
  return out;
}

TSKindFormat MapTSStream(uint8_t streamType, uint32_t registrationID) {
  if (registrationID == kRegistrationHDMV) {
    switch (streamType) {
      case 0x80: return {"Audio", "PCM"};
      case 0x81:
      case 0x83: return {"Audio", "AC-3"};
      case 0x82:
      case 0x85:
      case 0x86: return {"Audio", "DTS"};
      case 0x84: return {"Audio", "E-AC-3"};
      case 0x90:
      case 0x91: return {"Text", "PGS"};
      default: break;
    }
  }
  switch (streamType) {
    case 0x01:
    case 0x02: return {"Video", "MPEG Video"};
    case 0x03:
    case 0x04: return {"Audio", "MPEG Audio"};
    case 0x06: return {"Text", "Private"};
    case 0x0F:
    case 0x11: return {"Audio", "AAC"};
    case 0x10: return {"Video", "MPEG-4 Visual"};
    case 0x1B: return {"Video", "AVC"};
    case 0x24: return {"Video", "HEVC"};
    case 0x81: return {"Audio", "AC-3"};
    case 0x90: return {"Text", "PGS"};
    case 0xEA: return {"Video", "VC-1"};
    default: return {};
  }
}

PMTParse ParsePMT(std::span<const uint8_t> payload, uint16_t programNumber) {
  const auto found = mpeg_ts_psi_detail::SectionAfterPointer(payload, 12, 12, 11);
  if (!found) return {};
  const std::span<const uint8_t> section = *found;
  const int d = mpeg_ts_psi_detail::SectionLength(section);
  if (section.size() < static_cast<size_t>(d) + 3) return {};

  PMTParse out;
  out.info.pcrPID = static_cast<uint16_t>(((section[8] & 0x1F) << 8) | section[9]);
  const int g = ((section[10] & 0x0F) << 8) | section[11];
  uint32_t programRegistration = 0;
  if (g > 0 && static_cast<size_t>(g) + 12 <= section.size()) {
    const std::span<const uint8_t> program = section.subspan(12, g);
    programRegistration = ParseRegistrationFormatID(program);
    out.info.maxBitRate = ParseMaximumBitRateDescriptor(program);
    out.info.ga94 = programRegistration == kRegistrationGA94;
  }

  for (int x = g + 12; x + 5 <= d - 1;) {
    const uint8_t streamType = section[x];
    const uint16_t pid = static_cast<uint16_t>(((section[x + 1] & 0x1F) << 8) | section[x + 2]);
    const int t = ((section[x + 3] & 0x0F) << 8) | section[x + 4];
    const int u = x + 5 + t;

    TSStream s;
    uint32_t registration = programRegistration;
    bool dvbSubtitles = false;
    if (t > 0 && u <= d - 1) {
      const std::span<const uint8_t> descriptors = section.subspan(x + 5, t);
      s.maximumBitRate = ParseMaximumBitRateDescriptor(descriptors);
      if (auto services = ParseCaptionServiceDescriptor(descriptors); services && !services->empty()) {
        s.captionServices = std::move(*services);
        out.info.ga94 = true;
        out.info.hasCaptionServices = true;
      }
      if (const uint32_t own = ParseRegistrationFormatID(descriptors); own != 0) registration = own;
      mpeg_ts_psi_detail::WalkDescriptors(descriptors, [&](uint8_t tag, std::span<const uint8_t> body) {
        if ((tag == 0x0A || tag == 0x59) && body.size() > 2) {
          if (s.language.empty()) s.language = mpeg_ts_psi_detail::TrimmedLanguage(body);
          if (tag == 0x59) dvbSubtitles = true;
        }
        return true;
      });
    }
    TSKindFormat mapped = MapTSStream(streamType, registration);
    if (streamType == 0x06 && dvbSubtitles) mapped = {"Text", "DVB Subtitle"};
    if (!mapped.kind.empty()) {
      s.pid = pid;
      s.programNumber = programNumber;
      s.streamType = streamType;
      s.kind = std::move(mapped.kind);
      s.format = std::move(mapped.format);
      out.streams.push_back(std::move(s));
    }
    x = u;
  }
  out.info.pointerField = payload[0];
  out.info.sectionLength = d;
  return out;
}

ServiceInfo ParseServiceDescriptor(std::span<const uint8_t> descriptors) {
  ServiceInfo out;
  mpeg_ts_psi_detail::WalkDescriptors(descriptors, [&](uint8_t tag, std::span<const uint8_t> body) {
    if (tag != 0x48 || body.size() <= 1) return true;
    const size_t length = body.size();
    if (body[0] == 1) out.type = "digital television";
    if (body[0] == 2) out.type = "digital radio sound";
    const size_t n = body[1];
    if (n + 2 >= length) return false;
    out.provider.assign(body.begin() + 2, body.begin() + 2 + n);
    const size_t m = body[2 + n];
    if (length < n + m + 3) return false;
    out.name.assign(body.begin() + 3 + n, body.begin() + 3 + n + m);
    return false;
  });
  return out;
}

ServiceInfo ParseSDT(std::span<const uint8_t> payload, uint16_t serviceID) {
  const auto found = mpeg_ts_psi_detail::SectionAfterPointer(payload, 11, 11, 10);
  if (!found) return {};
  const std::span<const uint8_t> section = *found;
  if (section[0] != 0x42) return {};
  const int c = mpeg_ts_psi_detail::SectionLength(section);
  if (c < 12 || section.size() < static_cast<size_t>(c) + 3) return {};
  for (int x = 0;;) {
    if (16 + x > c - 1) break;
    const int h = ((section[14 + x] & 0x0F) << 8) | section[15 + x];
    if (16 + x + h > c - 1) break;
    const uint16_t id = static_cast<uint16_t>((section[11 + x] << 8) | section[12 + x]);
    if (serviceID == 0 || id == serviceID) return ParseServiceDescriptor(section.subspan(16 + x, h));
    x += 5 + h;
  }
  return {};
}

void PSIAssembly::Reset() {
  buf.clear();
  expected = 0;
}

namespace mpeg_ts_psi_detail {
int ExpectedLength(const std::vector<uint8_t>& buf) {
  if (buf.size() < 3) return 0;
  const int length = SectionLength(buf);
  return length == 0 ? 0 : length + 3;
}
}  // namespace mpeg_ts_psi_detail

std::optional<std::vector<uint8_t>> PSIAssembly::Feed(bool unitStart, std::span<const uint8_t> payload) {
  if (unitStart) {
    if (payload.empty()) return std::nullopt;
    const size_t pointer = payload[0];
    if (payload.size() < pointer + 1) return std::nullopt;
    buf.assign(payload.begin() + static_cast<std::ptrdiff_t>(pointer) + 1, payload.end());
    expected = mpeg_ts_psi_detail::ExpectedLength(buf);
  } else {
    if (buf.empty()) return std::nullopt;
    buf.insert(buf.end(), payload.begin(), payload.end());
    if (expected == 0) expected = mpeg_ts_psi_detail::ExpectedLength(buf);
  }
  if (expected > 0 && buf.size() >= static_cast<size_t>(expected)) {
    std::vector<uint8_t> section;
    section.reserve(static_cast<size_t>(expected) + 1);
    section.push_back(0);
    section.insert(section.end(), buf.begin(), buf.begin() + expected);
    Reset();
    return section;
  }
  if (buf.size() > kMaxSectionBytes) Reset();
  return std::nullopt;
}

bool IsTSPSIPacket(const TSScanState& state, uint16_t pid, bool unitStart) {
  if (unitStart && (pid == 0x1F || pid == 0x00 || pid == 0x11)) return true;
  return state.pmtPIDs.contains(pid);
}

void HandleTSPSIPacket(TSScanState& state, uint16_t pid, bool unitStart, std::span<const uint8_t> payload,
                       int64_t offset) {
  if (unitStart && pid == 0x1F) {
    if (const int bytes = PSISectionBytes(payload); bytes > 0) state.psiBytes += bytes;
    return;
  }
  if (unitStart && pid == 0x00) {
    const PATParse pat = ParsePAT(payload);
    if (const auto id = ParsePATTransportStreamID(payload)) state.transportStreamID = *id;
    if (pat.sectionBytes > 0) state.psiBytes += pat.sectionBytes;
    for (const PATProgram& program : pat.programs) {
      state.pmtPIDs.try_emplace(program.PMTPID, program.ProgramNumber);
      if (state.firstProgramNumber == 0) {
        state.firstProgramNumber = program.ProgramNumber;
        state.firstPMTPID = program.PMTPID;
      }
    }
    return;
  }
  if (unitStart && pid == 0x11) {
    const ServiceInfo service = ParseSDT(payload, state.firstProgramNumber);
    if (!service.name.empty()) state.serviceName = service.name;
    if (!service.provider.empty()) state.serviceProvider = service.provider;
    if (!service.type.empty()) state.serviceType = service.type;
    return;
  }
  const auto program = state.pmtPIDs.find(pid);
  if (program == state.pmtPIDs.end()) return;
  const uint16_t programNumber = program->second;
  auto section = state.psiAssemblies[pid].Feed(unitStart, payload);
  if (section) ApplyTSPMT(state, pid, ParsePMT(*section, programNumber), offset);
}

void ApplyTSPMT(TSScanState& state, uint16_t pmtPID, PMTParse parsed, int64_t offset) {
  if (parsed.info.pcrPID != 0) state.pcrPIDs.insert(parsed.info.pcrPID);
  for (const TSStream& s : parsed.streams) {
    if (s.kind == "Text") state.psiBytes += 5;
  }
  if (pmtPID == state.firstPMTPID) {
    if (!state.firstPMTSeen) {
      state.videoPTS = {};
      state.anyPTS = {};
      state.pcrPTS = {};
      state.pcr = {};
      state.pcrSpans.clear();
      state.orphanPTS.clear();
      state.firstPMTSeen = true;
      if (state.firstPMTOffset == -1 && offset >= state.syncOffset) {
        state.firstPMTOffset = offset - state.syncOffset;
      }
    }
    state.firstPMTInfo = parsed.info;
    if (parsed.info.sectionLength > 0) {
      state.pmtPointerField = parsed.info.pointerField;
      state.pmtSectionLength = parsed.info.sectionLength;
    }
    state.pmtOrder.clear();
    for (const TSStream& s : parsed.streams) state.pmtOrder.push_back(s.pid);
  }
  for (TSStream& s : parsed.streams) MergeTSStreamFromPMT(state, std::move(s));
}

void MergeTSStreamFromPMT(TSScanState& state, TSStream declared) {
  const uint16_t pid = declared.pid;
  const bool video = declared.kind == "Video";
  const bool mpegVideo = video && declared.format == "MPEG Video";
  auto existing = state.streams.find(pid);
  if (existing == state.streams.end()) {
    state.streams.emplace(pid, std::move(declared));
    state.streamOrder.push_back(pid);
  } else if (existing->second.provisional) {
    existing->second = std::move(declared);
  } else {
    TSStream& s = existing->second;
    s.kind = std::move(declared.kind);
    s.format = std::move(declared.format);
    s.streamType = declared.streamType;
    s.programNumber = declared.programNumber;
    s.language = std::move(declared.language);
    s.maximumBitRate = declared.maximumBitRate;
    s.captionServices = std::move(declared.captionServices);
  }
  if (video) state.videoPIDs.insert(pid);
  if (mpegVideo) state.hasMPEG2Video = true;
}

}  // namespace strev::mediaanalyzer
