// The in-memory private resource store: keys, expiry, consumption, invalidation and the
// release of dropped values.
#include <gtest/gtest.h>

#include "releaseworkflow/errors.h"
#include "releaseworkflow/memory_private_store.h"

namespace strev::releaseworkflow {
namespace memory_private_store_test {

// Counts how often the store released it.
class Counted final : public ReleasablePrivateResource {
 public:
  explicit Counted(int* releases) : releases_(releases) {}
  Result<void> Release() override {
    ++*releases_;
    return Error::New("ignored");
  }

 private:
  int* releases_;
};

const api::WorkflowID kWorkflow("workflow_1");

class MemoryStoreTest : public ::testing::Test {
 protected:
  MemoryPrivateResourceStore store_;
  Time now_ = Time::FromCivil(2026, 3, 14, 12);
  int releases_ = 0;
};

TEST_F(MemoryStoreTest, KeysNeedOwnerWorkflowAndIdAndTrimOwnerAndId) {
  EXPECT_EQ(store_.PutWithoutExpiry(" ", kWorkflow, "media:1", MakePrivateRecord(1)).error().message(),
            "private resource owner, workflow, and id are required");
  EXPECT_FALSE(store_.PutWithoutExpiry("cli", api::WorkflowID(), "media:1", MakePrivateRecord(1)));
  EXPECT_FALSE(store_.Get("cli", kWorkflow, "  ", now_));
  ASSERT_TRUE(store_.PutWithoutExpiry(" cli ", kWorkflow, " media:1 ", MakePrivateRecord(41)));
  auto value = store_.Get("cli", kWorkflow, "media:1", now_);
  ASSERT_TRUE(value);
  EXPECT_EQ(*PrivateRecordValue<int>(*value), 41);
  // The workflow id is taken as given.
  EXPECT_FALSE(store_.Get("cli", api::WorkflowID(" workflow_1"), "media:1", now_));
}

TEST_F(MemoryStoreTest, PutNeedsAnExpiryAndAReadAtTheExpiryDropsTheValueOnce) {
  EXPECT_EQ(store_.Put("cli", kWorkflow, "preview:1", MakePrivateRecord(1), Time()).error().message(),
            "private resource expiry is required");
  ASSERT_TRUE(store_.Put("cli", kWorkflow, "preview:1", std::make_shared<Counted>(&releases_), now_));
  auto expired = store_.Get("cli", kWorkflow, "preview:1", now_);
  ASSERT_FALSE(expired);
  EXPECT_TRUE(expired.error().Is(ErrPrivateResourceUnavailable));
  EXPECT_EQ(releases_, 1);
  EXPECT_TRUE(store_.Get("cli", kWorkflow, "preview:1", now_).error().Is(ErrPrivateResourceUnavailable));
  EXPECT_EQ(releases_, 1);
}

TEST_F(MemoryStoreTest, ConsumedUntilPutAgain) {
  ASSERT_TRUE(store_.PutWithoutExpiry("cli", kWorkflow, "upload-plan:1", std::make_shared<Counted>(&releases_)));
  ASSERT_TRUE(store_.Consume("cli", kWorkflow, "upload-plan:1", now_));
  EXPECT_EQ(releases_, 0);  // handed to the reader, not released
  EXPECT_TRUE(store_.Consume("cli", kWorkflow, "upload-plan:1", now_).error().Is(ErrPrivateResourceConsumed));
  EXPECT_TRUE(store_.Get("cli", kWorkflow, "upload-plan:1", now_).error().Is(ErrPrivateResourceConsumed));
  ASSERT_TRUE(store_.PutWithoutExpiry("cli", kWorkflow, "upload-plan:1", MakePrivateRecord(2)));
  EXPECT_TRUE(store_.Get("cli", kWorkflow, "upload-plan:1", now_));
}

TEST_F(MemoryStoreTest, DeleteReleasesAndIgnoresUnknownOrInvalidKeys) {
  store_.Delete("cli", kWorkflow, "media:absent");
  store_.Delete("cli", kWorkflow, " ");
  ASSERT_TRUE(store_.PutWithoutExpiry("cli", kWorkflow, "media:1", std::make_shared<Counted>(&releases_)));
  store_.Delete("cli", kWorkflow, "media:1");
  EXPECT_EQ(releases_, 1);
  EXPECT_TRUE(store_.Get("cli", kWorkflow, "media:1", now_).error().Is(ErrPrivateResourceUnavailable));
}

TEST_F(MemoryStoreTest, InvalidationKeepsOnlyTheListedResourcesOfThatWorkflow) {
  ASSERT_TRUE(store_.PutWithoutExpiry("cli", kWorkflow, "media:1", std::make_shared<Counted>(&releases_)));
  ASSERT_TRUE(store_.PutWithoutExpiry("cli", kWorkflow, "dupe:1", std::make_shared<Counted>(&releases_)));
  ASSERT_TRUE(store_.PutWithoutExpiry("cli", kWorkflow, "upload-plan:1", MakePrivateRecord(1)));
  ASSERT_TRUE(store_.Consume("cli", kWorkflow, "upload-plan:1", now_));
  ASSERT_TRUE(store_.PutWithoutExpiry("cli", api::WorkflowID("workflow_2"), "media:1", MakePrivateRecord(1)));
  ASSERT_TRUE(store_.PutWithoutExpiry("web", kWorkflow, "media:1", MakePrivateRecord(1)));

  ASSERT_TRUE(store_.InvalidateWorkflowExcept("", kWorkflow, {}));
  ASSERT_TRUE(store_.InvalidateWorkflowExcept("cli", api::WorkflowID(), {}));
  EXPECT_EQ(releases_, 0);

  ASSERT_TRUE(store_.InvalidateWorkflowExcept(" cli ", kWorkflow, {"dupe:1", " "}));
  EXPECT_EQ(releases_, 1);
  EXPECT_TRUE(store_.Get("cli", kWorkflow, "dupe:1", now_));
  EXPECT_TRUE(store_.Get("cli", kWorkflow, "media:1", now_).error().Is(ErrPrivateResourceUnavailable));
  // The consumed mark went with the rest.
  EXPECT_TRUE(store_.Get("cli", kWorkflow, "upload-plan:1", now_).error().Is(ErrPrivateResourceUnavailable));
  EXPECT_TRUE(store_.Get("cli", api::WorkflowID("workflow_2"), "media:1", now_));
  EXPECT_TRUE(store_.Get("web", kWorkflow, "media:1", now_));
}

}  // namespace memory_private_store_test
}  // namespace strev::releaseworkflow
