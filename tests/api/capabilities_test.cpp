#include "api/capabilities.h"

#include <gtest/gtest.h>

namespace strev::api {
namespace capabilities_test {

// A repository that serves only the upload ledger and description reuse.
class PartialRepository final : public UploadLedgerRepository, public DescriptionReuseRepository {
 public:
  Result<void> CreateUploadRecord(Context&, const UploadRecord&) override { return Ok(); }
  Result<std::vector<UploadRecord>> ListUploadHistoryByPath(Context&, std::string_view) override {
    return std::vector<UploadRecord>{};
  }
  Result<void> UpdateLatestUploadRecordStatus(Context&, std::string_view, std::string_view,
                                              std::string_view) override {
    return Ok();
  }
  Result<std::optional<ReusableDescription>> LoadReusableDescription(Context&, std::string_view) override {
    return std::optional<ReusableDescription>{};
  }
};

// Validate looks at presence only, so ports that are never called can point at a placeholder
// that shares the ownership of a dummy object.
template <class Port>
std::shared_ptr<Port> placeholder() {
  static int dummy = 0;
  return std::shared_ptr<Port>(std::shared_ptr<int>(), reinterpret_cast<Port*>(&dummy));
}

RepositoryCapabilities::Ports allRequired() {
  RepositoryCapabilities::Ports ports;
  ports.ReleaseState = placeholder<ReleaseStateRepository>();
  ports.Prepared = placeholder<PreparedReleaseRepository>();
  ports.MetadataEvidence = placeholder<MetadataEvidenceRepository>();
  ports.Selections = placeholder<ReleaseSelectionRepository>();
  ports.History = placeholder<HistoryRepository>();
  ports.Uploads = placeholder<UploadLedgerRepository>();
  ports.Trackers = placeholder<TrackerStateRepository>();
  ports.Media = placeholder<MediaAssetRepository>();
  ports.Workflows = placeholder<ReleaseWorkflowStateRepository>();
  return ports;
}

TEST(RepositoryCapabilitiesTest, FromTakesWhatTheRepositoryImplements) {
  auto repository = std::make_shared<PartialRepository>();
  RepositoryCapabilities caps = RepositoryCapabilitiesFrom(repository);
  EXPECT_FALSE(caps.IsZero());
  EXPECT_EQ(caps.Uploads().get(), static_cast<UploadLedgerRepository*>(repository.get()));
  EXPECT_EQ(caps.DescriptionReuse().get(), static_cast<DescriptionReuseRepository*>(repository.get()));
  EXPECT_EQ(caps.History(), nullptr);
  EXPECT_EQ(caps.Workflows(), nullptr);
  auto invalid = caps.Validate();
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().message(), "api: release state repository is required");

  EXPECT_TRUE(RepositoryCapabilitiesFrom(std::make_shared<int>(1)).IsZero());
  EXPECT_TRUE(RepositoryCapabilities().IsZero());
}

TEST(RepositoryCapabilitiesTest, ValidateOrderAndOptionalPorts) {
  EXPECT_TRUE(RepositoryCapabilities(allRequired()).Validate());

  struct Case {
    void (*drop)(RepositoryCapabilities::Ports&);
    std::string want;
  } cases[] = {
      {[](auto& p) { p.Prepared = nullptr; }, "api: prepared release repository is required"},
      {[](auto& p) { p.MetadataEvidence = nullptr; }, "api: metadata evidence repository is required"},
      {[](auto& p) { p.Selections = nullptr; }, "api: release selection repository is required"},
      {[](auto& p) { p.History = nullptr; }, "api: history repository is required"},
      {[](auto& p) { p.Uploads = nullptr; }, "api: upload ledger repository is required"},
      {[](auto& p) { p.Trackers = nullptr; }, "api: tracker state repository is required"},
      {[](auto& p) { p.Media = nullptr; }, "api: media asset repository is required"},
      {[](auto& p) { p.Workflows = nullptr; }, "api: release workflow state repository is required"},
      {[](auto& p) {
         p.History = nullptr;
         p.Workflows = nullptr;
       },
       "api: history repository is required"},
  };
  for (const auto& c : cases) {
    auto ports = allRequired();
    c.drop(ports);
    auto got = RepositoryCapabilities(ports).Validate();
    ASSERT_FALSE(got) << c.want;
    EXPECT_EQ(got.error().message(), c.want);
  }
}

}  // namespace capabilities_test
}  // namespace strev::api
