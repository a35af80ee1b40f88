#include "request_mapping.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "api/logger.h"
#include "api/workflow.h"
#include "base/error.h"
#include "base/strings.h"
#include "flag_parser.h"
#include "given_options.h"
#include "hdr_options.h"
#include "languageutil/languageutil.h"
#include "pathing/oserror.h"
#include "providerid/providerid.h"
#include "value_parsers.h"

namespace strev::cli {
namespace {

// The whole content of a file.
Result<std::string> requestMappingReadFile(const std::string& path) {
  if (pathing::HasNul(path)) return pathing::NulPathError("open", path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return pathing::PathErrorFromErrno("open", path, errno);
  std::string content;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return pathing::PathErrorFromErrno("read", path, err);
    }
    content.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

std::vector<std::string> requestMappingLanguages(std::string_view text) {
  return languageutil::NormalizeLanguageList({std::string(text)});
}

// A TVDB, TVmaze or MAL id: blank is 0; otherwise a non-negative integer in any base notation.
Result<int64_t> requestMappingNumericID(std::string_view name, const std::string& value) {
  if (IsBlank(value)) return int64_t{0};
  auto id = parseIntValue(TrimSpace(value));
  if (!id || *id < 0) return Errorf("invalid {} id {}", name, Quote(value));
  return *id;
}

struct RequestMappingTrackerIDOption {
  std::string_view key;
  std::string cliOptions::*field;
};

constexpr RequestMappingTrackerIDOption kRequestMappingTrackerIDOptions[] = {
    {"ptp", &cliOptions::PTP}, {"blu", &cliOptions::BLU}, {"aither", &cliOptions::Aither},
    {"lst", &cliOptions::LST}, {"oe", &cliOptions::OE},   {"hdb", &cliOptions::HDB},
    {"btn", &cliOptions::BTN}, {"bhd", &cliOptions::BHD}, {"ulcx", &cliOptions::ULCX},
};

}  // namespace

api::MetadataOverrides buildMetadataOverrides(const givenFlags& given, const cliOptions& o) {
  api::MetadataOverrides out;
  const auto has = [&](std::string_view name) { return given.contains(name); };
  if (has("distributor")) out.Distributor = o.Distributor;
  if (has("original-language")) out.OriginalLanguage = o.OriginalLanguage;
  if (has("commentary")) out.Commentary = o.Commentary;
  if (has("personalrelease")) out.PersonalRelease = o.PersonalRelease;
  if (has("stream")) out.StreamOptimized = o.StreamOptimized;
  if (has("webdv")) out.WebDV = o.WebDV;
  if (has("anime")) out.Anime = o.Anime;
  if (has("alternate-title")) out.AlternateTitle = o.AlternateTitle;
  if (has("genres")) out.Genres = splitCSV(o.Genres);
  if (has("audio-languages")) out.AudioLanguages = requestMappingLanguages(o.AudioLanguages);
  if (has("subtitle-languages")) out.SubtitleLanguages = requestMappingLanguages(o.SubtitleLanguages);
  if (has("hardcoded-subs")) out.HardcodedSubs = o.HardcodedSubs;
  if (has("hardcoded-subtitle-languages")) {
    out.HardcodedSubtitleLanguages = requestMappingLanguages(o.HardcodedSubtitleLanguages);
    if (!has("hardcoded-subs")) out.HardcodedSubs = !out.HardcodedSubtitleLanguages->empty();
  } else if (has("hardcoded-subs") && o.HardcodedSubs) {
    out.HardcodedSubtitleLanguages = std::vector<std::string>();
  }
  return out;
}

api::TrackerConfigOverrides buildTrackerConfigOverrides(const givenFlags& given, const cliOptions& o) {
  api::TrackerConfigOverrides out;
  if (given.contains("anon")) out.Anon = o.Anon;
  if (given.contains("draft")) out.Draft = o.Draft;
  if (given.contains("modq")) out.ModQ = o.ModQ;
  if (given.contains("channel")) out.Channel = o.Channel;
  return out;
}

api::TrackerSiteOverrides buildTrackerSiteOverrides(const givenFlags& given, const cliOptions& o) {
  api::TrackerSiteOverrides out;
  if (given.contains("foreign")) out.TIK.Foreign = o.Foreign;
  if (given.contains("opera")) out.TIK.Opera = o.Opera;
  if (given.contains("asian")) out.TIK.Asian = o.Asian;
  if (given.contains("disctype")) out.TIK.DiscType = o.DiscType;
  return out;
}

api::ClientOverrides buildClientOverrides(const givenFlags& given, const cliOptions& o) {
  api::ClientOverrides out;
  if (given.contains("client")) out.Client = o.Client;
  if (given.contains("qbit-cat")) out.QbitCategory = o.QbitCategory;
  if (given.contains("qbit-tag")) out.QbitTag = o.QbitTag;
  if (given.contains("force-recheck")) out.ForceRecheck = o.ForceRecheck;
  return out;
}

api::ScreenshotOverrides buildScreenshotOverrides(const givenFlags& given, const cliOptions& o) {
  api::ScreenshotOverrides out;
  if (given.contains("manual_frames")) {
    if (auto frames = parseManualFrames(o.ManualFrames)) out.ManualFrames = std::move(*frames);
  }
  if (given.contains("comparison")) {
    if (auto paths = parseComparisonPaths(o.Comparison)) out.ComparisonPaths = std::move(*paths);
  }
  if (given.contains("comparison_index")) out.ComparisonPrimaryIndex = o.ComparisonIndex;
  if (given.contains("menu-images")) {
    if (auto paths = parseComparisonPaths(o.MenuImages)) out.MenuPaths = std::move(*paths);
  }
  return out;
}

api::TorrentOverrides buildTorrentOverrides(const givenFlags& given, const cliOptions& o) {
  api::TorrentOverrides out;
  if (given.contains("infohash")) {
    if (auto hash = parseInfoHash(o.InfoHash)) out.InfoHash = std::move(*hash);
  }
  if (given.contains("max-piece-size")) out.MaxPieceSizeMiB = o.MaxPieceSize;
  if (given.contains("nohash")) out.NoHash = o.NoHash;
  if (given.contains("rehash")) out.Rehash = o.Rehash;
  return out;
}

Result<std::map<std::string, std::string>> buildTrackerIDOverrides(const givenFlags& given, const cliOptions& o) {
  std::map<std::string, std::string> ids;
  for (const auto& option : kRequestMappingTrackerIDOptions) {
    if (!given.contains(option.key)) continue;
    ids[std::string(option.key)] = TRY(parseTrackerIDOverride(option.key, o.*option.field));
  }
  return ids;
}

Result<api::ExternalIDOverrides> buildExternalIDOverrides(const givenFlags& given, const cliOptions& o) {
  api::ExternalIDOverrides out;
  if (given.contains("keep-existing-ids")) {
    out.KeepTMDB = out.KeepIMDB = out.KeepTVDB = out.KeepTVmaze = out.KeepMAL = o.KeepExistingIDs;
  }
  if (given.contains("tmdb")) out.TMDBID = TRY(parseTMDBID(o.TMDB)).id;
  if (given.contains("tvdb")) out.TVDBID = TRY(requestMappingNumericID("tvdb", o.TVDB));
  if (given.contains("tvmaze")) out.TVmazeID = TRY(requestMappingNumericID("tvmaze", o.TVmaze));
  if (given.contains("mal")) out.MALID = TRY(requestMappingNumericID("mal", o.MAL));
  if (given.contains("imdb")) out.IMDBID = IsBlank(o.IMDb) ? int64_t{0} : TRY(parseIMDbID(o.IMDb));
  return out;
}

Result<cliTrackerAnswers> buildCLITrackerInput(const std::vector<std::string>& values) {
  cliTrackerAnswers answers;
  for (const auto& value : values) {
    const auto invalid = [&] { return Errorf("invalid tracker-input {}", Quote(value)); };
    const size_t eq = value.find('=');
    if (eq == std::string::npos) return invalid();
    const std::string_view target = TrimSpace(std::string_view(value).substr(0, eq));
    const size_t colon = target.find(':');
    if (colon == std::string_view::npos) return invalid();
    const std::string tracker = ToUpper(TrimSpace(target.substr(0, colon)));
    const std::string question(TrimSpace(target.substr(colon + 1)));
    if (tracker.empty() || question.empty()) return invalid();
    std::string answer(TrimSpace(std::string_view(value).substr(eq + 1)));
    if (answer.empty()) return Errorf("invalid tracker-input value {}", Quote(value));
    if (const std::string lowered = ToLower(answer); lowered == "yes" || lowered == "no" || lowered == "auto") {
      answer = lowered;
    }
    auto& questions = answers[tracker];
    if (questions.contains(question)) return Errorf("duplicate tracker-input target {}:{}", tracker, question);
    questions.emplace(question, std::move(answer));
  }
  return answers;
}

cliTrackerAnswers mustBuildCLITrackerInput(const std::vector<std::string>& values) {
  auto built = buildCLITrackerInput(values);
  if (!built) return {};
  for (auto& [tracker, questions] : *built) {
    std::erase_if(questions, [](const auto& entry) { return entry.second == "auto"; });
  }
  return std::move(*built);
}

Result<void> applyTMDBCategory(const givenFlags& given, const cliOptions& o, api::ReleaseNameOverrides& overrides) {
  if (!given.contains("tmdb")) return Ok();
  const TMDBReference ref = TRY(parseTMDBID(o.TMDB));
  if (ref.category.empty() || overrides.Category) return Ok();
  for (const auto& target : o.ResetInput) {
    if (TrimSpace(target) == "release_name.category") return Ok();
  }
  overrides.Category = ref.category;
  return Ok();
}

Result<api::Request> buildCLIRequest(cliOptions o, const givenFlags& given, const std::vector<std::string>& inputPaths,
                                     int64_t configuredScreens) {
  api::Request req;
  const auto has = [&](std::string_view name) { return given.contains(name); };

  const int64_t screens = has("screens") ? o.Screens : configuredScreens;
  req.Options.Screens = screens < 0 ? 0 : screens;
  if (has("log-level")) {
    auto level = api::ParseLogLevel(o.LogLevel);
    if (!level) return Wrap(level.error(), "strev");
    req.Options.RunLogLevel = *level;
  }

  if (inputPaths.size() == 1) req.SourcePath = inputPaths.front();
  req.Execution.QueueName = std::string(TrimSpace(o.QueueName));
  req.Execution.QueueLimit = o.LimitQueue;
  req.Execution.SiteCheck = o.SiteCheck;
  req.Execution.SiteUploadTracker = ToUpper(TrimSpace(o.SiteUpload));
  req.Trackers = splitCSV(o.Trackers);
  req.TrackersRemove = splitCSV(o.TrackersRemove);
  if (!o.HDRCompareSource.empty()) req.Options.HDRComparisonSelection = api::HDRComparisonSelection{o.HDRCompareSource};
  req.Options.HDRAnalysis = cliHDRUploadRequest(o);
  req.Options.AudioAnalysis = o.AudioAnalysis;
  req.Options.AudioTracks = std::string(TrimSpace(o.AudioTracks));
  req.Options.AudioImages = std::string(TrimSpace(o.AudioImages));
  req.Options.InteractionMode = o.UnattendedConfirm ? api::InteractionUnattendedConfirm
                                : o.Unattended      ? api::InteractionUnattended
                                                    : api::InteractionInteractive;
  req.Options.NoSeed = o.NoSeed;
  req.Options.SkipAutoTorrent = o.SkipAutoTorrent;
  req.Options.OnlyID = o.OnlyID;
  req.Options.KeepFolder = o.KeepFolder;
  req.Options.KeepImages = false;
  req.Options.CaptureDVDMenus = o.GetDVDMenus;

  req.ReleaseNameOverrides = buildReleaseNameOverrides(given, o);

  req.DescriptionOverrideURL = std::string(TrimSpace(o.DescriptionLink));
  req.MetadataOverrides = buildMetadataOverrides(given, o);
  req.TrackerQuestionnaireAnswers = mustBuildCLITrackerInput(o.TrackerInput);
  req.TrackerConfigOverrides = buildTrackerConfigOverrides(given, o);
  req.TrackerSiteOverrides = buildTrackerSiteOverrides(given, o);
  req.ClientOverrides = buildClientOverrides(given, o);
  if (has("imghost")) req.ImageHostOverrides.PreferredHost = o.ImageHost;
  if (has("skip-imagehost-upload")) req.ImageHostOverrides.SkipUpload = o.SkipImageUpload;
  req.ScreenshotOverrides = buildScreenshotOverrides(given, o);
  req.TorrentOverrides = buildTorrentOverrides(given, o);
  req.SkipDupeCheck = o.SkipDupeCheck;
  req.SkipDupeAsActual = o.SkipDupeAsActual;
  req.DoubleDupeCheck = o.DoubleDupeCheck;
  req.SourceLookupURL = std::string(TrimSpace(o.SourceLookup));
  req.ConfirmBDMVRescan = o.ConfirmBDMVRescan;

  if (has("bluray-release")) {
    const std::string value(TrimSpace(o.BlurayRelease));
    api::BluraySelection selection;
    if (value.empty()) {
      selection.Mode = "skip";
    } else if (EqualFold(value, "auto")) {
      selection.Mode = "auto";
    } else {
      if (auto parsed = providerid::ParseBlurayRelease(value); !parsed) {
        return Wrap(parsed.error(), "strev: parse Blu-ray release");
      }
      selection.Mode = "manual";
      selection.Release = value;
    }
    req.Bluray = std::move(selection);
  }

  if (!req.Execution.SiteUploadTracker.empty()) req.Trackers = {req.Execution.SiteUploadTracker};

  if (has("descfile")) {
    auto content = requestMappingReadFile(std::string(TrimSpace(o.DescriptionFile)));
    if (!content) return Wrap(content.error(), "read description file");
    req.DescriptionOverrideRaw = std::move(*content);
  }

  req.ExternalIDOverrides = TRY(buildExternalIDOverrides(given, o));
  req.TrackerIDOverrides = TRY(buildTrackerIDOverrides(given, o));
  TRY(applyTMDBCategory(given, o, req.ReleaseNameOverrides));
  return req;
}

}  // namespace strev::cli
