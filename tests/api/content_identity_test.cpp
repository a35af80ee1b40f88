#include "api/content_identity.h"

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "json/codec.h"

namespace strev::api {
namespace content_identity_test {

using Files = std::vector<SubmissionContentFile>;

const std::string kA(64, 'a');
const std::string kB(64, 'b');

std::string ExpectedDigest(const std::string& payload) {
  return Sha256Hex(std::string(kSubmissionContentIdentityVersion) + std::string(1, '\0') + payload);
}

TEST(SubmissionContentIdentityTest, DigestCoversVersionZeroByteAndCanonicalPayload) {
  auto id = NewSubmissionContentIdentity(SubmissionContentScopeFileSet,
                                         Files{{"Movie\\b.mkv", 10, std::string(64, 'B')}, {"./Movie//a.mkv", 0, kA}});
  ASSERT_TRUE(id) << id.error().message();
  EXPECT_EQ(id->Version, "submission-content-sample-v2");
  EXPECT_EQ(id->Scope, SubmissionContentScopeFileSet);
  EXPECT_EQ(id->Files, (Files{{"Movie/a.mkv", 0, kA}, {"Movie/b.mkv", 10, kB}}));
  const std::string payload = R"({"scope":"file_set","files":[{"relativePath":"Movie/a.mkv","size":0,"sampleSha256":")" +
                              kA + R"("},{"relativePath":"Movie/b.mkv","size":10,"sampleSha256":")" + kB + R"("}]})";
  EXPECT_EQ(id->Digest, ExpectedDigest(payload));
  EXPECT_EQ(*json::Marshal(*id), R"({"version":"submission-content-sample-v2","digest":")" + id->Digest +
                                     R"(","scope":"file_set","files":[{"relativePath":"Movie/a.mkv","size":0,"sampleSha256":")" +
                                     kA + R"("},{"relativePath":"Movie/b.mkv","size":10,"sampleSha256":")" + kB + R"("}]})");
}

TEST(SubmissionContentIdentityTest, SameContentSameDigest) {
  auto a = NewSubmissionContentIdentity(SubmissionContentScopeFullDisc, Files{{"BDMV/index.bdmv", 1, kA}, {"BDMV/STREAM/00001.m2ts", 2, kB}});
  auto b = NewSubmissionContentIdentity(SubmissionContentScopeFullDisc,
                                        Files{{"BDMV\\STREAM\\00001.m2ts", 2, std::string(64, 'B')}, {" BDMV/index.bdmv ", 1, kA}});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  auto other_scope = NewSubmissionContentIdentity(SubmissionContentScopeFileSet, Files{{"BDMV/index.bdmv", 1, kA}, {"BDMV/STREAM/00001.m2ts", 2, kB}});
  ASSERT_TRUE(other_scope);
  EXPECT_NE(other_scope->Digest, a->Digest);
}

TEST(SubmissionContentIdentityTest, SingleFileKeepsNoPath) {
  Files input{{"/abs/whatever/../../x.mkv", 5, kA}};
  auto id = NewSubmissionContentIdentity(SubmissionContentScopeSingleFile, input);
  ASSERT_TRUE(id) << id.error().message();
  EXPECT_EQ(id->Files, (Files{{"", 5, kA}}));
  EXPECT_EQ(id->Digest, ExpectedDigest(R"({"scope":"single_file","files":[{"size":5,"sampleSha256":")" + kA + R"("}]})"));
  EXPECT_EQ(input[0].RelativePath, "/abs/whatever/../../x.mkv") << "the input list is not changed";
}

