// The items of an upload run and the loop that drives them one after another: every input path
// (or saved-queue member) becomes one preparation item, run with its own deadline; the loop
// stops at the first failure or, for a saved queue, logs it and goes on, and a cancelled run
// ends before the next item with "aborted after ...".
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/corrections.h"
#include "api/logger.h"
#include "api/source_facts.h"
#include "api/upload_options.h"
#include "base/context.h"
#include "base/result.h"
#include "base/time.h"
#include "cli_io.h"

namespace strev::cli {

// How one item ended, as a saved queue records it.
struct cliQueueOutcome {
  std::string Status;
  std::vector<std::string> ConfirmedUploads;
  std::string WorkflowID;
};

// One source of the run. Each item owns its copies of the overrides.
struct cliPreparationItem {
  std::string originalPath;
  api::ExternalIDOverrides externalIDs;
  api::PlaylistInstruction playlistInstruction;
};

// The checkpoint of a saved queue as the item loop uses it: a member is marked started before
// its item runs and finished after.
class cliQueueCheckpoint {
 public:
  virtual ~cliQueueCheckpoint() = default;
  // Marks the member running and saves; returns the member's row handle.
  virtual Result<int64_t> start(Context& ctx, std::string_view path) = 0;
  // Stores how the member ended and saves.
  virtual Result<void> finish(int64_t row, const std::string& status, const std::vector<std::string>& confirmed,
                              const std::string& workflow_id, const std::optional<Error>& err) = 0;
};

// Marks a failure to save the queue's checkpoint; its text is the wrapped error's.
struct cliQueueCheckpointError {};
Error newCLIQueueCheckpointError(Error err);

struct cliPreparationBatch {
  // The shared request; its SourcePath is always empty (each item brings its own path).
  api::Request request;
  std::vector<cliPreparationItem> items;
  std::shared_ptr<cliQueueCheckpoint> queue;

  // The request becomes the batch's defaults: every item gets a fresh copy of its identifier
  // overrides, and its playlist instruction unless the item's own choice was already made.
  cliPreparationBatch withDefaults(const api::Request& defaults) const;
};

// One item per path, in order, each with copies of the request's identifier overrides and
// playlist instruction; no queue.
cliPreparationBatch newCLIPreparationBatch(const std::vector<std::string>& paths, const api::Request& request);

using cliItemFunction = std::function<std::pair<cliQueueOutcome, std::optional<Error>>(
    Context& ctx, const cliPreparationItem& item)>;
using cliPathFunction = std::function<std::optional<Error>(Context& ctx, const std::string& path)>;

// The per-item deadline of every caller.
inline constexpr Duration kCLIItemDeadline = std::chrono::minutes(30);

// Runs the batch's items through processCLIPaths, keeping the queue's checkpoint of each member.
std::optional<Error> processCLIPreparationItems(Context& ctx, bool continue_after_failure, Duration deadline,
                                                std::shared_ptr<api::Logger> logger, const cliItemFunction& item_fn,
                                                const cliPreparationBatch& batch, const cliIO& io);

// The loop over the paths. The logger may be null.
std::optional<Error> processCLIPaths(Context& ctx, const std::vector<std::string>& paths, bool continue_after_failure,
                                     Duration deadline, const std::shared_ptr<api::Logger>& logger,
                                     const cliPathFunction& fn);

// Calls `fn` under a context with the deadline and returns its error.
std::optional<Error> runCLIPathWithTimeout(Context& ctx, Duration deadline, const std::string& path,
                                           const cliPathFunction& fn);

}  // namespace strev::cli
