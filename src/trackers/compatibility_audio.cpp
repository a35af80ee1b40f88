#include "trackers/compatibility_audio.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "base/strings.h"
#include "languageutil/languageutil.h"

namespace strev::trackers {
namespace {

const std::vector<std::string>& languagesOf(const api::MediaTrackFacts& t) {
  static const std::vector<std::string> empty;
  return t.Languages ? *t.Languages : empty;
}

bool ordinaryCompatibilityAudio(const api::MediaTrackFacts& t) {
  if (t.Kind != api::MediaTrackKindAudio) return false;
  if (t.Role == "compatibility") return true;
  return (t.Role == "programme" || t.Role.empty()) && !t.Commentary;
}

bool embeddedCore(const api::MediaTrackFacts& t) {
  return t.EmbeddedCompatibility || ToLower(t.Title).find("embedded core") != std::string::npos;
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// One search over the companions' assignments (each companion holds at most one mix).
class Matching {
 public:
  Matching(const std::vector<std::string>& mix_ids, const std::vector<CompatibilityCompanion>& companions)
      : mixes_(mix_ids), companions_(companions), holds_(companions.size()) {}

  // Gives the mix to a companion that may cover it, moving other mixes along an augmenting
  // path where needed.
  bool cover(const std::string& mix) {
    std::vector<bool> visited(companions_.size(), false);
    return augment(mix, visited);
  }

  // Places the required companion on one of its mixes, displacing an optional holder or moving
  // a required one elsewhere.
  bool place(size_t i) {
    std::set<std::string> seen;
    return placeWith(i, seen);
  }

  bool holds(size_t i) const { return holds_[i].has_value(); }
  bool heldAsMix(std::string_view id) const {
    return std::any_of(holds_.begin(), holds_.end(), [&](const auto& h) { return h && *h == id; });
  }

 private:
  bool augment(const std::string& mix, std::vector<bool>& visited) {
    for (size_t i = 0; i < companions_.size(); ++i) {
      const auto& c = companions_[i];
      if (visited[i] || !c.CanCover || !contains(c.Mixes, mix)) continue;
      visited[i] = true;
      if (!holds_[i] || augment(*holds_[i], visited)) {
        holds_[i] = mix;
        return true;
      }
    }
    return false;
  }

  bool placeWith(size_t i, std::set<std::string>& seen) {
    const auto& c = companions_[i];
    for (const auto& mix : c.Mixes) {
      if (seen.contains(mix)) continue;
      if (contains(mixes_, mix) && !c.CanCover) continue;
      seen.insert(mix);
      std::optional<size_t> holder;
      for (size_t j = 0; j < holds_.size(); ++j) {
        if (j != i && holds_[j] && *holds_[j] == mix) holder = j;
      }
      if (holder) {
        if (!companions_[*holder].Optional) {
          if (!placeWith(*holder, seen)) continue;
        } else {
          holds_[*holder].reset();
        }
      }
      holds_[i] = mix;
      return true;
    }
    return false;
  }

  const std::vector<std::string>& mixes_;
  const std::vector<CompatibilityCompanion>& companions_;
  std::vector<std::optional<std::string>> holds_;
};

}  // namespace

bool DolbyCompatibilityCodec(std::string_view codec) {
  static const std::set<std::string, std::less<>> codecs = {"DD", "DD+", "DDP", "AC-3", "E-AC3", "E-AC-3"};
  return codecs.contains(ToUpper(TrimSpace(codec)));
}

bool StandaloneDolbyAudio(const api::MediaTrackFacts& track) {
  return ordinaryCompatibilityAudio(track) && !track.ID.empty() && !embeddedCore(track) &&
         DolbyCompatibilityCodec(track.Codec);
}

std::vector<std::string> KnownCompatibilityLanguages(const std::vector<std::string>& languages) {
  std::set<std::string> codes;
  for (const auto& l : languages) {
    if (!languageutil::IsIdentifiedLanguage(l)) return {};
    codes.insert(languageutil::NormalizeLanguageCode(l));
  }
  return {codes.begin(), codes.end()};
}

std::vector<api::MediaTrackFacts> CompatibilityAudioMixes(const api::LanguageFacts& facts,
                                                          const api::MediaTrackFacts& track, bool truehd_required) {
  std::vector<api::MediaTrackFacts> out;
  if (!facts.Tracks) return out;
  const auto mine = KnownCompatibilityLanguages(languagesOf(track));
  for (const auto& u : *facts.Tracks) {
    if (u.Kind != api::MediaTrackKindAudio || u.Role == "compatibility") continue;
    if (!u.ID.empty() && u.ID == track.ID) continue;
    if (u.ResourceID != track.ResourceID) continue;
    if (truehd_required && !IsBlank(u.Codec) && ToLower(u.Codec).find("truehd") == std::string::npos) continue;
    const auto theirs = KnownCompatibilityLanguages(languagesOf(u));
    if (!mine.empty() && !theirs.empty() &&
        std::none_of(mine.begin(), mine.end(), [&](const std::string& code) { return contains(theirs, code); })) {
      continue;
    }
    out.push_back(u);
  }
  return out;
}

std::string AutomaticCompatibilityMix(const std::vector<api::MediaTrackFacts>& mixes,
                                      const api::MediaTrackFacts& track) {
  if (mixes.size() != 1) return "";
  if (!ordinaryCompatibilityAudio(track) || track.ID.empty() || IsBlank(track.Codec) || embeddedCore(track)) return "";
  const auto& m = mixes.front();
  if (m.Kind != api::MediaTrackKindAudio || !(m.Role == "programme" || m.Role.empty()) || m.Commentary) return "";
  if (m.ID.empty() || m.ID == track.ID || IsBlank(m.Codec)) return "";
  if (m.ResourceID != track.ResourceID) return "";
  const auto mine = KnownCompatibilityLanguages(languagesOf(track));
  if (mine.empty() || mine != KnownCompatibilityLanguages(languagesOf(m))) return "";
  return m.ID;
}

std::string AutomaticDolbyCompatibilityMix(const api::LanguageFacts& facts, const api::MediaTrackFacts& track) {
  if (!StandaloneDolbyAudio(track)) return "";
  return AutomaticCompatibilityMix(CompatibilityAudioMixes(facts, track, true), track);
}

bool compatibilityAssignmentsPossible(const std::vector<std::string>& mix_ids,
                                      const std::vector<CompatibilityCompanion>& companions, bool one_per_mix) {
  Matching m(mix_ids, companions);
  for (const auto& mix : mix_ids) {
    if (mix.empty() || !m.cover(mix)) return false;
  }
  for (size_t i = 0; i < companions.size(); ++i) {
    const auto& c = companions[i];
    if (c.Optional || m.holds(i)) continue;
    if (c.Mixes.empty()) return false;
    if (one_per_mix && !m.place(i)) return false;
  }
  if (!one_per_mix) return true;
  // A track serving both as a companion and as another companion's mix: retry without that
  // double role. Every retry removes mixes, so the recursion ends.
  for (size_t i = 0; i < companions.size(); ++i) {
    const auto& c = companions[i];
    if (c.ID.empty() || !m.holds(i) || !m.heldAsMix(c.ID)) continue;
    if (c.Optional) {
      auto withoutMixes = companions;
      withoutMixes[i].Mixes.clear();
      if (compatibilityAssignmentsPossible(mix_ids, withoutMixes, true)) return true;
    }
    auto withoutAsMix = companions;
    for (auto& other : withoutAsMix) std::erase(other.Mixes, c.ID);
    return compatibilityAssignmentsPossible(mix_ids, withoutAsMix, true);
  }
  return true;
}

bool ReviewCompatibilityAssignments(std::vector<api::RuleFailure>& findings,
                                    const std::vector<api::MediaTrackFacts>& mixes,
                                    const std::vector<CompatibilityCompanion>& companions, bool one_per_mix) {
  std::vector<api::RuleFailure*> selected;
  for (auto& f : findings) {
    if (f.Disposition != api::RuleDispositionStrict) continue;
    if (f.Rule == "language_compatibility_missing" || f.Rule == "language_compatibility_count" ||
        (f.Rule == "language_compatibility_format" && f.QuestionnaireInput)) {
      selected.push_back(&f);
    }
  }
  if (selected.empty()) return false;
  for (auto* f : selected) f->QuestionnaireInput = false;

  std::vector<std::string> resources;
  std::map<std::string, std::vector<CompatibilityCompanion>> byResource;
  for (const auto& c : companions) {
    if (!byResource.contains(c.ResourceID)) resources.push_back(c.ResourceID);
    byResource[c.ResourceID].push_back(c);
  }
  std::map<std::string, std::vector<std::string>> mixIDs;
  for (const auto& mix : mixes) {
    if (mix.ID.empty()) return false;
    mixIDs[mix.ResourceID].push_back(mix.ID);
    if (!byResource.contains(mix.ResourceID)) return false;
  }
  for (const auto& resource : resources) {
    if (!compatibilityAssignmentsPossible(mixIDs[resource], byResource[resource], one_per_mix)) return false;
  }
  for (auto* f : selected) f->QuestionnaireInput = true;
  return true;
}

}  // namespace strev::trackers