TEST(SubmissionContentIdentityTest, RefusalsInOrder) {
  struct Case {
    std::string name;
    SubmissionContentScope scope;
    Files files;
    std::string want;
  } cases[] = {
      {"no files", SubmissionContentScope("bogus"), {}, "submission content identity: at least one sampled file is required"},
      {"scope", SubmissionContentScope("File_Set"), {{"a", 1, kA}}, R"(submission content identity: unsupported scope "File_Set")"},
      {"single with two", SubmissionContentScopeSingleFile, {{"", -1, ""}, {"", 1, kA}},
       "submission content identity: single_file requires exactly one file"},
      {"negative size", SubmissionContentScopeFileSet, {{"a", 1, kA}, {"b", -1, "zz"}},
       "submission content identity: file 1 has a negative size"},
      {"short digest", SubmissionContentScopeFileSet, {{"a", 0, std::string(63, 'a')}},
       "submission content identity: file 0 has an invalid SHA-256"},
      {"non-hex digest", SubmissionContentScopeSingleFile, {{"a", 0, std::string(63, 'a') + "g"}},
       "submission content identity: file 0 has an invalid SHA-256"},
      {"blank path", SubmissionContentScopeFileSet, {{"a", 0, kA}, {"  ", 0, kB}},
       "submission content identity: file 1: relative path is required"},
      {"absolute", SubmissionContentScopeFileSet, {{"\\\\server\\x", 0, kA}},
       R"(submission content identity: file 0: relative path "//server/x" escapes its source root)"},
      {"drive letter", SubmissionContentScopeFileSet, {{"C:x.mkv", 0, kA}},
       R"(submission content identity: file 0: relative path "C:x.mkv" escapes its source root)"},
      {"climbs out", SubmissionContentScopeFileSet, {{"a/../../etc/x", 0, kA}},
       R"(submission content identity: file 0: relative path "../etc/x" escapes its source root)"},
      {"root itself", SubmissionContentScopeFileSet, {{"a/..", 0, kA}},
       R"(submission content identity: file 0: relative path "." escapes its source root)"},
      {"dotdot", SubmissionContentScopeFileSet, {{"./..", 0, kA}},
       R"(submission content identity: file 0: relative path ".." escapes its source root)"},
      {"duplicate", SubmissionContentScopeFileSet, {{"d\\a.mkv", 0, kA}, {"d/a.mkv", 1, kB}},
       R"(submission content identity: duplicate canonical path "d/a.mkv")"},
      // Bytes that are not UTF-8 would all be written as U+FFFD, so "Film\xff" and "Film\xfe"
      // would give one digest; the path is named with its bytes escaped.
      {"not UTF-8", SubmissionContentScopeFileSet, {{"Film/a.mkv", 0, kA}, {"Film\xff.mkv", 0, kB}},
       R"(submission content identity: file 1: relative path "Film\xff.mkv" is not valid UTF-8)"},
      {"not UTF-8 on a disc", SubmissionContentScopeFullDisc, {{"BDMV\\STREAM\\0\xc3.m2ts", 0, kA}},
       R"(submission content identity: file 0: relative path "BDMV/STREAM/0\xc3.m2ts" is not valid UTF-8)"},
  };
  for (const auto& c : cases) {
    auto id = NewSubmissionContentIdentity(c.scope, c.files);
    ASSERT_FALSE(id) << c.name;
    EXPECT_EQ(id.error().message(), c.want) << c.name;
  }
}

TEST(SubmissionContentIdentityTest, PathsThatDifferOnlyInInvalidBytesAreNotOneContent) {
  // Two different files whose names are not UTF-8: the set is refused rather than given the
  // digest of one whose names both read "Film\uFFFD.mkv".
  auto both = NewSubmissionContentIdentity(SubmissionContentScopeFileSet,
                                           Files{{"Film\xff.mkv", 1, kA}, {"Film\xfe.mkv", 1, kA}});
  EXPECT_FALSE(both);
  auto one = NewSubmissionContentIdentity(SubmissionContentScopeFileSet, Files{{"Film\xff.mkv", 1, kA}});
  auto other = NewSubmissionContentIdentity(SubmissionContentScopeFileSet, Files{{"Film\xfe.mkv", 1, kA}});
  EXPECT_FALSE(one);
  EXPECT_FALSE(other);
  // Valid UTF-8 names stay apart, byte for byte.
  auto e_acute = NewSubmissionContentIdentity(SubmissionContentScopeFileSet, Files{{"Am\u00e9lie.mkv", 1, kA}});
  auto replacement = NewSubmissionContentIdentity(SubmissionContentScopeFileSet, Files{{"Am\ufffdlie.mkv", 1, kA}});
  ASSERT_TRUE(e_acute && replacement);
  EXPECT_NE(e_acute->Digest, replacement->Digest);
}

TEST(SubmissionContentIdentityTest, RelativePathCleaning) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a/./b//c", "a/b/c"},
      {"a/b/../c", "a/c"},
      {"..foo/bar", "..foo/bar"},
      {"a\\b", "a/b"},
      {"1:2/x", "1:2/x"},
  };
  for (const auto& c : cases) {
    auto got = canonicalIdentityRelativePath(c.in);
    ASSERT_TRUE(got) << c.in << ": " << got.error().message();
    EXPECT_EQ(*got, c.want);
  }
}

}  // namespace content_identity_test
}  // namespace strev::api
