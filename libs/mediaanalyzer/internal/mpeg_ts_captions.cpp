#include "mediaanalyzer/internal/mpeg_ts_captions.h"

#include <algorithm>
#include <cctype>

namespace strev::mediaanalyzer {
namespace mpeg_ts_captions_detail {

constexpr size_t kReorderFlush = 64;

bool Prefix(std::span<const uint8_t> b, size_t i) { return i + 3 <= b.size() && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1; }

bool IsMiscControl(uint8_t b1, uint8_t b2) { return ((b1 | 0x08) == 0x1C || (b1 | 0x08) == 0x1D) && b2 >= 0x20 && b2 <= 0x2F; }

void MarkContent(CCTrack& t, uint64_t pts) {
  if (!t.hasFirstContentPTS) {
    t.firstContentPTS = pts;
    t.hasFirstContentPTS = true;
  }
  t.lastContentPTS = pts;
}

void FirstDisplay(CCTrack& t, const char* type, int64_t frame) {
  if (!t.firstType.empty()) return;
  t.firstType = type;
  t.firstDisplayFrame = std::max<int64_t>(frame - 8, 0);
}

// Each "GA94" 03 structure of the data with the position of its cc_count byte.
template <typename F>
bool ForEachA53(std::span<const uint8_t> d, F&& each) {
  bool any = false;
  for (size_t i = 0; i + 5 < d.size(); ++i) {
    if (d[i] != 'G' || d[i + 1] != 'A' || d[i + 2] != '9' || d[i + 3] != '4' || d[i + 4] != 0x03) continue;
    any = true;
    each(i);
  }
  return any;
}

}  // namespace mpeg_ts_captions_detail

bool TSStream::HasValidCEA608() const {
  const auto valid = [](const CCTrack& t) {
    return t.found && (t.hasFirstCommandPTS || t.firstCommandFrame > 0 || !t.firstType.empty());
  };
  return valid(ccOdd) || valid(ccEven);
}

void ParseDTVCCServices(std::span<const uint8_t> p, std::set<int>& services) {
  size_t i = 0;
  while (i < p.size()) {
    const uint8_t h = p[i];
    if (h == 0) {
      ++i;
      continue;
    }
    int service = h >> 5;
    size_t header = 1;
    if (h >= 0xE0) {
      if (i + 1 >= p.size()) return;
      service = p[i + 1] & 0x3F;
      header = 2;
    }
    if (service != 0) services.insert(service);
    i += header + (h & 0x1F);
  }
}

void FeedDTVCC(TSStream& s, uint8_t b1, uint8_t b2) {
  if (!s.dtvccServices) return;
  for (const uint8_t b : {b1, b2}) {
    if (s.dtvccRemaining == 0) {
      const int code = b & 0x3F;
      s.dtvccRemaining = code == 0 ? 127 : code * 2 - 1;
      s.dtvccBuffer.clear();
      continue;
    }
    s.dtvccBuffer.push_back(b);
    if (--s.dtvccRemaining == 0) {
      ParseDTVCCServices(s.dtvccBuffer, *s.dtvccServices);
      s.dtvccBuffer.clear();
    }
  }
}

void UpdateCCTrackTS(TSStream& s, int field, uint8_t b1, uint8_t b2, uint64_t pts, bool hasPTS, int64_t frame) {
  using namespace mpeg_ts_captions_detail;
  s.ccFound = true;
  CCTrack& t = field == 1 ? s.ccEven : s.ccOdd;
  if (!t.found) {
    t.found = true;
    t.firstFrame = frame;
    if (hasPTS) t.firstPTS = pts;
  }
  t.lastFrame = frame;
  if (!hasPTS) return;
  if (t.hasOldSpecial) {
    if (b1 == t.oldSpecialData1 && b2 == t.oldSpecialData2) {
      t.hasOldSpecial = false;
      if (t.commandAwaitingDuplicate) {
        t.lastCommandPTS = pts;
        t.commandDuplicated = true;
      }
      t.commandAwaitingDuplicate = false;
      return;
    }
    t.hasOldSpecial = false;
  }
  t.commandAwaitingDuplicate = false;
  t.lastPTS = pts;
  const bool misc = IsMiscControl(b1, b2);
  if (misc) {
    t.lastCommandPTS = pts;
    t.commandDuplicated = false;
    t.commandAwaitingDuplicate = true;
    if (b2 == 0x20) t.currentType = "PopOn";
    if (b2 >= 0x25 && b2 <= 0x27) t.currentType = "RollUp";
    if (b2 == 0x29) t.currentType = "PaintOn";
    if (b2 == 0x20) {
      t.inBack = true;
      t.rollUpLines = 0;
    } else if (b2 >= 0x25 && b2 <= 0x27) {
      t.inBack = false;
      t.rollUpLines = b2 - 0x25 + 2;
    } else if (b2 == 0x29) {
      t.inBack = false;
      t.rollUpLines = 0;
      t.currentHasContent = false;
    } else if (b2 == 0x2C) {
      if (t.currentHasContent) {
        MarkContent(t, pts);
        t.currentHasContent = false;
        FirstDisplay(t, "PaintOn", frame);
      }
    } else if (b2 == 0x2D) {
      if (!t.inBack) MarkContent(t, pts);
      if (t.rollUpLines > 0 && t.currentHasContent) FirstDisplay(t, "RollUp", frame);
    } else if (b2 == 0x2F) {
      MarkContent(t, pts);
      FirstDisplay(t, "PopOn", frame);
    }
  }
  if (!t.hasFirstCommandPTS && t.firstCommandPTS == 0 && misc &&
      (b2 == 0x20 || (b2 >= 0x25 && b2 <= 0x27) || (b2 >= 0x29 && b2 <= 0x2C))) {
    t.firstCommandPTS = pts;
    t.hasFirstCommandPTS = true;
    if (frame > 0) t.firstCommandFrame = frame > 3 ? frame - 3 : 0;
  }
  if (!misc) {
    const bool character = b1 >= 0x20 || (b1 == 0x11 && b2 >= 0x30 && b2 <= 0x3F) ||
                           ((b1 == 0x12 || b1 == 0x13) && b2 >= 0x20 && b2 <= 0x3F);
    if (character && !t.inBack) {
      t.currentHasContent = true;
      MarkContent(t, pts);
    }
  }
  if (b1 >= 0x10 && b1 <= 0x1F) {
    t.oldSpecialData1 = b1;
    t.oldSpecialData2 = b2;
    t.hasOldSpecial = true;
  }
}

void ParseMPEG2UserDataTS(TSStream& s, std::span<const uint8_t> d, uint64_t pts, bool hasPTS, int64_t frame) {
  if (d.size() < 6) return;
  const bool any = mpeg_ts_captions_detail::ForEachA53(d, [&](size_t i) {
    if (i + 7 > d.size()) return;
    const int count = d[i + 5] & 0x1F;
    size_t at = i + 7;
    for (int k = 0; k < count && at + 3 <= d.size(); ++k, at += 3) {
      const uint8_t flags = d[at];
      if ((flags & 0x04) == 0) continue;
      const int type = flags & 3;
      if (type <= 1) {
        UpdateCCTrackTS(s, type, d[at + 1] & 0x7F, d[at + 2] & 0x7F, pts, hasPTS, frame);
      } else {
        if (!s.dtvccServices) s.dtvccServices.emplace();
        FeedDTVCC(s, d[at + 1], d[at + 2]);
      }
    }
  });
  if (any) return;
  const DVDUserData dvd = ParseDVDUserData(d);
  if (dvd.found) UpdateCCTrackTS(s, dvd.field, 0, 0, pts, hasPTS, frame);
}

void ParseMPEG2UserDataTSXDS(TSStream& s, std::span<const uint8_t> d) {
  if (d.size() < 6) return;
  mpeg_ts_captions_detail::ForEachA53(d, [&](size_t i) {
    if (i + 7 > d.size()) return;
    const int count = d[i + 5] & 0x1F;
    size_t at = i + 7;
    for (int k = 0; k < count && at + 3 <= d.size(); ++k, at += 3) {
      const uint8_t flags = d[at];
      if ((flags & 0x04) == 0 || (flags & 3) > 1) continue;
      const XDSResult r = s.xds[flags & 3].Feed(d[at + 1] & 0x7F, d[at + 2] & 0x7F);
      if (!r.ok) continue;
      if (!r.contentAdvisory.empty()) s.xdsLawRating = r.contentAdvisory;
      if (const std::string title = NormalizeXDSTitle(r.programName); !title.empty()) {
        s.xdsLastTitle = title;
        ++s.xdsTitleCounts[title];
      }
    }
  });
}

void FlushMPEG2XDSReorder(TSStream& s) {
  if (s.mpeg2XDSReorder.empty()) return;
  std::vector<MPEG2UserDataPacket> packets = std::move(s.mpeg2XDSReorder);
  s.mpeg2XDSReorder.clear();
  std::stable_sort(packets.begin(), packets.end(), [](const MPEG2UserDataPacket& a, const MPEG2UserDataPacket& b) {
    return a.temporalReference < b.temporalReference;
  });
  for (const MPEG2UserDataPacket& p : packets) {
    ParseMPEG2UserDataTS(s, p.data, p.pts, p.hasPTS, p.frame);
    ParseMPEG2UserDataTSXDS(s, p.data);
  }
}

void ConsumeMPEG2CaptionsTS(TSStream& s, std::span<const uint8_t> bytes, uint64_t pts, bool hasPTS) {
  using namespace mpeg_ts_captions_detail;
  std::vector<uint8_t>& c = s.videoCCCarry;
  c.insert(c.end(), bytes.begin(), bytes.end());
  const std::span<const uint8_t> b(c);
  size_t restart = b.size() > 3 ? b.size() - 3 : 0;
  for (size_t i = 0; i + 4 <= b.size(); ++i) {
    if (!Prefix(b, i)) continue;
    const uint8_t code = b[i + 3];
    if (code == 0x00) {
      if (i + 6 <= b.size()) {
        s.mpeg2CurTemporalReference = static_cast<uint16_t>((b[i + 4] << 2) | (b[i + 5] >> 6));
        if (hasPTS) {
          const int type = (b[i + 5] >> 3) & 0x07;
          if (type == 1) {
            s.mpeg2LastISeen = true;
            s.mpeg2PresentationEndPTS = 0;
          } else if (type == 2 && s.mpeg2LastISeen && s.mpeg2PresentationEndPTS == 0) {
            s.mpeg2PresentationEndPTS = pts;
          }
        }
      }
      ++s.videoFrameCount;
    } else if (code == 0xB2) {
      size_t end = i + 4;
      while (end + 4 <= b.size() && !Prefix(b, end)) ++end;
      if (end + 4 > b.size()) {
        // Unfinished: wait for the rest, unless it has grown past any real user data.
        if (b.size() - i <= kTSUserDataCarryLimit) restart = i;
        break;
      }
      s.mpeg2XDSReorder.push_back(
          {s.mpeg2CurTemporalReference, std::vector<uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(i + 4),
                                                             b.begin() + static_cast<std::ptrdiff_t>(end)),
           pts, hasPTS, s.videoFrameCount});
    } else if (code == 0xB8) {
      FlushMPEG2XDSReorder(s);
    }
  }
  c.erase(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(restart));
  if (s.mpeg2XDSReorder.size() > kReorderFlush) FlushMPEG2XDSReorder(s);
}

std::string NormalizeXDSTitle(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c > 0x7E) continue;
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(static_cast<char>(c));
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  int letters = 0;
  for (const char ch : out) letters += std::isalpha(static_cast<unsigned char>(ch)) ? 1 : 0;
  if (out.size() < 4 || letters < 4 || letters * 2 < static_cast<int>(out.size())) return {};
  return out;
}

}  // namespace strev::mediaanalyzer
