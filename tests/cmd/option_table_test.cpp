// The bound upload option table against the table written out from the option reference: every
// option's name, aliases, value kind, default, field and help text, and nothing else bound.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "flag_parser.h"
#include "options.h"

namespace option_table_test {

using strev::cli::cliOptions;
using strev::cli::flag;
using strev::cli::flagKind;
using strev::cli::flagSet;

enum Kind { kBool, kString, kInt, kCommaList, kRepeatable };

using Field = std::variant<bool cliOptions::*, std::string cliOptions::*, int64_t cliOptions::*,
                           std::vector<std::string> cliOptions::*>;

struct Row {
  const char* name;     // with two dashes
  const char* aliases;  // space-separated, with two dashes
  Kind kind;
  const char* def;      // "" for empty
  Field field;
  const char* help;
};

constexpr const char* kSeeBelow = "";

const std::vector<Row>& Table() {
  static const std::vector<Row> rows = {
    {"--config", "", kString, "", &cliOptions::ConfigPath,
     "Path to config file"},
    {"--export-config", "", kString, "", &cliOptions::ExportConfigPath,
     "Export SQLite config (or built-in defaults when unconfigured) to YAML and exit"},
    {"--export-config-plaintext", "", kBool, "false", &cliOptions::ExportConfigPlaintext,
     "Export config with plaintext secrets (requires --export-config)"},
    {"--import-config", "", kString, "", &cliOptions::ImportConfigPath,
     "Import config file (.py, .yaml, .yml, .json) and exit"},
    {"--create-auth", "", kBool, "false", &cliOptions::CreateAuth,
     "Create web-auth.json beside the active database and exit"},
    {"--version", "", kBool, "false", &cliOptions::ShowVersion,
     "Show version and exit"},
    {"--cleanup", "", kBool, "false", &cliOptions::Cleanup,
     "Delete all stored database content for all releases and exit"},
    {"--queue", "", kString, "", &cliOptions::QueueName,
     "Create or resume a saved queue in the active data directory"},
    {"--limit-queue", "--lq", kInt, "0", &cliOptions::LimitQueue,
     "Limit remaining eligible queue items (zero means unlimited)"},
    {"--refresh-queue", "", kBool, "false", &cliOptions::RefreshQueue,
     "Add newly discovered queue members while retaining progress (requires --queue)"},
    {"--retry-queue", "", kBool, "false", &cliOptions::RetryQueue,
     "Include failed, interrupted and skipped items (requires --queue; workflow safety checks still apply)"},
    {"--site-check", "--sc", kBool, "false", &cliOptions::SiteCheck,
     "Check sites and preview without tracker submission; may upload images and inject torrents into clients (use --no-seed to skip injection)"},
    {"--site-upload", "--su", kString, "", &cliOptions::SiteUpload,
     "Process a single tracker upload flow"},
    {"--debug", "", kBool, "false", &cliOptions::Debug,
     "Prepare and preview without tracker submission; may upload images and inject torrents into clients (use --no-seed to skip injection)"},
    {"--live-test", "", kBool, "false", &cliOptions::LiveTest,
     "Use an isolated live-test profile with tracker and client writes disabled"},
    {"--live-test-max-images", "", kInt, "0", &cliOptions::LiveTestMaxImages,
     "Maximum journaled image uploads in this live-test run (zero keeps captures local)"},
    {"--log-level", "", kString, "", &cliOptions::LogLevel,
     "Set application log level for this run (error, warn, info, debug, trace)"},
    {"--console-log-level", "--cll", kString, "", &cliOptions::ConsoleLogLevel,
     "Set console log level for this run without changing application logs (error, warn, info, debug, trace)"},
    {"--upload-only", "", kBool, "false", &cliOptions::UploadOnly,
     "Upload using prepared metadata cache only"},
    {"--input-only", "", kBool, "false", &cliOptions::InputOnly,
     "Prepare and evaluate local tracker input without remote tracker work"},
    {"--delete-tmp", "--dtmp", kBool, "false", &cliOptions::DeleteTmp,
     "Delete stored database content for each input path before upload"},
    {"--unattended", "--ua", kBool, "false", &cliOptions::Unattended,
     "Unattended mode"},
    {"--unattended_confirm", "--uac", kBool, "false", &cliOptions::UnattendedConfirm,
     "Unattended mode with prompts"},
    {"--trackers", "--tk", kString, "", &cliOptions::Trackers,
     "Upload to these trackers (comma-separated)"},
    {"--trackers-remove", "--rtk", kString, "", &cliOptions::TrackersRemove,
     "Remove these trackers (comma-separated)"},
    {"--ptp", "", kString, "", &cliOptions::PTP,
     "PTP torrent id or URL"},
    {"--blu", "", kString, "", &cliOptions::BLU,
     "BLU torrent id or URL"},
    {"--aither", "", kString, "", &cliOptions::Aither,
     "Aither torrent id or URL"},
    {"--lst", "", kString, "", &cliOptions::LST,
     "LST torrent id or URL"},
    {"--oe", "", kString, "", &cliOptions::OE,
     "OE torrent id or URL"},
    {"--hdb", "", kString, "", &cliOptions::HDB,
     "HDB torrent id or URL"},
    {"--btn", "", kString, "", &cliOptions::BTN,
     "BTN torrent id or URL"},
    {"--bhd", "", kString, "", &cliOptions::BHD,
     "BHD torrent id or URL"},
    {"--ulcx", "", kString, "", &cliOptions::ULCX,
     "ULCX torrent id or URL"},
    {"--category", "--c", kString, "", &cliOptions::Category,
     "Override category"},
    {"--type", "--t", kString, "", &cliOptions::Type,
     "Override release type"},
    {"--source", "", kString, "", &cliOptions::Source,
     "Override source"},
    {"--resolution", "--res", kString, "", &cliOptions::Resolution,
     "Override resolution"},
    {"--tag", "--g", kString, "", &cliOptions::Tag,
     "Override group tag"},
    {"--service", "--serv", kString, "", &cliOptions::Service,
     "Override streaming service"},
    {"--distributor", "--dist", kString, "", &cliOptions::Distributor,
     "Override distributor"},
    {"--original-language", "--ol", kString, "", &cliOptions::OriginalLanguage,
     "Override original language"},
    {"--edition", "--repack", kString, "", &cliOptions::Edition,
     "Override edition text"},
    {"--presentation", "", kString, "", &cliOptions::Presentation,
     "Override presentation (IMAX, Open Matte, IMAX Open Matte); empty clears"},
    {"--release-features", "", kCommaList, "", &cliOptions::ReleaseFeatures,
     "Override release features with comma-separated supported IDs; empty clears"},
    {"--season", "", kString, "", &cliOptions::Season,
     "Override season value (single number such as 5 or S2026)"},
    {"--episode", "", kString, "", &cliOptions::Episode,
     "Override episode value (single token such as 5 or E05)"},
    {"--episode-title", "--manual-episode-title --met", kString, "", &cliOptions::EpisodeTitle,
     "Override episode title"},
    {"--manual-year", "--year", kInt, "0", &cliOptions::ManualYear,
     "Override movie year or TV year without TVDB data"},
    {"--daily", "", kString, "", &cliOptions::ManualDate,
     "Set daily episode air date (YYYY-MM-DD)"},
    {"--region", "--reg", kString, "", &cliOptions::Region,
     "Override release country code (for example USA)"},
    {"--use-season-episode", "", kBool, "false", &cliOptions::UseSeasonEpisode,
     "Use the explicit season and episode values"},
    {"--no-season", "", kBool, "false", &cliOptions::NoSeason,
     "Remove season and episode from name"},
    {"--no-year", "", kBool, "false", &cliOptions::NoYear,
     "Omit movie year or TV year without TVDB data"},
    {"--no-aka", "", kBool, "false", &cliOptions::NoAKA,
     "Remove AKA from name"},
    {"--no-tag", "", kBool, "false", &cliOptions::NoTag,
     "Remove group tag from name"},
    {"--no-episode-title", "--net", kBool, "false", &cliOptions::NoEpisodeTitle,
     "Remove episode title from name"},
    {"--no-distributor", "--ndist", kBool, "false", &cliOptions::NoDistributor,
     "Remove distributor"},
    {"--no-edition", "--ne", kBool, "false", &cliOptions::NoEdition,
     "Remove edition from name"},
    {"--no-dub", "", kBool, "false", &cliOptions::NoDub,
     "Remove dubbed tag from audio name"},
    {"--no-dual", "", kBool, "false", &cliOptions::NoDual,
     "Remove dual-audio tag from audio name"},
    {"--dual-audio", "", kBool, "false", &cliOptions::DualAudio,
     "Add dual-audio tag to audio name"},
    {"--alternate-title", "", kString, "", &cliOptions::AlternateTitle,
     "Override alternate title"},
    {"--genres", "", kString, "", &cliOptions::Genres,
     "Override genres (comma-separated)"},
    {"--audio-languages", "", kString, "", &cliOptions::AudioLanguages,
     "Override audio languages (comma-separated)"},
    {"--subtitle-languages", "", kString, "", &cliOptions::SubtitleLanguages,
     "Override subtitle languages (comma-separated)"},
    {"--hardcoded-subs", "--hc", kBool, "false", &cliOptions::HardcodedSubs,
     "Mark release as containing hardcoded subtitles"},
    {"--hardcoded-subtitle-languages", "", kString, "", &cliOptions::HardcodedSubtitleLanguages,
     "Override hardcoded subtitle languages (comma-separated)"},
    {"--bluray-release", "", kString, "", &cliOptions::BlurayRelease,
     kSeeBelow},
    {"--source-lookup", "", kString, "", &cliOptions::SourceLookup,
     "Use a tracker source URL for metadata lookup"},
    {"--track-languages", "", kRepeatable, "", &cliOptions::TrackLanguages,
     "Override track languages as track-id=language[,language]"},
    {"--track-audio-origin", "", kRepeatable, "", &cliOptions::TrackAudioOrigins,
     kSeeBelow},
    {"--reset-input", "", kRepeatable, "", &cliOptions::ResetInput,
     "Reset a saved correction field or field:track-id"},
    {"--confirm-input", "", kRepeatable, "", &cliOptions::ConfirmInput,
     "Confirm a saved content correction field or field:track-id"},
    {"--tracker-input", "", kRepeatable, "", &cliOptions::TrackerInput,
     "Set tracker input as TRACKER:field=value (auto resets the field)"},
    {"--tmdb", "", kString, "", &cliOptions::TMDB,
     "Override TMDB id; empty or 0 clears and skips this provider"},
    {"--imdb", "", kString, "", &cliOptions::IMDb,
     "Override IMDb id; empty or 0 clears and skips this provider"},
    {"--mal", "", kString, "", &cliOptions::MAL,
     "Override MAL id; empty or 0 clears and skips this provider"},
    {"--tvdb", "", kString, "", &cliOptions::TVDB,
     "Override TVDB id; empty or 0 clears and skips this provider"},
    {"--tvmaze", "", kString, "", &cliOptions::TVmaze,
     "Override TVmaze id; empty or 0 clears and skips this provider"},
    {"--keep-existing-ids", "", kBool, "false", &cliOptions::KeepExistingIDs,
     "Keep other providers' existing IDs and data when correcting metadata for this release"},
    {"--skip-dupe-check", "--sdc", kBool, "false", &cliOptions::SkipDupeCheck,
     "Skip dupe check"},
    {"--skip-dupe-asking", "--sda", kBool, "false", &cliOptions::SkipDupeAsActual,
     "Skip trackers with duplicate evidence without asking"},
    {"--double-dupe-check", "--ddc", kBool, "false", &cliOptions::DoubleDupeCheck,
     "Double dupe check"},
    {"--foreign", "", kBool, "false", &cliOptions::Foreign,
     "Mark TIK release as foreign"},
    {"--opera", "", kBool, "false", &cliOptions::Opera,
     "Mark TIK release as opera or musical"},
    {"--asian", "", kBool, "false", &cliOptions::Asian,
     "Mark TIK release as asian"},
    {"--disctype", "", kString, "", &cliOptions::DiscType,
     "Override TIK disc type"},
    {"--commentary", "--mc", kBool, "false", &cliOptions::Commentary,
     "Mark release as containing commentary"},
    {"--personalrelease", "--pr", kBool, "false", &cliOptions::PersonalRelease,
     "Mark release as personal"},
    {"--stream", "--st", kBool, "false", &cliOptions::StreamOptimized,
     "Mark release as stream optimized"},
    {"--webdv", "", kBool, "false", &cliOptions::WebDV,
     "Mark release as WEB-DV"},
    {"--anime", "", kBool, "false", &cliOptions::Anime,
     "Force release to be treated as anime"},
    {"--anon", "--a", kBool, "false", &cliOptions::Anon,
     "Upload anonymously"},
    {"--draft", "--dr", kBool, "false", &cliOptions::Draft,
     "Send uploads to drafts where supported"},
    {"--modq", "--mq", kBool, "false", &cliOptions::ModQ,
     "Opt into mod queue where supported"},
    {"--channel", "--ch", kString, "", &cliOptions::Channel,
     "Override SPD channel"},
    {"--screens", "--s", kInt, "-1", &cliOptions::Screens,
     "Number of screenshots to take"},
    {"--manual_frames", "--mf", kString, "", &cliOptions::ManualFrames,
     "Comma-separated frame numbers to use for screenshots"},
    {"--comparison", "--comps", kString, "", &cliOptions::Comparison,
     "Comparison folder path or comma-separated paths"},
    {"--comparison_index", "--comps_index", kInt, "0", &cliOptions::ComparisonIndex,
     "Primary comparison index"},
    {"--menu-images", "", kString, "", &cliOptions::MenuImages,
     "Path to manually captured disc menu screenshots (Disc releases only)"},
    {"--get-dvd-menus", "", kBool, "false", &cliOptions::GetDVDMenus,
     "Capture distinct menus from an extracted DVD VIDEO_TS (requires compatible FFmpeg)"},
    {"--imghost", "--ih", kString, "", &cliOptions::ImageHost,
     "Override image host"},
    {"--skip-imagehost-upload", "--siu", kBool, "false", &cliOptions::SkipImageUpload,
     "Skip automatic image host uploads"},
    {"--hdr-analysis", "", kBool, "false", &cliOptions::HDRAnalysis,
     "Generate HDR metadata plots and primary audio analysis before upload"},
    {"--hdr-analysis-only", "", kBool, "false", &cliOptions::HDRAnalysisOnly,
     "Analyze one supported HDR video or disc playlist without configuration or upload"},
    {"--hdr-targets", "", kString, "", &cliOptions::HDRTargets,
     "Ordered prepared HDR target IDs for upload"},
    {"--hdr-playlist", "", kString, "", &cliOptions::HDRPlaylist,
     "Numeric MPLS playlist for standalone disc analysis"},
    {"--hdr-peak-source", "", kString, "", &cliOptions::HDRPeakSource,
     "Peak estimator: histogram, histogram99, max-scl, max-scl-luminance"},
    {"--hdr-formats", "", kString, "", &cliOptions::HDRFormats,
     "Metadata formats: auto, hdr10plus, dolby-vision, both"},
    {"--hdr-metadata-only", "", kBool, "false", &cliOptions::HDRMetadataOnly,
     "Generate HDR metadata plots without automatic video and audio measurement"},
    {"--hdr-output-dir", "", kString, "", &cliOptions::HDROutputDir,
     "Parent directory for fresh standalone HDR artifacts"},
    {"--audio-analysis", "", kBool, "false", &cliOptions::AudioAnalysis,
     "Generate local audio images and amplitude statistics in managed temporary storage before upload"},
    {"--audio-analysis-only", "", kBool, "false", &cliOptions::AudioAnalysisOnly,
     "Analyze one media file without configuration or upload"},
    {"--audio-output", "", kString, "", &cliOptions::AudioOutput,
     "Output directory for --audio-analysis-only artifacts"},
    {"--audio-tracks", "", kString, "primary", &cliOptions::AudioTracks,
     "Audio tracks: primary (default), all, or comma-separated one-based audio ordinals"},
    {"--audio-images", "", kString, "both", &cliOptions::AudioImages,
     "Audio images: both (default), waveform, or spectrogram"},
    {"--descfile", "--df", kString, "", &cliOptions::DescriptionFile,
     "Custom description file path"},
    {"--desclink", "--pb", kString, "", &cliOptions::DescriptionLink,
     "Custom description link"},
    {"--client", "", kString, "", &cliOptions::Client,
     "Override torrent client"},
    {"--qbit-tag", "--qbt", kString, "", &cliOptions::QbitTag,
     "Override qBittorrent tag"},
    {"--qbit-cat", "--qbc", kString, "", &cliOptions::QbitCategory,
     "Override qBittorrent category"},
    {"--force-recheck", "--frc", kBool, "false", &cliOptions::ForceRecheck,
     "Recheck matched qBittorrent torrents and verify reusable torrent data"},
    {"--no-seed", "--ns", kBool, "false", &cliOptions::NoSeed,
     "Do not inject torrent into clients"},
    {"--skip_auto_torrent", "--sat", kBool, "false", &cliOptions::SkipAutoTorrent,
     "Skip initial torrent-client discovery; BASE reuse still checks clients before hashing"},
    {"--keep-folder", "--kf", kBool, "false", &cliOptions::KeepFolder,
     "Keep the supplied folder around one movie or episode video, excluding sidecars"},
    {"--onlyID", "", kBool, "false", &cliOptions::OnlyID,
     "Only grab tracker metadata IDs"},
    {"--infohash", "", kString, "", &cliOptions::InfoHash,
     "Find an existing client torrent by v1 info hash before ordinary discovery"},
    {"--max-piece-size", "--mps", kInt, "0", &cliOptions::MaxPieceSize,
     "Set maximum torrent piece size in MiB"},
    {"--nohash", "--nh", kBool, "false", &cliOptions::NoHash,
     "Reuse existing torrents only without generating a new one"},
    {"--rehash", "--rh", kBool, "false", &cliOptions::Rehash,
     "Force generation of a fresh torrent"},
    {"--3d", "", kBool, "false", &cliOptions::ThreeD,
     "Set effective 3D; --3d=false clears, reset-input release_name.three_d restores Auto"},
    {"--hdr-active-area", "", kBool, "false", &cliOptions::HDRActiveArea,
     "Measure decoded picture borders against Dolby Vision active areas"},
    {"--hdr-all-audio-tracks", "", kBool, "false", &cliOptions::HDRAllAudioTracks,
     "Analyze every prepared audio track instead of the primary track"},
    {"--hdr-audio-only", "", kBool, "false", &cliOptions::HDRAudioOnly,
     "Generate native HDR plots and primary audio analysis without picture decoding"},
    {"--hdr-boundary-audio", "", kBool, "true", &cliOptions::HDRBoundaryAudio,
     "Include complete audio analysis with --hdr-boundary-sync; use =false to disable"},
    {"--hdr-boundary-sync", "", kBool, "false", &cliOptions::HDRBoundarySync,
     "Measure bounded picture windows at distributed HDR10+ and Dolby Vision scene boundaries"},
    {"--hdr-colour", "", kBool, "false", &cliOptions::HDRColour,
     "Measure colour distribution against source B"},
    {"--hdr-compare-crop", "", kString, "", &cliOptions::HDRCompareCrop,
     "Confirmed common crop left,top,width,height"},
    {"--hdr-compare-offset", "", kString, "", &cliOptions::HDRCompareOffset,
     "Confirmed integer frame offset B minus A, including explicit zero"},
    {"--hdr-compare-source", "", kString, "", &cliOptions::HDRCompareSource,
     "Explicit local comparison source B"},
    {"--hdr-decoder-threads", "", kInt, "0", &cliOptions::HDRDecoderThreads,
     "Video threads per decoder: 0 selects the default, 1-64 requests a bounded maximum"},
    {"--hdr-full-frames", "", kBool, "false", &cliOptions::HDRFullFrames,
     "Measure every video frame instead of sampled HDR picture checks (slower)"},
    {"--hdr-grade", "", kBool, "false", &cliOptions::HDRGrade,
     "Measure absolute brightness and PQ differences against source B"},
    {"--hdr-image-ids", "", kString, "", &cliOptions::HDRImageIDs,
     "Exact current HDR artifact IDs to include in descriptions on workflow continuation"},
    {"--hdr-pictures", "", kBool, "false", &cliOptions::HDRPictures,
     "Include sampled automatic picture checks with HDR metadata and primary audio analysis"},
    {"--hdr-resume-workflow", "", kString, "", &cliOptions::HDRResumeWorkflow,
     "Resume HDR output in an exact retained active CLI workflow"},
    {"--hdr-retry-attempt", "", kString, "", &cliOptions::HDRRetryAttempt,
     "Exact retained HDR attempt authorizing a decoded retry"},
    {"--hdr-retry-modes", "", kString, "", &cliOptions::HDRRetryModes,
     "Explicit comma-separated unsuccessful decoded modes to measure again"},
    {"--hdr-scene-sync", "", kBool, "false", &cliOptions::HDRSceneSync,
     "Measure decoded scene synchronization against Dolby Vision markers"},
    {"--ui", "", kString, "plain", &cliOptions::UI,
     "Presentation: plain (default), auto or tui (uploads, audio and local auth forms; static commands keep ordinary output)"},
    {"--ui-keep-open", "", kBool, "false", &cliOptions::UIKeepOpen,
     "Keep the TUI dashboard open after completion until closed (ignored in plain mode)"},
  };
  return rows;
}

std::string HelpOf(const Row& row) {
  const std::string name = row.name;
  if (name == "--bluray-release") return "Select a Blu-ray.com release URL or ID (empty skips; auto resets)";
  if (name == "--track-audio-origin") return "Classify programme soundtrack as track-id=original|dubbed|unresolved";
  return row.help;
}

flagKind KindOf(Kind kind) {
  switch (kind) {
    case kBool:
      return flagKind::Bool;
    case kString:
      return flagKind::String;
    case kInt:
      return flagKind::Int;
    case kCommaList:
      return flagKind::StringSlice;
    case kRepeatable:
      return flagKind::StringArray;
  }
  return flagKind::Custom;
}

std::string DefaultText(const Row& row) {
  if (row.kind == kCommaList || row.kind == kRepeatable) return "[]";
  return row.def;
}

std::vector<std::string> Words(const char* text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// A value of the row's kind that differs from every default, and what the field then holds.
std::string SampleValue(const Row& row) { return row.kind == kInt ? "7" : "x1"; }

// Parses one use of `option` into a fresh record.
cliOptions ParseOne(const std::string& option, const Row& row) {
  cliOptions options;
  flagSet set("strev");
  strev::cli::bindUploadFlags(set, options);
  std::vector<std::string> args = {option};
  if (row.kind == kBool) {
    // Flip whatever the default is.
    args[0] += std::string("=") + (std::string(row.def) == "true" ? "false" : "true");
  } else {
    args.push_back(SampleValue(row));
  }
  auto parsed = set.Parse(args);
  EXPECT_TRUE(parsed.has_value()) << option << ": " << (parsed ? "" : parsed.error().message());
  return options;
}

bool FieldChanged(const cliOptions& options, const Row& row) {
  const cliOptions fresh = [] {
    cliOptions o;
    flagSet set("strev");
    strev::cli::bindUploadFlags(set, o);
    return o;
  }();
  return std::visit(
      [&](auto member) {
        using T = std::remove_cvref_t<decltype(options.*member)>;
        if constexpr (std::is_same_v<T, bool>) {
          return options.*member != fresh.*member;
        } else if constexpr (std::is_same_v<T, int64_t>) {
          return options.*member == 7;
        } else if constexpr (std::is_same_v<T, std::string>) {
          return options.*member == "x1";
        } else {
          return options.*member == std::vector<std::string>{"x1"};
        }
      },
      row.field);
}

TEST(OptionTableTest, EveryOptionIsBoundAsTheReferenceTableSays) {
  cliOptions options;
  flagSet set("strev");
  strev::cli::bindUploadFlags(set, options);
  for (const Row& row : Table()) {
    SCOPED_TRACE(row.name);
    const std::string name = std::string(row.name).substr(2);
    const flag* f = set.Lookup(name);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->hidden);
    EXPECT_EQ(f->kind, KindOf(row.kind));
    EXPECT_EQ(f->defValue, DefaultText(row));
    EXPECT_EQ(f->usage, HelpOf(row));
    EXPECT_TRUE(FieldChanged(ParseOne(row.name, row), row)) << "the option does not set its field";
    for (const std::string& alias : Words(row.aliases)) {
      SCOPED_TRACE(alias);
      const flag* a = set.Lookup(alias.substr(2));
      ASSERT_NE(a, nullptr);
      EXPECT_TRUE(a->hidden);
      EXPECT_EQ(a->kind, f->kind);
      EXPECT_EQ(a->defValue, f->defValue);
      EXPECT_EQ(a->usage, f->usage);
      EXPECT_EQ(ParseOne(alias, row), ParseOne(row.name, row)) << "the alias sets another field";
    }
  }
}

TEST(OptionTableTest, NothingIsBoundBeyondTheTableAndAliasesMatchTheAliasMap) {
  cliOptions options;
  flagSet set("strev");
  strev::cli::bindUploadFlags(set, options);
  std::set<std::string> want;
  std::map<std::string, std::string> wantAliases;
  for (const Row& row : Table()) {
    want.insert(std::string(row.name).substr(2));
    for (const std::string& alias : Words(row.aliases)) {
      want.insert(alias.substr(2));
      wantAliases[alias.substr(2)] = std::string(row.name).substr(2);
    }
  }
  std::set<std::string> bound;
  for (const flag* f : set.Flags()) bound.insert(f->name);
  EXPECT_EQ(bound, want);
  EXPECT_EQ(strev::cli::cliFlagAliases(), wantAliases);
}

TEST(OptionTableTest, BindingStoresTheDefaults) {
  cliOptions options;
  options.UI = "tui";
  options.Screens = 3;
  options.HDRBoundaryAudio = false;
  options.AudioTracks.clear();
  options.Trackers = "BLU";
  options.ResetInput = {"stale"};
  flagSet set("strev");
  strev::cli::bindUploadFlags(set, options);
  cliOptions want;
  want.UI = "plain";
  want.Screens = -1;
  want.HDRBoundaryAudio = true;
  want.AudioTracks = "primary";
  want.AudioImages = "both";
  EXPECT_EQ(options, want);
}

TEST(OptionTableTest, AliasesByCanonicalAreSortedPerOption) {
  const auto byCanonical = strev::cli::cliAliasesByCanonical();
  EXPECT_EQ(byCanonical.at("episode-title"), (std::vector<std::string>{"manual-episode-title", "met"}));
  EXPECT_EQ(byCanonical.at("delete-tmp"), (std::vector<std::string>{"dtmp"}));
  EXPECT_FALSE(byCanonical.contains("config"));
}

struct ParseCase {
  const char* label;
  std::vector<std::string> args;
  std::set<std::string> given;
  std::function<bool(const cliOptions&)> check;
};

TEST(OptionTableTest, GivenOptionsFoldAliasesIntoCanonicalNames) {
  const std::vector<ParseCase> cases = {
      {"nothing given", {}, {}, [](const cliOptions& o) { return o == cliOptions{}; }},
      {"ua", {"--ua"}, {"unattended"}, [](const cliOptions& o) { return o.Unattended && !o.UnattendedConfirm; }},
      {"uac", {"--uac"}, {"unattended_confirm"}, [](const cliOptions& o) { return o.UnattendedConfirm; }},
      {"repack is the edition", {"--repack", "REPACK2"}, {"edition"},
       [](const cliOptions& o) { return o.Edition == "REPACK2"; }},
      {"alias and option together give one name, last wins",
       {"--tk", "BLU", "--trackers", "AITHER"},
       {"trackers"},
       [](const cliOptions& o) { return o.Trackers == "AITHER"; }},
      {"empty release features still count",
       {"--release-features="},
       {"release-features"},
       [](const cliOptions& o) { return o.ReleaseFeatures.empty(); }},
      {"release features read as CSV and append",
       {"--release-features", "a, b,\"c,d\"", "--release-features=e"},
       {"release-features"},
       [](const cliOptions& o) { return o.ReleaseFeatures == std::vector<std::string>{"a", " b", "c,d", "e"}; }},
      {"repeatable keeps order, no splitting",
       {"--reset-input", "a,b", "--reset-input", "c"},
       {"reset-input"},
       [](const cliOptions& o) { return o.ResetInput == std::vector<std::string>{"a,b", "c"}; }},
      {"octal screens", {"--s", "010"}, {"screens"}, [](const cliOptions& o) { return o.Screens == 8; }},
      {"true default cleared", {"--hdr-boundary-audio=false"}, {"hdr-boundary-audio"},
       [](const cliOptions& o) { return !o.HDRBoundaryAudio; }},
      {"default value still given", {"--screens", "-1"}, {"screens"},
       [](const cliOptions& o) { return o.Screens == -1; }},
      {"string may be empty", {"--ui="}, {"ui"}, [](const cliOptions& o) { return o.UI.empty(); }},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.label);
    auto parsed = strev::cli::parseUploadFlags(c.args);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    EXPECT_EQ(std::set<std::string>(parsed->given.begin(), parsed->given.end()), c.given);
    EXPECT_TRUE(c.check(parsed->options));
  }
}

}  // namespace option_table_test
