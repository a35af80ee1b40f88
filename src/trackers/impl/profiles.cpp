// The built-in profile of every tracker. Base URLs are each site's https root.
#include <utility>

#include "base/strings.h"
#include "trackers/impl/catalogue.h"
#include "trackers/structured_names.h"

namespace strev::trackers::impl {
namespace {

TrackerProfile site(std::string name, const Family& family, std::string url) {
  TrackerProfile p;
  p.Name = std::move(name);
  p.Family = family;
  p.BaseURL = std::move(url);
  return p;
}

TrackerProfile unit3d(std::string name, std::string url) { return site(std::move(name), FamilyUNIT3D, std::move(url)); }

// A validation check whose site logic is not in this build: it reports the tracker as not
// built rather than passing every release.
ValidationPolicyBinding pendingValidation(std::string id, std::string tracker) {
  ValidationPolicyBinding binding;
  binding.ID = std::move(id);
  binding.Check = [tracker](const Context&, const api::TrackerValidationSubject&,
                            api::Logger&) -> Result<std::vector<api::RuleFailure>> {
    return std::unexpected(NotBuiltError(tracker));
  };
  return binding;
}

LanguageRule languages(std::vector<std::string> codes, bool audio, bool subs, bool original = false) {
  LanguageRule rule;
  rule.Languages = std::move(codes);
  rule.RequireAudio = audio;
  rule.RequireSubs = subs;
  rule.AllowOriginal = original;
  return rule;
}

}  // namespace

std::vector<TrackerProfile> unit3DProfiles() {
  std::vector<TrackerProfile> out;
  out.push_back(unit3d("ACM", "https://eiga.moi"));
  out.push_back(unit3d("AITHER", "https://aither.cc"));
  out.push_back(unit3d("BLU", "https://blutopia.cc"));
  out.push_back(unit3d("CBR", "https://capybarabr.com"));
  out.push_back(unit3d("DP", "https://darkpeers.org"));
  out.push_back(unit3d("DVL", "https://devildesign.xyz"));
  out.push_back(unit3d("EMUW", "https://emuwarez.com"));
  out.push_back(unit3d("FRIKI", "https://frikibar.com"));
  out.push_back(unit3d("HHD", "https://homiehelpdesk.net"));
  out.push_back(unit3d("IHD", "https://infinityhd.net"));
  out.push_back(unit3d("ITT", "https://itatorrents.xyz"));
  {
    auto p = unit3d("LCD", "https://locadora.cc");
    p.ReleaseNamePolicy = StructuredReleaseNamePolicy("unit3d/lcd/v2", StructuredNamePolicy{});
    out.push_back(std::move(p));
  }
  {
    auto p = unit3d("LDU", "https://theldu.to");
    p.ReleaseNamePolicy = StructuredReleaseNamePolicy("unit3d/ldu/v2", StructuredNamePolicy{});
    out.push_back(std::move(p));
  }
  {
    auto p = unit3d("LST", "https://lst.gg");
    auto auth = std::make_shared<AuthPolicy>();
    auth->APIKeyGuidance = lstAPIKeyGuidance();
    p.AuthPolicy = std::move(auth);
    out.push_back(std::move(p));
  }
  {
    auto p = unit3d("LT", "https://lat-team.com");
    p.BannedGroups = {"EVO"};
    out.push_back(std::move(p));
  }
  out.push_back(unit3d("LUME", "https://luminarr.me"));
  out.push_back(unit3d("MNS", "https://mononoke.tv"));
  out.push_back(unit3d("OE", "https://onlyencodes.cc"));
  out.push_back(unit3d("OTW", "https://oldtoons.world"));
  out.push_back(unit3d("PT", "https://portugas.org"));
  {
    auto p = unit3d("PTT", "https://polishtorrent.top");
    p.BannedGroups = {"ViP", "BiRD", "M@RTiNU$", "inTGrity", "CiNEMAET", "MusicET", "TeamET", "R2D2"};
    out.push_back(std::move(p));
  }
  out.push_back(unit3d("R4E", "https://racing4everyone.eu"));
  {
    auto p = unit3d("RAS", "https://rastastugan.org");
    RuleSet rules;
    rules.Language = languages({"english", "norwegian", "norsk", "no", "nb", "nn", "swedish", "sv", "danish", "da",
                                "finnish", "fi", "icelandic", "is"},
                               true, true);
    p.Rules = std::make_shared<const RuleSet>(std::move(rules));
    p.BannedGroups = {"YTS", "YiFY", "LAMA", "MeGUSTA", "NAHOM", "GalaxyRG", "RARBG", "INFINITY"};
    out.push_back(std::move(p));
  }
  out.push_back(unit3d("RF", "https://reelflix.xyz"));
  {
    auto p = unit3d("RHD", "https://rocket-hd.cc");
    RuleSet rules;
    rules.BlockAdult = true;
    rules.MinResolution = "720p";
    rules.Language = languages({"german", "ger", "de", "deu", "gsw"}, true, false);
    rules.RequireSceneNFO = true;
    p.Rules = std::make_shared<const RuleSet>(std::move(rules));
    p.BannedGroups = {"1XBET", "MEGA", "MTZ",  "Whistler", "WOTT", "Taylor.D",     "HELD", "FSX",      "FuN",    "MagicX",
                      "w00t",  "PaTroL", "BB", "266ers",   "GTF",  "JellyfinPlex", "2BA",  "FritzBox", "FUNXDTV"};
    out.push_back(std::move(p));
  }
  out.push_back(unit3d("RMC", "https://racingmotorclub.com"));
  out.push_back(unit3d("SAM", "https://samaritano.cc"));
  {
    auto p = unit3d("SC", "https://sextorrent.cc");
    p.BannedGroups = scBannedGroups();
    out.push_back(std::move(p));
  }
  {
    auto p = unit3d("SHRI", "https://shareisland.org");
    p.ValidationPolicy = pendingValidation("unit3d-shri-region-v2", "SHRI");
    out.push_back(std::move(p));
  }
  out.push_back(unit3d("SP", "https://seedpool.org"));
  {
    auto p = unit3d("STC", "https://skipthecommercials.xyz");
    RuleSet rules;
    rules.BlockAdult = true;
    rules.AdultMessage = "Porn is not allowed";
    rules.RequireTVOnly = true;
    p.Rules = std::make_shared<const RuleSet>(std::move(rules));
    p.ImageHost = std::make_shared<const ImageHostPolicy>(ImageHostPolicy{.AllowedHosts = {"imgbox", "imgbb"}});
    out.push_back(std::move(p));
  }
  {
    auto p = unit3d("TIK", "https://cinematik.net");
    RuleSet rules;
    rules.RequireDiscOnly = true;
    p.Rules = std::make_shared<const RuleSet>(std::move(rules));
    out.push_back(std::move(p));
  }
  out.push_back(unit3d("TLZ", "https://tlzdigital.com"));
  {
    auto p = unit3d("TOS", "https://theoldschool.cc");
    RuleSet rules;
    rules.Language = languages({"french", "fr", "fra", "fre"}, true, true, true);
    rules.RequireSceneNFO = true;
    p.Rules = std::make_shared<const RuleSet>(std::move(rules));
    p.BannedGroups = {"FL3ER", "SUNS3T", "WoLFHD", "EXTREME", "Slay3R", "3T3AM", "BARBiE"};
    p.UploadArtifact = std::make_shared<const UploadArtifactPolicy>(UploadArtifactPolicy{.Source = "TheOldSchool"});
    out.push_back(std::move(p));
  }
  {
    auto p = unit3d("TTR", "https://torrenteros.org");
    RuleSet rules;
    rules.Language = languages({"spanish", "es", "spa"}, true, true);
    p.Rules = std::make_shared<const RuleSet>(std::move(rules));
    p.ValidationPolicy = pendingValidation("unit3d-ttr-language-v2", "TTR");
    out.push_back(std::move(p));
  }
  out.push_back(unit3d("ULCX", "https://upload.cx"));
  out.push_back(unit3d("UTP", "https://utp.to"));
  out.push_back(unit3d("YUS", "https://yu-scene.net"));
  out.push_back(unit3d("ZDF", "https://zonedefrance.org"));
  out.push_back(unit3d("ZNTH", "https://zenithtracker.org"));
  return out;
}

std::vector<TrackerProfile> azFamilyProfiles() {
  return {site("AZ", FamilyAZ, "https://avistaz.to"), site("CZ", FamilyAZ, "https://cinemaz.to"),
          site("PHD", FamilyAZ, "https://privatehd.to")};
}

std::vector<TrackerProfile> standaloneProfiles() {
  const std::pair<const char*, const char*> sites[] = {
      {"HDB", "https://hdbits.org"},         {"ANT", "https://anthelion.me"},
      {"AR", "https://alpharatio.cc"},       {"ASC", "https://cliente.amigos-share.club"},
      {"BHD", "https://beyond-hd.me"},       {"BHDTV", "https://www.bit-hdtv.com"},
      {"BJS", "https://bj-share.info"},      {"BTN", "https://broadcasthe.net"},
      {"BT", "https://brasiltracker.org"},   {"CZT", "https://cinemazone.cc"},
      {"DC", "https://digitalcore.club"},    {"FF", "https://www.funfile.org"},
      {"FL", "https://filelist.io"},         {"GPW", "https://greatposterwall.com"},
      {"HDS", "https://hd-space.org"},       {"HDT", "https://hd-torrents.org"},
      {"IS", "https://immortalseed.me"},     {"NBL", "https://nebulance.io"},
      {"PTP", "https://passthepopcorn.me"},  {"PTS", "https://www.ptskit.com"},
      {"RTF", "https://retroflix.club"},     {"SPD", "https://speedapp.io"},
      {"TL", "https://www.torrentleech.org"}, {"TVC", "https://tvchaosuk.com"},
  };
  std::vector<TrackerProfile> out;
  for (const auto& [name, url] : sites) out.push_back(site(name, FamilyStandalone, url));
  return out;
}

}  // namespace strev::trackers::impl
