// Rewrites argument lists into the one form the option parser accepts: every option with two
// dashes, every value attached or directly behind its option, help requests reduced to one
// "--help", and (for the upload run) input paths separated from options. Only text is rewritten;
// unknown or malformed options are left for the parser to refuse.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace strev::cli {

class flagSet;

struct legacyFlag {
  std::string name;       // the option name, without dashes and without "=value"
  std::string rewritten;  // the argument as the parser should see it
  bool isOption = false;
};

// One argument: single-dash long options gain a second dash ("-console-log-level" excepted);
// "", "-", dashes only and an empty name ("--=x") are no option.
legacyFlag normalizeLegacyFlag(std::string_view arg);

// True for an option named "help" or "h" not typed with three or more dashes, whatever its value.
bool isHelpRequest(std::string_view arg);

struct partitionedArgs {
  std::vector<std::string> optionArgs;
  std::vector<std::string> inputPaths;
};

// Splits the upload run's arguments into option arguments (with their values) and input paths.
partitionedArgs partitionUploadArgs(const flagSet& set, const std::vector<std::string>& args);

struct hardcodedReplacement {
  std::optional<std::vector<std::string>> replacement;  // absent: the legacy form does not apply
  size_t consumed = 0;
};

// The legacy hardcoded-subtitles form: args[0] is the argument that named the "hc" option.
hardcodedReplacement hardcodedLanguageFlags(const std::vector<std::string>& args);

// A subcommand's arguments: options rewritten, values kept with their options, the first positional
// argument (or "--") ending option processing.
std::vector<std::string> normalizeNonInterspersedArgs(const flagSet& set, const std::vector<std::string>& args);

}  // namespace strev::cli
