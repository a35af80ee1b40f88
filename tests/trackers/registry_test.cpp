#include "trackers/registry.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/strings.h"

namespace registry_test {

using namespace strev;
using namespace strev::trackers;

// A definition whose capabilities are switched on by filling the fields.
class FakeDefinition : public Definition,
                       public BaseURLProvider,
                       public FamilyProvider,
                       public ImageHostPolicyProvider,
                       public AuthCapabilityDescriptorProvider,
                       public UploadContentModeProvider,
                       public ArtifactPolicyProvider {
 public:
  FakeDefinition(std::string name, std::string url, std::string family = "unit3d")
      : name_(std::move(name)), url_(std::move(url)), family_(std::move(family)) {}
  std::string Name() const override { return name_; }
  PrepareOutcome Prepare(const Context&, const PreparationInput&) const override {
    return std::unexpected(NewPreparationFailure(name_, "fake", "not used"));
  }
  std::string DefaultBaseURL() const override { return url_; }
  Family TrackerFamily() const override { return Family{family_}; }
  std::shared_ptr<const trackers::ImageHostPolicy> ImageHostPolicy() const override { return hosts; }
  std::shared_ptr<const api::TrackerAuthCapability> AuthCapabilityDescriptor() const override { return auth; }
  trackers::UploadContentMode UploadContentMode() const override { return mode; }
  std::shared_ptr<const trackers::ArtifactPolicy> ArtifactPolicy() const override { return artifact; }

  std::shared_ptr<const trackers::ImageHostPolicy> hosts;
  std::shared_ptr<const api::TrackerAuthCapability> auth;
  trackers::UploadContentMode mode{"screenshots"};
  std::shared_ptr<const trackers::ArtifactPolicy> artifact;

 private:
  std::string name_, url_, family_;
};

// A definition with no capability at all: every field takes the registry's defaults.
class BareDefinition : public Definition {
 public:
  explicit BareDefinition(std::string name) : name_(std::move(name)) {}
  std::string Name() const override { return name_; }
  PrepareOutcome Prepare(const Context&, const PreparationInput&) const override {
    return std::unexpected(NewPreparationFailure(name_, "fake", "not used"));
  }

