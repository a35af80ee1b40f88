// The upload run, step by step.
#include "driver.h"

#include <fmt/format.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/strings.h"
#include "errors.h"
#include "logging/logger.h"
#include "prompts.h"

namespace strev::cli {

namespace {

constexpr Duration kDriverStartupDeadline = std::chrono::minutes(30);

Error driverUsage(std::string_view message) { return newCLIExitError(kExitUsage, Error::New(std::string(message))); }
Error driverFailure(Error err) { return newCLIExitError(kExitFailure, std::move(err)); }

// Joins the run's result with a failure of its clean-up; a clean-up failure alone fails the run.
std::optional<Error> driverJoinCleanup(std::optional<Error> result, std::optional<Error> cleanup) {
  if (!cleanup) return result;
  if (!result) return driverFailure(*cleanup);
  return Join({*result, *cleanup});
}

// Track-specific corrections: per-track values given, or a reset of a per-track field.
bool driverAsksTrackCorrections(const cliOptions& options) {
  if (!options.TrackLanguages.empty() || !options.TrackAudioOrigins.empty()) return true;
  for (const std::string& entry : options.ResetInput) {
    std::string_view field = entry;
    if (const size_t colon = field.find(':'); colon != std::string_view::npos) field = field.substr(0, colon);
    field = TrimSpace(field);
    if (field == "metadata.track_languages" || field == "metadata.track_audio_origins") return true;
  }
  return false;
}

std::string driverInteractionMode(const cliOptions& options) {
  if (options.UnattendedConfirm) return "unattended_confirm";
  if (options.Unattended) return "unattended";
  return "interactive";
}

// The checks and one-shot modes that need no configuration. Returns the end of the run, if it
// ends here.
std::optional<std::optional<Error>> driverBeforeConfig(Context& ctx, const givenFlags& given,
                                                       const std::vector<std::string>& paths,
                                                       const cliOptions& options, bool config_given, const cliIO& io,
                                                       const uploadDriverParts& parts) {
  using Done = std::optional<std::optional<Error>>;
  if (options.ShowVersion) {
    auto shown = parts.showVersion(ctx, *io.out);
    if (!shown) return Done(driverFailure(shown.error()));
    return Done(std::optional<Error>());
  }
  if (options.HDRAnalysisOnly) return Done(notBuiltYet("--hdr-analysis-only"));
  if (options.AudioAnalysisOnly) return Done(notBuiltYet("--audio-analysis-only"));
  if (driverAsksTrackCorrections(options) && !(paths.size() == 1 && IsBlank(options.QueueName))) {
    return Done(driverUsage("track-specific input corrections require exactly one source and cannot use --queue"));
  }
  if (options.LiveTest && (options.CreateAuth || !options.ExportConfigPath.empty() ||
                           !options.ImportConfigPath.empty() || options.Cleanup || options.DeleteTmp)) {
    return Done(driverUsage(
        "--live-test cannot be combined with configuration or stored-release maintenance; use live-test init or "
        "cleanup"));
  }
  if (given.contains("live-test-max-images") && !options.LiveTest) {
    return Done(driverUsage("--live-test-max-images requires --live-test"));
  }
  const bool exporting = !IsBlank(options.ExportConfigPath);
  const bool importing = !IsBlank(options.ImportConfigPath);
  if (exporting && importing) return Done(driverUsage("--export-config and --import-config cannot be used together"));
  if (options.CreateAuth && exporting) {
    return Done(driverUsage("--create-auth and --export-config cannot be used together"));
  }
  if (options.CreateAuth && importing) {
    return Done(driverUsage("--create-auth and --import-config cannot be used together"));
  }
  if (options.CreateAuth) {
    if (driverInteractionMode(options) == "unattended") {
      return Done(driverUsage("--create-auth cannot prompt in unattended mode; use --uac to provide required input"));
    }
    return Done(notBuiltYet("--create-auth"));
  }
  if (importing) {
    auto imported = parts.importConfig(ctx, options.ImportConfigPath, options.ConfigPath, config_given, io);
    if (!imported) return Done(driverFailure(imported.error()));
    return Done(std::optional<Error>());
  }
  if (exporting) {
    auto exported =
        parts.exportConfig(ctx, options.ConfigPath, config_given, options.ExportConfigPath, options.ExportConfigPlaintext);
    if (!exported) return Done(driverFailure(exported.error()));
    *io.out << fmt::format("exported config to {}\n", formatPathLabel(options.ExportConfigPath));
    io.out->flush();
    return Done(std::optional<Error>());
  }
  return std::nullopt;
}

// The input checks, then the modes this build does not run, refused before anything is opened.
std::optional<Error> driverInputChecks(const std::vector<std::string>& paths, const cliOptions& options) {
  if (options.Cleanup) {
    if (options.DeleteTmp) return driverUsage("--cleanup and -dtmp cannot be used together");
    if (options.UploadOnly) return driverUsage("--cleanup cannot be used with --upload-only");
    if (!paths.empty()) return driverUsage("--cleanup does not accept input paths");
  } else if (options.HDRResumeWorkflow.empty() && paths.empty()) {
    if (!IsBlank(options.SiteUpload)) {
      return driverUsage("--site-upload currently requires at least one input path in the command-line front end");
    }
    return driverUsage("at least one input path is required");
  }
  if (options.LiveTest) return notBuiltYet("--live-test");
  if (!options.QueueName.empty()) return notBuiltYet("--queue");
  if (!options.HDRResumeWorkflow.empty()) return notBuiltYet("--hdr-resume-workflow");
  if (options.UploadOnly) return notBuiltYet("--upload-only");
  if (options.SiteCheck) return notBuiltYet("--site-check");
  return std::nullopt;
}

// Deletes the stored data of each path, printing one line per deletion.
std::optional<Error> driverDeleteStored(Context& ctx, cliWorkflowCore& core, const std::vector<std::string>& paths,
                                        std::ostream& out) {
  for (const std::string& path : paths) {
    auto deleted = core.DeleteHistoryRelease(ctx, kCLIOwner, path);
    if (!deleted) return Wrapf(deleted.error(), "delete stored data for {}", Quote(path));
    out << fmt::format("deleted stored database content for {}\n", formatPathLabel(path));
    out.flush();
  }
  return std::nullopt;
}

// Everything from the configuration on; `core_slot` receives the core once it is built, so the
// caller can shut it down on every way out.
std::optional<Error> driverWithConfig(Context& run_ctx, Context& startup_ctx, const std::vector<std::string>& args,
                                      const givenFlags& given, std::vector<std::string> paths,
                                      const cliOptions& options, const cliIO& io, const uploadDriverParts& parts,
                                      const cliLoadedConfig& loaded, const std::shared_ptr<api::Logger>& logger,
                                      std::shared_ptr<cliWorkflowCore>& core_slot) {
  auto authority = parts.configActivation(startup_ctx, loaded.DBPath, logger, loaded.Config);
  if (!authority) return driverFailure(authority.error());

  core::CoreOptions core_options;
  core_options.Config = loaded.Config;
  core_options.Logger = logger;
  core_options.ConfigActivationEnabled = true;
  core_options.ConfigActivation = *authority;
  auto built = parts.newCore(startup_ctx, std::move(core_options));
  if (!built) return driverFailure(built.error());
  core_slot = *built;
  cliWorkflowCore& core = *core_slot;

  if (options.Cleanup) {
    auto [count, err] = core.DeleteAllHistoryReleases(startup_ctx, kCLIOwner);
    if (err) return driverFailure(Wrap(*err, "purge stored releases"));
    *io.out << fmt::format("deleted stored database content for {} release(s)\n", count);
    io.out->flush();
    return std::nullopt;
  }
  if (options.DeleteTmp) {
    auto normalized = parts.normalizePaths(startup_ctx, paths);
    if (!normalized) return driverFailure(wrapStrevError(normalized.error()));
    paths = std::move(*normalized);
    if (auto err = driverDeleteStored(startup_ctx, core, paths, *io.out)) return driverFailure(*err);
  }

  const cliPreparationBatch batch = newCLIPreparationBatch(paths, api::Request{});
  cliItemRunnerInputs inputs{core_slot, args,   given, loaded.Config.ScreenshotHandling.Screens, options,
                             loaded.Config, io, logger};
  const cliItemFunction runner = parts.itemRunner(inputs);
  return processCLIPreparationItems(run_ctx, !IsBlank(options.QueueName), kCLIItemDeadline, logger, runner, batch,
                                    io);
}

}  // namespace

Error notBuiltYet(std::string_view what) { return Errorf("{} is not built yet", what); }

std::optional<Error> closeCLIWorkflowCore(Context& ctx, cliWorkflowCore* core, cliShutdownBudget budget) {
  if (core == nullptr) return std::nullopt;
  Context budget_ctx = ctx.WithoutCancel().WithTimeout(budget.total);
  std::optional<Error> last;
  for (int attempt = 0; attempt < budget.attempts; ++attempt) {
    Context attempt_ctx = budget_ctx.WithTimeout(budget.attempt);
    auto stopped = core->ShutdownWorkflowCoordinator(attempt_ctx);
    attempt_ctx.Cancel();
    if (stopped) {
      last.reset();
      break;
    }
    last = stopped.error();
    if (budget_ctx.Done()) break;
  }
  budget_ctx.Cancel();
  if (last) {
    const Error unconfirmed =
        Error::New("shutdown could not confirm all work stopped; inspect retained state before retrying");
    return Error::Wrapping(fmt::format("{}; repository remains open: {}", unconfirmed.message(), last->message()),
                           {unconfirmed, *last});
  }
  auto closed = core->Close();
  if (!closed) return Wrap(closed.error(), "close workflow repository");
  return std::nullopt;
}

std::optional<Error> runUploadDriver(Context& ctx, const std::vector<std::string>& args, const givenFlags& given,
                                     std::vector<std::string> paths, cliOptions options, const cliIO& io_in,
                                     const uploadDriverParts& parts) {
  const cliIO io = normalizedCLIIO(io_in);
  const bool config_given = given.contains("config");
  if (auto done = driverBeforeConfig(ctx, given, paths, options, config_given, io, parts)) return *done;

  auto yaml_path = parts.resolveYAMLPath(options.ConfigPath, config_given);
  if (!yaml_path) return driverFailure(yaml_path.error());
  if (auto refused = driverInputChecks(paths, options)) return refused;

  auto loaded = parts.loadConfig(ctx, *yaml_path, config_given);
  if (!loaded) return driverFailure(loaded.error());

  const std::string level = logging::ResolveEffectiveLevel(loaded->Config.Logging.Level, options.LogLevel, options.Debug);
  auto run_logger = parts.newLogger(level, loaded->Config.Logging, loaded->DBPath, options.ConsoleLogLevel, io);
  if (!run_logger) return driverFailure(run_logger.error());

  Context run_ctx = ctx.WithCancel();
  std::optional<Error> result;
  {
    Context startup_ctx = run_ctx.WithTimeout(kDriverStartupDeadline);
    std::shared_ptr<cliWorkflowCore> core;
    result = driverWithConfig(run_ctx, startup_ctx, args, given, std::move(paths), options, io, parts, *loaded,
                              run_logger->logger, core);
    if (core) result = driverJoinCleanup(std::move(result), closeCLIWorkflowCore(run_ctx, core.get()));
    startup_ctx.Cancel();
  }
  run_ctx.Cancel();
  if (run_logger->close) {
    if (auto closed = run_logger->close(); !closed) *io.errOut << cliErrorLine(closed.error());
  }
  return result;
}

}  // namespace strev::cli
