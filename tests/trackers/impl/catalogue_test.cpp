#include "trackers/impl/catalogue.h"

#include <gtest/gtest.h>

#include <set>

#include "base/strings.h"
#include "trackers/catalog_descriptors.h"
#include "trackers/impl/torrent_registry.h"

namespace catalogue_test {

using namespace strev;
using namespace strev::trackers;
using namespace strev::trackers::impl;

const std::vector<std::string> kUNIT3D = {
    "ACM", "AITHER", "BLU", "CBR", "DP",  "DVL", "EMUW", "FRIKI", "HHD",  "IHD", "ITT", "LCD", "LDU", "LST",
    "LT",  "LUME",   "MNS", "OE",  "OTW", "PT",  "PTT",  "R4E",   "RAS",  "RF",  "RHD", "RMC", "SAM", "SC",
    "SHRI", "SP",    "STC", "TIK", "TLZ", "TOS", "TTR",  "ULCX",  "UTP",  "YUS", "ZDF", "ZNTH"};
const std::vector<std::string> kAZ = {"AZ", "CZ", "PHD"};
const std::vector<std::string> kStandalone = {"HDB", "ANT", "AR",  "ASC", "BHD", "BHDTV", "BJS", "BTN",
                                              "BT",  "CZT", "DC",  "FF",  "FL",  "GPW",   "HDS", "HDT",
                                              "IS",  "NBL", "PTP", "PTS", "RTF", "SPD",   "TL",  "TVC"};

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(Catalogue, DefinitionsInRegistrationOrder) {
  std::vector<std::string> want = kUNIT3D;
  want.insert(want.end(), kAZ.begin(), kAZ.end());
  want.insert(want.end(), kStandalone.begin(), kStandalone.end());
  std::vector<std::string> got;
  for (const auto& d : builtInDefinitions()) got.push_back(d->Name());
  EXPECT_EQ(got, want);
}

TEST(Catalogue, RegistryHoldsEveryTrackerByFamily) {
  auto reg = NewRegistry();
  ASSERT_TRUE(reg) << reg.error().message();
  EXPECT_EQ((*reg)->Names().size(), 67u);
  EXPECT_EQ((*reg)->NamesByFamily(FamilyUNIT3D), sorted(kUNIT3D));
  EXPECT_EQ((*reg)->NamesByFamily(FamilyAZ), sorted(kAZ));
  EXPECT_EQ((*reg)->NamesByFamily(FamilyStandalone), sorted(kStandalone));
}

TEST(Catalogue, PriorityIsTheFifteenThenOtherUNIT3DSites) {
  auto reg = *NewRegistry();
  const std::vector<std::string> fifteen = {"aither", "ulcx", "lst", "blu", "oe", "btn", "bhd", "hdb",
                                            "ant",    "rf",   "otw", "yus", "dp", "sp", "ptp"};
  EXPECT_EQ(reg->PriorityOrder(), fifteen);
  for (const auto& name : fifteen) EXPECT_TRUE(reg->Lookup(name)) << name;
  std::vector<std::string> want = fifteen;
  for (const auto& name : kUNIT3D) {
    std::string lower = ToLower(name);
    if (std::find(want.begin(), want.end(), lower) == want.end()) want.push_back(lower);
  }
  EXPECT_EQ(reg->Priority(), want);
}

TEST(Catalogue, RegistriesAreIndependentAndEqual) {
  auto a = *NewRegistry();
  auto b = *NewRegistry();
  EXPECT_EQ(a->Names(), b->Names());
  for (const auto& name : a->Names()) {
    auto da = *a->LookupDescriptor(name);
    auto db = *b->LookupDescriptor(name);
    EXPECT_NE(da.Definition, db.Definition) << name;  // fresh definitions per registry
    EXPECT_EQ(da.BaseURL, db.BaseURL) << name;
    EXPECT_EQ(da.Family, db.Family) << name;
    EXPECT_EQ(da.BannedGroups, db.BannedGroups) << name;
    EXPECT_EQ(a->LookupRules(name), b->LookupRules(name)) << name;
  }
  // Whole catalogue entries, policy fingerprints included, agree; every tracker's differs.
  auto ca = CatalogDescriptors(a.get());
  auto cb = CatalogDescriptors(b.get());
  ASSERT_TRUE(ca) << ca.error().message();
  ASSERT_TRUE(cb);
  EXPECT_EQ(*ca, *cb);
  std::set<std::string> fingerprints;
  for (const auto& entry : *ca) fingerprints.insert(entry.PolicyFingerprint.str());
  EXPECT_EQ(fingerprints.size(), ca->size());
}

// Every tracker: its preparation refuses plainly, naming the tracker, and its descriptor is
// complete (an https root without a trailing "/", a versioned naming and validation policy).
TEST(Catalogue, EveryTrackerPrepareFailsAsNotBuilt) {
  auto reg = *NewRegistry();
  Context ctx = Context::Background();
  for (const auto& name : reg->Names()) {
    auto d = *reg->LookupDescriptor(name);
    auto outcome = d.Definition->Prepare(ctx, PreparationInput{});
    ASSERT_FALSE(outcome) << name;
    EXPECT_EQ(outcome.error().Error(), "trackers: " + name + ": tracker implementation is not built yet");
    EXPECT_TRUE(HasPrefix(d.BaseURL, "https://")) << name;
    EXPECT_FALSE(HasSuffix(d.BaseURL, "/")) << name;
    // Every site address is an origin: request paths are appended to it.
    EXPECT_EQ(d.BaseURL.find_first_of("/?#", std::string("https://").size()), std::string::npos) << name;
    EXPECT_NE(d.ReleaseNamePolicy.ID.find("/v"), std::string::npos) << name;
    EXPECT_FALSE(d.Validation.ID.empty()) << name;
    EXPECT_EQ(d.ProjectorVersion, d.Family.str() + "-v2") << name;
    if (d.Family == FamilyUNIT3D) {
      ASSERT_TRUE(d.TorrentIdentity) << name;
      EXPECT_EQ(d.TorrentIdentity->DetailIDPattern, "(?i)/torrents/(\\d+)");
    }
  }
}

TEST(Catalogue, BaseURLsAreDistinct) {
  auto reg = *NewRegistry();
  std::set<std::string> urls;
  for (const auto& name : reg->Names()) urls.insert(ToLower(*reg->LookupBaseURL(name)));
  EXPECT_EQ(urls.size(), reg->Names().size());
}

TEST(Catalogue, SiteProfilesCarryTheirData) {
  auto reg = *NewRegistry();
  struct Banned {
    std::string tracker;
    size_t count;
    std::string first;
  };
  for (const auto& c : std::vector<Banned>{{"RHD", 19, "1XBET"}, {"PTT", 8, "ViP"}, {"RAS", 8, "YTS"},
                                           {"TOS", 7, "FL3ER"}, {"LT", 1, "EVO"}, {"SC", 202, "0neshot"}}) {
    auto groups = reg->LookupBannedGroups(c.tracker);
    ASSERT_TRUE(groups) << c.tracker;
    EXPECT_EQ(groups->size(), c.count) << c.tracker;
    EXPECT_EQ(groups->front(), c.first) << c.tracker;
  }
  EXPECT_FALSE(reg->LookupBannedGroups("FRIKI"));
  EXPECT_EQ(reg->LookupBannedGroups("RHD")->back(), "FUNXDTV");
  auto sc = *reg->LookupBannedGroups("SC");
  EXPECT_NE(std::find(sc.begin(), sc.end(), "300MB Movies"), sc.end());
  EXPECT_NE(std::find(sc.begin(), sc.end(), "sekkusu&ok"), sc.end());

  auto rhd = *reg->LookupRules("RHD");
  EXPECT_TRUE(rhd.BlockAdult);
  EXPECT_EQ(rhd.MinResolution, "720p");
  EXPECT_TRUE(rhd.RequireSceneNFO);
  ASSERT_TRUE(rhd.Language);
  EXPECT_EQ(rhd.Language->Languages, (std::vector<std::string>{"german", "ger", "de", "deu", "gsw"}));
  EXPECT_TRUE(rhd.Language->RequireAudio);
  EXPECT_FALSE(rhd.Language->RequireSubs);

  auto tos = *reg->LookupRules("TOS");
  EXPECT_TRUE(tos.Language->AllowOriginal);
  EXPECT_EQ(reg->LookupUploadArtifactPolicy("TOS")->Source, "TheOldSchool");
  auto stc = *reg->LookupRules("STC");
  EXPECT_EQ(stc.AdultMessage, "Porn is not allowed");
  EXPECT_TRUE(stc.RequireTVOnly);
  EXPECT_EQ(reg->LookupImageHostPolicy("STC")->AllowedHosts, (std::vector<std::string>{"imgbox", "imgbb"}));
  EXPECT_TRUE(reg->LookupRules("TIK")->RequireDiscOnly);
  EXPECT_FALSE(reg->LookupRules("FRIKI"));

  EXPECT_EQ(reg->LookupDescriptor("LCD")->ReleaseNamePolicy.ID, "unit3d/lcd/v2");
  EXPECT_EQ(reg->LookupDescriptor("LDU")->ReleaseNamePolicy.ID, "unit3d/ldu/v2");
  EXPECT_EQ(reg->LookupDescriptor("SHRI")->Validation.ID, "unit3d-shri-region-v2");
  EXPECT_EQ(reg->LookupDescriptor("TTR")->Validation.ID, "unit3d-ttr-language-v2");
  EXPECT_EQ(reg->LookupDescriptor("BLU")->Validation.ID, "blu-no-extra-validation-v1");
}

struct NullLogger : api::Logger {
  void Log(api::LogLevel, std::string_view) override {}
};

TEST(Catalogue, PendingValidationChecksRefuseRatherThanPass) {
  auto reg = *NewRegistry();
  Context ctx = Context::Background();
  for (std::string name : {"SHRI", "TTR"}) {
    auto d = *reg->LookupDescriptor(name);
    NullLogger logger;
    auto got = d.Validation.Check(ctx, api::TrackerValidationSubject{}, logger);
    ASSERT_FALSE(got) << name;
    EXPECT_EQ(got.error().message(), "trackers: " + name + ": tracker implementation is not built yet");
  }
}

TEST(Catalogue, TorrentPortReadsArtifactPolicies) {
  auto reg = Registry::New();
  TrackerProfile p;
  p.Name = "AITHER";
  p.Family = FamilyUNIT3D;
  p.BaseURL = "https://aither.example";
  Descriptor d;
  d.Name = "aither";
  d.Definition = std::make_shared<PendingDefinition>(p);
  d.Artifact = std::make_shared<ArtifactPolicy>(ArtifactPolicy{.MaxPieceSizeMiB = 16, .MaxTorrentBytes = 1 << 20,
                                                               .PieceSizeProfileURL = "https://aither.example/p"});
  ASSERT_TRUE(reg->RegisterDescriptor(d));
  p.Name = "BLU";
  ASSERT_TRUE(reg->Register(std::make_shared<PendingDefinition>(p)));
  TorrentRegistry port(reg);
  auto got = port.LookupArtifactPolicy(" aither ");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->MaxPieceSizeMiB, 16);
  EXPECT_EQ(got->MaxTorrentBytes, 1 << 20);
  EXPECT_EQ(got->PieceSizeProfileURL, "https://aither.example/p");
  EXPECT_FALSE(port.LookupArtifactPolicy("blu"));  // declared none
  EXPECT_FALSE(port.LookupArtifactPolicy("nobody"));
  EXPECT_FALSE(TorrentRegistry(nullptr).LookupArtifactPolicy("aither"));
}

}  // namespace catalogue_test
