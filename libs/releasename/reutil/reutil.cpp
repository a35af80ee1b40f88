#include "releasename/reutil/reutil.h"

namespace strev::releasename::reutil {

std::string Join(bool quote, const std::vector<std::string>& texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += '|';
    if (quote) {
      out += "\\Q" + texts[i] + "\\E";
    } else {
      out += texts[i];
    }
  }
  return out;
}

std::string Build(std::string_view flags, const std::vector<std::string>& texts) {
  auto has = [&](char flag) { return flags.find(flag) != std::string_view::npos; };
  std::string out;
  if (has('i')) out += "(?i)";
  if (has('^')) out += "^";
  if (has('a')) out += "\\b";
  out += "(" + Join(has('q'), texts) + ")";
  if (has('b')) out += "\\b";
  if (has('$')) out += "$";
  return out;
}

std::string Taginfo(std::string_view flags, const taginfo::Entries& entries) {
  std::vector<std::string> texts;
  texts.reserve(entries.size());
  for (const taginfo::Entry& entry : entries) texts.push_back(entry->RE());
  return Build(flags, texts);
}

}  // namespace strev::releasename::reutil
