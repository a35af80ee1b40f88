// The frame of the report: file name, disc header, notes, warnings, the choice and order of the
// reported playlists, each playlist's banner, summary table and detail, and the quick summary.
#include "discscanner/internal/report/report.h"

#include <fmt/format.h>

#include "discscanner/internal/util/format.h"

namespace strev::discscanner::report {
namespace {

constexpr std::string_view kReportVersion = "0.8.0.0";
constexpr std::string_view kGroupMarker = "##########";

// The notes block credits the report format's maintainers and names the forum thread whose
// layout the forum-paste blocks follow. Our own neutral texts; only the line shapes matter.
constexpr std::string_view kCreditOldName = "DiscTally reference layout";
constexpr std::string_view kCreditOldAddress = "https://example.org/disctally/reference";
constexpr std::string_view kCreditNewName = "DiscTally report writer";
constexpr std::string_view kCreditNewAddress = "https://example.org/disctally/writer";
constexpr std::string_view kForumThreadTitle = "Blu-ray audio and video formats";
constexpr std::string_view kForumThreadAddress = "https://example.org/forums/blu-ray-formats";

std::string extrasText(const bdrom::BDROM& disc) {
  std::string out;
  auto add = [&](bool flag, std::string_view text) {
    if (!flag) return;
    if (!out.empty()) out += ", ";
    out += text;
  };
  add(disc.IsUHD, "Ultra HD");
  add(disc.IsBDJava, "BD-Java");
  add(disc.Is50Hz, "50Hz Content");
  add(disc.Is3D, "Blu-ray 3D");
  add(disc.IsDBOX, "D-BOX Motion Code");
  add(disc.IsPSP, "PSP Digital Copy");
  return out;
}

std::string discHeader(const bdrom::BDROM& disc) {
  std::string out;
  if (!disc.DiscTitle.empty()) out += pad("Disc Title:", 16) + disc.DiscTitle + "\n";
  out += pad("Disc Label:", 16) + disc.VolumeLabel + "\n";
  out += pad("Disc Size:", 16) + util::FormatNumber(static_cast<int64_t>(disc.Size)) + " bytes\n";
  out += pad("Protection:", 16) + protectionText(disc) + "\n";
  const std::string extras = extrasText(disc);
  if (!extras.empty()) out += pad("Extras:", 16) + extras + "\n";
  out += pad("DiscTally:", 16) + std::string(kReportVersion) + "\n\n\n";
  return out;
}

std::string notesBlock() {
  std::string out = pad("Notes:", 16) + "\n\n\n";
  out += "DISCTALLY HOME:\n";
  out += fmt::format("  {} (old)\n    {}\n", kCreditOldName, kCreditOldAddress);
  out += fmt::format("  {} (new)\n   {}\n", kCreditNewName, kCreditNewAddress);
  out += "\n\n";
  out += "INCLUDES FORUMS REPORT FOR:\n";
  out += fmt::format("  {}\n    {}\n", kForumThreadTitle, kForumThreadAddress);
  out += "\n\n";
  return out;
}

std::string summaryRow(std::string_view title, std::string_view codec, std::string_view length,
                       std::string_view movie_size, std::string_view disc_size, std::string_view total_rate,
                       std::string_view video_rate, std::string_view main_audio, std::string_view secondary_audio) {
  return pad(title, 64) + pad(codec, 8) + pad(length, 8) + pad(movie_size, 16) + pad(disc_size, 16) +
         pad(total_rate, 8) + pad(video_rate, 8) + pad(main_audio, 42) + std::string(secondary_audio) + "\n";
}

std::string audioSummaryText(const std::shared_ptr<stream::AudioStream>& audio) {
  const stream::AudioStream& a = *audio;
  std::string out = fmt::format("{} {}", stream::CodecAltNameForInfo(audio), a.ChannelDescription());
  if (a.BitRate > 0) out += fmt::format(" {}Kbps", util::RoundHalfEven(static_cast<double>(a.BitRate) / 1000));
  if (a.SampleRate > 0 && a.BitDepth > 0) out += fmt::format(" ({}kHz/{}-bit)", a.SampleRate / 1000, a.BitDepth);
  return out;
}

// The first later audio stream of the main stream's language that is neither a secondary
// audio type nor a stereo AC-3 track.
std::shared_ptr<stream::AudioStream> secondaryAudio(const bdrom::PlaylistFile& p) {
  if (p.AudioStreams.empty() || !p.AudioStreams.front()) return nullptr;
  const std::string& language = p.AudioStreams.front()->LanguageCode();
  for (size_t i = 1; i < p.AudioStreams.size(); ++i) {
    const auto& a = p.AudioStreams[i];
    if (!a || a->LanguageCode() != language) continue;
    if (a->StreamType == stream::kAC3PlusSecondaryAudio || a->StreamType == stream::kDTSHDSecondaryAudio) continue;
    if (a->StreamType == stream::kAC3Audio && a->ChannelCount == 2) continue;
    return a;
  }
  return nullptr;
}

void writePlaylist(std::string& out, const bdrom::BDROM& disc, const bdrom::PlaylistFile& p,
                   const settings::Settings& settings) {
  const double length = playlistTotalLength(p);
  const std::string long_length = util::FormatTime(length, true);
  const std::string size = util::FormatNumber(static_cast<int64_t>(p.TotalSize()));
  const std::string disc_size = util::FormatNumber(static_cast<int64_t>(disc.Size));
  const std::string total_rate = formatMbps(p.TotalBitRate());
  std::string video_codec, video_rate, main_audio, secondary_audio;
  if (!p.VideoStreams.empty() && p.VideoStreams.front()) {
    video_codec = stream::CodecAltNameForInfo(p.VideoStreams.front());
    video_rate = formatMbps(static_cast<uint64_t>(std::max<int64_t>(p.VideoStreams.front()->BitRate, 0)));
  }
  if (!p.AudioStreams.empty() && p.AudioStreams.front()) main_audio = audioSummaryText(p.AudioStreams.front());
  if (auto s = secondaryAudio(p)) secondary_audio = audioSummaryText(s);

  out += "\n\n********************\n";
  out += fmt::format("PLAYLIST: {}\n", p.Name);
  out += "********************\n\n\n";
  out += "<--- BEGIN FORUMS PASTE --->\n";
  out += "[code]\n";
  out += summaryRow("", "", "", "", "", "Total", "Video", "", "");
  out += summaryRow("Title", "Codec", "Length", "Movie Size", "Disc Size", "Bitrate", "Bitrate", "Main Audio Track",
                    "Secondary Audio Track");
  out += summaryRow("-----", "------", "-------", "--------------", "--------------", "-------", "-------",
                    "------------------", "---------------------");
  out += summaryRow(p.Name, video_codec, util::FormatTime(length, false), size, disc_size, total_rate, video_rate,
                    main_audio, secondary_audio);
  out += "[/code]\n\n\n";
  out += "[code]\n\n\n";

  if (settings.GroupByTime) out += fmt::format("\n{}Start group {:.0f}{}\n", kGroupMarker, length * 1000, kGroupMarker);
  out += "DISC INFO:\n\n\n";
  out += discHeader(disc);
  out += "PLAYLIST REPORT:\n\n\n";
  out += pad("Name:", 24) + p.Name + "\n";
  out += pad("Length:", 24) + long_length + " (h:m:s.ms)\n";
  out += pad("Size:", 24) + size + " bytes\n";
  out += pad("Total Bitrate:", 24) + total_rate + " Mbps\n";
  if (p.HasHiddenTracks) out += "\r\n(*) Indicates included stream hidden by this playlist.\n";

  std::string summary_lines;
  std::string* summary = settings.GenerateTextSummary ? &summary_lines : nullptr;
  if (!p.VideoStreams.empty()) writeVideoTable(out, summary, p);
  if (!p.AudioStreams.empty()) writeAudioTable(out, summary, p);
  if (!p.GraphicsStreams.empty()) writeSubtitleTable(out, summary, p);
  if (!p.TextStreams.empty()) writeTextTable(out, p);
  writeFilesTable(out, p);
  if (settings.GroupByTime) out += fmt::format("\n{}End group{}\n\n\n", kGroupMarker, kGroupMarker);

  out += "\n\nCHAPTERS:\n\n\n";
  const std::string chapter_header[] = {"Number",         "Time In",        "Length",         "Avg Video Rate",
                                        "Max 1-Sec Rate", "Max 1-Sec Time", "Max 5-Sec Rate", "Max 5-Sec Time",
                                        "Max 10Sec Rate", "Max 10Sec Time", "Avg Frame Size", "Max Frame Size",
                                        "Max Frame Time"};
  for (const std::string& h : chapter_header) out += pad(h, 16);
  out += "\n";
  for (const std::string& h : chapter_header) out += pad(std::string(h.size(), '-'), 16);
  out += "\n";
  writeChapters(out, &p);

  if (settings.GenerateStreamDiagnostics) writeDiagnosticsTable(out, p);
  out += "\n\n[/code]\n<---- END FORUMS PASTE ---->\n\n\n";

  if (settings.GenerateTextSummary) {
    out += "QUICK SUMMARY:\n\n\n";
    if (!disc.DiscTitle.empty()) out += fmt::format("Disc Title: {}\n", disc.DiscTitle);
    out += fmt::format("Disc Label: {}\n", disc.VolumeLabel);
    out += fmt::format("Disc Size: {} bytes\n", disc_size);
    out += fmt::format("Protection: {}\n", protectionText(disc));
    out += fmt::format("Playlist: {}\n", p.Name);
    out += fmt::format("Size: {} bytes\n", size);
    out += fmt::format("Length: {}\n", long_length);
    out += fmt::format("Total Bitrate: {} Mbps\n", total_rate);
    out += summary_lines;
    out += "\n\n\n\n\n";
  }
}

}  // namespace

std::string pad(std::string_view text, size_t width) {
  size_t points = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++points;
  }
  std::string out(text);
  if (points < width) out.append(width - points, ' ');
  return out;
}

