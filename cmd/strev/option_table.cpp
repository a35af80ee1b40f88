// The upload run's option table: every option with its value kind, default and help text, and the
// hidden aliases that share an option's field.
#include <functional>
#include <utility>

#include "flag_parser.h"
#include "options.h"

namespace strev::cli {

namespace {

// Binds canonical options and remembers, per canonical name, how to bind an alias of it to the same
// field with the same kind, default and help text.
class optionTableBinder {
 public:
  explicit optionTableBinder(flagSet& set) : set_(set) {}

  void Bool(bool* field, std::string name, bool def, std::string help) {
    set_.BoolVar(field, name, def, help);
    aliasBinders_[std::move(name)] = [this, field, def, help](const std::string& alias) {
      set_.BoolVar(field, alias, def, help);
    };
  }
  void String(std::string* field, std::string name, std::string def, std::string help) {
    set_.StringVar(field, name, def, help);
    aliasBinders_[std::move(name)] = [this, field, def, help](const std::string& alias) {
      set_.StringVar(field, alias, def, help);
    };
  }
  void Int(int64_t* field, std::string name, int64_t def, std::string help) {
    set_.IntVar(field, name, def, help);
    aliasBinders_[std::move(name)] = [this, field, def, help](const std::string& alias) {
      set_.IntVar(field, alias, def, help);
    };
  }
  void Slice(std::vector<std::string>* field, std::string name, std::vector<std::string> def, std::string help) {
    set_.StringSliceVar(field, name, def, help);
    aliasBinders_[std::move(name)] = [this, field, def, help](const std::string& alias) {
      set_.StringSliceVar(field, alias, def, help);
    };
  }
  void Array(std::vector<std::string>* field, std::string name, std::vector<std::string> def, std::string help) {
    set_.StringArrayVar(field, name, def, help);
    aliasBinders_[std::move(name)] = [this, field, def, help](const std::string& alias) {
      set_.StringArrayVar(field, alias, def, help);
    };
  }

  // Binds every alias of the alias map beside its canonical option, then hides it.
  void BindAliases() {
    for (const auto& [alias, canonical] : cliFlagAliases()) {
      auto it = aliasBinders_.find(canonical);
      if (it == aliasBinders_.end()) continue;
      it->second(alias);
      (void)set_.MarkHidden(alias);
    }
  }

