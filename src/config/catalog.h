// The tracker catalogue derived from the embedded default file, tracker lookups by name, and
// the completion of a loaded configuration with the default entries it lacks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/config.h"
#include "json/value.h"

namespace strev::config {

struct TrackerFieldSchema {
  std::string JSONKey;
  std::string YAMLKey;
  json::Value Default;      // text, boolean, number or list
  bool Activation = false;  // a non-blank value makes the tracker count as configured
};

struct TrackerSchema {
  std::string Name;  // the tracker key in upper case
  std::vector<TrackerFieldSchema> Fields;
};

// Which root sections a merge changed, by their JSON names, sorted and without repeats.
struct TrackerDefaultsMergeReport {
  bool Changed = false;
  std::vector<std::string> Sections;
};

// The catalogue in the order of the embedded file; a new list on every call. Built once per
// process; a failure to build it is returned on every call.
Result<std::vector<TrackerSchema>> OrderedTrackerSchemas();

// True when some activation field of the schema holds a non-blank value in `settings`.
bool TrackerConfigured(const std::vector<TrackerFieldSchema>& fields, const TrackerConfig& settings);

// The entry stored under the trimmed name exactly, else the first (in byte order) whose
// trimmed key equals the name under case folding.
std::optional<TrackerConfig> TrackerConfigByName(const std::map<std::string, TrackerConfig>& trackers,
                                                 std::string_view name);

// The BTN tracker's API key, else the trimmed "btn_api" of "metadata".
std::string ResolveBTNAPIToken(const Config& config);

// Adds the default entries of trackers the configuration lacks, moves the older RF image
// host keys and the older BTN token to their current places and clears CZT's API key and
// announce address. Changes made before a failure stay and are reported.
Result<void> MergeMissingTrackerDefaultsWithReport(Config& config, TrackerDefaultsMergeReport& report);
Result<TrackerDefaultsMergeReport> MergeMissingTrackerDefaultsWithReport(Config& config);
Result<void> MergeMissingTrackerDefaults(Config& config);

// A new copy of the embedded template with the tracker defaults merged in.
Result<Config> LoadEmbeddedDefaultConfig();

// Keys of the tracker map that have the name's length, differ from it and equal it when the
// letters A to Z are folded; sorted by bytes.
std::vector<std::string> sortedASCIITrackerAliases(const std::map<std::string, TrackerConfig>& trackers,
                                                   std::string_view name);
// The trimmed "api_key" of the entry under exactly `name`, else of its first ASCII alias
// that has one, else empty.
std::string trackerAPIKeyByName(const std::map<std::string, TrackerConfig>& trackers, std::string_view name);

}  // namespace strev::config
