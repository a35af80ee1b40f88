#include "trackers/catalog_descriptors.h"

#include <gtest/gtest.h>

#include <functional>

namespace catalog_descriptors_test {

using namespace strev;
using namespace strev::trackers;

class Plain : public Definition, public TitleSearchPolicyProvider {
 public:
  explicit Plain(std::string name, std::string titleSearchID = "")
      : name_(std::move(name)), titleSearchID_(std::move(titleSearchID)) {}
  std::string Name() const override { return name_; }
  PrepareOutcome Prepare(const Context&, const PreparationInput&) const override {
    return std::unexpected(NewPreparationFailure(name_, "fake", "not used"));
  }
  trackers::TitleSearchPolicy TitleSearchPolicy() const override {
    return {.ID = titleSearchID_, .Required = [](const api::TrackerValidationSubject&) { return flip; }};
  }
  static inline bool flip = false;

 private:
  std::string name_, titleSearchID_;
};

// A registered-looking descriptor with every policy the fingerprint reads declared.
Descriptor base() {
  Descriptor d;
  d.Name = "AITHER";
  d.DisplayName = "AITHER";
  d.Family = FamilyUNIT3D;
  d.BaseURL = "https://aither.example";
  d.ProjectorVersion = "unit3d-v2";
  d.Definition = std::make_shared<Plain>("AITHER", "aither-title-v1");
  d.ReleaseNamePolicy.ID = "unit3d/canonical/v1";
  d.UploadContentMode = UploadContentScreenshots;
  d.Rules = std::make_shared<RuleSet>(RuleSet{.RequireHEVCForTypes = {"ENCODE"}, .MinResolution = "720p"});
  d.Validation = NoExtraValidationPolicy("aither-no-extra-validation-v1");
  d.DataPolicy = std::make_shared<DataLookupPolicy>(DataLookupPolicy{.Cooldown = std::chrono::seconds(15)});
  d.BannedGroups = {"EVO", "YIFY"};
  d.DupePolicy = std::make_shared<DupePolicy>(compatibilityDupePolicy("AITHER"));
  auto auth = std::make_shared<AuthPolicy>();
  auth->ResolveAPIKey = [](const config::Config&, const config::TrackerConfig&) { return std::string("a"); };
  auth->MissingAPIKeyMessage = "set the key";
  d.AuthPolicy = auth;
  return d;
}

std::string fingerprint(const Descriptor& d) {
  auto got = descriptorPolicyFingerprint(d);
  EXPECT_TRUE(got) << got.error().message();
  return got ? got->str() : "";
}

TEST(PolicyFingerprint, FunctionsDoNotCountDeclaredValuesDo) {
  const std::string want = fingerprint(base());
  EXPECT_EQ(want.size(), 64u);

  struct Case {
    std::string name;
    std::function<void(Descriptor&)> change;
    bool changes;
  } cases[] = {
      {"another validation check",
       [](Descriptor& d) {
         d.Validation.Check = [](const Context&, const api::TrackerValidationSubject&, api::Logger&)
             -> Result<std::vector<api::RuleFailure>> { return std::vector<api::RuleFailure>{api::RuleFailure{}}; };
       },
       false},
      {"another API-key resolver",
       [](Descriptor& d) {
         auto auth = std::make_shared<AuthPolicy>(*d.AuthPolicy);
         auth->ResolveAPIKey = [](const config::Config&, const config::TrackerConfig&) { return std::string("b"); };
         d.AuthPolicy = auth;
       },
       false},
      {"another title-search function, same id",
       [](Descriptor& d) { d.Definition = std::make_shared<Plain>("AITHER", "aither-title-v1"); }, false},
      {"API-key guidance attached",
       [](Descriptor& d) {
         auto auth = std::make_shared<AuthPolicy>(*d.AuthPolicy);
         auth->APIKeyGuidance = std::make_shared<APIKeyGuidance>();
         d.AuthPolicy = auth;
       },
       false},
      {"edition features and connection probe",
       [](Descriptor& d) {
         d.EditionFeatures = [](const api::UploadSubject&) { return std::vector<api::TrackerEditionFeature>{}; };
         d.ConnectionProbe = ConnectionProbe{};
       },
       false},
      {"title-search id", [](Descriptor& d) { d.Definition = std::make_shared<Plain>("AITHER", "aither-title-v2"); }, true},
      {"validation id", [](Descriptor& d) { d.Validation.ID = "aither-region-v1"; }, true},
      {"release-name policy id", [](Descriptor& d) { d.ReleaseNamePolicy.ID = "unit3d/canonical/v2"; }, true},
      {"rule flag",
       [](Descriptor& d) {
         auto rules = std::make_shared<RuleSet>(*d.Rules);
         rules->BlockDVDRip = true;
         d.Rules = rules;
       },
       true},
      {"no rules", [](Descriptor& d) { d.Rules = nullptr; }, true},
      {"empty rule set in place of none",
       [](Descriptor& d) { d.Rules = std::make_shared<RuleSet>(); }, true},
      {"banned-group entry", [](Descriptor& d) { d.BannedGroups.back() = "YTS"; }, true},
      {"no banned groups", [](Descriptor& d) { d.BannedGroups.clear(); }, true},
      {"cooldown", [](Descriptor& d) {
         d.DataPolicy = std::make_shared<DataLookupPolicy>(DataLookupPolicy{.Cooldown = std::chrono::seconds(16)});
       }, true},
      {"API-key resolver removed",
       [](Descriptor& d) {
         auto auth = std::make_shared<AuthPolicy>(*d.AuthPolicy);
         auth->ResolveAPIKey = nullptr;
         d.AuthPolicy = auth;
       },
       true},
      {"requirements resolver added",
       [](Descriptor& d) {
         auto auth = std::make_shared<AuthPolicy>(*d.AuthPolicy);
         auth->ResolveRequirements = [](const config::Config&, const config::TrackerConfig&) {
           return EffectiveAuthRequirements{};
         };
         d.AuthPolicy = auth;
       },
       true},
      {"auth message", [](Descriptor& d) {
         auto auth = std::make_shared<AuthPolicy>(*d.AuthPolicy);
         auth->MissingAPIKeyMessage = "set it";
         d.AuthPolicy = auth;
       }, true},
      {"claim policy declared", [](Descriptor& d) { d.ClaimPolicy = std::make_shared<ClaimPolicy>(); }, true},
      {"image host", [](Descriptor& d) {
         d.ImageHost = std::make_shared<ImageHostPolicy>(ImageHostPolicy{.AllowedHosts = {"imgbox"}});
       }, true},
      {"auth capability", [](Descriptor& d) {
         d.AuthCapability = std::make_shared<api::TrackerAuthCapability>(api::TrackerAuthCapability{.TrackerID = "AITHER"});
       }, true},
      {"description group", [](Descriptor& d) { d.DescriptionGroup = "unit3d"; }, true},
      {"upload content mode", [](Descriptor& d) { d.UploadContentMode = UploadContentNone; }, true},
  };
  for (const auto& c : cases) {
    Descriptor d = base();
    c.change(d);
    if (c.changes) {
      EXPECT_NE(fingerprint(d), want) << c.name;
    } else {
      EXPECT_EQ(fingerprint(d), want) << c.name;
    }
  }
  // The fingerprint reads the descriptor only: computing it twice gives the same value.
  Plain::flip = true;
  EXPECT_EQ(fingerprint(base()), want);
}

TEST(CatalogDescriptors, CapabilityFlags) {
  struct Case {
    std::string name;
    std::function<void(Descriptor&)> change;
    api::TrackerCapabilityDescriptor want;
  } cases[] = {
      {"bare, no content", [](Descriptor& d) { d.UploadContentMode = UploadContentNone; },
       {.DuplicateSearch = true}},
      {"validation check alone counts as rules",
       [](Descriptor& d) {
         d.UploadContentMode = UploadContentNone;
         d.Validation = NoExtraValidationPolicy("x-v1");
       },
       {.DuplicateSearch = true, .Rules = true}},
      {"screenshots", [](Descriptor& d) { d.UploadContentMode = UploadContentScreenshots; },
       {.DuplicateSearch = true, .ScreenshotRequirement = true}},
      {"optional description", [](Descriptor& d) { d.UploadContentMode = UploadContentOptionalDescription; },
       {.DuplicateSearch = true, .ScreenshotRequirement = true, .Description = true}},
      {"declared policies",
       [](Descriptor& d) {
         d.UploadContentMode = UploadContentNone;
         d.Metadata = std::make_shared<TrackerMetadataPolicy>();
         d.MetadataLocale = " pt-BR ";
         d.ClaimPolicy = std::make_shared<ClaimPolicy>();
         d.AuthResolver = [](const Context&, const config::TrackerConfig&, const std::string&,
                             const api::TrackerAuthLoginRequest&) -> Result<void> { return {}; };
         d.BannedGroups = {"EVO"};
         d.BannedPolicy = std::make_shared<BannedGroupPolicy>();
         d.ImageHost = std::make_shared<ImageHostPolicy>();
         d.UploadArtifact = std::make_shared<UploadArtifactPolicy>();
       },
       {.DuplicateSearch = true, .Metadata = true, .LocalizedMetadata = true, .Claims = true, .Authentication = true,
        .StaticBannedGroups = true, .DynamicBannedGroups = true, .ImageHosting = true,
        .TorrentPersonalization = true}},
      {"blank locale", [](Descriptor& d) {
         d.UploadContentMode = UploadContentNone;
         d.MetadataLocale = "  ";
       }, {.DuplicateSearch = true}},
  };
  for (const auto& c : cases) {
    Descriptor d;
    d.Definition = std::make_shared<Plain>("X");
    c.change(d);
    EXPECT_EQ(catalogCapabilities(d), c.want) << c.name;
  }
}

TEST(CatalogDescriptors, EntriesInNameOrder) {
  EXPECT_TRUE(CatalogDescriptors(nullptr)->empty());
  auto reg = Registry::New();
  EXPECT_TRUE(CatalogDescriptors(reg.get())->empty());

  for (std::string name : {"ZED", "ALPHA"}) {
    Descriptor d;
    d.Name = name;
    d.Definition = std::make_shared<Plain>(name);
    d.BaseURL = "https://" + name + ".example/";
    d.UploadContentMode = UploadContentNone;
    d.Aliases = {name + "X"};
    ASSERT_TRUE(reg->RegisterDescriptor(d));
  }
  auto got = CatalogDescriptors(reg.get());
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->size(), 2u);
  const auto& alpha = got->at(0);
  EXPECT_EQ(alpha.TrackerID.str(), "ALPHA");
  EXPECT_EQ(alpha.Aliases, std::vector<std::string>{"ALPHAX"});
  EXPECT_EQ(alpha.Family, "standalone");
  EXPECT_EQ(alpha.BaseURL, "https://ALPHA.example");
  EXPECT_EQ(alpha.UploadContentMode, "none");
  EXPECT_EQ(alpha.ProjectorVersion, "standalone-v2");
  EXPECT_EQ(alpha.PolicyFingerprint, *descriptorPolicyFingerprint(*reg->LookupDescriptor("ALPHA")));
  EXPECT_TRUE(alpha.Capabilities.Rules);  // the no-extra-validation binding has a check
  EXPECT_EQ(got->at(1).TrackerID.str(), "ZED");
  EXPECT_NE(got->at(1).PolicyFingerprint, alpha.PolicyFingerprint);
}

}  // namespace catalog_descriptors_test
