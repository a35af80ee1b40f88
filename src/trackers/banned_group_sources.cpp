#include "trackers/banned_group_sources.h"

#include <algorithm>
#include <set>

#include "base/strings.h"
#include "redaction/redaction.h"
#include "trackers/banned_group_patterns.h"
#include "trackers/registry.h"

namespace strev::trackers {
namespace {

size_t skipSpace(std::string_view s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  return i;
}

// The end of the JSON value that starts at `start` as far as brackets and strings go; the
// parser judges the value itself. npos when the text ends inside it.
size_t valueEnd(std::string_view s, size_t start) {
  if (start >= s.size()) return std::string_view::npos;
  const char first = s[start];
  if (first == '"' || first == '{' || first == '[') {
    int depth = 0;
    bool inString = false;
    for (size_t i = start; i < s.size(); ++i) {
      const char c = s[i];
      if (inString) {
        if (c == '\\') {
          ++i;
        } else if (c == '"') {
          inString = false;
          if (depth == 0) return i + 1;
        }
        continue;
      }
      if (c == '"') {
        inString = true;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth <= 0) return i + 1;
      }
    }
    return std::string_view::npos;
  }
  size_t i = start;
  while (i < s.size() && std::string_view(" \t\r\n,]}[{\"").find(s[i]) == std::string_view::npos) ++i;
  return i == start ? start + 1 : i;
}

bool isSuccess(int status) { return status >= 200 && status <= 299; }

// The endpoint may carry the API key only over https, or plain http to this machine.
bool keySafeEndpoint(std::string_view endpoint) {
  auto parts = httpclient::ParseURL(endpoint);
  if (!parts) return false;
  return parts->Scheme == "https" || (parts->Scheme == "http" && httpclient::IsLoopbackHost(parts->Host));
}

// Redirects of an authorised request stay on the origin and never step down to plain http.
class SameOriginRedirects final : public httpclient::RedirectPolicy {
 public:
  explicit SameOriginRedirects(std::shared_ptr<httpclient::RedirectPolicy> next) : next_(std::move(next)) {}
  Result<void> Check(const httpclient::Request& next, const std::vector<httpclient::Request>& via) const override {
    auto from = httpclient::ParseURL(via.front().URL);
    auto to = httpclient::ParseURL(next.URL);
    if (!from || !to) return Error::New("redirect refused: unreadable location");
    if (to->Scheme != from->Scheme || to->Host != from->Host || to->Port != from->Port) {
      return Errorf("redirect to {} refused: it leaves {}://{}:{}", Quote(next.URL), from->Scheme, from->Host, from->Port);
    }
    if (next_) return next_->Check(next, via);
    if (static_cast<int>(via.size()) >= httpclient::kMaxRedirects) {
      return Errorf("stopped after {} redirects", httpclient::kMaxRedirects);
    }
    return Ok();
  }

 private:
  std::shared_ptr<httpclient::RedirectPolicy> next_;
};

}  // namespace

std::optional<std::string> bannedGroupsEndpoint(std::string_view tracker, const Registry& registry,
                                                const BannedGroupPolicy& policy) {
  if (auto d = registry.LookupDescriptor(tracker); d && !d->BaseURL.empty() && !IsBlank(policy.EndpointPath)) {
    std::string base = d->BaseURL;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + policy.EndpointPath;
  }
  std::string fallback(TrimSpace(policy.DefaultEndpoint));
  if (fallback.empty()) return std::nullopt;
  return fallback;
}

std::string bannedGroupAPIKey(std::string_view tracker, const config::Config& cfg) {
  return std::string(TrimSpace(trackerConfigFor(tracker, cfg).APIKey));
}

Result<json::Value> decodeBannedGroupsJSON(std::string_view body, bool truncated, size_t max_bytes) {
  if (truncated || body.size() > max_bytes) {
    return Errorf("response body exceeds {} bytes", max_bytes);
  }
  const size_t start = skipSpace(body, 0);
  const size_t end = valueEnd(body, start);
  const std::string_view first = end == std::string_view::npos ? body.substr(start) : body.substr(start, end - start);
  auto value = json::Parse(first);
  if (!value) return Wrap(value.error(), "decode banned groups response");
  if (end == std::string_view::npos) return value;
  const size_t next = skipSpace(body, end);
  if (next >= body.size()) return value;
  const size_t nextEnd = valueEnd(body, next);
  auto second = json::Parse(nextEnd == std::string_view::npos ? body.substr(next) : body.substr(next, nextEnd - next));
  if (second) return Error::New("decode banned groups response: trailing JSON value");
  return Wrap(second.error(), "decode banned groups response");
}

std::string bannedGroupName(const json::Value& item) {
  if (item.is_string()) return std::string(TrimSpace(item.as_string()));
  if (!item.is_object()) return "";
  for (std::string_view key : {"name", "group", "release_group", "releaseGroup"}) {
    const json::Value* v = item.Find(key);
    if (v != nullptr && v->is_string()) return std::string(TrimSpace(v->as_string()));
  }
  if (const json::Value* attributes = item.Find("attributes")) return bannedGroupName(*attributes);
  return "";
}

