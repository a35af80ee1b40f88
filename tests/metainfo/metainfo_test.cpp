#include "metainfo/metainfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/strings.h"
#include "metainfo/sha1.h"

namespace strev::metainfo {
namespace metainfo_test {

// An info dictionary with a key that Info does not know.
const std::string kInfo =
    "d7:entropy5:xyzzy6:lengthi5e4:name5:a.bin12:piece lengthi16384e6:pieces20:" + std::string(20, '\x01') + "e";

std::string Torrent(const std::string& extra_keys_before_info, const std::string& after = "") {
  return "d8:announce9:http://t/" + extra_keys_before_info + "4:info" + kInfo + "e" + after;
}

TEST(MetaInfoTest, RawInfoSurvivesLoadAndWriteAndIsWhatIsHashed) {
  auto mi = Load(Torrent(""));
  ASSERT_TRUE(mi) << mi.error().message();
  EXPECT_EQ(mi->InfoBytes.view(), kInfo);
  EXPECT_EQ(mi->HashInfoBytes().bytes, Sha1(kInfo));
  EXPECT_EQ(mi->HashInfoBytes().HexString(), HexEncode(std::string(reinterpret_cast<const char*>(Sha1(kInfo).data()), 20)));

  std::string written;
  ASSERT_TRUE(mi->Write(&written));
  EXPECT_EQ(written, Torrent(""));

  // Decoding into Info and encoding that drops what Info does not know.
  auto info = mi->UnmarshalInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Name, "a.bin");
  EXPECT_EQ(info->Pieces, std::vector<uint8_t>(20, 1));
  EXPECT_EQ(info->NumPieces(), 1);
  auto reencoded = bencode::Marshal(*info);
  ASSERT_TRUE(reencoded);
  EXPECT_EQ(reencoded->find("entropy"), std::string::npos);
  EXPECT_NE(Sha1(*reencoded), Sha1(kInfo));
}

TEST(MetaInfoTest, TrailingBytes) {
  EXPECT_TRUE(Load(Torrent("", std::string("\n  \r\t\0", 6))));
  auto r = Load(Torrent("", "\nx"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "error after decoding metainfo: 2 unused trailing bytes");
  EXPECT_NE(r.error().As<bencode::ErrUnusedTrailingBytes>(), nullptr);
}

TEST(MetaInfoTest, LenientKeys) {
  struct Row {
    std::string keys;  // inserted before "info"
    std::string what;
    std::function<void(const MetaInfo&)> check;
  } rows[] = {
      {"13:announce-list9:http://a/", "a single URL is one tier",
       [](const MetaInfo& m) { EXPECT_EQ(m.AnnounceList, (AnnounceList{{"http://a/"}})); }},
      {"13:announce-list0:", "an empty URL is no list", [](const MetaInfo& m) { EXPECT_TRUE(m.AnnounceList.empty()); }},
      {"13:announce-listll1:ai1e1:bel0:e1:cleli3eee", "tiers of texts; bare texts; empty tiers dropped",
       [](const MetaInfo& m) { EXPECT_EQ(m.AnnounceList, (AnnounceList{{"a", "b"}, {""}, {"c"}})); }},
      {"13:announce-listi1e", "another kind leaves it absent",
       [](const MetaInfo& m) { EXPECT_TRUE(m.AnnounceList.empty()); }},
      {"13:creation date3:now", "creation date as text is 0", [](const MetaInfo& m) { EXPECT_EQ(m.CreationDate, 0); }},
      {"7:commenti5e10:created byd1:ai1ee", "texts of another kind stay empty",
       [](const MetaInfo& m) {
         EXPECT_EQ(m.Comment, "");
         EXPECT_EQ(m.CreatedBy, "");
       }},
      {"5:nodesll7:1.2.3.4i6881eel3:::1i6881eee", "node pairs become host:port",
       [](const MetaInfo& m) { EXPECT_EQ(m.Nodes, (std::vector<Node>{"1.2.3.4:6881", "[::1]:6881"})); }},
      {"5:nodesll1:hi1eei5el1:ki2eee", "a bad node ends the list",
       [](const MetaInfo& m) { EXPECT_EQ(m.Nodes, (std::vector<Node>{"h:1"})); }},
      {"5:nodes1:x", "nodes that are not a list are absent", [](const MetaInfo& m) { EXPECT_TRUE(m.Nodes.empty()); }},
      {"12:piece layersd1:a1:b1:ci1e1:d1:ee", "piece layers keep the entries before a bad one",
       [](const MetaInfo& m) { EXPECT_EQ(m.PieceLayers, (std::map<std::string, std::string>{{"a", "b"}})); }},
  };
  for (const Row& row : rows) {
    auto mi = Load(Torrent(row.keys));
    ASSERT_TRUE(mi) << row.what << ": " << mi.error().message();
    SCOPED_TRACE(row.what);
    row.check(*mi);
  }
}

TEST(MetaInfoTest, UrlListForms) {
  struct Row {
    std::string value;
    UrlList want;
  } rows[] = {{"0:", {""}}, {"3:u:1", {"u:1"}}, {"l1:ai1e1:be", {"a", "b"}}, {"i1e", {}}};
  for (const Row& row : rows) {
    auto mi = Load("d4:info" + kInfo + "8:url-list" + row.value + "e");
    ASSERT_TRUE(mi) << row.value;
    EXPECT_EQ(mi->UrlList, row.want) << row.value;
  }
}

TEST(MetaInfoTest, WrongKindsOfStrictKeysFail) {
  auto r = Load("d4:infod12:piece length3:abcee");
  ASSERT_TRUE(r);  // "info" is raw until decoded
  auto info = r->UnmarshalInfo();
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().message(),
            "parsing value for key \"piece length\": can't unmarshal a bencode string into a int64");
  auto announce = Load("d8:announcei1ee");
  ASSERT_FALSE(announce);
  EXPECT_EQ(announce.error().message(), "parsing value for key \"announce\": can't unmarshal a bencode integer into a string");
  // A syntax error anywhere fails, even under a key that ignores type errors.
  auto syntax = Load("d7:commenti1xee");
  ASSERT_FALSE(syntax);
  EXPECT_NE(syntax.error().As<bencode::SyntaxError>(), nullptr);
}

TEST(InfoTest, PrivateAndSingletonLeniency) {
  struct Row {
    std::string info;
    std::optional<bool> private_flag;
    std::string name;
  } rows[] = {
      {"d4:name1:n7:privatei1ee", true, "n"},
      {"d4:name1:n7:private2:noe", true, "n"},
      {"d4:name1:n7:private0:e", false, "n"},
      {"d4:name1:n7:privated1:ai1eee", std::nullopt, "n"},
      {"d4:namel1:nee", std::nullopt, "n"},
  };
  for (const Row& row : rows) {
    Info info;
    ASSERT_TRUE(bencode::Unmarshal(row.info, &info)) << row.info;
    EXPECT_EQ(info.Private, row.private_flag) << row.info;
    EXPECT_EQ(info.Name, row.name) << row.info;
  }
}

TEST(InfoTest, WrittenKeyOrderAndPrivate) {
  Info info;
  info.Name = "n";
  info.PieceLength = 16;
  info.Pieces = std::vector<uint8_t>(20, 'p');
  info.Private = false;
  info.Source = "S";
  info.Attr = "x";
  FileInfo f;
  f.Length = 3;
  f.Path = {"d", "f"};
  f.Sha1 = "h";
  info.Files = {f};
  EXPECT_EQ(*bencode::Marshal(info),
            "d4:attr1:x5:filesld6:lengthi3e4:pathl1:d1:fe4:sha11:hee4:name1:n12:piece lengthi16e6:pieces20:" +
                std::string(20, 'p') + "7:privatei0e6:source1:Se");
  info.Private.reset();
  EXPECT_EQ(bencode::Marshal(info)->find("private"), std::string::npos);
}

TEST(InfoTest, FilesAndOffsets) {
  Info v1;
  bencode::Unmarshal("d5:filesld6:lengthi10e4:pathl1:aeed6:lengthi20e4:pathl1:bee"
                     "e4:name1:d12:piece lengthi16ee",
                     &v1)
      .value();
  auto files = v1.UpvertedFiles();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].TorrentOffset, 0);
  EXPECT_EQ(files[1].TorrentOffset, 10);
  EXPECT_TRUE(v1.IsDir());
  EXPECT_EQ(v1.TotalLength(), 30);

  Info v2;
  ASSERT_TRUE(bencode::Unmarshal("d9:file treed1:ad0:d6:lengthi10e11:pieces root1:xee1:bd0:d6:lengthi20eeee"
                                 "12:meta versioni2e4:name1:d12:piece lengthi16ee",
                                 &v2));
  auto tree_files = v2.UpvertedFiles();
  ASSERT_EQ(tree_files.size(), 2u);
  EXPECT_EQ(tree_files[0].Path, std::vector<std::string>{"a"});
  EXPECT_EQ(tree_files[0].PathUtf8, std::vector<std::string>{"a"});
  EXPECT_EQ(tree_files[1].TorrentOffset, 16);
  EXPECT_EQ(v2.NumPieces(), 3);
  EXPECT_TRUE(v2.IsDir());
  EXPECT_TRUE(v2.HasV2());
  EXPECT_FALSE(v2.HasV1());
  EXPECT_EQ(*bencode::Marshal(v2.FileTree), "d1:ad0:d6:lengthi10e11:pieces root1:xee1:bd0:d6:lengthi20e11:pieces root0:eee");

  Info tree_not_dict;
  auto bad = bencode::Unmarshal("d9:file treei1ee", &tree_not_dict);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "parsing value for key \"file tree\": can't unmarshal a bencode integer into a FileTree");
  auto bad_length = bencode::Unmarshal("d9:file treed0:d6:length1:xeee", &tree_not_dict);
  ASSERT_FALSE(bad_length);
  EXPECT_NE(bad_length.error().As<bencode::UnmarshalTypeError>(), nullptr);

  Info single;
  single.Length = 7;
  auto one = single.UpvertedFiles();
  ASSERT_EQ(one.size(), 1u);
  EXPECT_TRUE(one[0].Path.empty());
  EXPECT_FALSE(single.IsDir());
  EXPECT_TRUE(single.HasV1());
}

