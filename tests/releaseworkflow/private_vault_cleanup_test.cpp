// The vault's bulk operations on real directories: workflow invalidation and deletion,
// cleanup of expired and consumed resources, and what a put killed half way leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/crypto.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/private_vault.h"
#include "services/db/test_support.h"

namespace strev::releaseworkflow {
namespace private_vault_cleanup_test {

namespace fs = std::filesystem;
using db::testing::ChildEnv;
using db::testing::ChildProcess;
using db::testing::TempDir;

constexpr std::string_view kKind = "test/cleanup-blob/v1";
constexpr std::string_view kKeptKind = "hdr/analysis/v1";
constexpr const char* kEnvRoot = "STREV_VAULT_KILL_ROOT";

class Payload final : public DurablePrivateResource, public ReleasablePrivateResource {
 public:
  Payload(std::string kind, std::string bytes, int* releases)
      : kind_(std::move(kind)), bytes_(std::move(bytes)), releases_(releases) {}
  Result<Encoded> MarshalPrivateResource() const override { return Encoded{kind_, bytes_}; }
  Result<void> Release() override {
    if (releases_ != nullptr) ++*releases_;
    return Ok();
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string kind_;
  std::string bytes_;
  int* releases_;
};

class InProcess final : public ReleasablePrivateResource {
 public:
  explicit InProcess(int* releases) : releases_(releases) {}
  Result<void> Release() override {
    ++*releases_;
    return Ok();
  }