 private:
  std::string name_;
};

std::shared_ptr<FakeDefinition> fake(std::string name, std::string url = "https://example.org") {
  return std::make_shared<FakeDefinition>(std::move(name), std::move(url));
}

TEST(Registry, LookupsTrimUpperCaseAndFollowAliases) {
  auto reg = Registry::New();
  Descriptor d;
  d.Name = " aither ";
  d.Definition = fake("AITHER", "https://aither.example//");
  d.BaseURL = "https://aither.example//";
  d.Aliases = {"ath", " ATH ", "Aith"};
  ASSERT_TRUE(reg->RegisterDescriptor(d));
  for (std::string name : {" aither ", "AITHER", "ath", "aItH"}) {
    auto got = reg->LookupDescriptor(name);
    ASSERT_TRUE(got) << name;
    EXPECT_EQ(got->Name, "AITHER");
  }
  EXPECT_FALSE(reg->LookupDescriptor("  "));
  auto got = reg->LookupDescriptor("aither");
  EXPECT_EQ(got->Aliases, (std::vector<std::string>{"ATH", "AITH"}));
  EXPECT_EQ(got->BaseURL, "https://aither.example");
  EXPECT_EQ(got->DisplayName, "AITHER");
  EXPECT_EQ(reg->Names(), std::vector<std::string>{"AITHER"});
}

struct RegistrationCase {
  std::string label;
  std::function<Descriptor()> make;
  std::string want;
};

TEST(Registry, RegistrationErrors) {
  auto base = [](std::string name = "NEW") {
    Descriptor d;
    d.Name = name;
    d.Definition = fake(name);
    d.BaseURL = "https://new.example";
    d.UploadContentMode = UploadContentMode{"none"};
    return d;
  };
  std::vector<RegistrationCase> cases = {
      {"nil definition", [] { return Descriptor{}; }, "trackers: definition is nil"},
      {"blank name", [&] { auto d = base(); d.Name = "  "; return d; }, "trackers: definition has empty name"},
      {"name mismatch", [&] { auto d = base(); d.Name = "other"; return d; },
       "trackers: descriptor name OTHER does not match definition name NEW"},
      {"registered twice", [&] { return base("aither"); }, "trackers: definition already registered: AITHER"},
      {"blank alias", [&] { auto d = base(); d.Aliases = {"  "}; return d; }, "trackers: definition NEW has invalid alias"},
      {"alias equals name", [&] { auto d = base(); d.Aliases = {"new"}; return d; },
       "trackers: definition NEW has invalid alias"},
      {"name is an alias", [&] { return base("ath"); }, "trackers: definition name ATH conflicts with alias owned by AITHER"},
      {"alias is a name", [&] { auto d = base(); d.Aliases = {"aither"}; return d; },
       "trackers: definition NEW alias AITHER conflicts with AITHER"},
      {"alias is an alias", [&] { auto d = base(); d.Aliases = {"Ath"}; return d; },
       "trackers: definition NEW alias ATH conflicts with AITHER"},
      {"http", [&] { auto d = base(); d.BaseURL = "http://new.example"; return d; },
       "trackers: definition NEW has invalid HTTPS base URL \"http://new.example\""},
      {"no host", [&] { auto d = base(); d.BaseURL = "https:///path"; return d; },
       "trackers: definition NEW has invalid HTTPS base URL \"https:///path\""},
      {"empty url", [&] { auto d = base(); d.Definition = std::make_shared<BareDefinition>("NEW"); d.BaseURL = " / "; return d; },
       "trackers: definition NEW has empty base URL"},
      {"family", [&] { auto d = base(); d.Family = Family{"gazelle"}; d.ReleaseNamePolicy = CanonicalReleaseNamePolicy(); return d; },
       "trackers: definition NEW has invalid family \"gazelle\""},
      {"content mode", [&] { auto d = base(); d.Definition = std::make_shared<BareDefinition>("NEW"); d.UploadContentMode = UploadContentMode{"all"}; return d; },
       "trackers: definition NEW has invalid upload content mode \"all\""},
      {"identity without group", [&] {
         auto d = base();
         d.TorrentIdentity = std::make_shared<TorrentIdentityPolicy>(TorrentIdentityPolicy{.DetailIDPattern = R"(/torrents/\d+)"});
         return d;
       },
       "trackers: definition NEW has invalid torrent ID pattern \"/torrents/\\\\d+\""},
      {"negative menus", [&] {
         auto d = base();
         d.WorkflowMedia = std::make_shared<WorkflowMediaRequirements>(WorkflowMediaRequirements{.DVDMenuCount = -1});
         return d;
       },
       "trackers: definition NEW has negative DVD menu requirement"},
      {"owned host twice", [&] {
         auto d = base();
         d.ImageHost = std::make_shared<ImageHostPolicy>(ImageHostPolicy{.OwnedHosts = {"Img.Aither.Example"}});
         return d;
       },
       "trackers: image host img.aither.example is owned by both AITHER and NEW"},
      {"auth capability name", [&] {
         auto d = base();
         d.AuthCapability = std::make_shared<api::TrackerAuthCapability>(api::TrackerAuthCapability{.TrackerID = "x"});
         return d;
       },
       "trackers: auth capability name X does not match definition name NEW"},
      {"release-name policy", [&] {
         auto d = base();
         d.ReleaseNamePolicy = CanonicalReleaseNamePolicy();
         d.ReleaseNamePolicy.ID = "unversioned";
         return d;
       },
       "trackers: definition NEW has invalid release-name policy: release-name policy id \"unversioned\" is not versioned"},
      {"validation policy", [&] {
         auto d = base();
         d.Validation.ID = "checkless-v1";
         return d;
       },
       "trackers: definition NEW has invalid validation policy: validation policy check is required"},
  };
  for (const auto& c : cases) {
    auto reg = Registry::New();
    Descriptor first;
    first.Name = "AITHER";
    first.Definition = fake("AITHER");
    first.BaseURL = "https://aither.example";
    first.Aliases = {"ATH"};
    first.ImageHost = std::make_shared<ImageHostPolicy>(ImageHostPolicy{.OwnedHosts = {"img.aither.example"}});
    ASSERT_TRUE(reg->RegisterDescriptor(first));
    auto got = reg->RegisterDescriptor(c.make());
    ASSERT_FALSE(got) << c.label;
    EXPECT_EQ(got.error().message(), c.want) << c.label;
    EXPECT_EQ(reg->Names(), std::vector<std::string>{"AITHER"}) << c.label;
  }
}

TEST(Registry, AcceptedURLFormsAndDefaults) {
  auto reg = Registry::New();
  auto def = fake("blu", " HTTPS://blu.example/// ");
  ASSERT_TRUE(reg->Register(def));
  auto d = reg->LookupDescriptor("blu");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->BaseURL, "HTTPS://blu.example");
  EXPECT_EQ(d->ProjectorVersion, "unit3d-v2");
  EXPECT_EQ(d->Validation.ID, "blu-no-extra-validation-v1");
  ASSERT_TRUE(d->TorrentIdentity);
  EXPECT_EQ(d->TorrentIdentity->DetailIDPattern, "(?i)/torrents/(\\d+)");
  EXPECT_EQ(d->TorrentIdentity->TrackerURLPatterns, std::vector<std::string>{"https://blu.example"});
  ASSERT_TRUE(d->DupePolicy);  // the compatibility policy stands in
  EXPECT_FALSE(d->Rules);      // undeclared stays absent
  EXPECT_FALSE(reg->LookupRules("blu"));
  EXPECT_FALSE(reg->LookupArtifactPolicy("blu"));

