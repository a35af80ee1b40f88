// The help text every command prints: a usage line, for the upload run its command list, and the
// options grouped into named sections with their aliases beside them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace strev::cli {

class flagSet;
struct flag;

struct helpSection {
  std::string title;
  std::vector<std::string> names;  // canonical option names in listing order
};

// The three sections of "serve"; the eleven upload sections for every other set name.
std::vector<helpSection> cliHelpSections(std::string_view setName);

// The whole help text of a command whose options are bound to `set`.
std::string formatFlagUsage(const flagSet& set, std::string_view usageLine);

// Appends the two lines of one option: its names (and type word), then its help text.
void formatHelpFlag(std::string& out, const flag& f, const std::vector<std::string>& aliases);

// The usage line of the upload run.
inline constexpr std::string_view kUploadUsageLine = "strev [options] <input path>...";

// The upload run's whole help text, from a fresh set bound with the upload option table.
std::string uploadHelpText();

}  // namespace strev::cli