 private:
  int* releases_;
};

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void putText(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string digestPath(const std::string& root, std::string_view owner, std::string_view workflow,
                       std::string_view id) {
  std::string input(owner);
  input += '\0';
  input += workflow;
  input += '\0';
  input += id;
  const std::string kd = Sha256Hex(input);
  return root + "/" + kd.substr(0, 2) + "/" + kd;
}

std::unique_ptr<PrivateArtifactVault> openVault(const std::string& root, int* releases,
                                                std::shared_ptr<api::Logger> logger = nullptr) {
  auto decode = [releases](std::string_view kind) {
    return [releases, kind = std::string(kind)](std::string_view bytes) -> Result<PrivateValue> {
      return PrivateValue(std::make_shared<Payload>(kind, std::string(bytes), releases));
    };
  };
  std::vector<PrivateResourceCodec> codecs{{std::string(kKind), decode(kKind), nullptr, false},
                                           {std::string(kKeptKind), decode(kKeptKind), nullptr, true}};
  auto vault = PrivateArtifactVault::New(root, std::move(codecs), std::move(logger));
  EXPECT_TRUE(vault) << vault.error().message();
  return vault ? std::move(*vault) : nullptr;
}

const api::WorkflowID kFlow("workflow_1");
const api::WorkflowID kOtherFlow("workflow_2");

class CleanupTest : public ::testing::Test {
 protected:
  void SetUp() override { vault_ = openVault(root(), &releases_); }
  std::string root() const { return dir_.path() + "/vault"; }
  std::string path(std::string_view id, std::string_view owner = "cli", const api::WorkflowID& flow = kFlow) {
    return digestPath(vault_->root(), owner, flow.str(), id);
  }
  PrivateValue payload(std::string bytes, std::string_view kind = kKind) {
    return std::make_shared<Payload>(std::string(kind), std::move(bytes), &releases_);
  }
  bool readable(std::string_view id, std::string_view owner = "cli", const api::WorkflowID& flow = kFlow) {
    return vault_->Get(owner, flow, id, now_).has_value();
  }

  TempDir dir_;
  std::unique_ptr<PrivateArtifactVault> vault_;
  Time now_ = Time::FromCivil(2026, 3, 14, 12);
  Time later_ = now_.Add(std::chrono::hours(1));
  int releases_ = 0;
};

TEST_F(CleanupTest, InvalidationKeepsTheListedAndReleasesTheRestOnce) {
  ASSERT_TRUE(vault_->Put("cli", kFlow, "cached", payload("c"), later_));
  ASSERT_TRUE(vault_->Put("cli", kFlow, "on-disk", payload("d"), later_));
  ASSERT_TRUE(vault_->Put("cli", kFlow, "kept", payload("k"), later_));
  ASSERT_TRUE(vault_->Put("cli", kFlow, "consumed", payload("u"), later_));
  ASSERT_TRUE(vault_->Consume("cli", kFlow, "consumed", now_));
  ASSERT_TRUE(vault_->Put("cli", kOtherFlow, "cached", payload("o"), later_));
  ASSERT_TRUE(vault_->Put("web", kFlow, "cached", payload("w"), later_));
  // A new process: "cached" is read into its cache, "on-disk" stays only on disk.
  vault_ = openVault(root(), &releases_);
  ASSERT_TRUE(readable("cached"));
  ASSERT_TRUE(vault_->Put("cli", kFlow, "local", std::make_shared<InProcess>(&releases_), later_));
  releases_ = 0;

  ASSERT_TRUE(vault_->InvalidateWorkflowExcept(" cli ", kFlow, {" kept ", "  "}));
  EXPECT_EQ(releases_, 3);  // cached, on-disk and local, each once
  EXPECT_TRUE(readable("kept"));
  for (const char* gone : {"cached", "on-disk", "local", "consumed"}) {
    SCOPED_TRACE(gone);
    EXPECT_TRUE(vault_->Get("cli", kFlow, gone, now_).error().Is(ErrPrivateResourceUnavailable));
    EXPECT_FALSE(fs::exists(path(gone) + ".json"));
    EXPECT_FALSE(fs::exists(path(gone) + ".blob"));
  }
  EXPECT_TRUE(readable("cached", "cli", kOtherFlow));
  EXPECT_TRUE(readable("cached", "web"));

  releases_ = 0;
  ASSERT_TRUE(vault_->DeleteWorkflow("cli", kFlow));
  EXPECT_EQ(releases_, 1);
  EXPECT_FALSE(fs::exists(path("kept") + ".json"));
  EXPECT_TRUE(readable("cached", "cli", kOtherFlow));
}

TEST_F(CleanupTest, WorkflowDeletionNeedsAScopeAndSkipsDamagedFiles) {
  ASSERT_TRUE(vault_->Put("cli", kFlow, "r", payload("r"), later_));
  for (auto [owner, flow] : {std::pair<std::string, std::string>{" ", "workflow_1"}, {"cli", "  "}}) {
    auto deleted = vault_->DeleteWorkflow(owner, api::WorkflowID(flow));
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().message(), "private artifact vault workflow scope is required");
  }
  EXPECT_TRUE(readable("r"));
  ASSERT_TRUE(vault_->Put("cli", kFlow, "damaged", payload("x"), later_));
  putText(path("damaged") + ".json", "{oops");
  ASSERT_TRUE(vault_->DeleteWorkflow("cli", kFlow));
  EXPECT_TRUE(fs::exists(path("damaged") + ".json"));
  EXPECT_FALSE(fs::exists(path("r") + ".json"));
}

TEST_F(CleanupTest, CleanupRemovesExpiredAndConsumedResources) {
  EXPECT_EQ(vault_->CleanupExpired(Time()).error().message(), "private artifact vault cleanup time is required");
  ASSERT_TRUE(vault_->Put("cli", kFlow, "expired", payload("e"), now_));
  ASSERT_TRUE(vault_->Put("cli", kFlow, "live", payload("l"), later_));
  ASSERT_TRUE(vault_->Put("cli", kFlow, "consumed", payload("c"), later_));
  ASSERT_TRUE(vault_->Consume("cli", kFlow, "consumed", now_));
  ASSERT_TRUE(vault_->PutWithoutExpiry("cli", kFlow, "hdr", payload("h", kKeptKind)));
  ASSERT_TRUE(vault_->Put("web", kFlow, "expired", payload("w"), now_));
  ASSERT_TRUE(vault_->Put("cli", kFlow, "local", std::make_shared<InProcess>(&releases_), now_));
  releases_ = 0;

  ASSERT_TRUE(vault_->CleanupExpired(now_.Add(std::chrono::minutes(1))));
  // "expired" of both owners (from disk, not twice through the cache) and the local value.
  EXPECT_EQ(releases_, 3);
  for (auto [owner, id] : {std::pair<std::string, std::string>{"cli", "expired"}, {"web", "expired"}, {"cli", "consumed"}}) {
    EXPECT_FALSE(fs::exists(path(id, owner) + ".json")) << owner << " " << id;
    EXPECT_TRUE(vault_->Get(owner, kFlow, id, now_).error().Is(ErrPrivateResourceUnavailable)) << owner << " " << id;
  }
  EXPECT_TRUE(readable("live"));
  // A kind kept without expiry outlives every cleanup until it is consumed.
  ASSERT_TRUE(vault_->CleanupExpired(later_.Add(std::chrono::hours(24 * 365))));
  vault_ = openVault(root(), &releases_);
  EXPECT_TRUE(readable("hdr"));
  ASSERT_TRUE(vault_->Consume("cli", kFlow, "hdr", now_));
  ASSERT_TRUE(vault_->CleanupExpired(now_));
  EXPECT_FALSE(fs::exists(path("hdr") + ".json"));
}

TEST_F(CleanupTest, DamagedMetadataIsSkippedAndOrphanBlobsAreCollected) {
  ASSERT_TRUE(vault_->Put("cli", kFlow, "expired", payload("e"), now_));
  struct Damage {
    std::string id, from, to;
  };
  const Damage damages[] = {
      {"refcount", "\"refCount\":1", "\"refCount\":0"},
      {"truncated", "\"refCount\":1}", "\"refCount\":"},
      {"renamed", "\"keyDigest\":\"", "\"keyDigest\":\"0"},
  };
  for (const auto& d : damages) {
    ASSERT_TRUE(vault_->Put("cli", kFlow, d.id, payload(d.id), now_));
    std::string md = fileText(path(d.id) + ".json");
    md.replace(md.find(d.from), d.from.size(), d.to);
    putText(path(d.id) + ".json", md);
  }
  // A blob whose metadata was never installed (a crash between the two renames).
  ASSERT_TRUE(vault_->Put("cli", kFlow, "orphan", payload("o"), later_));
  fs::remove(path("orphan") + ".json");

  auto logger = std::make_shared<db::testing::RecordingLogger>();
  vault_ = openVault(root(), &releases_, logger);
  ASSERT_TRUE(vault_->CleanupExpired(later_));
  EXPECT_FALSE(fs::exists(path("expired") + ".json"));
  EXPECT_FALSE(fs::exists(path("orphan") + ".blob"));
  for (const auto& d : damages) {
    EXPECT_TRUE(fs::exists(path(d.id) + ".json")) << d.id;
    const auto lines = logger->Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const db::testing::LogLine& line) {
      return line.level == api::LogLevel::kWarn && line.message.find(path(d.id) + ".json") != std::string::npos;
    })) << d.id;
  }
}

