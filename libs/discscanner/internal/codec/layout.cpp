// Channel layout texts: speaker names in the standard speaker order.
#include <algorithm>
#include <set>
#include <sstream>

#include "discscanner/internal/codec/codec.h"

namespace strev::discscanner::codec {

namespace {

constexpr const char* kSpeakerOrder[] = {"L",  "R",  "C",  "LFE", "Ls",  "Rs",  "Lb",  "Rb",  "Lc",  "Rc",  "Lw", "Rw",
                                         "S",  "Cb", "Tc", "Lsd", "Rsd", "Tfl", "Tfr", "Tfc", "Tbl", "Tbr", "LFE2"};

constexpr const char* kAC3Layouts[] = {"L R", "C", "L R", "L R C", "L R S", "L R C S", "L R Ls Rs", "L R C Ls Rs"};

// E-AC-3 chanmap positions, position 0 being the most significant bit.
constexpr const char* kAC3ChanMap[16][2] = {
    {"L", nullptr},   {"C", nullptr},   {"R", nullptr},   {"Ls", nullptr}, {"Rs", nullptr},  {"Lc", "Rc"},
    {"Lb", "Rb"},     {"Cb", nullptr},  {"Tc", nullptr},  {"Lsd", "Rsd"},  {"Lw", "Rw"},    {"Tfl", "Tfr"},
    {"Tfc", nullptr}, {"Tbl", "Tbr"},   {"LFE2", nullptr}, {"LFE", nullptr},
};

constexpr const char* kDTSHDSpeakers[16] = {"C",   "L R",     "Ls Rs", "LFE", "Cs",      "Lh Rh", "Lsr Rsr", "Ch",
                                            "Oh",  "Lc Rc",   "Lw Rw", "Lss Rss", "LFE2", "Lhs Rhs", "Chr",   "Lhr Rhr"};

std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string word;
  while (in >> word) out.push_back(word);
  return out;
}

}  // namespace

std::string orderedChannelLayout(const std::vector<std::string>& names) {
  std::set<std::string> rest(names.begin(), names.end());
  std::string out;
  auto add = [&](const std::string& name) {
    if (!out.empty()) out += ' ';
    out += name;
  };
  for (const char* name : kSpeakerOrder) {
    if (rest.erase(name) > 0) add(name);
  }
  for (const std::string& name : rest) add(name);
  return out;
}

std::string mergeAudioChannelLayouts(const std::vector<std::string>& layouts) {
  std::vector<std::string> names;
  for (const std::string& layout : layouts) {
    for (std::string& name : Fields(layout)) names.push_back(std::move(name));
  }
  return orderedChannelLayout(names);
}

std::string ac3ChannelLayout(int acmod, int lfeon) {
  if (acmod < 0 || acmod >= 8) return "";
  const std::string layout = kAC3Layouts[acmod];
  if (lfeon == 0) return layout;
  return mergeAudioChannelLayouts({layout, "LFE"});
}

std::string eac3ChannelMapLayout(uint16_t chanmap) {
  std::vector<std::string> names;
  for (int position = 0; position < 16; ++position) {
    if ((chanmap & (0x8000 >> position)) == 0) continue;
    for (const char* name : kAC3ChanMap[position]) {
      if (name != nullptr) names.emplace_back(name);
    }
  }
  return orderedChannelLayout(names);
}

std::string dtsHDSpeakerActivityMaskChannelLayout(uint16_t mask) {
  if (mask == 1) return "M";
  std::string out;
  for (int bit = 0; bit < 16; ++bit) {
    if ((mask & (1u << bit)) == 0) continue;
    if (!out.empty()) out += ' ';
    out += kDTSHDSpeakers[bit];
  }
  return out;
}

}  // namespace strev::discscanner::codec
