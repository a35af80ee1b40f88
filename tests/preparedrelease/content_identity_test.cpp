#include "preparedrelease/content_identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/crypto.h"
#include "base/strings.h"
#include "pathing/temp_tree.h"
#include "preparedrelease/inspection.h"

namespace content_identity_test {

using namespace strev;
using namespace strev::preparedrelease;
using strev::testing::TempTree;

const std::string kEmptySha = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xff);
  return s;
}

class ContentIdentityTest : public ::testing::Test {
 protected:
  Result<api::VerifiedInputSource> Verify(const std::string& path, const SourceIdentityProgress& progress = nullptr) {
    api::PrepareInput input;
    input.SourcePath = path;
    return VerifyInputSourceWithProgress(ctx_, progress, input);
  }

  std::string Inspect(const std::string& path) {
    auto layout = sourcelayout::Resolve(ctx_, path);
    EXPECT_TRUE(layout);
    api::PrepareInput input;
    input.SourcePath = path;
    auto got = inspectSource(ctx_, input, *layout);
    EXPECT_TRUE(got);
    return got ? got->Fingerprint : "";
  }

  TempTree tree_;
  Context ctx_ = Context::Background();
};

TEST_F(ContentIdentityTest, SamplesTheFirstMebibyteOfEveryFile) {
  std::string big = Pattern(5 * 1024 * 1024);
  tree_.WriteFile("Film/big.mkv", big);
  tree_.WriteFile("Film/Sub/small.srt", Pattern(100));
  tree_.WriteFile("Film/empty.txt", "");
  int64_t last_total = -1, last_done = -1;
  auto got = Verify(tree_.Path("Film"), [&](std::string_view, int64_t done, int64_t total) {
    EXPECT_GE(done, last_done);
    last_done = done;
    last_total = total;
  });
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(last_total, 1'048'676);
  EXPECT_EQ(last_done, 1'048'676);
  const auto& id = got->Identity;
  EXPECT_EQ(id.Version, "source-content-sample-v2");
  EXPECT_EQ(id.Digest.size(), 64u);
  ASSERT_EQ(id.Files.size(), 3u);
  EXPECT_EQ(id.Files[0].RelativePath, "Sub/small.srt");
  EXPECT_EQ(id.Files[0].SHA256, Sha256Hex(Pattern(100)));
  EXPECT_EQ(id.Files[1].RelativePath, "big.mkv");
  EXPECT_EQ(id.Files[1].Size, 5 * 1024 * 1024);
  EXPECT_EQ(id.Files[1].SHA256, Sha256Hex(big.substr(0, 1'048'576)));
  EXPECT_EQ(id.Files[2].SHA256, kEmptySha);

  auto manifest_fp = Inspect(tree_.Path("Film"));
  EXPECT_EQ(id.ManifestFingerprint, manifest_fp);
  auto again = Verify(tree_.Path("Film"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Identity, id);
}

TEST_F(ContentIdentityTest, FileSourceHasOneFileWithAnEmptyRelativePath) {
  tree_.WriteFile("film.mkv", "0123456789");
  auto got = Verify(tree_.Path("film.mkv"));
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->Identity.Files.size(), 1u);
  EXPECT_EQ(got->Identity.Files[0].RelativePath, "");
  EXPECT_EQ(got->Identity.Files[0].SHA256, Sha256Hex("0123456789"));
}

// Truncation before the first stability check is an inventory change; after it, a short sample.
TEST_F(ContentIdentityTest, TruncationIsASourceChange) {
  tree_.WriteFile("Film/a.mkv", Pattern(4096));
  tree_.WriteFile("Film/b.mkv", Pattern(4096));
  auto verified = Verify(tree_.Path("Film"));
  ASSERT_TRUE(verified);

  ASSERT_EQ(::truncate(tree_.Path("Film/b.mkv").c_str(), 10), 0);
  auto before = VerifySourceContentIdentity(ctx_, nullptr, verified->Manifest);
  ASSERT_FALSE(before);
  EXPECT_TRUE(before.error().Is(ErrSourceChanged));
  EXPECT_EQ(before.error().message(), "prepared release: source changed: manifest inventory differs");

  tree_.WriteFile("Film/b.mkv", Pattern(4096));
  auto fresh = Verify(tree_.Path("Film"));
  ASSERT_TRUE(fresh);
  std::string target = tree_.Path("Film/b.mkv");
  auto during = VerifySourceContentIdentity(ctx_, [&](std::string_view path, int64_t, int64_t) {
    if (path == target) {
      ASSERT_EQ(::truncate(target.c_str(), 10), 0);
    }
  }, fresh->Manifest);
  ASSERT_FALSE(during);
  EXPECT_TRUE(during.error().Is(ErrSourceChanged));
  EXPECT_EQ(during.error().message(),
            "prepared release: source changed: file size changed while sampling " + Quote(target));
}

