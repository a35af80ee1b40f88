#include "sourcelayout/sourcelayout.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/crypto.h"
#include "pathing/temp_tree.h"

namespace strev::sourcelayout {
namespace {

using strev::testing::TempTree;

std::string IdOf(std::string_view type, std::string_view relative_marker) {
  std::string material(type);
  material.push_back('\0');
  material += relative_marker;
  return "disc-" + Sha256Hex(material);
}

class SourceLayoutTest : public ::testing::Test {
 protected:
  Result<Layout> Resolve(std::string_view rel) { return sourcelayout::Resolve(ctx_, tree_.Path(rel)); }
  std::string P(std::string_view rel) const { return tree_.Path(rel); }

  TempTree tree_;
  Context ctx_ = Context::Background();
};

TEST_F(SourceLayoutTest, BlankAndMissingSources) {
  auto blank = sourcelayout::Resolve(ctx_, "  ");
  ASSERT_FALSE(blank);
  EXPECT_TRUE(blank.error().Is(ErrInvalidInput));
  EXPECT_EQ(blank.error().message(), "source layout: source path is required: invalid input");

  auto missing = Resolve("nothing/here");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(ErrSourceNotFound));

  Context canceled = ctx_.WithCancel();
  canceled.Cancel();
  tree_.MakeDir("folder");
  auto stopped = sourcelayout::Resolve(canceled, P("folder"));
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().Is(ErrCanceled));
  EXPECT_TRUE(stopped.error().message().starts_with("source layout: resolve canceled: ")) << stopped.error().message();
}

TEST_F(SourceLayoutTest, FilesAndImages) {
  tree_.WriteFile("Film.2020.mkv");
  tree_.WriteFile("Film.2020.ISO");
  tree_.WriteFile("iso/readme.txt");

  auto file = Resolve("Film.2020.mkv");
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, (Layout{P("Film.2020.mkv"), KindFile, "", {}}));

  auto image = Resolve("Film.2020.ISO");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Kind, KindFile);
  EXPECT_EQ(image->DiscType, "BDMV");
  ASSERT_EQ(image->Discs.size(), 1u);
  const std::string image_id = "disc-fb4f7846675a53e451891f4c6418cbd5c574b90b71fccc4e3e3b6bb1743faccf";
  EXPECT_EQ(image->Discs[0], (DiscResource{true, image_id, "Disc 1", "BDMV", P("Film.2020.ISO")}));

  // The source path is cleaned and made absolute.
  auto cleaned = sourcelayout::Resolve(ctx_, fmt::format(" {}/ ", P("iso/../Film.2020.mkv")));
  ASSERT_TRUE(cleaned);
  EXPECT_EQ(cleaned->SourcePath, P("Film.2020.mkv"));
}

TEST_F(SourceLayoutTest, PlainFolderHasNoDiscs) {
  tree_.WriteFile("Show/S01E01.mkv");
  tree_.WriteFile("Show/Extras/image.iso");  // image files inside a folder are not discs
  auto layout = Resolve("Show");
  ASSERT_TRUE(layout);
  EXPECT_EQ(*layout, (Layout{P("Show"), KindDirectory, "", {}}));
}

TEST_F(SourceLayoutTest, OneDiscFolder) {
  tree_.WriteFile("Film/BDMV/index.bdmv");
  tree_.WriteFile("Film/BDMV/BDMV/nested.bdmv");  // never looked at: the walk does not enter markers

  auto root = Resolve("Film/BDMV");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->Kind, KindDiscRoot);
  EXPECT_EQ(root->DiscType, "BDMV");
  ASSERT_EQ(root->Discs.size(), 1u);
  EXPECT_EQ(root->Discs[0], (DiscResource{false, IdOf("BDMV", "bdmv"), "Disc 1", "BDMV", P("Film/BDMV")}));

  auto parent = Resolve("Film");
  ASSERT_TRUE(parent);
  EXPECT_EQ(parent->Kind, KindDiscParent);
  ASSERT_EQ(parent->Discs.size(), 1u);
  EXPECT_EQ(parent->Discs[0], (DiscResource{false, IdOf("BDMV", "bdmv"), "Disc 1", "BDMV", P("Film/BDMV")}));
}

TEST_F(SourceLayoutTest, DiscSetsAreOrderedAndNamedByTheirFolders) {
  tree_.MakeDir("Set/Disc 2/BDMV");
  tree_.MakeDir("Set/disc 1/BDMV");
  tree_.WriteFile("Set/notes.txt");
  auto set = Resolve("Set");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->Kind, KindDiscParent);
  ASSERT_EQ(set->Discs.size(), 2u);
  EXPECT_EQ(set->Discs[0].Name, "disc 1");
  EXPECT_EQ(set->Discs[0].Root, P("Set/disc 1/BDMV"));
  EXPECT_EQ(set->Discs[0].ID, IdOf("BDMV", "disc 1/bdmv"));
  EXPECT_EQ(set->Discs[1].Name, "Disc 2");

  // "Disc N" counts the position among all discs.
  tree_.MakeDir("Mixed/VIDEO_TS");
  tree_.MakeDir("Mixed/-extra/VIDEO_TS");
  tree_.MakeDir("Mixed/b/deeper/VIDEO_TS");
  auto named = Resolve("Mixed");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->DiscType, "DVD");
  ASSERT_EQ(named->Discs.size(), 3u);
  EXPECT_EQ(named->Discs[0].Name, "-extra");
  EXPECT_EQ(named->Discs[1].Name, "Disc 2");
  EXPECT_EQ(named->Discs[2].Name, "b/deeper");
}