Result<PageItems> bannedGroupsPageItems(const json::Value& body) {
  PageItems page;
  if (body.is_array()) {
    page.Items = body.as_array();
    return page;
  }
  if (!body.is_object()) {
    return Errorf("unmarshal banned groups page: {}",
                  redaction::RedactValue(fmt::format("cannot read a {} as a page object", body.kind_name())));
  }
  if (const json::Value* data = body.Find("data")) {
    if (!data->is_array() && !data->is_null()) {
      return Errorf("unmarshal banned groups page: \"data\" is a {}, not an array", data->kind_name());
    }
    if (data->is_array()) page.Items = data->as_array();
    if (const json::Value* meta = body.Find("meta"); meta != nullptr && !meta->is_null()) {
      if (!meta->is_object()) return Errorf("unmarshal banned groups page: \"meta\" is a {}, not an object", meta->kind_name());
      if (const json::Value* cursor = meta->Find("next_cursor"); cursor != nullptr && !cursor->is_null()) {
        if (!cursor->is_string()) {
          return Errorf("unmarshal banned groups page: \"next_cursor\" is a {}, not a string", cursor->kind_name());
        }
        page.NextCursor = std::string(TrimSpace(cursor->as_string()));
      }
    }
    return page;
  }
  if (!bannedGroupName(body).empty()) {
    page.Items.push_back(body);
    return page;
  }
  return Error::New("unmarshal banned groups page: missing data");
}

Result<BannedGroupsAnswer> doBannedGroupsRequest(const Context& ctx, const httpclient::Client& client,
                                                 std::string_view endpoint, std::string_view tracker,
                                                 std::string_view authorization, std::string_view cursor,
                                                 size_t max_body_bytes) {
  std::string query;
  if (std::string_view c = TrimSpace(cursor); !c.empty()) query = "cursor=" + httpclient::QueryEscape(c) + "&";
  query += "per_page=" + std::to_string(kBannedGroupsPageSize);
  auto url = httpclient::WithQuery(endpoint, query);
  if (!url) return Wrapf(url.error(), "build banned groups request {}", tracker);
  httpclient::Request request;
  request.URL = *url;
  request.Headers = {{"Authorization", std::string(authorization)},
                     {"Accept", "application/json"},
                     {"Content-Type", "application/json"}};
  request.MaxBodyBytes = max_body_bytes + 1;
  auto response = httpclient::Do(ctx, client, std::move(request));
  if (!response) return Wrapf(response.error(), "fetch banned groups {}", tracker);
  BannedGroupsAnswer answer;
  answer.Status = response->Status;
  if (!isSuccess(response->Status)) return answer;
  auto body = decodeBannedGroupsJSON(response->Body, response->BodyTruncated, max_body_bytes);
  if (!body) return Wrapf(body.error(), "decode banned groups {}", tracker);
  answer.Body = std::move(*body);
  answer.BodyBytes = response->Body.size();
  return answer;
}

Result<BannedGroupsPage> fetchDynamicBannedGroupsPage(const Context& ctx, const httpclient::Client& client,
                                                      std::string_view endpoint, std::string_view tracker,
                                                      std::string_view api_key, std::string_view cursor,
                                                      bool raw_key_fallback, size_t max_body_bytes) {
  std::vector<std::string> candidates{"Bearer " + std::string(api_key)};
  if (raw_key_fallback) candidates.emplace_back(api_key);
  std::optional<BannedGroupsAnswer> answer;
  for (size_t i = 0; i < candidates.size(); ++i) {
    auto sent = TRY(doBannedGroupsRequest(ctx, client, endpoint, tracker, candidates[i], cursor, max_body_bytes));
    if (isSuccess(sent.Status)) {
      answer = std::move(sent);
      break;
    }
    const bool unauthorised = sent.Status == 401 || sent.Status == 403;
    if (unauthorised && i + 1 < candidates.size()) continue;
    return Errorf("fetch banned groups {}: status {}", tracker, sent.Status);
  }
  PageItems items = TRY(bannedGroupsPageItems(answer->Body));
  BannedGroupsPage page;
  page.NextCursor = std::move(items.NextCursor);
  page.BodyBytes = answer->BodyBytes;
  for (auto& item : items.Items) {
    if (std::string name = bannedGroupName(item); !name.empty()) page.Groups.push_back(std::move(name));
    page.RawItems.push_back(std::move(item));
  }
  return page;
}

