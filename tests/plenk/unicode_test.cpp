#include "plenk/unicode.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support.h"

namespace strev::plenk {
namespace unicode_test {

using testing::TempDir;
using testing::WriteFile;

const std::string kNFD = "Cafe\xcc\x81.mkv";  // "e" + combining acute accent
const std::string kNFC = "Caf\xc3\xa9.mkv";

TEST(UnicodeTest, Decomposed) {
  struct Row {
    std::string text;
    bool want;
  } rows[] = {
      {kNFD, true},
      {kNFC, false},
      {"plain.mkv", false},
      {"\xe2\x84\xab", false},                  // ANGSTROM SIGN changes under NFC on its own
      {"\xe2\x84\xab" "e\xcc\x81", false},      // ... even beside a combining sequence
      {"\xff\xfe", false},                      // not UTF-8
  };
  for (const Row& row : rows) EXPECT_EQ(decomposed(row.text), row.want) << row.text;
}

TEST(UnicodeTest, PathKey) {
  EXPECT_EQ(pathKey("a\\b/" + kNFD), "a/b/" + kNFC);
  EXPECT_EQ(pathKey(kNFC), kNFC);
  EXPECT_EQ(NFC("\xff"), "\xff");
}

TEST(UnicodeTest, NfcPathOnlyWhereBothFormsNameTheSameFile) {
  TempDir dir;
  WriteFile(dir / kNFD, "x");
  EXPECT_EQ(nfcPath(dir.path(), kNFD), kNFD);  // the NFC name does not exist
  ASSERT_EQ(::link((dir / kNFD).c_str(), (dir / kNFC).c_str()), 0);
  EXPECT_EQ(nfcPath(dir.path(), kNFD), kNFC);  // a second name of the same file

  TempDir other;
  WriteFile(other / kNFD, "x");
  WriteFile(other / kNFC, "y");
  EXPECT_EQ(nfcPath(other.path(), kNFD), kNFD);  // two different files
  EXPECT_EQ(nfcPath(other.path(), "sub/" + kNFC), "sub/" + kNFC);
}

TEST(UnicodeTest, ResolveNormalized) {
  TempDir dir;
  WriteFile(dir / kNFD, "x");
  auto [name, found] = resolveNormalized(dir.path(), kNFC);
  EXPECT_TRUE(found);
  EXPECT_EQ(name, kNFD);
  EXPECT_FALSE(resolveNormalized(dir.path(), "other").second);
  EXPECT_FALSE(resolveNormalized(dir / "missing", kNFC).second);
}

}  // namespace unicode_test
}  // namespace strev::plenk
