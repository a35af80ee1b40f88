// The on-disk private artifact vault on real temporary directories: its root, file layout
// and modes, round trips across a restart, expiry, consumption, integrity checks, and the
// release of dropped values.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/descriptions.h"
#include "base/crypto.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/private_vault.h"
#include "services/db/test_support.h"

namespace strev::releaseworkflow {
namespace private_vault_test {

namespace fs = std::filesystem;
using db::testing::TempDir;

constexpr std::string_view kBlobKind = "test/blob/v1";
constexpr std::string_view kForeverKind = "hdr/analysis/v1";

// A durable value of a test kind that counts its releases.
class Blob final : public DurablePrivateResource, public ReleasablePrivateResource {
 public:
  Blob(std::string kind, std::string bytes, int* releases)
      : kind_(std::move(kind)), bytes_(std::move(bytes)), releases_(releases) {}
  Result<Encoded> MarshalPrivateResource() const override { return Encoded{kind_, bytes_}; }
  Result<void> Release() override {
    if (releases_ != nullptr) ++*releases_;
    return Error::New("ignored");
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string kind_;
  std::string bytes_;
  int* releases_;
};

// A value kept in the process only.
class Local final : public ReleasablePrivateResource {
 public:
  explicit Local(int* releases) : releases_(releases) {}
  Result<void> Release() override {
    ++*releases_;
    return Ok();
  }

