#include "config/effective.h"

#include <charconv>
#include <cstdlib>
#include <optional>

#include "api/fingerprint.h"
#include "base/strings.h"

namespace strev::config {

namespace {

std::optional<std::string> EnvValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

void TextVar(const char* name, std::string& target) {
  if (auto v = EnvValue(name)) target = *v;
}

void TrimmedVar(const char* name, std::string& target) {
  if (auto v = EnvValue(name)) target = std::string(TrimSpace(*v));
}

// Decimal with an optional sign; anything else leaves the setting alone.
void IntVar(const char* name, int64_t& target) {
  auto v = EnvValue(name);
  if (!v) return;
  std::string_view text = *v;
  if (text[0] == '+') {
    text.remove_prefix(1);
    if (text.empty() || text[0] == '-') return;
  }
  int64_t parsed = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (ec == std::errc() && end == text.data() + text.size()) target = parsed;
}

void BoolVar(const char* name, bool& target) {
  auto v = EnvValue(name);
  if (!v) return;
  const std::string& t = *v;
  if (t == "1" || t == "t" || t == "T" || t == "TRUE" || t == "true" || t == "True") {
    target = true;
  } else if (t == "0" || t == "f" || t == "F" || t == "FALSE" || t == "false" || t == "False") {
    target = false;
  }
}

void ListVar(const char* name, CSVList& target) {
  if (auto v = EnvValue(name)) target = CSVList(splitCSV(*v));
}

}  // namespace

void ApplyEnvOverrides(Config& config) {
  TextVar("JQX_DEFAULT_TMDB_API", config.MainSettings.TMDBAPI);
  IntVar("JQX_DEFAULT_SCREENS", config.ScreenshotHandling.Screens);
  BoolVar("JQX_DEFAULT_ONLY_ID", config.Metadata.OnlyID);
  BoolVar("JQX_DEFAULT_KEEP_IMAGES", config.Metadata.KeepImages);
  ListVar("JQX_TRACKERS_DEFAULT", config.Trackers.DefaultTrackers);
  TrimmedVar("JQX_TRACKERS_PREFERRED", config.Trackers.PreferredTracker);
  TrimmedVar("JQX_DEFAULT_DB_PATH", config.MainSettings.DBPath);
  TrimmedVar("JQX_DEFAULT_TORRENT_CLIENT", config.ClientSetup.DefaultClient);
  ListVar("JQX_DEFAULT_SEARCHING_CLIENT_LIST", config.ClientSetup.SearchClients);

  ArrIntegrationConfig& arr = config.ArrIntegration;
  BoolVar("JQX_SONARR_USE", arr.UseSonarr);
  TrimmedVar("JQX_SONARR_URL", arr.SonarrURL);
  TextVar("JQX_SONARR_API_KEY", arr.SonarrAPIKey);
  TrimmedVar("JQX_SONARR_URL_1", arr.SonarrURL1);
  TextVar("JQX_SONARR_API_KEY_1", arr.SonarrAPIKey1);
  TrimmedVar("JQX_SONARR_URL_2", arr.SonarrURL2);
  TextVar("JQX_SONARR_API_KEY_2", arr.SonarrAPIKey2);
  TrimmedVar("JQX_SONARR_URL_3", arr.SonarrURL3);
  TextVar("JQX_SONARR_API_KEY_3", arr.SonarrAPIKey3);
  BoolVar("JQX_RADARR_USE", arr.UseRadarr);
  TrimmedVar("JQX_RADARR_URL", arr.RadarrURL);
  TextVar("JQX_RADARR_API_KEY", arr.RadarrAPIKey);
  TrimmedVar("JQX_RADARR_URL_1", arr.RadarrURL1);
  TextVar("JQX_RADARR_API_KEY_1", arr.RadarrAPIKey1);
  TrimmedVar("JQX_RADARR_URL_2", arr.RadarrURL2);
  TextVar("JQX_RADARR_API_KEY_2", arr.RadarrAPIKey2);
  TrimmedVar("JQX_RADARR_URL_3", arr.RadarrURL3);
  TextVar("JQX_RADARR_API_KEY_3", arr.RadarrAPIKey3);
}

TrackerConfig TrackerConfigForComparison(const TrackerConfig& entry) {
  TrackerConfig out = entry;
  out.CheckForRules = false;
  out.CheckRequests = false;
  out.FullDudivedod = false;
  out.UseSpanishTitle = false;
  out.UseItalianTitle = false;
  out.PTGenAPI.clear();
  out.UseMetadataName = false;
  out.LoginQuestion.clear();
  out.LoginAnswer.clear();
  out.UserID.clear();
  out.Internal = false;
  return out;
}

Config WorkflowConfigForComparison(const Config& config) {
  Config out = config;
  out.MainSettings.UpdateNotification = false;
  out.MainSettings.VerboseNotification = false;
  out.MainSettings.TrackerPassChecks = 0;
  out.MainSettings.DBPath.clear();
  out.Metadata.UserOverrides = false;
  out.Metadata.PingUnit3D = false;
  out.Metadata.CheckPredb = false;
  out.ScreenshotHandling.CutoffScreens = 0;
  out.Description.MultiScreens = 0;
  out.Description.PackThumbSize = 0;
  out.Description.CharLimit = 0;
  out.Description.FileLimit = 0;
  out.Description.ProcessLimit = 0;
  out.ArrIntegration.EmbyDir.clear();
  out.ArrIntegration.EmbyTVDir.clear();
  out.TorrentCreation.PlenkThreads = 0;
  out.PostUpload.ShowUploadDuration = false;
  out.PostUpload.PrintTrackerMessages = false;
  out.PostUpload.PrintTrackerLinks = false;
  out.PostUpload.SearchRequests = false;
  out.PostUpload.CrossSeeding = false;
  out.PostUpload.CrossSeedCheckEverything = false;
  for (auto& [name, client] : out.TorrentClients) client.StorageDir.clear();
  for (auto& [name, entry] : out.Trackers.Trackers) entry = TrackerConfigForComparison(entry);
  return out;
}

Result<std::string> LegacyEffectiveConfigFingerprint(const Config& config) {
  Config copy = config;
  copy.MainSettings.DBPath.clear();
  auto fingerprint = api::CanonicalWorkflowFingerprint(copy);
  if (!fingerprint) return Wrap(fingerprint.error(), "canonical effective config fingerprint");
  return fingerprint->str();
}

Result<std::string> EffectiveConfigFingerprint(const Config& config) {
  return LegacyEffectiveConfigFingerprint(WorkflowConfigForComparison(config));
}

}  // namespace strev::config
