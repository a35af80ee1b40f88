// Argument normalisation ahead of the option parser.
#include "normalize.h"

#include "base/strings.h"
#include "flag_parser.h"
#include "languageutil/languageutil.h"

namespace strev::cli {

namespace {

size_t normalizeLeadingDashes(std::string_view arg) {
  size_t n = 0;
  while (n < arg.size() && arg[n] == '-') ++n;
  return n;
}

// The option of the argument's name when it takes a value that the argument does not carry.
bool normalizeTakesNext(const flagSet& set, const legacyFlag& parsed) {
  const flag* f = set.Lookup(parsed.name);
  return f != nullptr && f->TakesValue() && parsed.rewritten.find('=') == std::string::npos;
}

std::string_view normalizeTrimParens(std::string_view text) {
  while (!text.empty() && (text.front() == '(' || text.front() == ')')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '(' || text.back() == ')')) text.remove_suffix(1);
  return text;
}

}  // namespace

legacyFlag normalizeLegacyFlag(std::string_view arg) {
  legacyFlag none{"", std::string(arg), false};
  if (arg.empty() || arg[0] != '-' || arg == "-") return none;
  const size_t dashes = normalizeLeadingDashes(arg);
  if (dashes == arg.size()) return none;
  const std::string_view rest = arg.substr(dashes);
  const std::string_view name = rest.substr(0, rest.find('='));
  if (name.empty()) return none;
  legacyFlag out{std::string(name), std::string(arg), true};
  // The single-dash form of console-log-level stays as typed so that the parser refuses it.
  if (dashes == 1 && name != "console-log-level") out.rewritten = "--" + std::string(rest);
  return out;
}

bool isHelpRequest(std::string_view arg) {
  const legacyFlag parsed = normalizeLegacyFlag(arg);
  if (!parsed.isOption || arg.starts_with("---")) return false;
  return parsed.name == "help" || parsed.name == "h";
}

hardcodedReplacement hardcodedLanguageFlags(const std::vector<std::string>& args) {
  hardcodedReplacement none;
  if (args.empty()) return none;
  const std::string& first = args[0];
  if (const size_t eq = first.find('='); eq != std::string::npos) {
    const std::string value = first.substr(eq + 1);
    if (isBoolText(value)) return none;
    return {std::vector<std::string>{"--hc", "--hardcoded-subtitle-languages=" + value}, 1};
  }
  if (args.size() < 2 || args[1].starts_with("-")) return none;
  const std::string& next = args[1];
  if (isBoolText(next)) {
    const bool on = parseBoolValue(next).value_or(false);
    return {std::vector<std::string>{std::string("--hc=") + (on ? "true" : "false")}, 2};
  }
  if (!next.empty()) {
    const std::string_view firstLanguage = TrimSpace(std::string_view(next).substr(0, next.find(',')));
    if (languageutil::NormalizeLanguageCode(firstLanguage).empty()) return none;
  }
  std::string value = next;
  size_t consumed = 2;
  if (!next.empty() && args.size() > 2) {
    const std::string_view word = normalizeTrimParens(args[2]);
    if (EqualFold(word, "Full") || EqualFold(word, "Forced")) {
      value = next + " " + std::string(word);
      consumed = 3;
    }
  }
  return {std::vector<std::string>{"--hc", "--hardcoded-subtitle-languages=" + value}, consumed};
}

partitionedArgs partitionUploadArgs(const flagSet& set, const std::vector<std::string>& args) {
  partitionedArgs out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      out.inputPaths.insert(out.inputPaths.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    const legacyFlag parsed = normalizeLegacyFlag(arg);
    if (!parsed.isOption) {
      out.inputPaths.push_back(arg);
      continue;
    }
    if (isHelpRequest(arg)) {
      out.optionArgs.emplace_back("--help");
      break;
    }
    if (set.Lookup(parsed.name) == nullptr) {
      out.optionArgs.push_back(parsed.rewritten);
      continue;
    }
    if (parsed.name == "hc" && !arg.starts_with("---")) {
      const std::vector<std::string> from(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      hardcodedReplacement hc = hardcodedLanguageFlags(from);
      if (hc.replacement) {
        out.optionArgs.insert(out.optionArgs.end(), hc.replacement->begin(), hc.replacement->end());
        i += hc.consumed - 1;
        continue;
      }
    }
    out.optionArgs.push_back(parsed.rewritten);
    if (normalizeTakesNext(set, parsed) && i + 1 < args.size()) out.optionArgs.push_back(args[++i]);
  }
  return out;
}

std::vector<std::string> normalizeNonInterspersedArgs(const flagSet& set, const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const legacyFlag parsed = normalizeLegacyFlag(arg);
    if (arg == "--" || !parsed.isOption) {
      out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    if (isHelpRequest(arg)) {
      out.emplace_back("--help");
      break;
    }
    out.push_back(parsed.rewritten);
    if (normalizeTakesNext(set, parsed) && i + 1 < args.size()) out.push_back(args[++i]);
  }
  return out;
}

}  // namespace strev::cli
