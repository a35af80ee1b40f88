// The upload run with scripted parts: the refused combinations, the one-shot modes, the item
// loop over a scripted core, cancellation and the bounded core shutdown.
#include "driver.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "errors.h"

namespace strev::cli {
namespace driver_test {

// A core whose shutdown answers are scripted and which records what the run asked of it.
class scriptedCore final : public cliWorkflowCore {
 public:
  Result<void> ShutdownWorkflowCoordinator(Context& ctx) override {
    shutdownContextsLive.push_back(!ctx.Done());
    shutdownHadDeadline.push_back(ctx.Deadline().has_value());
    const size_t i = shutdownCalls++;
    if (i < shutdownAnswers.size() && shutdownAnswers[i]) return *shutdownAnswers[i];
    return Ok();
  }
  Result<void> Close() override {
    ++closeCalls;
    if (closeError) return *closeError;
    return Ok();
  }
  std::pair<int64_t, std::optional<Error>> DeleteAllHistoryReleases(Context&, std::string_view owner) override {
    owners.emplace_back(owner);
    return {2, std::nullopt};
  }
  Result<void> DeleteHistoryRelease(Context&, std::string_view owner, std::string_view path) override {
    owners.emplace_back(owner);
    deleted.emplace_back(path);
    return Ok();
  }
  Result<api::ReleaseWorkflowCurrent> StartReleaseWorkflowUpload(Context&, std::string_view,
                                                                 const api::CreateReleaseWorkflowUploadRequest&) override {
    return Error::New("not scripted");
  }
  Result<api::WorkflowOperationStatus> ReleaseWorkflowOperation(Context&, std::string_view, const api::WorkflowID&,
                                                                const api::WorkflowOperationID&) override {
    return Error::New("not scripted");
  }
  Result<std::vector<api::WorkflowEvent>> ReleaseWorkflowOperationEvents(Context&, std::string_view,
                                                                         const api::WorkflowID&,
                                                                         const api::WorkflowOperationID&, uint64_t,
                                                                         int64_t) override {
    return Error::New("not scripted");
  }

  std::vector<std::optional<Error>> shutdownAnswers;
  std::vector<bool> shutdownContextsLive;
  std::vector<bool> shutdownHadDeadline;
  size_t shutdownCalls = 0;
  int closeCalls = 0;
  std::optional<Error> closeError;
  std::vector<std::string> owners;
  std::vector<std::string> deleted;
};

// Scripted parts that record which steps ran.
struct harness {
  std::shared_ptr<scriptedCore> core = std::make_shared<scriptedCore>();
  std::vector<std::string> steps;
  std::vector<std::string> itemsRan;
  std::string failingItem;
  // Called inside an item, after it is recorded.
  std::function<void(const std::string&)> duringItem;
  std::ostringstream out;
  std::ostringstream errOut;
  int loggerCloses = 0;
  core::CoreOptions coreOptions;

  uploadDriverParts parts() {
    uploadDriverParts p;
    p.showVersion = [this](Context&, std::ostream& o) -> Result<void> {
      steps.push_back("version");
      o << "strev test-version\n";
      return Ok();
    };
    p.importConfig = [this](Context&, const std::string& path, const std::string&, bool, const cliIO&) -> Result<void> {
      steps.push_back("import " + path);
      return Ok();
    };
    p.exportConfig = [this](Context&, const std::string&, bool, const std::string& path, bool) -> Result<void> {
      steps.push_back("export " + path);
      return Ok();
    };
    p.resolveYAMLPath = [this](std::string_view path, bool given) -> Result<std::string> {
      steps.push_back("resolve");
      if (given && path.empty()) return Error::New("config path is required when --config is provided");
      return std::string("/data/config.yaml");
    };
    p.loadConfig = [this](Context&, const std::string&, bool) -> Result<cliLoadedConfig> {
      steps.push_back("load");
      cliLoadedConfig loaded;
      loaded.DBPath = "/data/strev.db";
      loaded.Config.ScreenshotHandling.Screens = 4;
      return loaded;
    };
    p.newLogger = [this](const std::string&, const config::LoggingConfig&, const std::string&, const std::string&,
                         const cliIO&) -> Result<cliRunLogger> {
      steps.push_back("logger");
      return cliRunLogger{nullptr, [this]() -> Result<void> {
                            ++loggerCloses;
                            return Ok();
                          }};
    };
    p.configActivation = [this](Context&, const std::string&, std::shared_ptr<api::Logger>,
                                const config::Config&) -> Result<api::ConfigActivationAuthority> {
      steps.push_back("activate");
      return api::ConfigActivationAuthority{7, api::WorkflowFingerprint("fp")};
    };
    p.newCore = [this](Context&, core::CoreOptions options) -> Result<std::shared_ptr<cliWorkflowCore>> {
      steps.push_back("core");
      coreOptions = std::move(options);
      return std::static_pointer_cast<cliWorkflowCore>(core);
    };
    p.normalizePaths = [this](Context&, const std::vector<std::string>& paths) -> Result<std::vector<std::string>> {
      steps.push_back("normalize");
      std::vector<std::string> out;
      for (const std::string& path : paths) out.push_back("/abs/" + path);
      return out;
    };
    p.itemRunner = [this](const cliItemRunnerInputs&) -> cliItemFunction {
      return [this](Context&, const cliPreparationItem& item) -> std::pair<cliQueueOutcome, std::optional<Error>> {
        itemsRan.push_back(item.originalPath);
        if (duringItem) duringItem(item.originalPath);
        if (item.originalPath == failingItem) return {cliQueueOutcome{}, Error::New("upload failed")};
        return {cliQueueOutcome{"completed", {}, "wf"}, std::nullopt};
      };
    };
    return p;
  }

