// LST's API-key expiry guidance. LST reports each key's expiry in a response header; legacy
// keys stop working at a fixed cut-off, which the site reports as the expiry of every such key.
#include <chrono>

#include "trackers/impl/catalogue.h"

namespace strev::trackers::impl {

std::string lstAPIKeyGuidanceMessage(const APIKeyExpiry& expiry, Time now) {
  const Time cutoff = Time::FromCivil(2027, 1, 1);
  if (!expiry.Reported)
    return "LST did not report an API key expiry. Legacy LST API keys expire on 2027-01-01. Review your LST API "
           "key handling, replace any legacy key, and update the LST API key configured in strev as needed.";
  if (!expiry.ExpiresAt)
    return "LST reported an unreadable API key expiry. Review your LST API key handling and update the LST API key "
           "configured in strev as needed.";
  const Time& at = *expiry.ExpiresAt;
  // A key reported at the cut-off is a legacy key and always gets advice; any other key only
  // within its last 30 days.
  if (!at.Equal(cutoff) && at.After(now.Add(std::chrono::hours(24 * 30)))) return {};
  return "LST API key expiry: " + at.UTC().FormatRFC3339Nano() +
         ". Renew or replace the key and update the LST API key configured in strev.";
}

std::shared_ptr<APIKeyGuidance> lstAPIKeyGuidance() {
  return std::make_shared<APIKeyGuidance>("X-Api-Key-Expires-At", lstAPIKeyGuidanceMessage);
}

}  // namespace strev::trackers::impl
