// The option checks of the upload run. Every value parser runs here, before any configuration,
// database or network access, so that a bad value ends the run as a usage error.
#include "validate.h"

#include <map>
#include <set>

#include "api/logger.h"
#include "base/error.h"
#include "base/strings.h"
#include "flag_parser.h"
#include "hdr_options.h"
#include "input_corrections.h"
#include "normalize.h"
#include "request_mapping.h"
#include "value_parsers.h"

namespace strev::cli {
namespace {

// Reset targets and the option whose value they undo.
const std::map<std::string, std::string, std::less<>>& validateResetTargetOptions() {
  static const std::map<std::string, std::string, std::less<>> targets = {
      {"identity.tmdb", "tmdb"},     {"identity.imdb", "imdb"}, {"identity.tvdb", "tvdb"},
      {"identity.tvmaze", "tvmaze"}, {"identity.mal", "mal"},   {"release_name.category", "category"},
  };
  return targets;
}

std::string validateCanonical(const std::map<std::string, std::string>& aliases, const std::string& name) {
  const auto found = aliases.find(name);
  return found == aliases.end() ? name : found->second;
}

}  // namespace

Result<void> normalizeCLIOptions(cliOptions& o, givenFlags& given) {
  const auto has = [&](std::string_view name) { return given.contains(name); };

  if (!o.UI.empty() && o.UI != "plain" && o.UI != "auto" && o.UI != "tui") {
    return Error::New("--ui must be auto, plain or tui");
  }
  if (o.UnattendedConfirm) {
    o.Unattended = true;
    given.emplace("unattended");
    given.emplace("unattended_confirm");
  }
  if (has("infohash")) TRY(parseInfoHash(o.InfoHash));
  if (has("imghost")) o.ImageHost = TRY(parseImageHost(o.ImageHost));
  if (has("disctype")) o.DiscType = TRY(parseTIKDiscType(o.DiscType));
  if (has("max-piece-size")) TRY(validateMaxPieceSize(o.MaxPieceSize));
  if (has("nohash") && has("rehash")) return Error::New("nohash and rehash cannot be used together");
  if (has("manual_frames")) TRY(parseManualFrames(o.ManualFrames));
  if (has("comparison")) TRY(parseComparisonPaths(o.Comparison));
  if (has("comparison_index")) TRY(validateComparisonIndex(o.ComparisonIndex));
  TRY(validateCLIHDR(given, o));
  if ((has("audio-tracks") || has("audio-images")) && !o.AudioAnalysis && !o.AudioAnalysisOnly) {
    return Error::New("--audio-tracks and --audio-images require --audio-analysis or --audio-analysis-only");
  }
  if (o.AudioAnalysis || o.AudioAnalysisOnly) {
    TRY(parseCLIAudioTrackSelection(o.AudioTracks));
    TRY(parseCLIAudioVariants(o.AudioImages));
  }
  if (has("audio-output") && !o.AudioAnalysisOnly) return Error::New("--audio-output requires --audio-analysis-only");
  if (has("log-level")) {
    auto level = api::ParseLogLevel(o.LogLevel);
    if (!level) return Wrap(level.error(), "strev");
    o.LogLevel = *level;
  }
  if (has("console-log-level")) {
    auto level = api::ParseLogLevel(o.ConsoleLogLevel);
    if (!level) return Wrap(level.error(), "strev");
    o.ConsoleLogLevel = *level;
  }
  if (has("site-upload")) {
    o.SiteUpload = ToUpper(TrimSpace(o.SiteUpload));
    if (o.SiteUpload.empty()) return Error::New("site-upload requires a tracker");
  }
  if (has("limit-queue") && o.LimitQueue < 0) return Error::New("limit-queue must be >= 0");
  if (has("queue")) {
    o.QueueName = std::string(TrimSpace(o.QueueName));
    if (o.QueueName.empty()) return Error::New("--queue requires a non-empty queue name");
  }
  if ((has("refresh-queue") || has("retry-queue")) && o.QueueName.empty()) {
    return Error::New("--refresh-queue and --retry-queue require --queue");
  }
  if (!o.QueueName.empty() && (o.Cleanup || o.DeleteTmp)) {
    return Error::New(
        "saved queues cannot be combined with --cleanup or --delete-tmp; manage stored releases separately");
  }
  if (o.ExportConfigPlaintext && !has("export-config")) {
    return Error::New("--export-config-plaintext requires --export-config");
  }
  if (o.ExportConfigPlaintext && IsBlank(o.ExportConfigPath)) {
    return Error::New("--export-config must have a non-empty value when --export-config-plaintext is used");
  }
  TRY(buildTrackerIDOverrides(given, o));
  TRY(buildExternalIDOverrides(given, o));
  TRY(buildCLITrackerInput(o.TrackerInput));
  TRY(parseCLITrackAudioOrigins(o.TrackAudioOrigins));
  TRY(validateCLITrackLanguageInputs(o.TrackLanguages));
  if (has("presentation") || has("release-features")) {
    const api::ReleaseCorrectionValues values = TRY(buildCLIInputCorrectionValues(given, o));
    api::ReleaseCorrectionPatch patch;
    patch.Values.ReleaseName.Presentation = values.ReleaseName.Presentation;
    patch.Values.ReleaseName.ReleaseFeatures = values.ReleaseName.ReleaseFeatures;
    if (auto valid = patch.Validate(); !valid) return Wrap(valid.error(), "invalid input correction");
  }
  TRY(buildCLIInputCorrectionPatch(given, nullptr, o));
  if (!o.TrackerInput.empty()) {
    for (const auto& name : given) {
      if (isCLIInputCorrectionFlag(name)) return Error::New("tracker-input cannot be combined with release corrections");
    }
  }
  return Ok();
}

Result<void> validateCLIInputFlagOccurrences(const flagSet& set, const std::vector<std::string>& optionArgs) {
  const auto aliases = cliFlagAliases();
  std::set<std::string> seen;
  for (size_t i = 0; i < optionArgs.size(); ++i) {
    const std::string& arg = optionArgs[i];
    const legacyFlag parsed = normalizeLegacyFlag(arg);
    if (!parsed.isOption) continue;
    const flag* f = set.Lookup(parsed.name);
    if (f == nullptr) continue;
    const std::string canonical = validateCanonical(aliases, parsed.name);
    if (isCLIInputCorrectionFlag(canonical) && f->kind != flagKind::StringArray && !seen.insert(canonical).second) {
      return Errorf("duplicate input correction flag --{}", canonical);
    }
    if (arg.find('=') == std::string::npos && f->TakesValue()) ++i;
  }
  return Ok();
}

Result<parsedCLIOptions> parseCLIOptions(const std::vector<std::string>& args) {
  parsedCLIOptions parsed = TRY(parseUploadFlags(args));
  {
    cliOptions scratch;
    flagSet set("strev");
    bindUploadFlags(set, scratch);
    const partitionedArgs parts = partitionUploadArgs(set, args);
    TRY(validateCLIInputFlagOccurrences(set, parts.optionArgs));
  }
  TRY(normalizeCLIOptions(parsed.options, parsed.given));
  return parsed;
}

Result<std::vector<std::string>> mergeCLIInputEditArgs(const std::vector<std::string>& base,
                                                       const std::vector<std::string>& edit) {
  const parsedCLIOptions edited = TRY(parseCLIOptions(edit));
  givenFlags editGiven = edited.given;
  const auto& resetTargets = validateResetTargetOptions();
  for (const auto& target : edited.options.ResetInput) {
    if (const auto found = resetTargets.find(TrimSpace(target)); found != resetTargets.end()) {
      editGiven.insert(found->second);
    }
  }

  cliOptions scratch;
  flagSet set("strev");
  bindUploadFlags(set, scratch);
  const partitionedArgs parts = partitionUploadArgs(set, base);
  const auto aliases = cliFlagAliases();

  std::vector<std::string> merged;
  const auto& args = parts.optionArgs;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const legacyFlag parsed = normalizeLegacyFlag(arg);
    const flag* f = parsed.isOption ? set.Lookup(parsed.name) : nullptr;
    const bool inlineValue = arg.find('=') != std::string::npos;
    const bool hasNext = f != nullptr && !inlineValue && f->TakesValue() && i + 1 < args.size();
    const std::string canonical = parsed.isOption ? validateCanonical(aliases, parsed.name) : std::string();
    bool drop = false;
    if (f != nullptr && canonical == "reset-input") {
      const std::string_view target =
          TrimSpace(inlineValue ? std::string_view(arg).substr(arg.find('=') + 1)
                                : (hasNext ? std::string_view(args[i + 1]) : std::string_view()));
      const auto found = resetTargets.find(target);
      drop = found != resetTargets.end() && editGiven.contains(found->second);
    } else if (f != nullptr) {
      drop = editGiven.contains(canonical);
    }
    if (!drop) {
      merged.push_back(arg);
      if (hasNext) merged.push_back(args[i + 1]);
    }
    if (hasNext) ++i;
  }
  merged.insert(merged.end(), edit.begin(), edit.end());
  merged.emplace_back("--");
  merged.insert(merged.end(), parts.inputPaths.begin(), parts.inputPaths.end());
  return merged;
}

}  // namespace strev::cli
