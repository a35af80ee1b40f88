// The upload run's options: the record that receives their values, the set of options that
// were given, and the option table that binds the one to the other.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"

namespace strev::cli {

class flagSet;

// One record per parse. Binding the option table stores the defaults shown here; every field but
// ConfirmBDMVRescan has an option.
struct cliOptions {
  std::string UI = "plain";
  bool UIKeepOpen = false;
  int64_t LiveTestMaxImages = 0;
  bool LiveTest = false;
  std::string ConfigPath;
  bool ShowVersion = false;
  std::string QueueName;
  int64_t LimitQueue = 0;
  bool RefreshQueue = false;
  bool RetryQueue = false;
  bool SiteCheck = false;
  std::string SiteUpload;
  std::string Trackers;
  std::string TrackersRemove;
  bool Debug = false;
  std::string LogLevel;
  std::string ConsoleLogLevel;
  int64_t Screens = -1;
  bool NoSeed = false;
  bool SkipAutoTorrent = false;
  bool KeepFolder = false;
  bool OnlyID = false;
  bool UploadOnly = false;
  std::string Category;
  std::string Type;
  std::string Source;
  std::string SourceLookup;
  std::string BlurayRelease;
  std::string Resolution;
  std::string Tag;
  std::string Service;
  std::string Distributor;
  std::string OriginalLanguage;
  std::string Edition;
  bool ThreeD = false;
  std::string Presentation;
  std::vector<std::string> ReleaseFeatures;
  std::string Season;
  std::string Episode;
  std::string EpisodeTitle;
  int64_t ManualYear = 0;
  std::string ManualDate;
  bool NoSeason = false;
  bool NoYear = false;
  bool NoAKA = false;
  bool NoTag = false;
  bool NoEpisodeTitle = false;
  bool NoDistributor = false;
  bool NoEdition = false;
  bool NoDub = false;
  bool NoDual = false;
  bool DualAudio = false;
  std::string Region;
  bool CreateAuth = false;
  std::string ExportConfigPath;
  bool ExportConfigPlaintext = false;
  std::string ImportConfigPath;
  bool DeleteTmp = false;
  bool Cleanup = false;
  std::string TMDB;
  std::string TVDB;
  std::string TVmaze;
  std::string IMDb;
  std::string MAL;
  bool Unattended = false;
  bool UnattendedConfirm = false;
  bool SkipDupeCheck = false;
  bool SkipDupeAsActual = false;
  bool DoubleDupeCheck = false;
  bool Commentary = false;
  bool PersonalRelease = false;
  bool StreamOptimized = false;
  bool WebDV = false;
  bool ConfirmBDMVRescan = false;
  bool Anime = false;
  bool UseSeasonEpisode = false;
  bool InputOnly = false;
  std::string AlternateTitle;
  std::string Genres;
  std::string AudioLanguages;
  std::string SubtitleLanguages;
  std::string HardcodedSubtitleLanguages;
  bool HardcodedSubs = false;
  std::vector<std::string> TrackLanguages;
  std::vector<std::string> TrackAudioOrigins;
  std::vector<std::string> ResetInput;
  bool KeepExistingIDs = false;
  std::vector<std::string> ConfirmInput;
  std::vector<std::string> TrackerInput;
  bool Anon = false;
  bool Draft = false;
  bool ModQ = false;
  std::string Channel;
  std::string PTP;
  std::string BLU;
  std::string Aither;
  std::string LST;
  std::string OE;
  std::string HDB;
  std::string BTN;
  std::string BHD;
  std::string ULCX;
  std::string DescriptionFile;
  std::string DescriptionLink;
  std::string Client;
  std::string QbitTag;
  std::string QbitCategory;
  bool ForceRecheck = false;
  bool Foreign = false;
  bool Opera = false;
  bool Asian = false;
  std::string DiscType;
  std::string ImageHost;
  bool SkipImageUpload = false;
  std::string ManualFrames;
  std::string Comparison;
  int64_t ComparisonIndex = 0;
  std::string MenuImages;
  bool GetDVDMenus = false;
  std::string HDRResumeWorkflow;
  std::string HDRRetryAttempt;
  std::string HDRRetryModes;
  std::string HDRImageIDs;
  bool HDRSceneSync = false;
  bool HDRBoundarySync = false;
  bool HDRBoundaryAudio = true;
  bool HDRAllAudioTracks = false;
  int64_t HDRDecoderThreads = 0;
  bool HDRMetadataOnly = false;
  bool HDRAudioOnly = false;
  bool HDRPictures = false;
  bool HDRFullFrames = false;
  bool HDRActiveArea = false;
  std::string HDRCompareSource;
  std::string HDRCompareOffset;
  std::string HDRCompareCrop;
  bool HDRGrade = false;
  bool HDRColour = false;
  bool HDRAnalysis = false;
  bool HDRAnalysisOnly = false;
  std::string HDRTargets;
  std::string HDRPlaylist;
  std::string HDRPeakSource;
  std::string HDRFormats;
  std::string HDROutputDir;
  bool AudioAnalysis = false;
  bool AudioAnalysisOnly = false;
  std::string AudioOutput;
  std::string AudioTracks = "primary";
  std::string AudioImages = "both";
  std::string InfoHash;
  int64_t MaxPieceSize = 0;
  bool NoHash = false;
  bool Rehash = false;

  bool operator==(const cliOptions&) const = default;
};

// The canonical names (no dashes) of the options that appeared in the arguments, aliases folded
// into their canonical option. An option given with its default value still counts.
using givenFlags = std::set<std::string, std::less<>>;

// Binds every option of the upload table and every alias to `options` (storing the defaults),
// then hides the aliases.
void bindUploadFlags(flagSet& set, cliOptions& options);

// Alias name to canonical name (no dashes): a new map of the 52 pairs on every call.
std::map<std::string, std::string> cliFlagAliases();
// Canonical name to its aliases, each list in ascending byte order.
std::map<std::string, std::vector<std::string>> cliAliasesByCanonical();
// The names of the options given in the parsed arguments, each replaced by its canonical name when
// `aliases` holds it; without an alias map the names are taken as they are.
givenFlags canonicalChangedFlags(const flagSet& set, const std::map<std::string, std::string>* aliases);

// What a parse of the upload run's argument list yields.
struct parsedCLIOptions {
  cliOptions options;
  givenFlags given;
  std::vector<std::string> inputPaths;
};

// Fresh options bound with the table, the argument list partitioned into options and input paths,
// the options parsed, and the given set built; errors read "parse CLI options: ..." (a help
// request keeps the parser's help-requested error in its chain). No validation rule runs here.
Result<parsedCLIOptions> parseUploadFlags(const std::vector<std::string>& args);

// The two below live beside the option checks (validate.cpp), not with the option table.

// The self-contained parse: parseUploadFlags, then the refusal of repeated single-valued input
// corrections, then normalizeCLIOptions. On failure nothing of the parse is returned.
Result<parsedCLIOptions> parseCLIOptions(const std::vector<std::string>& args);

// The option checks of the upload run, in order, applied to `options` in place; may add names to
// `given`. The first failure is returned and earlier changes stay.
Result<void> normalizeCLIOptions(cliOptions& options, givenFlags& given);

}  // namespace strev::cli
