// The preparation batch and the sequential item loop of an upload run.
#include "item_loop.h"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "base/strings.h"

namespace strev::cli {

namespace {

// Present members only; one member stays itself.
std::optional<Error> itemLoopJoin(std::optional<Error> a, std::optional<Error> b) {
  if (a && b) return Join({std::move(*a), std::move(*b)});
  if (a) return a;
  return b;
}

// "aborted after %d of %d item(s): %w" with status 1 once the run's context has ended.
std::optional<Error> itemLoopAbortCheck(Context& ctx, size_t done, size_t total,
                                        const std::shared_ptr<api::Logger>& logger) {
  if (!ctx.Done()) return std::nullopt;
  const Error cause = ctx.Err().value_or(ErrCanceled);
  if (logger) logger->Warnf("queue: aborted after {} of {} item(s): {}", done, total, cause.message());
  return newCLIExitError(kExitFailure, Wrapf(cause, "aborted after {} of {} item(s)", done, total));
}

}  // namespace

Error newCLIQueueCheckpointError(Error err) {
  std::string message = err.message();
  return Error::Typed(cliQueueCheckpointError{}, std::move(message), {std::move(err)});
}

cliPreparationBatch newCLIPreparationBatch(const std::vector<std::string>& paths, const api::Request& request) {
  cliPreparationBatch batch;
  batch.request = request;
  batch.request.SourcePath.clear();
  batch.items.reserve(paths.size());
  for (const std::string& path : paths) {
    batch.items.push_back(cliPreparationItem{path, request.ExternalIDOverrides, request.PlaylistInstruction});
  }
  return batch;
}

cliPreparationBatch cliPreparationBatch::withDefaults(const api::Request& defaults) const {
  cliPreparationBatch next = *this;
  next.request = defaults;
  next.request.SourcePath.clear();
  for (cliPreparationItem& item : next.items) {
    item.externalIDs = defaults.ExternalIDOverrides;
    if (!item.playlistInstruction.Set) item.playlistInstruction = defaults.PlaylistInstruction;
  }
  return next;
}

std::optional<Error> runCLIPathWithTimeout(Context& ctx, Duration deadline, const std::string& path,
                                           const cliPathFunction& fn) {
  Context item_ctx = ctx.WithTimeout(deadline);
  std::optional<Error> err = fn(item_ctx, path);
  item_ctx.Cancel();
  return err;
}

std::optional<Error> processCLIPaths(Context& ctx, const std::vector<std::string>& paths, bool continue_after_failure,
                                     Duration deadline, const std::shared_ptr<api::Logger>& logger,
                                     const cliPathFunction& fn) {
  const size_t total = paths.size();
  std::optional<Error> first_failure;
  std::vector<std::string> failed;
  for (size_t i = 0; i < total; ++i) {
    if (auto aborted = itemLoopAbortCheck(ctx, i, total, logger)) return aborted;
    std::optional<Error> err = runCLIPathWithTimeout(ctx, deadline, paths[i], fn);
    if (!err) continue;
    if (err->As<cliQueueCheckpointError>()) return newCLIExitError(kExitFailure, *err);
    if (auto aborted = itemLoopAbortCheck(ctx, i, total, logger)) return aborted;
    if (!continue_after_failure) {
      if (err->As<cliExitError>()) return err;
      return newCLIExitError(kExitFailure, *err);
    }
    if (!first_failure) first_failure = err;
    if (logger) {
      logger->Errorf("queue: {} failed, continuing with remaining items: {}", Quote(paths[i]), err->message());
    }
    failed.push_back(paths[i]);
  }
  if (failed.empty()) return std::nullopt;
  std::vector<std::string> quoted;
  quoted.reserve(failed.size());
  for (const std::string& path : failed) quoted.push_back(Quote(path));
  const std::string list = Join(quoted, ", ");
  if (logger) logger->Warnf("queue: {} of {} item(s) failed: {}", failed.size(), total, list);
  return newCLIExitError(
      kExitFailure, Wrapf(*first_failure, "queue completed with {} of {} item(s) failed [{}]", failed.size(), total, list));
}

std::optional<Error> processCLIPreparationItems(Context& ctx, bool continue_after_failure, Duration deadline,
                                                std::shared_ptr<api::Logger> logger, const cliItemFunction& item_fn,
                                                const cliPreparationBatch& batch, const cliIO& io) {
  (void)io;  // the dashboard's item view belongs to the interactive session
  std::vector<std::string> paths;
  paths.reserve(batch.items.size());
  for (const cliPreparationItem& item : batch.items) paths.push_back(item.originalPath);
  size_t next = 0;
  auto wrapper = [&](Context& item_ctx, const std::string&) -> std::optional<Error> {
    const cliPreparationItem& item = batch.items[next++];
    int64_t row = 0;
    if (batch.queue) {
      auto started = batch.queue->start(item_ctx, item.originalPath);
      if (!started) return newCLIQueueCheckpointError(started.error());
      row = *started;
    }
    auto [outcome, fn_err] = item_fn(item_ctx, item);
    std::optional<Error> err = itemLoopJoin(std::move(fn_err), item_ctx.Err());
    if (batch.queue) {
      auto saved = batch.queue->finish(row, outcome.Status, outcome.ConfirmedUploads, outcome.WorkflowID, err);
      if (!saved) return newCLIQueueCheckpointError(itemLoopJoin(err, saved.error()).value());
      if (!err && (outcome.Status == "failed" || outcome.Status == "interrupted")) {
        err = Errorf("queue item ended with status {}", outcome.Status);
      }
    }
    return err;
  };
  return processCLIPaths(ctx, paths, continue_after_failure, deadline, logger, wrapper);
}

}  // namespace strev::cli
