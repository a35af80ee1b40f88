#include "discscanner/internal/settings/settings.h"

#include "discscanner/internal/util/path.h"

namespace strev::discscanner::settings {

Settings Default(std::string_view directory) {
  Settings s;
  s.GenerateStreamDiagnostics = true;
  s.ExtendedStreamDiagnostics = false;
  s.EnableSSIF = true;
  s.BigPlaylistOnly = false;
  s.FilterLoopingPlaylists = true;
  s.FilterShortPlaylists = true;
  s.FilterShortPlaylistsVal = 20;
  s.KeepStreamOrder = false;
  s.GenerateTextSummary = true;
  s.ReportFileName = util::JoinPath(directory, "DiscTally_{0}");
  s.IncludeVersionAndNotes = true;
  s.GroupByTime = false;
  s.ForumsOnly = false;
  s.PlaylistOnly.clear();
  s.MainPlaylistOnly = false;
  s.SummaryOnly = false;
  return s;
}

}  // namespace strev::discscanner::settings
