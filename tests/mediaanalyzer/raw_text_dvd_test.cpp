#include <gtest/gtest.h>

#include <utility>

#include "mediaanalyzer/internal/field_project_raw_text.h"
#include "mediaanalyzer/internal/field_store.h"
#include "mediaanalyzer/internal/raw_text_dvd.h"

namespace strev::mediaanalyzer {
namespace raw_text_dvd_test {

using Rows = std::vector<std::pair<std::string, std::string>>;

FieldEntry Fact(std::string key, std::string value) {
  FieldEntry e;
  e.Name = key;
  e.StructuredKey = std::move(key);
  e.Value = std::move(value);
  e.Options = {.ShowStructured = true, .ShowXML = true};
  return e;
}

FieldEntry Extra(std::vector<std::pair<std::string, std::string>> members) {
  FieldEntry e = Fact("extra", "");
  StructuredNode node = StructuredNode::MakeObject({});
  for (auto& [k, v] : members) node.Object.push_back({std::move(k), StructuredNode::String(std::move(v))});
  e.Node = std::move(node);
  return e;
}

FieldEntry Line(std::string name, std::string label, std::string value) {
  FieldEntry e;
  e.Name = std::move(name);
  e.TextLabel = std::move(label);
  e.Value = std::move(value);
  e.Options.ShowText = true;
  return e;
}

StoredStream Stream(std::string_view kind, std::vector<FieldEntry> entries) {
  StoredStream s;
  s.Kind = std::string(kind);
  s.TextKind = s.Kind;
  s.Fields = std::move(entries);
  for (size_t i = 0; i < s.Fields.size(); ++i) s.Fields[i].Sequence = static_cast<uint32_t>(i);
  return s;
}

std::vector<RawTextFieldProjection> RowsFrom(const Rows& rows) {
  std::vector<RawTextFieldProjection> out;
  uint32_t seq = 100;
  for (const auto& [label, value] : rows) out.push_back({label, value, kUnlistedRank, seq++, false});
  return out;
}

Rows LabelsAndValues(const std::vector<RawTextFieldProjection>& rows) {
  Rows out;
  for (const RawTextFieldProjection& r : rows) out.emplace_back(r.Label, r.Value);
  return out;
}

RawTextValues Values(std::initializer_list<std::pair<std::string_view, std::string_view>> kvs) {
  RawTextValues v;
  for (const auto& [k, value] : kvs) v.Set(k, value);
  return v;
}

TEST(RawTextDVDTest, Context) {
  struct Case {
    std::string name;
    std::vector<StoredStream> streams;
    RawTextDVDContext want;
  };
  const Case cases[] = {
      {"DVD Video General", {Stream("General", {Fact("Format", "DVD Video")})}, {true, false}},
      {"hyphenated General alone", {Stream("General", {Fact("Format", "DVD-Video")})}, {false, false}},
      {"DVD-Video menu",
       {Stream("General", {Fact("Format", "MPEG-PS")}), Stream("Menu", {Fact("Format", "DVD-Video")})},
       {true, false}},
      {"sourced",
       {Stream("General", {Fact("Format", "DVD Video")}), Stream("Video", {}),
        Stream("Audio", {Extra({{"Source", "VTS_01_1.VOB"}})})},
       {true, true}},
      {"empty source",
       {Stream("General", {Fact("Format", "DVD Video")}), Stream("Audio", {Extra({{"Source", ""}})})},
       {true, false}},
      {"source on a menu only",
       {Stream("General", {Fact("Format", "DVD Video")}), Stream("Menu", {Extra({{"Source", "VIDEO_TS.VOB"}})})},
       {true, false}},
      {"source without the DVD Video General",
       {Stream("General", {Fact("Format", "MPEG-PS")}), Stream("Menu", {Fact("Format", "DVD-Video")}),
        Stream("Audio", {Extra({{"Source", "VTS_01_1.VOB"}})})},
       {true, false}},
  };
  for (const Case& c : cases) {
    FieldStore store;
    store.streams = c.streams;
    const RawTextDVDContext got = ComputeRawTextDVDContext(&store);
    EXPECT_EQ(got.Active, c.want.Active) << c.name;
    EXPECT_EQ(got.Sourced, c.want.Sourced) << c.name;
  }
  EXPECT_FALSE(ComputeRawTextDVDContext(nullptr).Active);
}

TEST(RawTextDVDTest, MenuRowsAndExtraMembers) {
  const StoredStream menu =
      Stream("Menu", {Extra({{"List_Audio", "en / fr"}, {"_00_05_12_480", "Chapter 2"}, {"List_Subtitles_Wide", ""},
                             {"List (Audio)", "twice"}})});
  const std::vector<RawTextFieldProjection> rows = NormalizeDVDRawTextFields(
      menu,
      RowsFrom({{"Format/String", "DVD-Video"}, {"Delay", "0"}, {"Frame count", "1"}, {"FrameCount", "1"},
                {"FrameRate/String", "25 fps"}, {"List (Audio)", "old"}, {"  Wide)", "old"}, {"Duration/String", "0s 480ms"},
                {"Original delay", "x"}}),
      {}, false);
  EXPECT_EQ(LabelsAndValues(rows), (Rows{{"Format/String", "DVD-Video"},
                                         {"Duration/String", "480ms"},
                                         {"List (Audio)", "en / fr"},
                                         {"00:05:12.480", "Chapter 2"},
                                         {"List (Audio)", "twice"}}))
      << "an empty member is not shown on a Menu; two members with one DVD label give two rows";
  EXPECT_EQ(rows[0].Order, 3);
  EXPECT_EQ(rows[1].Order, 6);
  EXPECT_EQ(rows[0].Sequence, 100u) << "kept rows keep their sequence";
  EXPECT_EQ(rows[2].Sequence, 1u) << "added rows count on from the stream's one entry";
  EXPECT_EQ(rows[4].Sequence, 3u);
}

TEST(RawTextDVDTest, RelabelsDropsAndRecomputes) {
  const StoredStream audio = Stream("Audio", {});
  const RawTextValues values = Values({{"BitRate", "12000000000"},
                                       {"BitRate_Nominal", "9800000"},
                                       {"BitRate_Maximum", "0"},
                                       {"Video_Delay", "-0.042"},
                                       {"ScanOrder", "TFF"}});
  const std::vector<RawTextFieldProjection> rows = NormalizeDVDRawTextFields(
      audio,
      RowsFrom({{"Language, more info", "Director's comments"},
                {"Language_More", "second"},
                {"ServiceKind/String", "Complete Main"},
                {"BitRate/String", "old"},
                {"BitRate_Nominal/String", "old"},
                {"BitRate_Maximum/String", "old"},
                {"Video_Delay/String", "from the projection"},
                {"Delay", "x"},
                {"Format settings, Mode", "x"},
                {"ScanOrder/String", "old"},
                {"Duration/String", "1s 480ms"},
                {"Duration/String", "duplicate"}}),
      values, false);
  EXPECT_EQ(LabelsAndValues(rows), (Rows{{"Language_More", "Director's comments"},
                                         {"ServiceKind/String", "Complete Main"},
                                         {"BitRate/String", "12.0 Gbps"},
                                         {"BitRate_Nominal/String", "9800 Kbps"},
                                         {"BitRate_Maximum/String", "old"},
                                         {"ScanOrder/String", "TFF"},
                                         {"Duration/String", "1s 480ms"},
                                         {"Video_Delay/String", "-42ms"}}));
  EXPECT_EQ(rows[0].Order, 29) << "the DVD Audio list";
  EXPECT_EQ(rows[1].Order, 30);

  // A Text stream keeps its own delay row; the structured one is not added twice.
  const std::vector<RawTextFieldProjection> text =
      NormalizeDVDRawTextFields(Stream("Text", {}), RowsFrom({{"Video_Delay/String", "own"}}), values, false);
  EXPECT_EQ(LabelsAndValues(text), (Rows{{"Video_Delay/String", "own"}}));
}

TEST(RawTextDVDTest, SizesAndBitsPerPixel) {
  const RawTextValues huge = Values({{"FileSize", "1048576"},
                                     {"BitRate", "20000000000"},
                                     {"Width", "1920"},
                                     {"Height", "1080"},
                                     {"FrameRate", "24"}});
  EXPECT_EQ(LabelsAndValues(NormalizeDVDRawTextFields(
                Stream("General", {}), RowsFrom({{"FileSize/String", "1 MiB"}, {"OverallBitRate/String", "x"}}),
                Values({{"FileSize", "1048576"}, {"OverallBitRate", "abc"}}), false)),
            (Rows{{"FileSize/String", "1.00 MiB"}, {"OverallBitRate/String", "x"}}));
  // 2e10 / (1920 x 1080 x 24) = 401.8775..., rounded up to three decimals.
  EXPECT_EQ(NormalizeDVDRawTextFields(Stream("Video", {}), RowsFrom({{"Bits-(Pixel*Frame)", "old"}}), huge, false)[0].Value,
            "401.878");
  EXPECT_EQ(NormalizeDVDRawTextFields(Stream("Video", {}), RowsFrom({{"Bits-(Pixel*Frame)", "old"}}),
                                      Values({{"BitRate", "9000000"}, {"Width", "720"}, {"Height", "576"}, {"FrameRate", "25"}}),
                                      false)[0]
                .Value,
            "old")
      << "below ten billion the projection's value stays";
  EXPECT_EQ(NormalizeDVDRawTextFields(Stream("Video", {}), RowsFrom({{"Bits-(Pixel*Frame)", "old"}}),
                                      Values({{"Bits-(Pixel*Frame)", "0.347"}}), false)[0]
                .Value,
            "0.347");
}

TEST(RawTextDVDTest, SourcedModeShowsBitstreamMembersAsTheyAre) {
  const StoredStream audio = Stream(
      "Audio", {Extra({{"bsid", "8"}, {"dialnorm", "-27"}, {"IsTruncated", "Yes"}, {"Empty", ""}, {"Source", "VTS_01_1.VOB"}})});
  const std::vector<RawTextFieldProjection> rows = RowsFrom({{"dialnorm", "-27 dB"}, {"Format/String", "AC-3"}});
  EXPECT_EQ(LabelsAndValues(NormalizeDVDRawTextFields(audio, rows, {}, true)),
            (Rows{{"Format/String", "AC-3"}, {"bsid", "8"}, {"dialnorm", "-27"}, {"Source", "VTS_01_1.VOB"}}))
      << "the projection's row of a member is hidden and the member shown with its plain text";
  EXPECT_EQ(LabelsAndValues(NormalizeDVDRawTextFields(audio, rows, {}, false)),
            (Rows{{"Format/String", "AC-3"}, {"dialnorm", "-27 dB"}, {"Empty", ""}, {"Source", "VTS_01_1.VOB"}}))
      << "without sourced mode the hidden-key rule decides and an empty member is shown";

  const StoredStream video = Stream("Video", {Extra({{"intra_dc_precision", "8"}, {"Source", ""}})});
  EXPECT_EQ(LabelsAndValues(NormalizeDVDRawTextFields(video, {}, {}, true)), (Rows{{"intra_dc_precision", "8"}}));
  EXPECT_EQ(LabelsAndValues(NormalizeDVDRawTextFields(video, {}, {}, false)), (Rows{{"Source", ""}}));

  const StoredStream text = Stream("Text", {Extra({{"CaptionServiceName", "CC1"}})});
  EXPECT_EQ(LabelsAndValues(NormalizeDVDRawTextFields(text, RowsFrom({{"Caption service name", "old"}}), {}, true)),
            (Rows{{"CaptionServiceName", "CC1"}}));
  EXPECT_TRUE(NormalizeDVDRawTextFields(text, {}, {}, false).empty()) << "hidden outside sourced mode";
}

TEST(RawTextDVDTest, Labels) {
  struct Case {
    std::string key, want;
  };
  for (const Case& c : {Case{"_01_02_03_040", "01:02:03.040"}, {"_0102_03_0400", "_0102_03_0400"}, {"Title_String", "Title"},
                        {"List_Subtitles_4_3", "List (Subtitles 4/3)"}, {"List_Subtitles_PanScan", "  Pan&Scan)"},
                        {"List_Subtitles_Letterbox", "  Letterbox)"}, {"Statistics_Tags_Issue", "  Issue"},
                        {"Plain", "Plain"}}) {
    EXPECT_EQ(RawTextDVDExtraLabel(c.key), c.want) << c.key;
  }
  EXPECT_EQ(FormatDVDRawTextBitRate("12000000000"), "12.0 Gbps");
  EXPECT_EQ(FormatDVDRawTextBitRate("0"), "");
  EXPECT_EQ(FormatDVDRawTextBitRate("fast"), "");
}

// A DVD report through the whole projection: rows sorted by the DVD lists, not the common one.
TEST(RawTextDVDTest, ProjectionSortsByTheDVDLists) {
  FieldStore store;
  StoredStream& general = *store.StreamAt(store.AddStream("General"));
  store.AppendEntry(general, Fact("Format", "DVD Video"));
  StoredStream& audio = *store.StreamAt(store.AddStream("Audio"));
  for (FieldEntry e : {Line("Text/a", "Service kind", "Complete Main"), Line("Text/b", "Language, more info", "Commentary"),
                       Line("Format", "Format", "AC-3")}) {
    store.AppendEntry(audio, std::move(e));
  }
  const RawTextProjection view = ProjectRawTextStore(store);
  ASSERT_EQ(view.Streams.size(), 2u);
  Rows rows = LabelsAndValues(view.Streams[1].Fields);
  EXPECT_EQ(rows, (Rows{{"Format/String", "AC-3"}, {"Language_More", "Commentary"}, {"ServiceKind/String", "Complete Main"}}));
}

}  // namespace raw_text_dvd_test
}  // namespace strev::mediaanalyzer