TEST_F(SourceLayoutTest, DiscIdentityDependsOnlyOnThePlaceInsideTheSource) {
  tree_.MakeDir("Set A/Disc 1/BDMV");
  tree_.MakeDir("elsewhere/Renamed/Disc 1/BDMV");
  tree_.MakeDir("Dvd/Disc 1/VIDEO_TS");
  std::string a = Resolve("Set A")->Discs.at(0).ID;
  std::string b = Resolve("elsewhere/Renamed")->Discs.at(0).ID;
  std::string dvd = Resolve("Dvd")->Discs.at(0).ID;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, IdOf("BDMV", "disc 1/bdmv"));
  EXPECT_NE(a, dvd);
}

TEST_F(SourceLayoutTest, RefusedLayouts) {
  tree_.MakeDir("Mixed/A/BDMV");
  tree_.MakeDir("Mixed/B/VIDEO_TS");
  tree_.MakeDir("TwoHD/A/HVDVD_TS");
  tree_.MakeDir("TwoHD/B/HVDVD_TS");
  tree_.MakeDir("DeepHD/x/y/HVDVD_TS");
  tree_.MakeDir("HDAndBD/HVDVD_TS");
  tree_.MakeDir("HDAndBD/Other/BDMV");
  tree_.MakeDir("Collide/Disc/BDMV");
  tree_.MakeDir("Collide/disc/BDMV");  // the same identity once letter case is ignored
  tree_.MakeDir("Twice/BDMV");
  tree_.MakeDir("Twice/bdmv");
  struct {
    std::string source;
    Error want;
  } cases[] = {
      {"Mixed", ErrMixedDiscCollection},       {"TwoHD", ErrHDDVDCollection},
      {"DeepHD", ErrHDDVDCollection},          {"HDAndBD", ErrHDDVDCollection},
      {"Collide", ErrConflictingDiscLayout},   {"Twice", ErrConflictingDiscLayout},
  };
  for (const auto& c : cases) {
    auto layout = Resolve(c.source);
    ASSERT_FALSE(layout) << c.source;
    EXPECT_TRUE(layout.error().Is(c.want)) << c.source << ": " << layout.error().message();
  }

  // One HD DVD disc directly in the source, or the source itself, is fine.
  tree_.MakeDir("OneHD/HVDVD_TS");
  auto one = Resolve("OneHD");
  ASSERT_TRUE(one) << one.error().message();
  EXPECT_EQ(one->DiscType, "HDDVD");
  auto itself = Resolve("OneHD/HVDVD_TS");
  ASSERT_TRUE(itself);
  EXPECT_EQ(itself->Kind, KindDiscRoot);
}

TEST_F(SourceLayoutTest, Links) {
  tree_.WriteFile("real/Film.mkv");
  tree_.WriteFile("real/Film.iso");
  tree_.MakeDir("real/folder");
  tree_.MakeDir("withlink/Disc 1/BDMV");
  tree_.Symlink(P("real/folder"), "withlink/extras/folder-link");
  tree_.MakeDir("filelink/BDMV");
  tree_.Symlink(P("real/Film.mkv"), "filelink/film-link.mkv");
  tree_.Symlink(P("nowhere"), "filelink/dangling");
  tree_.Symlink(P("real/folder"), "dirlink");
  tree_.Symlink(P("real/Film.iso"), "image-link.iso");
  tree_.Symlink(P("nowhere"), "dangling-source");

  auto walk = Resolve("withlink");
  ASSERT_FALSE(walk);
  EXPECT_TRUE(walk.error().Is(ErrDirectorySymlink));
  EXPECT_TRUE(walk.error().message().starts_with("source layout: scan source: ")) << walk.error().message();

  auto ignored = Resolve("filelink");
  ASSERT_TRUE(ignored) << ignored.error().message();
  EXPECT_EQ(ignored->Discs.size(), 1u);

  auto dir = Resolve("dirlink");
  ASSERT_FALSE(dir);
  EXPECT_TRUE(dir.error().Is(ErrDirectorySymlink));

  auto image = Resolve("image-link.iso");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->SourcePath, P("image-link.iso"));
  EXPECT_EQ(image->Discs.at(0).Root, P("image-link.iso"));

  auto dangling = Resolve("dangling-source");
  ASSERT_FALSE(dangling);
  EXPECT_TRUE(dangling.error().message().starts_with("source layout: inspect source link: "))
      << dangling.error().message();
}

TEST_F(SourceLayoutTest, AnUnreadableFolderStopsTheWalk) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  std::string locked = tree_.MakeDir("Set/locked");
  tree_.MakeDir("Set/Disc 1/BDMV");
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  auto layout = Resolve("Set");
  ::chmod(locked.c_str(), 0700);
  ASSERT_FALSE(layout);
  EXPECT_TRUE(layout.error().message().starts_with("source layout: scan source: ")) << layout.error().message();
}

}  // namespace
}  // namespace strev::sourcelayout
