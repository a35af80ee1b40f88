// One item of the upload run as a one-shot upload through the core.
#include "item_runner.h"

#include <fmt/format.h>

#include <map>
#include <string>
#include <vector>

#include "api/failure.h"
#include "base/crypto.h"
#include "base/strings.h"
#include "errors.h"
#include "request_mapping.h"

namespace strev::cli {

namespace {

constexpr int64_t kRunnerEventPage = 200;

// A key unique to this start, so that a new run never replays an earlier run's receipts.
std::string runnerIdempotencyKey() {
  auto bytes = RandomBytes(16);
  const std::string suffix = bytes ? HexEncode(*bytes) : std::to_string(Time::Now().UnixNano());
  return "cli-upload:" + suffix;
}

// Prints the stage messages of an operation, each stage's message once until it changes: the
// engine records an event for every state change of the operation and of each of its items,
// often with the same message.
class runnerEventPrinter {
 public:
  explicit runnerEventPrinter(std::ostream& out) : out_(out) {}
  void print(const api::WorkflowEvent& event) {
    auto [it, inserted] = last_.try_emplace(event.Phase, event.Message);
    if (!inserted) {
      if (it->second == event.Message) return;
      it->second = event.Message;
    }
    runnerPrintEvent(out_, event);
  }

 private:
  static void runnerPrintEvent(std::ostream& out, const api::WorkflowEvent& event);
  std::ostream& out_;
  std::map<std::string, std::string> last_;
};

void runnerEventPrinter::runnerPrintEvent(std::ostream& out, const api::WorkflowEvent& event) {
  if (IsBlank(event.Message)) return;
  const std::string phase = event.Phase.empty() ? event.Command : event.Phase;
  out << safeDiagnosticText(fmt::format("[{}] {}", phase, event.Message)) << '\n';
  out.flush();
}

// The item's result from the operation's final status.
std::optional<Error> runnerOutcomeError(const api::WorkflowOperationStatus& status) {
  const std::string& word = status.Status.str();
  if (word == "completed" || word == "executed") return std::nullopt;
  if (!status.Failures.empty()) {
    std::vector<Error> failures;
    for (const api::WorkflowFailure& failure : status.Failures) failures.push_back(api::NewOperationError(failure.Failure));
    if (failures.size() == 1) return failures[0];
    return Join(std::move(failures));
  }
  if (!IsBlank(status.Message)) return Errorf("upload ended with status {}: {}", word, status.Message);
  return Errorf("upload ended with status {}", word);
}

}  // namespace

api::CreateReleaseWorkflowUploadRequest plainUploadRequest(const cliPreparationItem& item, const api::Request& run,
                                                           bool dry_run, std::string idempotency_key) {
  api::CreateReleaseWorkflowUploadRequest request;
  request.Source.Path = item.originalPath;
  request.Unattended =
      api::ReleaseWorkflowUploadUnattended{run.Options.InteractionMode == api::InteractionUnattendedConfirm};
  request.Execution.Mode = dry_run ? api::ReleaseWorkflowUploadModeDebug : api::ReleaseWorkflowUploadModeUpload;
  if (!run.Options.RunLogLevel.empty()) request.Execution.RunLogLevel = run.Options.RunLogLevel;
  for (const std::string& id : run.Trackers) request.Trackers.Include.emplace_back(id);
  for (const std::string& id : run.TrackersRemove) request.Trackers.Remove.emplace_back(id);
  if (run.SkipDupeCheck) request.Duplicates.RemoteCheck = false;
  if (run.DoubleDupeCheck) request.Duplicates.CheckCount = 2;
  request.Media.Screenshots.Count = run.Options.Screens;
  if (run.Options.NoSeed) request.Client.NoSeed = true;
  request.IdempotencyKey = std::move(idempotency_key);
  return request;
}

cliItemFunction plainItemRunner(const cliItemRunnerInputs& inputs, Duration poll) {
  return [inputs, poll](Context& ctx, const cliPreparationItem& item) -> std::pair<cliQueueOutcome, std::optional<Error>> {
    cliQueueOutcome outcome;
    std::ostream& out = *inputs.io.out;
    auto run = buildCLIRequest(inputs.options, inputs.given, {item.originalPath}, inputs.configuredScreens);
    if (!run) return {outcome, run.error()};
    const api::CreateReleaseWorkflowUploadRequest request =
        plainUploadRequest(item, *run, inputs.options.Debug, runnerIdempotencyKey());
    out << fmt::format("Uploading {}\n", formatPathLabel(item.originalPath));
    out.flush();
    auto started = inputs.core->StartReleaseWorkflowUpload(ctx, kCLIOwner, request);
    if (!started) return {outcome, started.error()};
    outcome.WorkflowID = started->Workflow.ID.str();
    if (!started->Operation) {
      outcome.Status = "completed";
      return {outcome, std::nullopt};
    }
    const api::WorkflowID workflow = started->Operation->WorkflowID;
    const api::WorkflowOperationID operation = started->Operation->ID;
    uint64_t after = 0;
    runnerEventPrinter printer(out);
    while (true) {
      auto events =
          inputs.core->ReleaseWorkflowOperationEvents(ctx, kCLIOwner, workflow, operation, after, kRunnerEventPage);
      if (!events) return {outcome, events.error()};
      for (const api::WorkflowEvent& event : *events) {
        printer.print(event);
        after = std::max(after, event.Sequence);
      }
      if (static_cast<int64_t>(events->size()) == kRunnerEventPage) continue;
      auto status = inputs.core->ReleaseWorkflowOperation(ctx, kCLIOwner, workflow, operation);
      if (!status) return {outcome, status.error()};
      if (api::IsTerminalOperationStatus(status->Status)) {
        // Events saved together with the final status.
        auto rest =
            inputs.core->ReleaseWorkflowOperationEvents(ctx, kCLIOwner, workflow, operation, after, kRunnerEventPage);
        if (rest) {
          for (const api::WorkflowEvent& event : *rest) printer.print(event);
        }
        std::optional<Error> err = runnerOutcomeError(*status);
        outcome.Status = err ? "failed" : "completed";
        return {outcome, err};
      }
      if (auto slept = ctx.Sleep(poll); !slept) return {outcome, slept.error()};
    }
  };
}

}  // namespace strev::cli
