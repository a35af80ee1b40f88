// The upload run: the body of the program's default command. It serves the one-shot modes
// (version report, configuration import and export), refuses option combinations that cannot
// work together, loads the configuration, activates its generation, builds the workflow core
// and hands every input path to the item loop; on every way out it shuts the core down within
// a fixed budget and closes the logger. The steps that other parts of the program provide are
// reached through uploadDriverParts, so the run can be driven with scripted parts.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/application.h"
#include "api/logger.h"
#include "api/operation.h"
#include "api/upload_options.h"
#include "api/upload_request.h"
#include "api/workflow.h"
#include "base/context.h"
#include "base/result.h"
#include "base/time.h"
#include "cli_io.h"
#include "config/config.h"
#include "config_load.h"
#include "core/core.h"
#include "item_loop.h"
#include "options.h"

namespace strev::cli {

// The owner of every workflow the command line starts.
inline constexpr std::string_view kCLIOwner = "cli";

// The workflow core as the upload run uses it.
class cliWorkflowCore {
 public:
  virtual ~cliWorkflowCore() = default;
  virtual Result<void> ShutdownWorkflowCoordinator(Context& ctx) = 0;
  virtual Result<void> Close() = 0;
  virtual std::pair<int64_t, std::optional<Error>> DeleteAllHistoryReleases(Context& ctx, std::string_view owner) = 0;
  virtual Result<void> DeleteHistoryRelease(Context& ctx, std::string_view owner, std::string_view path) = 0;
  virtual Result<api::ReleaseWorkflowCurrent> StartReleaseWorkflowUpload(
      Context& ctx, std::string_view owner, const api::CreateReleaseWorkflowUploadRequest& request) = 0;
  virtual Result<api::WorkflowOperationStatus> ReleaseWorkflowOperation(Context& ctx, std::string_view owner,
                                                                        const api::WorkflowID& workflow,
                                                                        const api::WorkflowOperationID& operation) = 0;
  virtual Result<std::vector<api::WorkflowEvent>> ReleaseWorkflowOperationEvents(
      Context& ctx, std::string_view owner, const api::WorkflowID& workflow, const api::WorkflowOperationID& operation,
      uint64_t after_sequence, int64_t limit) = 0;
};

// The application core behind the interface above.
std::shared_ptr<cliWorkflowCore> adaptCLIWorkflowCore(std::unique_ptr<core::Core> core);

// The logger of one run and how to close it.
struct cliRunLogger {
  std::shared_ptr<api::Logger> logger;
  std::function<Result<void>()> close;
};

// What an item runner is built from.
struct cliItemRunnerInputs {
  std::shared_ptr<cliWorkflowCore> core;
  std::vector<std::string> args;
  givenFlags given;
  int64_t configuredScreens = 0;
  cliOptions options;
  config::Config config;
  cliIO io;
  std::shared_ptr<api::Logger> logger;
};

// The steps of the run that other parts of the program provide.
struct uploadDriverParts {
  // Parses the upload run's arguments and applies every option rule.
  std::function<Result<parsedCLIOptions>(const std::vector<std::string>& args)> checkOptions;
  // Writes the version report.
  std::function<Result<void>(Context& ctx, std::ostream& out)> showVersion;
  // Imports a configuration file into the database and prints its own result line.
  std::function<Result<void>(Context& ctx, const std::string& import_path, const std::string& config_path,
                             bool config_given, const cliIO& io)>
      importConfig;
  // Exports the stored configuration as YAML.
  std::function<Result<void>(Context& ctx, const std::string& config_path, bool config_given,
                             const std::string& export_path, bool plaintext)>
      exportConfig;
  // The configuration file of the run.
  std::function<Result<std::string>(std::string_view config_path, bool config_given)> resolveYAMLPath;
  // The database path and the validated configuration.
  std::function<Result<cliLoadedConfig>(Context& ctx, const std::string& yaml_path, bool config_given)> loadConfig;
  std::function<Result<cliRunLogger>(const std::string& level, const config::LoggingConfig& logging,
                                     const std::string& db_path, const std::string& console_level, const cliIO& io)>
      newLogger;
  // The active configuration generation and its fingerprint.
  std::function<Result<api::ConfigActivationAuthority>(Context& ctx, const std::string& db_path,
                                                       std::shared_ptr<api::Logger> logger,
                                                       const config::Config& config)>
      configActivation;
  std::function<Result<std::shared_ptr<cliWorkflowCore>>(Context& ctx, core::CoreOptions options)> newCore;
  // Validates the input paths and returns them normalised.
  std::function<Result<std::vector<std::string>>(Context& ctx, const std::vector<std::string>& paths)> normalizePaths;
  // The per-item function of the run.
  std::function<cliItemFunction(const cliItemRunnerInputs& inputs)> itemRunner;
};

// The program's own parts (configuration store, logger, core, plain item runner).
uploadDriverParts defaultUploadDriverParts();

// Budgets of the core shutdown: each attempt, and all attempts together.
struct cliShutdownBudget {
  Duration attempt = std::chrono::seconds(5);
  Duration total = std::chrono::seconds(15);
  int attempts = 3;
};

// Stops the core's workflow work (up to three attempts, detached from the caller's
// cancellation) and then closes it. An unconfirmed stop leaves the core open and says so.
std::optional<Error> closeCLIWorkflowCore(Context& ctx, cliWorkflowCore* core, cliShutdownBudget budget = {});

// The run. `args` is the whole argument list (for the item runner); `given` the canonical names
// of the options given; the error carries the exit status.
std::optional<Error> runUploadDriver(Context& ctx, const std::vector<std::string>& args, const givenFlags& given,
                                     std::vector<std::string> paths, cliOptions options, const cliIO& io,
                                     const uploadDriverParts& parts);

// Where the version report is missing a part it needs, and the like.
Error notBuiltYet(std::string_view what);

}  // namespace strev::cli
