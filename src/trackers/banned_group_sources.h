// Dynamic banned-group sources: a tracker's own banned-group API, read page by page with a
// cursor, or a published custom-format document whose release-group conditions are regular
// expressions expanded into group names.
//
// Every response body is read up to kBannedGroupsMaxBodyBytes; a walk over the pages stops at
// kBannedGroupsMaxPages pages and at kBannedGroupsMaxTotalBytes bytes of bodies in all, so one
// refresh holds a bounded amount of memory. The API key travels only in the Authorization
// header, only to an https endpoint (plain http only to a loopback host), and never across a
// redirect to another origin or to plain http.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "config/config.h"
#include "httpclient/httpclient.h"
#include "json/value.h"
#include "trackers/banned_groups.h"
#include "trackers/policies.h"

namespace strev::trackers {

class Registry;

inline constexpr Duration kBannedGroupsRequestTimeout = std::chrono::seconds(20);
inline constexpr int kBannedGroupsPageSize = 100;
inline constexpr int kBannedGroupsMaxPages = 1000;
inline constexpr size_t kBannedGroupsMaxBodyBytes = 4194304;
inline constexpr size_t kBannedGroupsMaxTotalBytes = 32u << 20;

// The limits of one walk; the defaults above unless a test asks for smaller ones.
struct BannedGroupsLimits {
  int MaxPages = kBannedGroupsMaxPages;
  size_t MaxBodyBytes = kBannedGroupsMaxBodyBytes;
  size_t MaxTotalBytes = kBannedGroupsMaxTotalBytes;
};

// The source the tracker's policy names: the custom-format document when the policy has its
// address, else the tracker's API. ErrBannedGroupsRefreshSkipped when there is nothing to fetch.
Result<DynamicBannedGroups> fetchDynamicBannedGroupsWithClient(const Context& ctx, std::string_view tracker,
                                                               const Registry& registry,
                                                               const httpclient::Client* client,
                                                               const config::Config& cfg,
                                                               const BannedGroupsLimits& limits = {});

Result<DynamicBannedGroups> fetchTRaSHGuideBannedGroupsWithClient(const Context& ctx, std::string_view address,
                                                                  const httpclient::Client* client);

// The names of every "ReleaseGroupSpecification" pattern of a custom-format document's
// "specifications", normalised, with one {"name": ...} item per name.
Result<DynamicBannedGroups> extractTRaSHGuideBannedGroups(const json::Value& conditions);

struct BannedGroupsPage {
  std::vector<std::string> Groups;
  std::vector<json::Value> RawItems;
  std::string NextCursor;
  size_t BodyBytes = 0;
};

Result<BannedGroupsPage> fetchDynamicBannedGroupsPage(const Context& ctx, const httpclient::Client& client,
                                                      std::string_view endpoint, std::string_view tracker,
                                                      std::string_view api_key, std::string_view cursor,
                                                      bool raw_key_fallback, size_t max_body_bytes);

struct BannedGroupsAnswer {
  int Status = 0;
  json::Value Body;  // only for a 2xx answer
  size_t BodyBytes = 0;
};
Result<BannedGroupsAnswer> doBannedGroupsRequest(const Context& ctx, const httpclient::Client& client,
                                                 std::string_view endpoint, std::string_view tracker,
                                                 std::string_view authorization, std::string_view cursor,
                                                 size_t max_body_bytes);

// One JSON value of at most `max_bytes` bytes (kBannedGroupsMaxBodyBytes by default), white
// space around it allowed, nothing after it.
Result<json::Value> decodeBannedGroupsJSON(std::string_view body, bool truncated,
                                           size_t max_bytes = kBannedGroupsMaxBodyBytes);

// The items and next cursor of a page body: an array of items, an object with "data" (and
// "meta"/"next_cursor"), or a single named item.
struct PageItems {
  std::vector<json::Value> Items;
  std::string NextCursor;
};
Result<PageItems> bannedGroupsPageItems(const json::Value& body);

// The trimmed group name of an item, or "" when it has none.
std::string bannedGroupName(const json::Value& item);

// The tracker's built-in base URL followed by the policy's endpoint path, or the default
// endpoint; nothing when both are missing.
std::optional<std::string> bannedGroupsEndpoint(std::string_view tracker, const Registry& registry,
                                                const BannedGroupPolicy& policy);
std::string bannedGroupAPIKey(std::string_view tracker, const config::Config& cfg);

}  // namespace strev::trackers
