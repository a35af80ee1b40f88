// The per-playlist stream, file and diagnostics tables of the report.
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "discscanner/internal/report/report.h"
#include "discscanner/internal/stream/stream.h"
#include "discscanner/internal/util/format.h"

namespace strev::discscanner::report {
namespace {

using stream::Info;

std::string hiddenPrefix(const Info& s) { return s->IsHidden ? "* " : ""; }

uint64_t kbps(double bits_per_second) { return util::RoundHalfEven(bits_per_second / 1000); }

std::string row4(std::string_view a, std::string_view b, std::string_view c, std::string_view d) {
  return pad(a, 32) + pad(b, 16) + pad(c, 16) + pad(d, 16) + "\n";
}

void audioHeader(std::string& out) {
  out += row4("Codec", "Language", "Bitrate", "Description");
  out += row4("-----", "--------", "-------", "-----------");
}

std::string graphicsRate(const Info& s) { return fmt::format("{:.3f} kbps", static_cast<double>(s->BitRate) / 1000); }

// The clip's name in the file and diagnostics tables.
std::string clipDisplayName(const bdrom::StreamClip& clip) {
  std::string name = clip.DisplayName();
  if (clip.AngleIndex > 0) name = fmt::format("{} ({})", name, clip.AngleIndex);
  return name;
}

std::string videoCodecText(const Info& s) {
  std::string codec = stream::CodecNameForInfo(s);
  if (s->AngleIndex > 0) codec = fmt::format("{} ({})", codec, s->AngleIndex);
  return codec;
}

std::string videoRateText(const Info& s) {
  std::string rate = fmt::format("{}", kbps(static_cast<double>(s->BitRate)));
  if (s->AngleIndex > 0) rate = fmt::format("{} ({})", rate, kbps(static_cast<double>(s->ActiveBitRate)));
  return rate + " kbps";
}

std::string videoSummaryLine(const Info& s) {
  return fmt::format("{}Video: {} / {} / {}\n", hiddenPrefix(s), videoCodecText(s), videoRateText(s), s->Description());
}

std::string audioSummaryLine(const Info& s) {
  return fmt::format("{}Audio: {} / {} / {}\n", hiddenPrefix(s), s->LanguageName, stream::CodecNameForInfo(s),
                     s->Description());
}

std::string subtitleSummaryLine(const Info& s) {
  return fmt::format("{}Subtitle: {} / {}\n", hiddenPrefix(s), s->LanguageName, graphicsRate(s));
}

int diagnosticsOrderKey(const Info& file_stream, const Info& playlist_stream) {
  if (playlist_stream && playlist_stream->IsVideoStream() && playlist_stream->IsHidden) return 5;
  if (file_stream->IsVideoStream()) return 0;
  if (file_stream->IsAudioStream()) return 1;
  if (file_stream->IsGraphicsStream()) return 2;
  if (file_stream->IsTextStream()) return 3;
  return 4;
}

}  // namespace

void writeVideoTable(std::string& out, std::string* summary, const bdrom::PlaylistFile& playlist) {
  out += "\n\nVIDEO:\n\n\n";
  out += pad("Codec", 24) + pad("Bitrate", 20) + pad("Description", 16) + "\n";
  out += pad("-----", 24) + pad("-------", 20) + pad("-----------", 16) + "\n";
  for (const Info& s : playlist.SortedStreams) {
    if (!s || !s->IsVideoStream()) continue;
    out += pad(hiddenPrefix(s) + videoCodecText(s), 24) + pad(videoRateText(s), 20) + pad(s->Description(), 16) + "\n";
    if (summary != nullptr) *summary += videoSummaryLine(s);
  }
}

void writeAudioTable(std::string& out, std::string* summary, const bdrom::PlaylistFile& playlist) {
  out += "\n\nAUDIO:\n\n\n";
  audioHeader(out);
  for (const Info& s : playlist.SortedStreams) {
    if (!s || !s->IsAudioStream()) continue;
    out += row4(hiddenPrefix(s) + stream::CodecNameForInfo(s), s->LanguageName,
                fmt::format("{} kbps", kbps(static_cast<double>(s->BitRate))), s->Description());
    if (summary != nullptr) *summary += audioSummaryLine(s);
  }
}

void writeSubtitleTable(std::string& out, std::string* summary, const bdrom::PlaylistFile& playlist) {
  out += "\n\nSUBTITLES:\n\n\n";
  audioHeader(out);
  for (const Info& s : playlist.SortedStreams) {
    if (!s || !s->IsGraphicsStream()) continue;
    out += row4(hiddenPrefix(s) + stream::CodecNameForInfo(s), s->LanguageName, graphicsRate(s), s->Description());
    if (summary != nullptr) *summary += subtitleSummaryLine(s);
  }
}

void writeTextTable(std::string& out, const bdrom::PlaylistFile& playlist) {
  out += "\n\nTEXT:\n\n\n";
  audioHeader(out);
  for (const Info& s : playlist.SortedStreams) {
    if (!s || !s->IsTextStream()) continue;
    out += row4(hiddenPrefix(s) + stream::CodecNameForInfo(s), s->LanguageName, graphicsRate(s), s->Description());
  }
}

std::string textSummaryLines(const bdrom::PlaylistFile& playlist) {
  std::string out;
  for (const Info& s : playlist.SortedStreams) {
    if (s && s->IsVideoStream()) out += videoSummaryLine(s);
  }
  for (const Info& s : playlist.SortedStreams) {
    if (s && s->IsAudioStream()) out += audioSummaryLine(s);
  }
  for (const Info& s : playlist.SortedStreams) {
    if (s && s->IsGraphicsStream()) out += subtitleSummaryLine(s);
  }
  return out;
}

void writeFilesTable(std::string& out, const bdrom::PlaylistFile& playlist) {
  auto row = [&](std::string_view a, std::string_view b, std::string_view c, std::string_view d, std::string_view e) {
    out += pad(a, 16) + pad(b, 16) + pad(c, 16) + pad(d, 16) + pad(e, 16) + "\n";
  };
  out += "\n\nFILES:\n\n\n";
  row("Name", "Time In", "Length", "Size", "Total Bitrate");
  row("----", "-------", "------", "----", "-------------");
  for (const auto& clip : playlist.StreamClips) {
    if (!clip) continue;
    const uint64_t bytes = clip->PacketCount * 192;
    std::string rate = "0";
    if (clip->PacketSeconds > 0) {
      const uint64_t bps = util::RoundHalfEven(static_cast<double>(bytes) * 8 / clip->PacketSeconds);
      rate = util::FormatNumber(static_cast<int64_t>(kbps(static_cast<double>(bps))));
    }
    row(clipDisplayName(*clip), util::FormatTime(clip->RelativeTimeIn, true), util::FormatTime(clip->Length, true),
        util::FormatNumber(static_cast<int64_t>(bytes)), rate);
  }
}

void writeDiagnosticsTable(std::string& out, const bdrom::PlaylistFile& playlist) {
  auto row = [&](std::string_view file, std::string_view pid, std::string_view type, std::string_view codec,
                 std::string_view language, std::string_view seconds, std::string_view rate, std::string_view bytes,
                 std::string_view packets) {
    out += pad(file, 16) + pad(pid, 16) + pad(type, 16) + pad(codec, 16) + pad(language, 24) + pad(seconds, 24) +
           pad(rate, 24) + pad(bytes, 16) + pad(packets, 16) + "\n";
  };
  out += "\n\nSTREAM DIAGNOSTICS:\n\n\n";
  row("File", "PID", "Type", "Codec", "Language", "Seconds", "Bitrate", "Bytes", "Packets");
  row("----", "---", "----", "-----", "--------", "--------------", "--------------", "-------------", "-----");
  std::set<std::string> seen;
  for (const auto& clip : playlist.StreamClips) {
    if (!clip || !clip->StreamFile) continue;
    if (!seen.insert(clip->Name).second) continue;
    const bdrom::StreamFile& file = *clip->StreamFile;
    auto fileStream = [&](uint16_t pid) -> Info {
      auto it = file.Streams.find(pid);
      return it == file.Streams.end() ? nullptr : it->second;
    };
    auto playlistStream = [&](uint16_t pid) -> Info {
      auto it = playlist.Streams.find(pid);
      return it == playlist.Streams.end() ? nullptr : it->second;
    };
    std::vector<uint16_t> pids;
    if (!file.StreamOrder.empty()) {
      for (uint16_t pid : file.StreamOrder) {
        if (fileStream(pid) && playlist.Streams.contains(pid)) pids.push_back(pid);
      }
    } else {
      for (const auto& [pid, s] : file.Streams) {
        if (s && playlist.Streams.contains(pid)) pids.push_back(pid);
      }
      std::stable_sort(pids.begin(), pids.end(), [&](uint16_t a, uint16_t b) {
        const int ka = diagnosticsOrderKey(fileStream(a), playlistStream(a));
        const int kb = diagnosticsOrderKey(fileStream(b), playlistStream(b));
        return ka != kb ? ka < kb : a < b;
      });
    }
    const std::string name = clipDisplayName(*clip);
    for (uint16_t pid : pids) {
      const Info s = fileStream(pid);
      const Info ps = playlistStream(pid);
      std::string language;
      if (ps && !ps->LanguageCode().empty()) language = fmt::format("{} ({})", ps->LanguageCode(), ps->LanguageName);
      std::string seconds = "0";
      std::string rate = "0";
      if (file.Length > 0) {
        seconds = fmt::format("{:.3f}", file.Length);
        rate = util::FormatNumber(
            static_cast<int64_t>(kbps(static_cast<double>(s->PayloadBytes) * 8 / file.Length)));
      }
      row(name, fmt::format("{} (0x{:X})", pid, pid), fmt::format("0x{:02X}", s->StreamType),
          stream::CodecShortNameForInfo(s), language, seconds, rate,
          util::FormatNumber(static_cast<int64_t>(s->PayloadBytes)),
          util::FormatNumber(static_cast<int64_t>(s->PacketCount)));
    }
  }
}

}  // namespace strev::discscanner::report