// A sampled file replaced by a link or a FIFO is never read through.
TEST_F(ContentIdentityTest, ReplacedByLinkOrFifoFailsWithoutReading) {
  for (std::string kind : {"link", "fifo"}) {
    TempTree tree;
    tree.WriteFile("Film/BDMV/PLAYLIST/00001.mpls", "mpls");
    tree.WriteFile("Film/outside", "secret");
    api::PrepareInput input;
    input.SourcePath = tree.Path("Film");
    auto verified = VerifyInputSource(ctx_, input);
    ASSERT_TRUE(verified) << verified.error().message();
    std::string target = tree.Path("Film/BDMV/PLAYLIST/00001.mpls");
    auto got = VerifySourceContentIdentity(ctx_, [&](std::string_view path, int64_t done, int64_t) {
      if (path == target && done == 0) {
        ASSERT_EQ(::unlink(target.c_str()), 0);
        if (kind == "link") {
          ASSERT_EQ(::symlink(tree.Path("Film/outside").c_str(), target.c_str()), 0);
        } else {
          ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
        }
      }
    }, verified->Manifest);
    ASSERT_FALSE(got) << kind;
    EXPECT_TRUE(got.error().Is(ErrSourceChanged)) << kind << ": " << got.error().message();
  }
}

TEST_F(ContentIdentityTest, StabilityAfterChanges) {
  struct Row {
    const char* name;
    std::function<void(TempTree&)> change;
    bool stable;
  } rows[] = {
      {"nothing", [](TempTree&) {}, true},
      {"directory touched", [](TempTree& t) {
         struct timespec times[2] = {{1000, 0}, {1000, 0}};
         ::utimensat(AT_FDCWD, t.Path("Film/Sub").c_str(), times, 0);
       }, true},
      {"appended", [](TempTree& t) { t.WriteFile("Film/Sub/e.mkv", "episode and more"); }, false},
      {"new file in a subfolder", [](TempTree& t) { t.WriteFile("Film/Sub/n.txt", "n"); }, false},
      {"removed", [](TempTree& t) { ::unlink(t.Path("Film/Sub/e.mkv").c_str()); }, false},
  };
  for (const auto& r : rows) {
    TempTree tree;
    tree.WriteFile("Film/Sub/e.mkv", "episode");
    api::PrepareInput input;
    input.SourcePath = tree.Path("Film");
    auto verified = VerifyInputSource(ctx_, input);
    ASSERT_TRUE(verified) << r.name;
    r.change(tree);
    auto got = VerifySourceManifestStability(ctx_, verified->Manifest);
    EXPECT_EQ(bool(got), r.stable) << r.name;
    if (!got) {
      EXPECT_TRUE(got.error().Is(ErrSourceChanged)) << r.name;
      EXPECT_EQ(got.error().message(), "prepared release: source changed: manifest inventory differs") << r.name;
    }
  }
}

TEST_F(ContentIdentityTest, ManifestEntriesMustStayInsideAndUnique) {
  tree_.WriteFile("Film/a.mkv", "a");
  tree_.WriteFile("other.mkv", "o");
  auto verified = Verify(tree_.Path("Film"));
  ASSERT_TRUE(verified);

  auto escaped = verified->Manifest;
  escaped.Entries.back().Path = tree_.Path("other.mkv");
  auto got = VerifySourceContentIdentity(ctx_, nullptr, escaped);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "prepared release: source identity entry " + Quote(tree_.Path("other.mkv")) +
                                       " escapes source root " + Quote(tree_.Path("Film")));

  auto doubled = verified->Manifest;
  doubled.Entries.push_back(doubled.Entries.back());
  got = VerifySourceContentIdentity(ctx_, nullptr, doubled);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "prepared release: duplicate source identity manifest entry \"a.mkv\"");
}

TEST_F(ContentIdentityTest, ValidatedVerifiedSource) {
  tree_.WriteFile("Film/a.mkv", "a");
  auto verified = Verify(tree_.Path("Film"));
  ASSERT_TRUE(verified);
  const auto& manifest = verified->Manifest;
  const auto& fp = verified->Identity.ManifestFingerprint;

  auto none = validatedVerifiedSource(fp, std::nullopt, manifest);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, api::SourceContentIdentity{});
  auto ok = validatedVerifiedSource(fp, *verified, manifest);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(*ok, verified->Identity);

  struct Row {
    const char* name;
    std::function<void(api::VerifiedInputSource&)> spoil;
    std::string want;
  } rows[] = {
      {"version", [](auto& v) { v.Identity.Version = "source-content-sample-v1"; },
       "prepared release: verified source identity is invalid"},
      {"short digest", [](auto& v) { v.Identity.Digest.pop_back(); },
       "prepared release: verified source identity is invalid"},
      {"fingerprint", [](auto& v) { v.Identity.ManifestFingerprint = std::string(64, '0'); },
       "prepared release: source changed: verified source manifest differs"},
      {"file count", [](auto& v) { v.Identity.Files.push_back(v.Identity.Files[0]); },
       "prepared release: source changed: verified source file inventory differs"},
      {"file size", [](auto& v) { v.Identity.Files[0].Size = 2; },
       "prepared release: source changed: verified source file differs"},
  };
  for (const auto& r : rows) {
    auto spoiled = *verified;
    r.spoil(spoiled);
    auto got = validatedVerifiedSource(fp, spoiled, manifest);
    ASSERT_FALSE(got) << r.name;
    EXPECT_EQ(got.error().message(), r.want) << r.name;
  }
}

}  // namespace content_identity_test
