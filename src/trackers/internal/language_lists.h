// Reading the optional lists of the language facts: an absent list reads as an empty one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "api/language_facts.h"

namespace strev::trackers::internal {

inline const std::vector<std::string>& listOf(const std::optional<std::vector<std::string>>& values) {
  static const std::vector<std::string> empty;
  return values ? *values : empty;
}

inline const std::vector<api::MediaTrackFacts>& tracksOf(const api::LanguageFacts& facts) {
  static const std::vector<api::MediaTrackFacts> empty;
  return facts.Tracks ? *facts.Tracks : empty;
}

}  // namespace strev::trackers::internal