  cliIO io() {
    cliIO i;
    i.out = &out;
    i.errOut = &errOut;
    return i;
  }

  std::optional<Error> run(Context& ctx, const givenFlags& given, std::vector<std::string> paths,
                           const cliOptions& options) {
    return runUploadDriver(ctx, {}, given, std::move(paths), options, io(), parts());
  }
};

TEST(DriverTest, TheVersionReportIgnoresEveryOtherOption) {
  harness h;
  cliOptions options;
  options.ShowVersion = true;
  options.ExportConfigPath = "a.yaml";
  options.ImportConfigPath = "b.yaml";
  options.Cleanup = true;
  options.DeleteTmp = true;
  Context ctx = Context::Background();
  EXPECT_FALSE(h.run(ctx, {"version", "export-config", "import-config", "cleanup", "delete-tmp"}, {"x"}, options));
  EXPECT_EQ(h.steps, std::vector<std::string>{"version"});
  EXPECT_EQ(h.out.str(), "strev test-version\n");
}

TEST(DriverTest, CombinationsThatCannotWorkTogetherAreUsageErrorsBeforeAnythingIsOpened) {
  struct usageCase {
    std::string name;
    std::function<void(cliOptions&)> set;
    givenFlags given;
    std::vector<std::string> paths;
    std::string want;
  };
  const std::vector<usageCase> cases = {
      {"track corrections with two sources", [](cliOptions& o) { o.ResetInput = {"metadata.track_languages:2"}; },
       {}, {"a", "b"},
       "track-specific input corrections require exactly one source and cannot use --queue"},
      {"live test with cleanup", [](cliOptions& o) { o.LiveTest = true, o.Cleanup = true; }, {}, {},
       "--live-test cannot be combined with configuration or stored-release maintenance; use live-test init or "
       "cleanup"},
      {"live test with a blank export path", [](cliOptions& o) { o.LiveTest = true, o.ExportConfigPath = " "; }, {},
       {}, "--live-test cannot be combined with configuration or stored-release maintenance; use live-test init or "
           "cleanup"},
      {"image cap without live test", [](cliOptions&) {}, {"live-test-max-images"}, {"a"},
       "--live-test-max-images requires --live-test"},
      {"export and import", [](cliOptions& o) { o.ExportConfigPath = "a", o.ImportConfigPath = "b"; }, {}, {},
       "--export-config and --import-config cannot be used together"},
      {"create auth and export", [](cliOptions& o) { o.CreateAuth = true, o.ExportConfigPath = "a"; }, {}, {},
       "--create-auth and --export-config cannot be used together"},
      {"create auth and import", [](cliOptions& o) { o.CreateAuth = true, o.ImportConfigPath = "a"; }, {}, {},
       "--create-auth and --import-config cannot be used together"},
      {"create auth unattended", [](cliOptions& o) { o.CreateAuth = true, o.Unattended = true; }, {}, {},
       "--create-auth cannot prompt in unattended mode; use --uac to provide required input"},
      {"cleanup and dtmp with paths", [](cliOptions& o) { o.Cleanup = true, o.DeleteTmp = true; }, {}, {"a"},
       "--cleanup and -dtmp cannot be used together"},
      {"cleanup and upload only", [](cliOptions& o) { o.Cleanup = true, o.UploadOnly = true; }, {}, {},
       "--cleanup cannot be used with --upload-only"},
      {"cleanup with paths", [](cliOptions& o) { o.Cleanup = true; }, {}, {"a"},
       "--cleanup does not accept input paths"},
      {"no input", [](cliOptions&) {}, {}, {}, "at least one input path is required"},
  };
  for (const usageCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    harness h;
    cliOptions options;
    tc.set(options);
    Context ctx = Context::Background();
    auto err = h.run(ctx, tc.given, tc.paths, options);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message(), tc.want);
    EXPECT_EQ(cliExitCode(*err), 2);
    EXPECT_EQ(std::count(h.steps.begin(), h.steps.end(), "load"), 0);
  }
}

TEST(DriverTest, TrackCorrectionsForOneSourceAndOtherResetsPass) {
  for (const std::string reset : {"release_name.three_d", " metadata.track_audio_origins :1"}) {
    SCOPED_TRACE(reset);
    harness h;
    cliOptions options;
    options.ResetInput = {reset};
    const std::vector<std::string> paths =
        reset.starts_with("release") ? std::vector<std::string>{"a", "b"} : std::vector<std::string>{"a"};
    Context ctx = Context::Background();
    EXPECT_FALSE(h.run(ctx, {}, paths, options).has_value());
    EXPECT_EQ(h.itemsRan, paths);
  }
}

TEST(DriverTest, CreateAuthWithBothUnattendedModesMayPromptButIsNotBuilt) {
  harness h;
  cliOptions options;
  options.CreateAuth = options.Unattended = options.UnattendedConfirm = true;
  Context ctx = Context::Background();
  auto err = h.run(ctx, {}, {}, options);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message(), "--create-auth is not built yet");
  EXPECT_EQ(cliExitCode(*err), 1);
}

