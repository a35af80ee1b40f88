// Help text of the commands.
#include "help.h"

#include <algorithm>
#include <map>
#include <set>

#include "flag_parser.h"
#include "options.h"

namespace strev::cli {

namespace {

constexpr std::string_view kHelpCommandLines[] = {
    "  serve [options]",
    "      Start the embedded web UI server",
    "      Options: --addr, --host, --port, --base-url, --persist-web-config, --dev-no-auth",
    "  api-token <list|revoke> [options]",
    "      List and revoke persistent API bearer tokens",
    "  auth <password|browse-roots> [options]",
    "      Manage the WebUI password and browse policy locally",
    "  live-test <init|cleanup> [options]",
    "      Create an isolated profile or clean up its owned hosted images",
    "  recover [options]",
    "      Reconcile interrupted external effects without activating configuration",
};

std::string_view helpTypeWord(const flag& f) {
  switch (f.kind) {
    case flagKind::Bool:
      return "";
    case flagKind::String:
      return "string";
    case flagKind::Int:
      return "int";
    case flagKind::StringSlice:
      return "strings";
    case flagKind::StringArray:
      return "stringArray";
    case flagKind::Custom:
      return f.customType;
  }
  return "";
}

}  // namespace

std::vector<helpSection> cliHelpSections(std::string_view setName) {
  if (setName == "serve") {
    return {
        {"Config", {"config"}},
        {"Server", {"addr", "host", "port", "base-url", "persist-listen", "persist-web-config"}},
        {"Development", {"dev-no-auth", "live-test", "live-test-max-images"}},
    };
  }
  return {
      {"Config", {"config", "export-config", "export-config-plaintext", "import-config", "create-auth"}},
      {"Application", {"version", "cleanup"}},
      {"Execution",
       {"queue", "limit-queue", "refresh-queue", "retry-queue", "site-check", "site-upload", "debug", "live-test",
        "live-test-max-images", "log-level", "console-log-level", "upload-only", "input-only", "delete-tmp",
        "unattended", "unattended_confirm"}},
      {"Tracker Selection", {"trackers", "trackers-remove"}},
      {"Tracker IDs", {"ptp", "blu", "aither", "lst", "oe", "hdb", "btn", "bhd", "ulcx"}},
      {"Release Overrides",
       {"category",         "type",
        "source",           "resolution",
        "tag",              "service",
        "distributor",      "original-language",
        "edition",          "presentation",
        "release-features", "season",
        "episode",          "episode-title",
        "manual-year",      "daily",
        "region",           "use-season-episode",
        "no-season",        "no-year",
        "no-aka",           "no-tag",
        "no-episode-title", "no-distributor",
        "no-edition",       "no-dub",
        "no-dual",          "dual-audio",
        "alternate-title",  "genres",
        "audio-languages",  "subtitle-languages",
        "hardcoded-subs",   "hardcoded-subtitle-languages"}},
      {"Input Corrections",
       {"bluray-release", "source-lookup", "track-languages", "track-audio-origin", "reset-input", "confirm-input",
        "tracker-input"}},
      {"Metadata IDs", {"tmdb", "imdb", "mal", "tvdb", "tvmaze", "keep-existing-ids"}},
      {"Tracker Overrides",
       {"skip-dupe-check", "skip-dupe-asking", "double-dupe-check", "foreign", "opera", "asian", "disctype",
        "commentary", "personalrelease", "stream", "webdv", "anime", "anon", "draft", "modq", "channel"}},
      {"Screenshots and Images",
       {"screens", "manual_frames", "comparison", "comparison_index", "menu-images", "get-dvd-menus", "imghost",
        "skip-imagehost-upload", "hdr-analysis", "hdr-analysis-only", "hdr-targets", "hdr-playlist",
        "hdr-peak-source", "hdr-formats", "hdr-metadata-only", "hdr-output-dir", "audio-analysis",
        "audio-analysis-only", "audio-output", "audio-tracks", "audio-images", "descfile", "desclink"}},
      {"Client and Torrent",
       {"client", "qbit-tag", "qbit-cat", "force-recheck", "no-seed", "skip_auto_torrent", "keep-folder", "onlyID",
        "infohash", "max-piece-size", "nohash", "rehash"}},
  };
}

void formatHelpFlag(std::string& out, const flag& f, const std::vector<std::string>& aliases) {
  std::vector<std::string> names;
  // The single-dash form of console-log-level is not accepted, so it is not offered.
  if (f.name != "console-log-level") names.push_back("-" + f.name);
  names.push_back("--" + f.name);
  for (const std::string& alias : aliases) names.push_back("-" + alias);
  out += "  ";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += names[i];
  }
  const std::string_view type = helpTypeWord(f);
  if (f.TakesValue() && !type.empty()) {
    out += ' ';
    out += type;
  }
  out += '\n';
  out += "      ";
  out += f.usage;
  out += '\n';
}

std::string formatFlagUsage(const flagSet& set, std::string_view usageLine) {
  std::string out = "Usage: ";
  out += usageLine;
  out += '\n';
  if (set.name() == "strev") {
    out += "\nCommands:\n";
    for (std::string_view line : kHelpCommandLines) {
      out += line;
      out += '\n';
    }
  }
  out += "\nOptions:\n";
  const auto aliases = cliAliasesByCanonical();
  std::set<std::string, std::less<>> printed;
  for (const helpSection& section : cliHelpSections(set.name())) {
    bool any = false;
    for (const std::string& name : section.names) {
      const flag* f = set.Lookup(name);
      if (f == nullptr || printed.contains(name)) continue;
      if (!any) {
        out += '\n';
        out += section.title;
        out += ":\n";
        any = true;
      }
      static const std::vector<std::string> kNoAliases;
      auto it = aliases.find(name);
      const std::vector<std::string>& own = it == aliases.end() ? kNoAliases : it->second;
      formatHelpFlag(out, *f, own);
      printed.insert(name);
      printed.insert(own.begin(), own.end());
    }
  }
  std::vector<const flag*> others;
  for (const flag* f : set.Flags()) {
    if (printed.contains(f->name) || f->name == "help" || f->hidden) continue;
    others.push_back(f);
  }
  if (!others.empty()) {
    out += "\nOther:\n";
    for (const flag* f : others) formatHelpFlag(out, *f, {});
  }
  return out;
}

std::string uploadHelpText() {
  cliOptions options;
  flagSet set("strev");
  bindUploadFlags(set, options);
  bool help = false;
  addExplicitHelpFlag(set, &help);
  return formatFlagUsage(set, kUploadUsageLine);
}

}  // namespace strev::cli
