// What the front ends show of one prepared generation: its release name, one card per
// provider record with a summary and a link to the provider's page, and (from the published
// generation) the keep-folder flag, the HDR analysis targets and the rendered media-analysis
// report.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "api/prepared_release.h"
#include "api/provider_metadata.h"
#include "base/result.h"

namespace strev::preparedrelease {

// Renders a media-analysis report as HTML (the description engines' renderer).
using DudivEdodRenderer = std::function<std::string(std::string_view text)>;

// The fallback renderer: "" for a blank text, else the HTML-escaped text in a preformatted
// code block.
std::string RenderDudivEdodFallback(std::string_view text);

// The display of a release alone. Fails with an IncompatiblePreparationError when a provider
// record does not match the canonical identity; "prepared release: clone display source: %w".
Result<api::PreparedReleaseDisplay> ProjectDisplay(const api::PreparedRelease& release);

// The internal pieces, exposed for the display's tests.
std::string tmdbDisplayURL(int64_t id, std::string_view category);
std::string displayIdentityCategory(const api::CanonicalCategory& category);
bool providerSummaryAvailable(const api::ProviderDisplaySummary& summary);

}  // namespace strev::preparedrelease