TEST(DriverTest, ModesThisBuildDoesNotRunAreRefusedBeforeTheConfigurationIsLoaded) {
  struct modeCase {
    std::function<void(cliOptions&)> set;
    std::string want;
  };
  const std::vector<modeCase> cases = {
      {[](cliOptions& o) { o.QueueName = "q"; }, "--queue is not built yet"},
      {[](cliOptions& o) { o.LiveTest = true; }, "--live-test is not built yet"},
      {[](cliOptions& o) { o.HDRAnalysisOnly = true; }, "--hdr-analysis-only is not built yet"},
      {[](cliOptions& o) { o.AudioAnalysisOnly = true; }, "--audio-analysis-only is not built yet"},
      {[](cliOptions& o) { o.UploadOnly = true; }, "--upload-only is not built yet"},
  };
  for (const modeCase& tc : cases) {
    SCOPED_TRACE(tc.want);
    harness h;
    cliOptions options;
    tc.set(options);
    Context ctx = Context::Background();
    auto err = h.run(ctx, {}, {"a"}, options);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message(), tc.want);
    EXPECT_EQ(cliExitCode(*err), 1);
    EXPECT_EQ(std::count(h.steps.begin(), h.steps.end(), "load"), 0);
  }
}

TEST(DriverTest, ConfigurationModesEndTheRunWithTheirResultLine) {
  harness h;
  cliOptions options;
  options.ExportConfigPath = "/home/u/export.yaml";
  Context ctx = Context::Background();
  EXPECT_FALSE(h.run(ctx, {}, {}, options).has_value());
  EXPECT_EQ(h.steps, std::vector<std::string>{"export /home/u/export.yaml"});
  EXPECT_EQ(h.out.str(), "exported config to [local path]\n");

  harness imp;
  cliOptions import_options;
  import_options.ImportConfigPath = "in.yaml";
  import_options.ExportConfigPath = "  ";  // blank: ignored
  EXPECT_FALSE(imp.run(ctx, {}, {}, import_options).has_value());
  EXPECT_EQ(imp.steps, std::vector<std::string>{"import in.yaml"});
}

TEST(DriverTest, ThreeItemsWithTheSecondFailingStopTheRunAndTheCoreIsShutDown) {
  harness h;
  h.failingItem = "b";
  cliOptions options;
  Context ctx = Context::Background();
  auto err = h.run(ctx, {}, {"a", "b", "c"}, options);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message(), "upload failed");
  EXPECT_EQ(cliExitCode(*err), 1);
  EXPECT_EQ(h.itemsRan, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(h.steps, (std::vector<std::string>{"resolve", "load", "logger", "activate", "core"}));
  EXPECT_EQ(h.core->shutdownCalls, 1u);
  EXPECT_EQ(h.core->closeCalls, 1);
  EXPECT_EQ(h.loggerCloses, 1);
  // The core is built under the activated generation.
  EXPECT_TRUE(h.coreOptions.ConfigActivationEnabled);
  EXPECT_EQ(h.coreOptions.ConfigActivation.Generation, 7u);
}

