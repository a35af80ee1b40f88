// The plain item runner: starts one source's one-shot upload through the core and prints the
// operation's stage messages until it ends.
#pragma once

#include <ostream>
#include <string>

#include "api/upload_request.h"
#include "base/time.h"
#include "driver.h"

namespace strev::cli {

// The one-shot upload request for one item from the run's request for that item: the source,
// the interaction mode (the run is unattended; --unattended_confirm lets it confirm), a dry run
// when asked, the trackers and the duplicate, screenshot, seeding and log-level choices.
api::CreateReleaseWorkflowUploadRequest plainUploadRequest(const cliPreparationItem& item, const api::Request& run,
                                                           bool dry_run, std::string idempotency_key);

// The item function over the core. `poll` is the pause between two reads of the operation.
cliItemFunction plainItemRunner(const cliItemRunnerInputs& inputs, Duration poll = std::chrono::milliseconds(250));

}  // namespace strev::cli
