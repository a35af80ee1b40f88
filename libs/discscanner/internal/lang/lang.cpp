#include "discscanner/internal/lang/lang.h"

#include <unordered_map>

#include "discscanner/internal/lang/table.h"

namespace strev::discscanner::lang {

namespace {

const std::unordered_map<std::string_view, std::string_view>& Table() {
  static const auto* table = [] {
    auto* map = new std::unordered_map<std::string_view, std::string_view>();
    map->reserve(internal::kTableSize);
    for (size_t i = 0; i < internal::kTableSize; ++i) map->emplace(internal::kCodes[i], internal::kNames[i]);
    return map;
  }();
  return *table;
}

}  // namespace

std::string CodeName(std::string_view code) {
  const auto& table = Table();
  if (auto it = table.find(code); it != table.end()) return std::string(it->second);
  return std::string(code);
}

}  // namespace strev::discscanner::lang