Result<DynamicBannedGroups> fetchDynamicBannedGroupsWithClient(const Context& ctx, std::string_view tracker,
                                                               const Registry& registry,
                                                               const httpclient::Client* client,
                                                               const config::Config& cfg,
                                                               const BannedGroupsLimits& limits) {
  auto policy = registry.LookupBannedGroupPolicy(tracker);
  if (!policy) return ErrBannedGroupsRefreshSkipped;
  if (std::string_view address = TrimSpace(policy->TRaSHGuideURL); !address.empty()) {
    return fetchTRaSHGuideBannedGroupsWithClient(ctx, address, client);
  }
  auto endpoint = bannedGroupsEndpoint(tracker, registry, *policy);
  if (!endpoint) return ErrBannedGroupsRefreshSkipped;
  const std::string key = bannedGroupAPIKey(tracker, cfg);
  if (policy->RequireAPIKey && key.empty()) return ErrBannedGroupsRefreshSkipped;
  if (!key.empty() && !keySafeEndpoint(*endpoint)) {
    return Errorf("fetch banned groups {}: the API key is sent only to an https endpoint", tracker);
  }
  httpclient::Client http =
      client != nullptr ? *client : httpclient::New(kBannedGroupsRequestTimeout);
  http.CheckRedirect = std::make_shared<SameOriginRedirects>(http.CheckRedirect);

  DynamicBannedGroups result;
  std::set<std::string> seenCursors;
  std::string cursor;
  size_t totalBytes = 0;
  for (int page = 1;; ++page) {
    BannedGroupsPage got = TRY(fetchDynamicBannedGroupsPage(ctx, http, *endpoint, tracker, key, cursor,
                                                            policy->RawAPIKeyFallback, limits.MaxBodyBytes));
    totalBytes += got.BodyBytes;
    if (totalBytes > limits.MaxTotalBytes) {
      return Errorf("fetch banned groups {}: responses exceed {} bytes in total", tracker, limits.MaxTotalBytes);
    }
    std::move(got.Groups.begin(), got.Groups.end(), std::back_inserter(result.Groups));
    std::move(got.RawItems.begin(), got.RawItems.end(), std::back_inserter(result.RawItems));
    const std::string next(TrimSpace(got.NextCursor));
    if (next.empty()) return result;
    if (page >= limits.MaxPages) return Errorf("fetch banned groups {}: exceeded {} pages", tracker, limits.MaxPages);
    if (!seenCursors.insert(next).second) return Errorf("fetch banned groups {}: repeated cursor {}", tracker, Quote(next));
    cursor = next;
  }
}

Result<DynamicBannedGroups> extractTRaSHGuideBannedGroups(const json::Value& conditions) {
  std::vector<std::string> names;
  if (conditions.is_array()) {
    for (const auto& condition : conditions.as_array()) {
      if (!condition.is_object()) continue;
      const json::Value* impl = condition.Find("implementation");
      if (impl == nullptr || !impl->is_string() || impl->as_string() != "ReleaseGroupSpecification") continue;
      const json::Value* fields = condition.Find("fields");
      const json::Value* value = fields != nullptr && fields->is_object() ? fields->Find("value") : nullptr;
      if (value == nullptr || !value->is_string()) continue;
      for (auto& name : trashGuideReleaseGroupNames(value->as_string())) names.push_back(std::move(name));
    }
  }
  DynamicBannedGroups result;
  result.Groups = normalizedBannedGroupList(names);
  if (result.Groups.empty()) return Error::New("TRaSH banned groups contained no release groups");
  for (const auto& name : result.Groups) {
    json::Value item = json::Value::MakeObject();
    item.Set("name", json::Value::String(name));
    result.RawItems.push_back(std::move(item));
  }
  return result;
}

Result<DynamicBannedGroups> fetchTRaSHGuideBannedGroupsWithClient(const Context& ctx, std::string_view address,
                                                                  const httpclient::Client* client) {
  const httpclient::Client http = client != nullptr ? *client : httpclient::New(kBannedGroupsRequestTimeout);
  if (auto parsed = httpclient::ParseURL(address); !parsed) {
    return Wrap(parsed.error(), "build TRaSH banned groups request");
  }
  httpclient::Request request;
  request.URL = std::string(address);
  request.Headers = {{"Accept", "application/json"}};
  request.MaxBodyBytes = kBannedGroupsMaxBodyBytes + 1;
  auto response = httpclient::Do(ctx, http, std::move(request));
  if (!response) return Wrap(response.error(), "fetch TRaSH banned groups");
  if (!isSuccess(response->Status)) return Errorf("fetch TRaSH banned groups: status {}", response->Status);
  auto body = decodeBannedGroupsJSON(response->Body, response->BodyTruncated);
  if (!body) return Wrap(body.error(), "decode TRaSH banned groups");
  if (!body->is_object()) {
    return Errorf("decode TRaSH banned groups: decode banned groups response: a {} is not a custom format",
                  body->kind_name());
  }
  const json::Value* conditions = body->Find("specifications");
  if (conditions != nullptr && !conditions->is_array() && !conditions->is_null()) {
    return Error::New("decode TRaSH banned groups: decode banned groups response: \"specifications\" is not an array");
  }
  return extractTRaSHGuideBannedGroups(conditions != nullptr ? *conditions : json::Value());
}

}  // namespace strev::trackers