 private:
  int* releases_;
};

std::string blobBytes(const PrivateValue& value) {
  auto* blob = dynamic_cast<Blob*>(value.get());
  return blob ? blob->bytes() : std::string("<not a blob>");
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeText(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

unsigned mode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

std::string keyDigestOf(std::string_view owner, std::string_view workflow, std::string_view id) {
  std::string input(owner);
  input += '\0';
  input += workflow;
  input += '\0';
  input += id;
  return Sha256Hex(input);
}

const api::WorkflowID kWorkflow("workflow_1");

class VaultTest : public ::testing::Test {
 public:
  void SetUp() override { vault_ = open(); }

  // A vault over the same root, as after a restart of the process.
  std::unique_ptr<PrivateArtifactVault> open() {
    std::vector<PrivateResourceCodec> codecs;
    auto decode = [this](std::string_view kind) {
      return [this, kind = std::string(kind)](std::string_view bytes) -> Result<PrivateValue> {
        if (bytes == "undecodable") return Error::New("bad payload");
        return PrivateValue(std::make_shared<Blob>(kind, std::string(bytes), &diskReleases_));
      };
    };
    codecs.push_back({std::string(kBlobKind), decode(kBlobKind), nullptr, false});
    codecs.push_back({std::string(kForeverKind), decode(kForeverKind), decode(kForeverKind), true});
    auto vault = PrivateArtifactVault::New(dir_.path() + "/vault", std::move(codecs));
    EXPECT_TRUE(vault) << vault.error().message();
    return vault ? std::move(*vault) : nullptr;
  }

  PrivateValue blob(std::string bytes, std::string_view kind = kBlobKind) {
    return std::make_shared<Blob>(std::string(kind), std::move(bytes), &releases_);
  }

  std::string base(std::string_view id, std::string_view owner = "cli", std::string_view workflow = "workflow_1") {
    const std::string kd = keyDigestOf(owner, workflow, id);
    return vault_->root() + "/" + kd.substr(0, 2) + "/" + kd;
  }

  TempDir dir_;
  std::unique_ptr<PrivateArtifactVault> vault_;
  Time now_ = Time::FromCivil(2026, 3, 14, 12);
  Time later_ = now_.Add(std::chrono::hours(1));
  int releases_ = 0;
  int diskReleases_ = 0;
};

TEST(VaultRoot, CleanedPathNamesTheVault) {
  const std::string hex = Sha256Hex("/data/db.sqlite").substr(0, 32);
  EXPECT_EQ(PrivateArtifactVaultRoot("/data/db.sqlite"), "/data/workflow-private/" + hex);
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {"/data/./db.sqlite", "/data/db.sqlite", true},
      {"  /data/db.sqlite \n", "/data/db.sqlite", true},
      {"/data//x/../db.sqlite", "/data/db.sqlite", true},
      {"/data/other.sqlite", "/data/db.sqlite", false},
      {"data/db.sqlite", "/data/db.sqlite", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PrivateArtifactVaultRoot(c.a) == PrivateArtifactVaultRoot(c.b), c.same) << c.a << " vs " << c.b;
  }
  EXPECT_EQ(PrivateArtifactVaultRoot("db.sqlite"), "./workflow-private/" + Sha256Hex("db.sqlite").substr(0, 32));
}

TEST(VaultBuild, RootAndCodecsAreChecked) {
  TempDir dir;
  auto decode = [](std::string_view) -> Result<PrivateValue> { return PrivateValue(); };
  struct Case {
    std::string root;
    std::vector<PrivateResourceCodec> codecs;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"  ", {}, "private artifact vault root is required"},
      {dir.path() + "/v", {{" ", decode, nullptr, false}}, "private artifact vault codec kind and decoder are required"},
      {dir.path() + "/v", {{"k", nullptr, nullptr, false}}, "private artifact vault codec kind and decoder are required"},
      {dir.path() + "/v",
       {{"k", decode, nullptr, false}, {" k ", decode, nullptr, false}},
       "private artifact vault codec \"k\" is duplicated"},
      {dir.path() + "/v",
       {{std::string(kDescriptionInstructionsResourceKind), decode, nullptr, false}},
       "private artifact vault codec \"releaseworkflow/description-instructions/v1\" is duplicated"},
  };
  for (const auto& c : cases) {
    auto vault = PrivateArtifactVault::New(c.root, c.codecs);
    ASSERT_FALSE(vault) << c.want;
    EXPECT_EQ(vault.error().message(), c.want);
  }
  // An existing root is restricted too.
  fs::create_directories(dir.path() + "/open");
  ::chmod((dir.path() + "/open").c_str(), 0755);
  ASSERT_TRUE(PrivateArtifactVault::New(dir.path() + "/open"));
  EXPECT_EQ(mode(dir.path() + "/open"), 0700u);
}

TEST_F(VaultTest, DurableValuesSurviveARestartInTheirLayout) {
  ASSERT_TRUE(vault_->Put("cli", kWorkflow, "media:1", blob(std::string("pay\0load", 8)), later_));
  api::DescriptionInstructions instructions;
  instructions.TemplateVersion = "v7";
  ASSERT_TRUE(vault_->Put("cli", kWorkflow, "description:1", MakePrivateRecord(instructions), later_));

  const std::string b = base("media:1");
  EXPECT_EQ(readText(b + ".blob"), std::string("pay\0load", 8));
  EXPECT_EQ(readText(b + ".json"),
            "{\"keyDigest\":\"" + keyDigestOf("cli", "workflow_1", "media:1") + "\",\"scopeDigest\":\"" +
                Sha256Hex(std::string("cli\0workflow_1", 14)) + "\",\"kind\":\"test/blob/v1\",\"digest\":\"" +
                Sha256Hex(std::string("pay\0load", 8)) +
                "\",\"expiresAt\":\"2026-03-14T13:00:00Z\",\"consumedAt\":\"0001-01-01T00:00:00Z\",\"refCount\":1}");
  EXPECT_EQ(mode(b + ".blob"), 0600u);
  EXPECT_EQ(mode(b + ".json"), 0600u);
  EXPECT_EQ(mode(fs::path(b).parent_path().string()), 0700u);
  EXPECT_EQ(mode(vault_->root()), 0700u);
  // No temporary file is left behind.
  for (const auto& entry : fs::recursive_directory_iterator(vault_->root())) {
    EXPECT_EQ(entry.path().filename().string().rfind(".private-", 0), std::string::npos) << entry.path();
  }

  vault_ = open();
  auto media = vault_->Get("cli", kWorkflow, "media:1", now_);
  ASSERT_TRUE(media) << media.error().message();
  EXPECT_EQ(blobBytes(*media), std::string("pay\0load", 8));
  auto description = vault_->Get("cli", kWorkflow, "description:1", now_);
  ASSERT_TRUE(description) << description.error().message();
  ASSERT_NE(PrivateRecordValue<api::DescriptionInstructions>(*description), nullptr);
  EXPECT_EQ(*PrivateRecordValue<api::DescriptionInstructions>(*description), instructions);
  // Later reads hand out the cached value itself.
  EXPECT_EQ(vault_->Get("cli", kWorkflow, "media:1", now_)->get(), media->get());
}

TEST_F(VaultTest, KeysAreNormalisedAndChecked) {
  ASSERT_TRUE(vault_->Put(" cli ", kWorkflow, " media:1\t", blob("x"), later_));
  vault_ = open();
  EXPECT_TRUE(vault_->Get("cli", kWorkflow, "media:1", now_));
  EXPECT_TRUE(vault_->Get("cli", api::WorkflowID(" workflow_1"), "media:1", now_)
                  .error()
                  .Is(ErrPrivateResourceUnavailable));
  struct Case {
    std::string owner, workflow, id, want;
  };
  const Case cases[] = {
      {" ", "workflow_1", "media:1", "private resource owner, workflow, and id are required"},
      {"cli", "", "media:1", "private resource owner, workflow, and id are required"},
      {"cli", "workflow_1", " ", "private resource owner, workflow, and id are required"},
      // With a NUL inside, ("a\0b", "c") and ("a", "b\0c") would share one digest input.
      {std::string("cli\0workflow_1", 14), "x", "media:1",
       "private resource owner, workflow, and id must not contain NUL bytes"},
      {"cli", "workflow_1", std::string("media\0:1", 8),
       "private resource owner, workflow, and id must not contain NUL bytes"},
  };
  for (const auto& c : cases) {
    auto put = vault_->Put(c.owner, api::WorkflowID(c.workflow), c.id, blob("y"), later_);
    ASSERT_FALSE(put) << c.want;
    EXPECT_EQ(put.error().message(), c.want);
    EXPECT_EQ(vault_->Get(c.owner, api::WorkflowID(c.workflow), c.id, now_).error().message(), c.want);
  }
}

TEST_F(VaultTest, ExpiryIsExclusiveAndDropsTheResourceOnce) {
  for (bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "read from disk" : "read from cache");
    releases_ = diskReleases_ = 0;
    ASSERT_TRUE(vault_->Put("cli", kWorkflow, "preview:1", blob("frame"), later_));
    if (restart) vault_ = open();
    EXPECT_TRUE(vault_->Get("cli", kWorkflow, "preview:1", later_.Add(-std::chrono::nanoseconds(1))));
    if (restart) vault_ = open();
    auto expired = vault_->Get("cli", kWorkflow, "preview:1", later_);
    ASSERT_FALSE(expired);
    EXPECT_TRUE(expired.error().Is(ErrPrivateResourceUnavailable));
    EXPECT_EQ(releases_ + diskReleases_, 1);
    EXPECT_FALSE(fs::exists(base("preview:1") + ".json"));
    EXPECT_FALSE(fs::exists(base("preview:1") + ".blob"));
    EXPECT_TRUE(vault_->Get("cli", kWorkflow, "preview:1", later_).error().Is(ErrPrivateResourceUnavailable));
    EXPECT_EQ(releases_ + diskReleases_, 1);
  }
}

TEST_F(VaultTest, RetentionWithoutExpiryOnlyForKindsThatAllowIt) {
  ASSERT_TRUE(vault_->PutWithoutExpiry("cli", kWorkflow, "hdr-analysis:1", blob("hdr", kForeverKind)));
  EXPECT_NE(readText(base("hdr-analysis:1") + ".json").find("\"expiresAt\":\"0001-01-01T00:00:00Z\""),
            std::string::npos);
  // A kind with NoExpiry never expires, whatever expiry it was put with.
  ASSERT_TRUE(vault_->Put("cli", kWorkflow, "hdr-analysis:2", blob("hdr2", kForeverKind), now_));
  vault_ = open();
  EXPECT_TRUE(vault_->Get("cli", kWorkflow, "hdr-analysis:1", later_));
  EXPECT_TRUE(vault_->Get("cli", kWorkflow, "hdr-analysis:2", later_));

  for (PrivateValue value : {blob("frame"), PrivateValue(std::make_shared<Local>(&releases_)), blob("x", "no/codec")}) {
    auto put = vault_->PutWithoutExpiry("cli", kWorkflow, "preview:1", value);
    ASSERT_FALSE(put);
    EXPECT_EQ(put.error().message(), "private resource does not support retention without expiry");
  }
  EXPECT_EQ(vault_->Put("cli", kWorkflow, "preview:1", blob("frame"), Time()).error().message(),
            "private resource expiry is required");
}

TEST_F(VaultTest, ConsumeLeavesATombstoneUntilPutAgain) {
  ASSERT_TRUE(vault_->Put("cli", kWorkflow, "upload-plan:1", blob("plan"), later_));
  auto taken = vault_->Consume("cli", kWorkflow, "upload-plan:1", now_);
  ASSERT_TRUE(taken);
  EXPECT_EQ(blobBytes(*taken), "plan");
  EXPECT_EQ(releases_, 0);
  EXPECT_FALSE(fs::exists(base("upload-plan:1") + ".blob"));
  EXPECT_NE(readText(base("upload-plan:1") + ".json").find("\"consumedAt\":\"2026-03-14T12:00:00Z\""),
            std::string::npos);
  for (bool restart : {false, true}) {
    if (restart) vault_ = open();
    EXPECT_TRUE(vault_->Get("cli", kWorkflow, "upload-plan:1", now_).error().Is(ErrPrivateResourceConsumed));
    EXPECT_TRUE(vault_->Consume("cli", kWorkflow, "upload-plan:1", now_).error().Is(ErrPrivateResourceConsumed));
  }
  ASSERT_TRUE(vault_->Put("cli", kWorkflow, "upload-plan:1", blob("plan 2"), later_));
  vault_ = open();
  EXPECT_EQ(blobBytes(*vault_->Get("cli", kWorkflow, "upload-plan:1", now_)), "plan 2");
}

TEST_F(VaultTest, DamagedFilesFailTheIntegrityCheck) {
  struct Case {
    std::string name;
    std::function<void(VaultTest&)> damage;
  };
  const Case cases[] = {
      {"flipped payload byte",
       [](VaultTest& t) {
         std::string bytes = readText(t.base("r") + ".blob");
         bytes[1] ^= 0x01;
         writeText(t.base("r") + ".blob", bytes);
       }},
      {"metadata of another key",
       [](VaultTest& t) {
         ASSERT_TRUE(t.vault_->Put("cli", kWorkflow, "other", t.blob("payload"), t.later_));
         writeText(t.base("r") + ".json", readText(t.base("other") + ".json"));
       }},
      {"metadata that does not decode", [](VaultTest& t) { writeText(t.base("r") + ".json", "{\"keyDigest\":"); }},
      {"refCount 0",
       [](VaultTest& t) {
         std::string md = readText(t.base("r") + ".json");
         md.replace(md.find("\"refCount\":1"), 12, "\"refCount\":0");
         writeText(t.base("r") + ".json", md);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(vault_->Put("cli", kWorkflow, "r", blob("payload"), later_));
    c.damage(*this);
    // The process that put it still reads its cached value.
    EXPECT_TRUE(vault_->Get("cli", kWorkflow, "r", now_));
    vault_ = open();
    auto read = vault_->Get("cli", kWorkflow, "r", now_);
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().SameAs(ErrPrivateResourceIntegrity)) << read.error().message();
    fs::remove_all(vault_->root());
    vault_ = open();
  }
}

TEST_F(VaultTest, MetadataKeysMatchWithoutCaseAndConsumedAtMayBeMissing) {
  ASSERT_TRUE(vault_->Put("cli", kWorkflow, "r", blob("payload"), later_));
  std::string md = readText(base("r") + ".json");
  md.replace(md.find(",\"consumedAt\":\"0001-01-01T00:00:00Z\""), 36, "");
  md.replace(md.find("\"keyDigest\""), 11, "\"KEYDIGEST\"");
  md.insert(1, "\"unknown\":[1,2],");
  writeText(base("r") + ".json", md);
  vault_ = open();
  auto read = vault_->Get("cli", kWorkflow, "r", now_);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(blobBytes(*read), "payload");
}

TEST_F(VaultTest, ALocalValueReplacesAndRemovesADurableOne) {
  ASSERT_TRUE(vault_->Put("cli", kWorkflow, "media:1", blob("disk"), later_));
  ASSERT_TRUE(vault_->Put("cli", kWorkflow, "media:1", std::make_shared<Local>(&releases_), later_));
  EXPECT_EQ(releases_, 0);  // a replaced value is not released
  EXPECT_FALSE(fs::exists(base("media:1") + ".blob"));
  EXPECT_FALSE(fs::exists(base("media:1") + ".json"));
  EXPECT_TRUE(vault_->Get("cli", kWorkflow, "media:1", now_));
  vault_ = open();
  EXPECT_TRUE(vault_->Get("cli", kWorkflow, "media:1", now_).error().Is(ErrPrivateResourceUnavailable));
}

TEST_F(VaultTest, AKindWithoutCodecLivesOnlyInTheCache) {
  ASSERT_TRUE(vault_->Put("cli", kWorkflow, "x", blob("payload", "no/codec"), later_));
  EXPECT_TRUE(vault_->Get("cli", kWorkflow, "x", now_));
  auto second = open();
  EXPECT_TRUE(second->Get("cli", kWorkflow, "x", now_).error().Is(ErrPrivateResourceUnavailable));
  auto expired = second->Get("cli", kWorkflow, "x", later_);
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().message(),
            "private artifact vault release codec \"no/codec\": release workflow private resource unavailable");
  EXPECT_TRUE(fs::exists(base("x") + ".blob"));
}

TEST_F(VaultTest, DeleteReleasesTheCachedOrTheStoredValue) {
  ASSERT_TRUE(vault_->Put("cli", kWorkflow, "a", blob("a"), later_));
  ASSERT_TRUE(vault_->Put("cli", kWorkflow, "b", blob("b"), later_));
  vault_->Delete("cli", kWorkflow, "a");
  EXPECT_EQ(releases_, 1);
  vault_ = open();
  vault_->Delete("cli", kWorkflow, "b");
  EXPECT_EQ(diskReleases_, 1);
  vault_->Delete("cli", kWorkflow, " ");
  for (const char* id : {"a", "b"}) {
    EXPECT_FALSE(fs::exists(base(id) + ".json"));
    EXPECT_TRUE(vault_->Get("cli", kWorkflow, id, now_).error().Is(ErrPrivateResourceUnavailable));
  }
  // A metadata file that is not valid stays where it is.
  ASSERT_TRUE(vault_->Put("cli", kWorkflow, "c", blob("c"), later_));
  writeText(base("c") + ".json", "not json");
  vault_ = open();
  vault_->Delete("cli", kWorkflow, "c");
  EXPECT_TRUE(fs::exists(base("c") + ".json"));
}

}  // namespace private_vault_test
}  // namespace strev::releaseworkflow
