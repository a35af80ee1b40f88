// The program's own parts of the upload run: the core behind its interface, the run's logger
// on the command's streams, the input path validator and the configuration steps.
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "base/strings.h"
#include "configstore/configstore.h"
#include "config_load.h"
#include "driver.h"
#include "item_runner.h"
#include "logging/logger.h"
#include "logging/output.h"
#include "version.h"

namespace strev::cli {

namespace {

class partsCoreAdapter final : public cliWorkflowCore {
 public:
  explicit partsCoreAdapter(std::unique_ptr<core::Core> core) : core_(std::move(core)) {}
  Result<void> ShutdownWorkflowCoordinator(Context& ctx) override { return core_->ShutdownWorkflowCoordinator(ctx); }
  Result<void> Close() override { return core_->Close(); }
  std::pair<int64_t, std::optional<Error>> DeleteAllHistoryReleases(Context& ctx, std::string_view owner) override {
    return core_->DeleteAllHistoryReleases(ctx, owner);
  }
  Result<void> DeleteHistoryRelease(Context& ctx, std::string_view owner, std::string_view path) override {
    return core_->DeleteHistoryRelease(ctx, owner, path);
  }
  Result<api::ReleaseWorkflowCurrent> StartReleaseWorkflowUpload(
      Context& ctx, std::string_view owner, const api::CreateReleaseWorkflowUploadRequest& request) override {
    return core_->StartReleaseWorkflowUpload(ctx, owner, request);
  }
  Result<api::WorkflowOperationStatus> ReleaseWorkflowOperation(Context& ctx, std::string_view owner,
                                                                const api::WorkflowID& workflow,
                                                                const api::WorkflowOperationID& operation) override {
    return core_->ReleaseWorkflowOperation(ctx, owner, workflow, operation);
  }
  Result<std::vector<api::WorkflowEvent>> ReleaseWorkflowOperationEvents(Context& ctx, std::string_view owner,
                                                                         const api::WorkflowID& workflow,
                                                                         const api::WorkflowOperationID& operation,
                                                                         uint64_t after_sequence,
                                                                         int64_t limit) override {
    return core_->ReleaseWorkflowOperationEvents(ctx, owner, workflow, operation, after_sequence, limit);
  }

 private:
  std::unique_ptr<core::Core> core_;
};

// Console lines of the run's logger on one of the command's streams.
class partsStreamOutput final : public logging::Output {
 public:
  explicit partsStreamOutput(std::ostream* out) : out_(out) {}
  Result<void> Write(std::string_view data) override {
    std::lock_guard lock(mu_);
    out_->write(data.data(), static_cast<std::streamsize>(data.size()));
    out_->flush();
    if (!*out_) return Error::New("write console log: stream failed");
    return Ok();
  }

 private:
  std::mutex mu_;
  std::ostream* out_;
};

// Input paths: trimmed, made absolute and required to exist.
class partsPathValidator final : public api::FilesystemService {
 public:
  Result<std::vector<std::string>> ValidatePaths(Context& ctx, const std::vector<std::string>& paths) override {
    std::vector<std::string> out;
    out.reserve(paths.size());
    for (const std::string& raw : paths) {
      if (auto err = ctx.Err()) return Wrap(*err, "context canceled");
      const std::string_view trimmed = TrimSpace(raw);
      if (trimmed.empty()) return Wrap(Error::New("path is empty"), "filesystem: empty path");
      std::error_code ec;
      const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(trimmed), ec);
      if (ec) return Wrap(Error::New(ec.message()), "filesystem: resolve path");
      const std::filesystem::path normal = absolute.lexically_normal();
      const bool exists = std::filesystem::exists(normal, ec);
      if (ec || !exists) {
        return Wrapf(Error::New(ec ? ec.message() : "no such file or directory"), "filesystem: path {}",
                     Quote(normal.string()));
      }
      std::string text = normal.string();
      if (text.size() > 1 && text.back() == '/') text.pop_back();
      out.push_back(std::move(text));
    }
    return out;
  }
};

}  // namespace

std::shared_ptr<cliWorkflowCore> adaptCLIWorkflowCore(std::unique_ptr<core::Core> core) {
  return std::make_shared<partsCoreAdapter>(std::move(core));
}

uploadDriverParts defaultUploadDriverParts() {
  uploadDriverParts parts;
  parts.checkOptions = [](const std::vector<std::string>& args) { return parseCLIOptions(args); };
  parts.showVersion = [](Context& ctx, std::ostream& out) -> Result<void> {
    showCLIVersion(ctx, out);
    return Ok();
  };
  parts.importConfig = [](Context& ctx, const std::string& import_path, const std::string& config_path,
                          bool config_given, const cliIO& io) -> Result<void> {
    return importConfig(ctx, import_path, config_path, config_given, io);
  };
  parts.exportConfig = [](Context& ctx, const std::string& config_path, bool config_given,
                          const std::string& export_path, bool plaintext) -> Result<void> {
    return exportConfigToYAML(ctx, config_path, config_given, export_path, plaintext);
  };
  parts.resolveYAMLPath = [](std::string_view path, bool given) { return configstore::ResolveYAMLPath(path, given); };
  parts.loadConfig = [](Context& ctx, const std::string& yaml_path, bool config_given) -> Result<cliLoadedConfig> {
    return loadCLIConfigWithSeed(ctx, yaml_path, config_given);
  };
  parts.newLogger = [](const std::string& level, const config::LoggingConfig& logging_config, const std::string& db_path,
                       const std::string& console_level, const cliIO& io) -> Result<cliRunLogger> {
    auto logger = TRY(logging::NewWithConsoleLevel(level, logging_config.FileEnabled,
                                                   static_cast<int>(logging_config.MaxTotalSizeMB),
                                                   static_cast<int>(logging_config.MaxFiles), db_path, console_level));
    logger->SetConsoleOutput(std::make_shared<partsStreamOutput>(io.out), std::make_shared<partsStreamOutput>(io.errOut));
    return cliRunLogger{logger, [logger]() { return logger->Close(); }};
  };
  parts.configActivation = [](Context& ctx, const std::string& db_path, std::shared_ptr<api::Logger> logger,
                              const config::Config& cfg) -> Result<api::ConfigActivationAuthority> {
    return cliConfigActivation(ctx, db_path, logger.get(), cfg);
  };
  parts.newCore = [](Context& ctx, core::CoreOptions options) -> Result<std::shared_ptr<cliWorkflowCore>> {
    options.FilesystemService = std::make_shared<partsPathValidator>();
    auto built = TRY(core::NewWithContextAndCoordinator(&ctx, nullptr, std::move(options)));
    return adaptCLIWorkflowCore(std::move(built));
  };
  parts.normalizePaths = [](Context& ctx, const std::vector<std::string>& paths) {
    partsPathValidator validator;
    return validator.ValidatePaths(ctx, paths);
  };
  parts.itemRunner = [](const cliItemRunnerInputs& inputs) { return plainItemRunner(inputs); };
  return parts;
}

}  // namespace strev::cli