  auto bare = std::make_shared<BareDefinition>("plain");
  Descriptor desc;
  desc.Name = "plain";
  desc.Definition = bare;
  desc.BaseURL = "https://plain.example";
  desc.UploadContentMode = UploadContentMode{"none"};
  ASSERT_TRUE(reg->RegisterDescriptor(desc));
  auto p = reg->LookupDescriptor("PLAIN");
  EXPECT_EQ(p->Family.str(), "standalone");
  EXPECT_EQ(p->ProjectorVersion, "standalone-v2");
  EXPECT_FALSE(p->TorrentIdentity);  // the default identity is for UNIT3D trackers only
}

TEST(Registry, AuthCapabilityIsCopiedNotChanged) {
  auto def = fake("hdb");
  auto shared = std::make_shared<api::TrackerAuthCapability>(api::TrackerAuthCapability{.TrackerID = " hdb ", .Notes = {"n"}});
  def->auth = shared;
  auto a = Registry::New();
  auto b = Registry::New();
  ASSERT_TRUE(a->Register(def));
  ASSERT_TRUE(b->Register(def));
  EXPECT_EQ(shared->TrackerID, " hdb ");  // the definition's own record is left alone
  auto got = a->LookupAuthCapability("HDB");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->TrackerID, "HDB");
  EXPECT_EQ(got->Notes, std::vector<std::string>{"n"});
}

TEST(Registry, PriorityFollowsConfiguredOrderThenUNIT3D) {
  auto reg = Registry::New();
  ASSERT_TRUE(reg->Register(fake("BLU")));
  ASSERT_TRUE(reg->Register(fake("AITHER")));
  auto ptp = std::make_shared<FakeDefinition>("PTP", "https://ptp.example", "standalone");
  ASSERT_TRUE(reg->Register(ptp));
  EXPECT_EQ(reg->Priority(), (std::vector<std::string>{"aither", "blu"}));
  reg->SetPriorityOrder({" Aither", "ptp", "", "AITHER"});
  EXPECT_EQ(reg->PriorityOrder(), (std::vector<std::string>{"aither", "ptp"}));
  EXPECT_EQ(reg->Priority(), (std::vector<std::string>{"aither", "ptp", "blu"}));
  EXPECT_EQ(reg->NamesByFamily(FamilyUNIT3D), (std::vector<std::string>{"AITHER", "BLU"}));
}

TEST(Registry, ImageHostOwnerAndCopies) {
  auto reg = Registry::New();
  auto def = fake("AITHER");
  def->hosts = std::make_shared<ImageHostPolicy>(ImageHostPolicy{.AllowedHosts = {" PTPImg ", "ptpimg"}, .OwnedHosts = {"Own.Example"}});
  def->artifact = std::make_shared<ArtifactPolicy>(ArtifactPolicy{.MaxPieceSizeMiB = 16});
  ASSERT_TRUE(reg->Register(def));
  EXPECT_EQ(reg->OwnerForImageHost(" OWN.example "), "AITHER");
  EXPECT_EQ(reg->OwnerForImageHost(""), "");
  auto hosts = reg->LookupImageHostPolicy("aither");
  ASSERT_TRUE(hosts);
  EXPECT_EQ(hosts->AllowedHosts, std::vector<std::string>{"ptpimg"});
  EXPECT_EQ(reg->LookupArtifactPolicy("aither")->MaxPieceSizeMiB, 16);
}