TEST(DriverTest, AnInterruptedRunIsAbortedAndStillShutsTheCoreDown) {
  harness h;
  Context ctx = Context::Background().WithCancel();
  h.duringItem = [&](const std::string&) { ctx.Cancel(); };
  cliOptions options;
  auto err = h.run(ctx, {}, {"a", "b", "c"}, options);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message(), "aborted after 0 of 3 item(s): context canceled");
  EXPECT_EQ(cliExitCode(*err), 1);
  EXPECT_EQ(h.itemsRan, std::vector<std::string>{"a"});
  // The shutdown runs detached from the cancelled run, with its own deadline.
  ASSERT_EQ(h.core->shutdownContextsLive.size(), 1u);
  EXPECT_TRUE(h.core->shutdownContextsLive[0]);
  EXPECT_TRUE(h.core->shutdownHadDeadline[0]);
  EXPECT_EQ(h.core->closeCalls, 1);
}

TEST(DriverTest, CleanupAndDeleteTmpWorkThroughTheCore) {
  {
    harness h;
    cliOptions options;
    options.Cleanup = true;
    Context ctx = Context::Background();
    EXPECT_FALSE(h.run(ctx, {}, {}, options).has_value());
    EXPECT_EQ(h.out.str(), "deleted stored database content for 2 release(s)\n");
    EXPECT_TRUE(h.itemsRan.empty());
    EXPECT_EQ(h.core->owners, std::vector<std::string>{"cli"});
  }
  {
    harness h;
    cliOptions options;
    options.DeleteTmp = true;
    Context ctx = Context::Background();
    EXPECT_FALSE(h.run(ctx, {}, {"a", "b"}, options).has_value());
    EXPECT_EQ(h.core->deleted, (std::vector<std::string>{"/abs/a", "/abs/b"}));
    EXPECT_EQ(h.out.str(),
              "deleted stored database content for [local path]\ndeleted stored database content for [local path]\n");
    // The run goes on with the normalised paths.
    EXPECT_EQ(h.itemsRan, (std::vector<std::string>{"/abs/a", "/abs/b"}));
  }
}

TEST(DriverTest, TheCoreShutdownMakesThreeAttemptsAndLeavesAnUnconfirmedCoreOpen) {
  struct shutdownCase {
    std::string name;
    std::vector<std::optional<Error>> answers;
    std::optional<Error> closeError;
    size_t wantAttempts;
    int wantCloses;
    std::string wantPrefix;  // empty: success
  };
  const Error busy = Error::New("workers still running");
  const std::vector<shutdownCase> cases = {
      {"stops at once", {}, std::nullopt, 1, 1, ""},
      {"stops on the second try", {busy}, std::nullopt, 2, 1, ""},
      {"never confirms", {busy, busy, busy}, std::nullopt, 3, 0,
       "shutdown could not confirm all work stopped; inspect retained state before retrying; repository remains "
       "open: workers still running"},
      {"close fails", {}, Error::New("disk I/O error"), 1, 1, "close workflow repository: disk I/O error"},
  };
  for (const shutdownCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    scriptedCore core;
    core.shutdownAnswers = tc.answers;
    core.closeError = tc.closeError;
    Context ctx = Context::Background();
    auto err = closeCLIWorkflowCore(ctx, &core);
    EXPECT_EQ(core.shutdownCalls, tc.wantAttempts);
    EXPECT_EQ(core.closeCalls, tc.wantCloses);
    if (tc.wantPrefix.empty()) {
      EXPECT_FALSE(err.has_value());
    } else {
      ASSERT_TRUE(err.has_value());
      EXPECT_EQ(err->message(), tc.wantPrefix);
    }
  }
  Context ctx = Context::Background();
  EXPECT_FALSE(closeCLIWorkflowCore(ctx, nullptr).has_value());
}

TEST(DriverTest, ASuccessfulRunWhoseShutdownFailsFails) {
  harness h;
  const Error busy = Error::New("workers still running");
  h.core->shutdownAnswers = {busy, busy, busy};
  cliOptions options;
  Context ctx = Context::Background();
  auto err = h.run(ctx, {}, {"a"}, options);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(cliExitCode(*err), 1);
  EXPECT_TRUE(err->message().starts_with("shutdown could not confirm all work stopped")) << err->message();
  EXPECT_TRUE(err->Is(busy));
  EXPECT_EQ(h.core->closeCalls, 0);
}

}  // namespace driver_test
}  // namespace strev::cli