 private:
  flagSet& set_;
  std::map<std::string, std::function<void(const std::string&)>> aliasBinders_;
};

}  // namespace

std::map<std::string, std::string> cliFlagAliases() {
  return {
      {"tk", "trackers"},
      {"lq", "limit-queue"},
      {"sc", "site-check"},
      {"su", "site-upload"},
      {"rtk", "trackers-remove"},
      {"dtmp", "delete-tmp"},
      {"cll", "console-log-level"},
      {"s", "screens"},
      {"ns", "no-seed"},
      {"sat", "skip_auto_torrent"},
      {"kf", "keep-folder"},
      {"c", "category"},
      {"t", "type"},
      {"res", "resolution"},
      {"g", "tag"},
      {"serv", "service"},
      {"dist", "distributor"},
      {"ol", "original-language"},
      {"repack", "edition"},
      {"manual-episode-title", "episode-title"},
      {"met", "episode-title"},
      {"net", "no-episode-title"},
      {"ndist", "no-distributor"},
      {"ne", "no-edition"},
      {"year", "manual-year"},
      {"reg", "region"},
      {"df", "descfile"},
      {"pb", "desclink"},
      {"qbt", "qbit-tag"},
      {"qbc", "qbit-cat"},
      {"frc", "force-recheck"},
      {"ih", "imghost"},
      {"siu", "skip-imagehost-upload"},
      {"mf", "manual_frames"},
      {"comps", "comparison"},
      {"comps_index", "comparison_index"},
      {"mps", "max-piece-size"},
      {"nh", "nohash"},
      {"rh", "rehash"},
      {"ua", "unattended"},
      {"uac", "unattended_confirm"},
      {"sdc", "skip-dupe-check"},
      {"sda", "skip-dupe-asking"},
      {"ddc", "double-dupe-check"},
      {"mc", "commentary"},
      {"pr", "personalrelease"},
      {"st", "stream"},
      {"a", "anon"},
      {"dr", "draft"},
      {"mq", "modq"},
      {"ch", "channel"},
      {"hc", "hardcoded-subs"},
  };
}

std::map<std::string, std::vector<std::string>> cliAliasesByCanonical() {
  std::map<std::string, std::vector<std::string>> out;
  // The alias map iterates in ascending byte order of its keys, so each list comes out sorted.
  for (const auto& [alias, canonical] : cliFlagAliases()) out[canonical].push_back(alias);
  return out;
}

givenFlags canonicalChangedFlags(const flagSet& set, const std::map<std::string, std::string>* aliases) {
  givenFlags given;
  for (std::string& name : set.ChangedNames()) {
    if (aliases) {
      if (auto it = aliases->find(name); it != aliases->end()) {
        given.insert(it->second);
        continue;
      }
    }
    given.insert(std::move(name));
  }
  return given;
}

void bindUploadFlags(flagSet& set, cliOptions& o) {
  optionTableBinder bind(set);
  bind.String(&o.ConfigPath, "config", "", "Path to config file");
  bind.String(&o.ExportConfigPath, "export-config", "",
            "Export SQLite config (or built-in defaults when unconfigured) to YAML and exit");
  bind.Bool(&o.ExportConfigPlaintext, "export-config-plaintext", false,
            "Export config with plaintext secrets (requires --export-config)");
  bind.String(&o.ImportConfigPath, "import-config", "", "Import config file (.py, .yaml, .yml, .json) and exit");
  bind.Bool(&o.CreateAuth, "create-auth", false, "Create web-auth.json beside the active database and exit");
  bind.Bool(&o.ShowVersion, "version", false, "Show version and exit");
  bind.Bool(&o.Cleanup, "cleanup", false, "Delete all stored database content for all releases and exit");
  bind.String(&o.QueueName, "queue", "", "Create or resume a saved queue in the active data directory");
  bind.Int(&o.LimitQueue, "limit-queue", 0, "Limit remaining eligible queue items (zero means unlimited)");
  bind.Bool(&o.RefreshQueue, "refresh-queue", false,
            "Add newly discovered queue members while retaining progress (requires --queue)");
  bind.Bool(&o.RetryQueue, "retry-queue", false,
            "Include failed, interrupted and skipped items (requires --queue; workflow safety checks still apply)");
  bind.Bool(&o.SiteCheck, "site-check", false,
            "Check sites and preview without tracker submission; may upload images and inject torrents into clients (use --no-seed to skip injection)");
  bind.String(&o.SiteUpload, "site-upload", "", "Process a single tracker upload flow");
  bind.Bool(&o.Debug, "debug", false,
            "Prepare and preview without tracker submission; may upload images and inject torrents into clients (use --no-seed to skip injection)");
  bind.Bool(&o.LiveTest, "live-test", false,
            "Use an isolated live-test profile with tracker and client writes disabled");
  bind.Int(&o.LiveTestMaxImages, "live-test-max-images", 0,
            "Maximum journaled image uploads in this live-test run (zero keeps captures local)");
  bind.String(&o.LogLevel, "log-level", "", "Set application log level for this run (error, warn, info, debug, trace)");
  bind.String(&o.ConsoleLogLevel, "console-log-level", "",
            "Set console log level for this run without changing application logs (error, warn, info, debug, trace)");
  bind.Bool(&o.UploadOnly, "upload-only", false, "Upload using prepared metadata cache only");
  bind.Bool(&o.InputOnly, "input-only", false, "Prepare and evaluate local tracker input without remote tracker work");
  bind.Bool(&o.DeleteTmp, "delete-tmp", false, "Delete stored database content for each input path before upload");
  bind.Bool(&o.Unattended, "unattended", false, "Unattended mode");
  bind.Bool(&o.UnattendedConfirm, "unattended_confirm", false, "Unattended mode with prompts");
  bind.String(&o.Trackers, "trackers", "", "Upload to these trackers (comma-separated)");
  bind.String(&o.TrackersRemove, "trackers-remove", "", "Remove these trackers (comma-separated)");
  bind.String(&o.PTP, "ptp", "", "PTP torrent id or URL");
  bind.String(&o.BLU, "blu", "", "BLU torrent id or URL");
  bind.String(&o.Aither, "aither", "", "Aither torrent id or URL");
  bind.String(&o.LST, "lst", "", "LST torrent id or URL");
  bind.String(&o.OE, "oe", "", "OE torrent id or URL");
  bind.String(&o.HDB, "hdb", "", "HDB torrent id or URL");
  bind.String(&o.BTN, "btn", "", "BTN torrent id or URL");
  bind.String(&o.BHD, "bhd", "", "BHD torrent id or URL");
  bind.String(&o.ULCX, "ulcx", "", "ULCX torrent id or URL");
  bind.String(&o.Category, "category", "", "Override category");
  bind.String(&o.Type, "type", "", "Override release type");
  bind.String(&o.Source, "source", "", "Override source");
  bind.String(&o.Resolution, "resolution", "", "Override resolution");
  bind.String(&o.Tag, "tag", "", "Override group tag");
  bind.String(&o.Service, "service", "", "Override streaming service");
  bind.String(&o.Distributor, "distributor", "", "Override distributor");
  bind.String(&o.OriginalLanguage, "original-language", "", "Override original language");
  bind.String(&o.Edition, "edition", "", "Override edition text");
  bind.String(&o.Presentation, "presentation", "",
            "Override presentation (IMAX, Open Matte, IMAX Open Matte); empty clears");
  bind.Slice(&o.ReleaseFeatures, "release-features", {},
            "Override release features with comma-separated supported IDs; empty clears");
  bind.String(&o.Season, "season", "", "Override season value (single number such as 5 or S2026)");
  bind.String(&o.Episode, "episode", "", "Override episode value (single token such as 5 or E05)");
  bind.String(&o.EpisodeTitle, "episode-title", "", "Override episode title");
  bind.Int(&o.ManualYear, "manual-year", 0, "Override movie year or TV year without TVDB data");
  bind.String(&o.ManualDate, "daily", "", "Set daily episode air date (YYYY-MM-DD)");
  bind.String(&o.Region, "region", "", "Override release country code (for example USA)");
  bind.Bool(&o.UseSeasonEpisode, "use-season-episode", false, "Use the explicit season and episode values");
  bind.Bool(&o.NoSeason, "no-season", false, "Remove season and episode from name");
  bind.Bool(&o.NoYear, "no-year", false, "Omit movie year or TV year without TVDB data");
  bind.Bool(&o.NoAKA, "no-aka", false, "Remove AKA from name");
  bind.Bool(&o.NoTag, "no-tag", false, "Remove group tag from name");
  bind.Bool(&o.NoEpisodeTitle, "no-episode-title", false, "Remove episode title from name");
  bind.Bool(&o.NoDistributor, "no-distributor", false, "Remove distributor");
  bind.Bool(&o.NoEdition, "no-edition", false, "Remove edition from name");
  bind.Bool(&o.NoDub, "no-dub", false, "Remove dubbed tag from audio name");
  bind.Bool(&o.NoDual, "no-dual", false, "Remove dual-audio tag from audio name");
  bind.Bool(&o.DualAudio, "dual-audio", false, "Add dual-audio tag to audio name");
  bind.String(&o.AlternateTitle, "alternate-title", "", "Override alternate title");
  bind.String(&o.Genres, "genres", "", "Override genres (comma-separated)");
  bind.String(&o.AudioLanguages, "audio-languages", "", "Override audio languages (comma-separated)");
  bind.String(&o.SubtitleLanguages, "subtitle-languages", "", "Override subtitle languages (comma-separated)");
  bind.Bool(&o.HardcodedSubs, "hardcoded-subs", false, "Mark release as containing hardcoded subtitles");
  bind.String(&o.HardcodedSubtitleLanguages, "hardcoded-subtitle-languages", "",
            "Override hardcoded subtitle languages (comma-separated)");
  bind.String(&o.BlurayRelease, "bluray-release", "",
            "Select a Blu-ray.com release URL or ID (empty skips; auto resets)");
  bind.String(&o.SourceLookup, "source-lookup", "", "Use a tracker source URL for metadata lookup");
  bind.Array(&o.TrackLanguages, "track-languages", {}, "Override track languages as track-id=language[,language]");
  bind.Array(&o.TrackAudioOrigins, "track-audio-origin", {},
            "Classify programme soundtrack as track-id=original|dubbed|unresolved");
  bind.Array(&o.ResetInput, "reset-input", {}, "Reset a saved correction field or field:track-id");
  bind.Array(&o.ConfirmInput, "confirm-input", {}, "Confirm a saved content correction field or field:track-id");
  bind.Array(&o.TrackerInput, "tracker-input", {}, "Set tracker input as TRACKER:field=value (auto resets the field)");
  bind.String(&o.TMDB, "tmdb", "", "Override TMDB id; empty or 0 clears and skips this provider");
  bind.String(&o.IMDb, "imdb", "", "Override IMDb id; empty or 0 clears and skips this provider");
  bind.String(&o.MAL, "mal", "", "Override MAL id; empty or 0 clears and skips this provider");
  bind.String(&o.TVDB, "tvdb", "", "Override TVDB id; empty or 0 clears and skips this provider");
  bind.String(&o.TVmaze, "tvmaze", "", "Override TVmaze id; empty or 0 clears and skips this provider");
  bind.Bool(&o.KeepExistingIDs, "keep-existing-ids", false,
            "Keep other providers' existing IDs and data when correcting metadata for this release");
  bind.Bool(&o.SkipDupeCheck, "skip-dupe-check", false, "Skip dupe check");
  bind.Bool(&o.SkipDupeAsActual, "skip-dupe-asking", false, "Skip trackers with duplicate evidence without asking");
  bind.Bool(&o.DoubleDupeCheck, "double-dupe-check", false, "Double dupe check");
  bind.Bool(&o.Foreign, "foreign", false, "Mark TIK release as foreign");
  bind.Bool(&o.Opera, "opera", false, "Mark TIK release as opera or musical");
  bind.Bool(&o.Asian, "asian", false, "Mark TIK release as asian");
  bind.String(&o.DiscType, "disctype", "", "Override TIK disc type");
  bind.Bool(&o.Commentary, "commentary", false, "Mark release as containing commentary");
  bind.Bool(&o.PersonalRelease, "personalrelease", false, "Mark release as personal");
  bind.Bool(&o.StreamOptimized, "stream", false, "Mark release as stream optimized");
  bind.Bool(&o.WebDV, "webdv", false, "Mark release as WEB-DV");
  bind.Bool(&o.Anime, "anime", false, "Force release to be treated as anime");
  bind.Bool(&o.Anon, "anon", false, "Upload anonymously");
  bind.Bool(&o.Draft, "draft", false, "Send uploads to drafts where supported");
  bind.Bool(&o.ModQ, "modq", false, "Opt into mod queue where supported");
  bind.String(&o.Channel, "channel", "", "Override SPD channel");
  bind.Int(&o.Screens, "screens", -1, "Number of screenshots to take");
  bind.String(&o.ManualFrames, "manual_frames", "", "Comma-separated frame numbers to use for screenshots");
  bind.String(&o.Comparison, "comparison", "", "Comparison folder path or comma-separated paths");
  bind.Int(&o.ComparisonIndex, "comparison_index", 0, "Primary comparison index");
  bind.String(&o.MenuImages, "menu-images", "", "Path to manually captured disc menu screenshots (Disc releases only)");
  bind.Bool(&o.GetDVDMenus, "get-dvd-menus", false,
            "Capture distinct menus from an extracted DVD VIDEO_TS (requires compatible FFmpeg)");
  bind.String(&o.ImageHost, "imghost", "", "Override image host");
  bind.Bool(&o.SkipImageUpload, "skip-imagehost-upload", false, "Skip automatic image host uploads");
  bind.Bool(&o.HDRAnalysis, "hdr-analysis", false,
            "Generate HDR metadata plots and primary audio analysis before upload");
  bind.Bool(&o.HDRAnalysisOnly, "hdr-analysis-only", false,
            "Analyze one supported HDR video or disc playlist without configuration or upload");
  bind.String(&o.HDRTargets, "hdr-targets", "", "Ordered prepared HDR target IDs for upload");
  bind.String(&o.HDRPlaylist, "hdr-playlist", "", "Numeric MPLS playlist for standalone disc analysis");
  bind.String(&o.HDRPeakSource, "hdr-peak-source", "",
            "Peak estimator: histogram, histogram99, max-scl, max-scl-luminance");
  bind.String(&o.HDRFormats, "hdr-formats", "", "Metadata formats: auto, hdr10plus, dolby-vision, both");
  bind.Bool(&o.HDRMetadataOnly, "hdr-metadata-only", false,
            "Generate HDR metadata plots without automatic video and audio measurement");
  bind.String(&o.HDROutputDir, "hdr-output-dir", "", "Parent directory for fresh standalone HDR artifacts");
  bind.Bool(&o.AudioAnalysis, "audio-analysis", false,
            "Generate local audio images and amplitude statistics in managed temporary storage before upload");
  bind.Bool(&o.AudioAnalysisOnly, "audio-analysis-only", false,
            "Analyze one media file without configuration or upload");
  bind.String(&o.AudioOutput, "audio-output", "", "Output directory for --audio-analysis-only artifacts");
  bind.String(&o.AudioTracks, "audio-tracks", "primary",
            "Audio tracks: primary (default), all, or comma-separated one-based audio ordinals");
  bind.String(&o.AudioImages, "audio-images", "both", "Audio images: both (default), waveform, or spectrogram");
  bind.String(&o.DescriptionFile, "descfile", "", "Custom description file path");
  bind.String(&o.DescriptionLink, "desclink", "", "Custom description link");
  bind.String(&o.Client, "client", "", "Override torrent client");
  bind.String(&o.QbitTag, "qbit-tag", "", "Override qBittorrent tag");
  bind.String(&o.QbitCategory, "qbit-cat", "", "Override qBittorrent category");
  bind.Bool(&o.ForceRecheck, "force-recheck", false,
            "Recheck matched qBittorrent torrents and verify reusable torrent data");
  bind.Bool(&o.NoSeed, "no-seed", false, "Do not inject torrent into clients");
  bind.Bool(&o.SkipAutoTorrent, "skip_auto_torrent", false,
            "Skip initial torrent-client discovery; BASE reuse still checks clients before hashing");
  bind.Bool(&o.KeepFolder, "keep-folder", false,
            "Keep the supplied folder around one movie or episode video, excluding sidecars");
  bind.Bool(&o.OnlyID, "onlyID", false, "Only grab tracker metadata IDs");
  bind.String(&o.InfoHash, "infohash", "", "Find an existing client torrent by v1 info hash before ordinary discovery");
  bind.Int(&o.MaxPieceSize, "max-piece-size", 0, "Set maximum torrent piece size in MiB");
  bind.Bool(&o.NoHash, "nohash", false, "Reuse existing torrents only without generating a new one");
  bind.Bool(&o.Rehash, "rehash", false, "Force generation of a fresh torrent");
  bind.Bool(&o.ThreeD, "3d", false,
            "Set effective 3D; --3d=false clears, reset-input release_name.three_d restores Auto");
  bind.Bool(&o.HDRActiveArea, "hdr-active-area", false,
            "Measure decoded picture borders against Dolby Vision active areas");
  bind.Bool(&o.HDRAllAudioTracks, "hdr-all-audio-tracks", false,
            "Analyze every prepared audio track instead of the primary track");
  bind.Bool(&o.HDRAudioOnly, "hdr-audio-only", false,
            "Generate native HDR plots and primary audio analysis without picture decoding");
  bind.Bool(&o.HDRBoundaryAudio, "hdr-boundary-audio", true,
            "Include complete audio analysis with --hdr-boundary-sync; use =false to disable");
  bind.Bool(&o.HDRBoundarySync, "hdr-boundary-sync", false,
            "Measure bounded picture windows at distributed HDR10+ and Dolby Vision scene boundaries");
  bind.Bool(&o.HDRColour, "hdr-colour", false, "Measure colour distribution against source B");
  bind.String(&o.HDRCompareCrop, "hdr-compare-crop", "", "Confirmed common crop left,top,width,height");
  bind.String(&o.HDRCompareOffset, "hdr-compare-offset", "",
            "Confirmed integer frame offset B minus A, including explicit zero");
  bind.String(&o.HDRCompareSource, "hdr-compare-source", "", "Explicit local comparison source B");
  bind.Int(&o.HDRDecoderThreads, "hdr-decoder-threads", 0,
            "Video threads per decoder: 0 selects the default, 1-64 requests a bounded maximum");
  bind.Bool(&o.HDRFullFrames, "hdr-full-frames", false,
            "Measure every video frame instead of sampled HDR picture checks (slower)");
  bind.Bool(&o.HDRGrade, "hdr-grade", false, "Measure absolute brightness and PQ differences against source B");
  bind.String(&o.HDRImageIDs, "hdr-image-ids", "",
            "Exact current HDR artifact IDs to include in descriptions on workflow continuation");
  bind.Bool(&o.HDRPictures, "hdr-pictures", false,
            "Include sampled automatic picture checks with HDR metadata and primary audio analysis");
  bind.String(&o.HDRResumeWorkflow, "hdr-resume-workflow", "",
            "Resume HDR output in an exact retained active CLI workflow");
  bind.String(&o.HDRRetryAttempt, "hdr-retry-attempt", "", "Exact retained HDR attempt authorizing a decoded retry");
  bind.String(&o.HDRRetryModes, "hdr-retry-modes", "",
            "Explicit comma-separated unsuccessful decoded modes to measure again");
  bind.Bool(&o.HDRSceneSync, "hdr-scene-sync", false,
            "Measure decoded scene synchronization against Dolby Vision markers");
  bind.String(&o.UI, "ui", "plain",
            "Presentation: plain (default), auto or tui (uploads, audio and local auth forms; static commands keep ordinary output)");
  bind.Bool(&o.UIKeepOpen, "ui-keep-open", false,
            "Keep the TUI dashboard open after completion until closed (ignored in plain mode)");
  bind.BindAliases();
}

}  // namespace strev::cli
