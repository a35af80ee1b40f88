#include "trackers/api_key_guidance.h"

#include "base/strings.h"

namespace strev::trackers {

namespace {

// The values under `name`, compared without regard to ASCII letter case, as header names are.
std::vector<std::string> headerValues(const ResponseHeaders* headers, std::string_view name) {
  std::vector<std::string> values;
  if (headers == nullptr) return values;
  for (const auto& [key, list] : *headers) {
    if (key.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < key.size() && same; ++i) {
      const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
      same = lower(key[i]) == lower(name[i]);
    }
    if (same) values.insert(values.end(), list.begin(), list.end());
  }
  return values;
}

}  // namespace

void APIKeyGuidance::Observe(std::string_view key, const ResponseHeaders* headers, int status) {
  const std::string_view trimmed = TrimSpace(key);
  if (trimmed.empty() || status <= 0) return;
  APIKeyExpiry expiry;
  const std::vector<std::string> values = headerValues(headers, Header);
  expiry.Reported = !values.empty();
  if (expiry.Reported) {
    if (auto parsed = Time::ParseRFC3339(TrimSpace(values.front()))) expiry.ExpiresAt = *parsed;
  }
  const Sha256Digest digest = Sha256(trimmed);
  std::lock_guard lock(mu_);
  expiries_[digest] = expiry;
}

std::string APIKeyGuidance::Guidance(std::string_view key, Time now) const {
  if (!Message) return "";
  std::optional<APIKeyExpiry> expiry;
  {
    std::lock_guard lock(mu_);
    const auto it = expiries_.find(Sha256(TrimSpace(key)));
    if (it != expiries_.end()) expiry = it->second;
  }
  if (!expiry) return "";
  return Message(*expiry, now);
}

}  // namespace strev::trackers