TEST_F(CleanupTest, AnExpiredResourceWithAChangedPayloadStopsCleanup) {
  ASSERT_TRUE(vault_->Put("cli", kFlow, "live", payload("l"), later_));
  putText(path("live") + ".blob", "changed");
  ASSERT_TRUE(vault_->Put("cli", kFlow, "expired", payload("e"), now_));
  ASSERT_TRUE(vault_->CleanupExpired(now_));  // the changed payload is still live: not looked at
  ASSERT_TRUE(vault_->Put("cli", kFlow, "expired", payload("e"), now_));
  putText(path("expired") + ".blob", "changed");
  auto cleaned = vault_->CleanupExpired(now_);
  ASSERT_FALSE(cleaned);
  EXPECT_TRUE(cleaned.error().Is(ErrPrivateResourceIntegrity));
  EXPECT_EQ(cleaned.error().message().rfind("private artifact vault decode expired resource: ", 0), 0u);
  EXPECT_TRUE(fs::exists(path("expired") + ".json"));
}

// ---- a put killed half way ----

std::string generation(int i) { return std::string(256 * 1024, static_cast<char>('a' + i % 26)) + std::to_string(i); }

// Whole when every byte of the body is the same letter and the tail names that letter.
bool whole(const std::string& bytes) {
  const size_t body = 256 * 1024;
  if (bytes.size() <= body) return false;
  const char c = bytes[0];
  if (bytes.find_first_not_of(c, 0) < body) return false;
  return static_cast<char>('a' + std::stoi(bytes.substr(body)) % 26) == c;
}

TEST(DISABLED_VaultKillChild, PutForever) {
  const std::string root = ChildEnv(kEnvRoot);
  if (root.empty()) GTEST_SKIP();
  int releases = 0;
  auto vault = openVault(root, &releases);
  const Time expiry = Time::FromCivil(2030, 1, 1);
  for (int i = 1;; ++i) {
    auto put = vault->Put("cli", kFlow, "r", std::make_shared<Payload>(std::string(kKind), generation(i), nullptr),
                          expiry);
    if (!put) std::abort();
    if (i == 1) {
      std::printf("\nCHILD-PUTTING\n");
      std::fflush(stdout);
    }
  }
}

TEST(VaultKill, APutKilledHalfWayLeavesNoCorruptResource) {
  TempDir dir;
  const std::string root = dir.path() + "/vault";
  const Time now = Time::FromCivil(2026, 3, 14, 12);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    {
      ChildProcess child("DISABLED_VaultKillChild.PutForever", {{kEnvRoot, root}});
      ASSERT_TRUE(child.WaitForLine("CHILD-PUTTING", std::chrono::seconds(30)));
      // Let the child get into later puts so that the kill lands at varying points.
      std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * round));
      child.Kill();
      child.Wait();
    }
    int releases = 0;
    auto vault = openVault(root, &releases);
    auto read = vault->Get("cli", kFlow, "r", now);
    if (read) {
      auto* value = dynamic_cast<Payload*>(read->get());
      ASSERT_NE(value, nullptr);
      EXPECT_TRUE(whole(value->bytes()));
    } else {
      EXPECT_TRUE(read.error().Is(ErrPrivateResourceUnavailable)) << read.error().message();
    }
    ASSERT_TRUE(vault->CleanupExpired(now));
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string name = entry.path().string();
      if (name.size() > 5 && name.substr(name.size() - 5) == ".blob") {
        EXPECT_TRUE(fs::exists(name.substr(0, name.size() - 5) + ".json")) << "orphan blob " << name;
      }
    }
  }
}

}  // namespace private_vault_cleanup_test
}  // namespace strev::releaseworkflow