std::string reportFileName(std::string_view pattern, std::string_view volume_label) {
  std::string name(pattern);
  if (name.find("{0}") != std::string::npos) {
    // The label comes from the disc: it may name no directory of its own.
    std::string label;
    for (char c : volume_label) {
      if (c != '/' && c != '\\') label += c;
    }
    for (size_t at = label.find(".."); at != std::string::npos; at = label.find("..")) label.erase(at, 2);
    std::string replaced;
    size_t from = 0;
    for (size_t at = name.find("{0}"); at != std::string::npos; at = name.find("{0}", from)) {
      replaced.append(name, from, at - from);
      replaced += label;
      from = at + 3;
    }
    replaced.append(name, from);
    name = std::move(replaced);
  }
  if (name == "-") return name;
  for (size_t i = name.size(); i > 0; --i) {
    const char c = name[i - 1];
    if (c == '.') return name;
    if (c == '/' || c == '\\') break;
  }
  return name + ".txt";
}

Rendered RenderReport(const std::string& report_path, const bdrom::BDROM& disc, const PlaylistList& playlists,
                      const std::optional<Error>& scan_error, const std::map<std::string, Error>& file_errors,
                      const settings::Settings& settings) {
  Rendered result;
  result.path = report_path.empty() ? reportFileName(settings.ReportFileName, disc.VolumeLabel) : report_path;
  auto [summary_text, summary_selection] = buildSummaryOnlyWithSelection(disc, playlists, settings);

  std::string out = discHeader(disc);
  if (settings.IncludeVersionAndNotes) out += notesBlock();
  if (scan_error) out += fmt::format("WARNING: Report is incomplete because: {}\n", scan_error->message());
  if (!file_errors.empty()) {
    out += "WARNING: File errors were encountered during scan:\n";
    for (const auto& [name, err] : file_errors) out += fmt::format("\n{}\t{}\n", name, err.message());
  }

  PlaylistList list = playlists;
  if (settings.MainPlaylistOnly || settings.BigPlaylistOnly) list = selectMainPlaylist(list, settings);
  for (const auto& p : sortedByFileSize(list)) {
    if (!p) continue;
    if (settings.FilterLoopingPlaylists && !reportPlaylistValid(p.get())) continue;
    if (disc.CaptureTimeline) result.report.ReportedPlaylists.push_back(p);
    writePlaylist(out, disc, *p, settings);
  }

  result.report.ForumsBlock = extractForumsBlocks(out);
  result.report.QuickSummary = summary_text;
  if (settings.SummaryOnly) {
    result.report.Report = std::move(summary_text);
    result.report.ReportedPlaylists = std::move(summary_selection);
  } else if (settings.ForumsOnly) {
    result.report.Report = result.report.ForumsBlock;
  } else {
    result.report.Report = std::move(out);
  }
  return result;
}

}  // namespace strev::discscanner::report
