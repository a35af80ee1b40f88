// Splitting an argument line typed at a prompt.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/strings.h"
#include "prompts.h"

namespace strev::cli {

Result<std::vector<std::string>> splitInteractiveCLIArgs(std::string_view line) {
  std::vector<std::string> args;
  std::string current;
  bool started = false;
  std::optional<char32_t> quote;
  bool quote_may_open = true;
  size_t i = 0;
  while (i < line.size()) {
    const DecodedRune r = DecodeRune(line.substr(i));
    const std::string_view raw = line.substr(i, static_cast<size_t>(r.size));
    i += static_cast<size_t>(r.size);
    if (quote) {
      if (r.rune == *quote) {
        quote.reset();
        quote_may_open = false;
      } else {
        current.append(raw);
      }
      continue;
    }
    if (IsSpace(r.rune)) {
      if (started) {
        args.push_back(std::move(current));
        current.clear();
        started = false;
      }
      quote_may_open = true;
      continue;
    }
    if ((r.rune == U'"' || r.rune == U'\'') && quote_may_open) {
      quote = r.rune;
      started = true;
      continue;
    }
    current.append(raw);
    started = true;
    quote_may_open = r.rune == U'=';
  }
  if (quote) return Errorf("unterminated {} quote", static_cast<char>(*quote));
  if (started) args.push_back(std::move(current));
  return args;
}

}  // namespace strev::cli
