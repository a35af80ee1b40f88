// Small helpers the lexers and the title builder share.
#pragma once

#include <string>
#include <string_view>

#include "releasename/taginfo/taginfo.h"

namespace strev::releasename::internal {

// The entries of `key`, or none when the dictionary has no such key.
inline const taginfo::Entries& entriesOf(const taginfo::Dictionary& infos, std::string_view key) {
  static const taginfo::Entries none;
  auto it = infos.find(key);
  return it != infos.end() ? it->second : none;
}

inline std::string str(std::string_view text) { return std::string(text); }

}  // namespace strev::releasename::internal
