// Matroska Tags elements for tests: SimpleTags (nested, with a language), tags scoped to a
// track or to the file, and the Tags element around them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "mediaanalyzer/ebml_writer.h"

namespace strev::mediaanalyzer::testing {

inline EbmlData Simple(std::string_view name, std::string_view value, std::initializer_list<EbmlData> children = {},
                       std::string_view language = {}) {
  EbmlData body = EbmlCat({EbmlStr(0x45A3, name), EbmlStr(0x4487, value)});
  if (!language.empty()) body = EbmlCat({body, EbmlStr(0x447A, language)});
  for (const auto& c : children) body = EbmlCat({body, c});
  return EbmlEl(0x67C8, body);
}
inline EbmlData TrackTag(uint64_t uid, std::initializer_list<EbmlData> simples) {
  EbmlData body = EbmlMaster(0x63C0, {EbmlUint(0x63C5, uid)});
  for (const auto& s : simples) body = EbmlCat({body, s});
  return EbmlEl(0x7373, body);
}
inline EbmlData FileTag(std::initializer_list<EbmlData> simples) {
  EbmlData body = EbmlMaster(0x63C0, {EbmlUint(0x68CA, 50)});
  for (const auto& s : simples) body = EbmlCat({body, s});
  return EbmlEl(0x7373, body);
}
inline EbmlData Tags(std::initializer_list<EbmlData> tags) { return EbmlMaster(0x1254C367, tags); }

}  // namespace strev::mediaanalyzer::testing