TEST(MetaInfoTest, AnnounceUpverting) {
  MetaInfo m;
  m.Announce = "http://a/";
  m.AnnounceList = {{"", ""}};
  EXPECT_EQ(m.UpvertedAnnounceList(), (AnnounceList{{"http://a/"}}));
  m.Announce = "";
  EXPECT_EQ(m.UpvertedAnnounceList(), m.AnnounceList);
  m.AnnounceList = {};
  EXPECT_TRUE(m.UpvertedAnnounceList().empty());
  m.AnnounceList = {{"http://b/"}};
  m.Announce = "http://a/";
  EXPECT_EQ(m.UpvertedAnnounceList(), m.AnnounceList);
}

TEST(MetaInfoTest, WriteReportsEmptyInfoAndWriterFailures) {
  MetaInfo m;
  m.InfoBytes = bencode::Bytes("");
  std::string out;
  auto r = m.Write(&out);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().As<bencode::MarshalerError>(), nullptr);

  MetaInfo ok;
  ok.InfoBytes = bencode::Bytes(kInfo);
  ok.CreatedBy = "me";
  ok.CreationDate = 5;
  ok.Comment = "c";
  ok.Encoding = "UTF-8";
  ok.UrlList = {"u"};
  ok.Nodes = {"h:1"};
  ok.AnnounceList = {{"x"}};
  ok.Announce = "a";
  std::string all;
  ASSERT_TRUE(ok.Write(&all));
  EXPECT_EQ(all, "d8:announce1:a13:announce-listll1:xee7:comment1:c10:created by2:me13:creation datei5e"
                 "8:encoding5:UTF-84:info" + kInfo + "5:nodesl3:h:1e8:url-listl1:uee");
  int calls = 0;
  auto failed = ok.Write([&](std::string_view) -> Result<void> {
    ++calls;
    return Error::New("short write");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "short write");
  EXPECT_EQ(calls, 1);
}

TEST(MetaInfoTest, LoadFromFileReturnsOpenErrors) {
  auto r = LoadFromFile("/nonexistent/x.torrent");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "open /nonexistent/x.torrent: No such file or directory");
}

TEST(MetaInfoTest, CanonicalCreatedBy) {
  EXPECT_EQ(CanonicalCreatedBy("PLENK/dev"), "strev with plenk");
  EXPECT_EQ(CanonicalCreatedBy(""), "strev");
  EXPECT_EQ(CanonicalCreatedBy("other 1.0"), "strev");
}

TEST(HashTest, Forms) {
  Hash h;
  EXPECT_TRUE(h.IsZero());
  h.bytes[19] = 0xab;
  EXPECT_FALSE(h.IsZero());
  EXPECT_EQ(h.HexString(), std::string(38, '0') + "ab");
  EXPECT_EQ(h.String(), h.HexString());
  EXPECT_EQ(h.Bytes().size(), 20u);
}

}  // namespace metainfo_test
}  // namespace strev::metainfo
