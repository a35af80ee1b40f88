// The member order of a stream's "extra" object in the JSON report. For AVI and Matroska
// sources certain well-known members are put into a fixed order among themselves; every other
// member keeps its place.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "mediaanalyzer/internal/field_schema.h"

namespace strev::mediaanalyzer {

struct OrderedJSONMember {
  std::string key;
  std::string value;  // the member's value as raw JSON text, byte for byte as it stood
};

// The members of a JSON object in document order, duplicates kept. An empty (or blank) text
// gives no members. Fails with "dynamic JSON extra is not an object", "dynamic JSON extra key
// is not a string" or the reader's error. Text after the closing brace is not examined.
Result<std::vector<OrderedJSONMember>> ParseOrderedJSONObject(std::string_view text);

// "{" + quoted key ":" raw value ... "}" in list order, with no white space added.
std::string RenderOrderedJSONObject(const std::vector<OrderedJSONMember>& members);

// The object with its listed members sorted stably by their rank, filling the positions that
// listed members held; unlisted members keep their positions. A text that is not an object,
// or has fewer than two members, is returned unchanged.
std::string OrderJSONExtra(std::string_view text, const OrderTable& order);

const OrderTable& AVIJSONExtraOrder();
const OrderTable& MatroskaJSONExtraOrder();
std::string OrderMatroskaJSONExtra(std::string_view text);

// A stream's raw JSON map whose "extra" value is ordered by the AVI or the Matroska table: a
// copy when the map has a non-empty "extra", else the map itself. The given map never changes.
using RawJSONMap = std::unordered_map<std::string, std::string>;
RawJSONMap WithAVIJSONExtraOrder(const RawJSONMap& raw);
RawJSONMap WithMatroskaJSONExtraOrder(const RawJSONMap& raw);

}  // namespace strev::mediaanalyzer