// A tracker whose data lookup, claim check, session and state capabilities are all declared.
class ServiceDefinition final : public BareDefinition,
                                public BaseURLProvider,
                                public EditionFeatureProvider,
                                public DataLookupFactory,
                                public ClaimCheckerFactory,
                                public ConnectionProbeProvider,
                                public AuthSessionProvider,
                                public AuthStateManagerProvider,
                                public DataLookupConfigProvider,
                                public InputSchemaProvider,
                                public UploadContentModeProvider {
 public:
  ServiceDefinition() : BareDefinition("svc") {}
  std::string DefaultBaseURL() const override { return "https://svc.example"; }
  trackers::UploadContentMode UploadContentMode() const override { return UploadContentNone; }
  trackers::EditionFeatureResolver EditionFeatureResolver() const override {
    return [](const api::UploadSubject&) {
      return std::vector<api::TrackerEditionFeature>{api::TrackerEditionFeature{.Label = "Criterion"}};
    };
  }
  std::shared_ptr<DataLookup> NewDataLookup(const config::Config&, const httpclient::Client&,
                                            std::shared_ptr<api::Logger>) const override {
    return nullptr;
  }
  std::shared_ptr<ClaimChecker> NewClaimChecker(const config::Config&, std::shared_ptr<api::Logger>) const override {
    return nullptr;
  }
  trackers::ConnectionProbe ConnectionProbe() const override { return {.UnverifiedReason = "no safe request"}; }
  trackers::AuthSessionResolver AuthSessionResolver() const override {
    return [](const Context&, const config::TrackerConfig&, const std::string&,
              const api::TrackerAuthLoginRequest& req) -> Result<void> {
      if (req.Code.empty()) return std::unexpected(Errorf("code needed"));
      return {};
    };
  }
  std::shared_ptr<trackers::AuthStateManager> AuthStateManager() const override { return nullptr; }
  bool DataLookupConfigured(const config::Config& cfg) const override {
    return trackerConfigFor("SVC", cfg).APIKey != "";
  }
  std::shared_ptr<const api::TrackerQuestionnaire> InputSchema(const api::UploadSubject&) const override {
    return schema;
  }
  std::shared_ptr<api::TrackerQuestionnaire> schema = std::make_shared<api::TrackerQuestionnaire>();
};

TEST(Registry, ServiceCapabilitiesAreKeptAndAskedThroughLookups) {
  auto def = std::make_shared<ServiceDefinition>();
  auto reg = Registry::New();
  ASSERT_TRUE(reg->Register(def)) << reg->Register(def).error().message();

  auto d = reg->LookupDescriptor("SVC");
  ASSERT_TRUE(d);
  ASSERT_TRUE(d->EditionFeatures);
  EXPECT_EQ(d->EditionFeatures(api::UploadSubject{}).at(0).Label, "Criterion");
  ASSERT_TRUE(d->ConnectionProbe);
  EXPECT_EQ(d->ConnectionProbe->UnverifiedReason, "no safe request");
  EXPECT_FALSE(d->AuthStateManager);  // declared absent stays absent

  // The factories are the definition itself.
  auto data = reg->LookupDataFactory(" svc ");
  ASSERT_TRUE(data);
  EXPECT_EQ(static_cast<const void*>(data->get()), static_cast<const void*>(static_cast<const DataLookupFactory*>(def.get())));
  auto claims = reg->LookupClaimCheckerFactory("svc");
  ASSERT_TRUE(claims);
  EXPECT_EQ(static_cast<const void*>(claims->get()),
            static_cast<const void*>(static_cast<const ClaimCheckerFactory*>(def.get())));
  auto session = reg->LookupAuthSessionResolver("SVC");
  ASSERT_TRUE(session);
  EXPECT_FALSE((*session)(Context::Background(), {}, "db", {}));
  EXPECT_TRUE((*session)(Context::Background(), {}, "db", {.Code = "123456"}));
  EXPECT_FALSE(reg->LookupAuthStateManager("SVC"));

  config::Config cfg;
  EXPECT_EQ(reg->DataLookupConfigured("svc", cfg), std::optional<bool>(false));
  cfg.Trackers.Trackers["svc"].APIKey = "k";
  EXPECT_EQ(reg->DataLookupConfigured("svc", cfg), std::optional<bool>(true));

  // The schema handed out is the caller's own record.
  def->schema->Fields.push_back({});
  auto schema = reg->InputSchema("svc", {});
  ASSERT_TRUE(schema);
  schema->Fields.clear();
  EXPECT_EQ(def->schema->Fields.size(), 1u);

  // A tracker without these capabilities answers nothing, and so does an unknown one.
  ASSERT_TRUE(reg->Register(fake("BLU")));
  for (std::string name : {"BLU", "NOPE"}) {
    EXPECT_FALSE(reg->LookupDataFactory(name)) << name;
    EXPECT_FALSE(reg->LookupClaimCheckerFactory(name)) << name;
    EXPECT_FALSE(reg->LookupAuthSessionResolver(name)) << name;
    EXPECT_FALSE(reg->DataLookupConfigured(name, cfg)) << name;
    EXPECT_FALSE(reg->InputSchema(name, {})) << name;
  }
  EXPECT_FALSE(reg->LookupDescriptor("BLU")->ConnectionProbe);
}

TEST(Registry, TrackerConfigAndErrorPrefix) {
  config::Config cfg;
  cfg.Trackers.Trackers["blu"].APIKey = "k";
  EXPECT_EQ(trackerConfigFor("Blu", cfg).APIKey, "k");
  EXPECT_EQ(trackerConfigFor("  ", cfg).APIKey, "");
  auto cause = Error::Sentinel("boom");
  auto wrapped = wrapTrackerError(cause);
  EXPECT_EQ(wrapped.message(), "trackers: boom");
  EXPECT_TRUE(wrapped.Is(cause));
}

}  // namespace registry_test
