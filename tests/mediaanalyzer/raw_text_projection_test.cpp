#include <gtest/gtest.h>

#include <utility>

#include "mediaanalyzer/internal/field_project_raw_text.h"
#include "mediaanalyzer/internal/field_store.h"
#include "mediaanalyzer/internal/raw_text_tables.h"
#include "mediaanalyzer/internal/structured_node.h"

namespace strev::mediaanalyzer {
namespace raw_text_projection_test {

using Rows = std::vector<std::pair<std::string, std::string>>;

// A line of the text view as a reader records it.
FieldEntry Line(std::string name, std::string label, std::string value) {
  FieldEntry e;
  e.Name = std::move(name);
  e.TextLabel = std::move(label);
  e.Value = std::move(value);
  e.Options.ShowText = true;
  return e;
}

// A structured value as a reader records it.
FieldEntry Fact(std::string key, std::string value, bool projected = false) {
  FieldEntry e;
  e.Name = key;
  e.StructuredKey = std::move(key);
  e.Value = std::move(value);
  e.Options = {.ShowStructured = true, .ShowXML = true};
  e.Projected = projected;
  return e;
}

FieldEntry Extra(std::vector<StructuredMember> members, bool projected = false) {
  FieldEntry e = Fact("extra", "", projected);
  e.Node = StructuredNode::MakeObject(std::move(members));
  return e;
}

StructuredMember M(std::string key, std::string text) { return {std::move(key), StructuredNode::String(std::move(text))}; }

StructuredNode Array(std::vector<StructuredNode> elements) {
  StructuredNode node;
  node.Kind = StructuredNodeKind::kArray;
  node.Array = std::move(elements);
  return node;
}

StoredStream& AddStream(FieldStore& store, std::string_view kind, int text_sequence, std::vector<FieldEntry> entries) {
  StoredStream& s = *store.StreamAt(store.AddStream(kind));
  s.TextSequence = text_sequence;
  for (FieldEntry& e : entries) store.AppendEntry(s, std::move(e));
  return s;
}

Rows RowsOf(const RawTextStreamProjection& s) {
  Rows rows;
  for (const RawTextFieldProjection& f : s.Fields) rows.emplace_back(f.Label, f.Value);
  return rows;
}

const RawTextFieldProjection* Row(const RawTextStreamProjection& s, std::string_view label) {
  for (const RawTextFieldProjection& f : s.Fields) {
    if (f.Label == label) return &f;
  }
  return nullptr;
}

TEST(RawTextProjectionTest, StreamsByTextSequenceRowsByTheKindsOrderList) {
  FieldStore store;
  store.ref = "/m/movie.mkv";
  AddStream(store, "General", 0, {Fact("Format", "Matroska"), Line("Format", "Format", "Matroska")});
  AddStream(store, "Audio", 2, {Line("Format", "Format", "AAC")});
  StoredStream& video = AddStream(store, "Video", 1,
                                  {Line("Text/Zulu", "Zulu", "z"), Line("Width/String", "Width", "1 920 pixels"),
                                   Line("Format", "Format", "AVC"), Line("Text/Alpha", "Alpha", "a")});
  video.TextKind = "Picture";

  const RawTextProjection view = ProjectRawTextStore(store);
  EXPECT_EQ(view.Ref, "/m/movie.mkv");
  ASSERT_EQ(view.Streams.size(), 3u);
  EXPECT_EQ(view.Streams[0].Kind, "General");
  EXPECT_EQ(view.Streams[1].Kind, "Picture") << "headed by the text kind";
  EXPECT_EQ(view.Streams[2].Kind, "Audio");
  EXPECT_EQ(RowsOf(view.Streams[1]), (Rows{{"Format/String", "AVC"}, {"Width/String", "1920 pixel"}, {"Zulu", "z"},
                                           {"Alpha", "a"}}))
      << "listed names in list order, the unlisted ones after them by sequence";
  EXPECT_FALSE(Row(view.Streams[1], "Format/String")->Extension);
  EXPECT_TRUE(Row(view.Streams[1], "Zulu")->Extension) << "no rule for the entry";
  EXPECT_EQ(Row(view.Streams[1], "Zulu")->Order, kUnlistedRank);
}

TEST(RawTextProjectionTest, WhichEntriesBecomeRowsAndUnderWhichName) {
  FieldStore store;
  AddStream(store, "General", 0,
            {Line("CodecID", "Codec ID", "isom"), Line("StreamOrder", "StreamOrder", "0"),
             Line("@typeorder", "@typeorder", "1")});
  StoredStream& video = AddStream(
      store, "Video", 1,
      {Line("CodecID", "Codec ID", "avc1"), Line("Text/Writing library", "Writing library", "x264 - core 1"),
       Line("Encoded_Library", "Writing library", "second"), Line("Text/Own label", "Own label", "kept")});
  FieldEntry hidden = Line("Title", "Title", "not shown");
  hidden.Options.ShowText = false;
  store.AppendEntry(video, std::move(hidden));

  const RawTextProjection view = ProjectRawTextStore(store);
  ASSERT_EQ(view.Streams.size(), 2u);
  EXPECT_EQ(RowsOf(view.Streams[0]), (Rows{{"CodecID/String", "isom"}}))
      << "a General codec ID has its own name; the stream order and type order are never rows";
  EXPECT_EQ(RowsOf(view.Streams[1]),
            (Rows{{"CodecID", "avc1"}, {"Encoded_Library/String", "x264 core 1"}, {"Own label", "kept"}}))
      << "the first of two entries with one raw name wins; an entry not shown in text yields nothing";
  EXPECT_TRUE(Row(view.Streams[1], "Encoded_Library/String")->Extension)
      << "named through the label table, without a rule";
  EXPECT_FALSE(Row(view.Streams[1], "CodecID")->Extension);
}

TEST(RawTextProjectionTest, AC3StatisticsOnlyForDiscSources) {
  struct Case {
    std::string general_format;
    bool shown;
  };
  for (const Case& c : {Case{"BDAV", true}, {"DVD Video", true}, {"Matroska", false}, {"", false}}) {
    FieldStore store;
    AddStream(store, "General", 0, {Fact("Format", c.general_format)});
    FieldEntry by_key = Line("Text/a", "By key", "4");
    by_key.StructuredKey = "dynrng_Average";
    AddStream(store, "Audio", 1,
              {Line("compr_Count", "", "12"), by_key, Line("Text/b", "dynrng_Minimum", "-3"),
               Line("Text/c", "Format settings, Slice count", "4"), Line("Text/d", "Dialog Normalization", "-27 dB")});
    const RawTextProjection view = ProjectRawTextStore(store);
    ASSERT_EQ(view.Streams.size(), 2u);
    const RawTextStreamProjection& audio = view.Streams[1];
    EXPECT_EQ(Row(audio, "compr_Count") != nullptr, c.shown) << c.general_format << ": by name";
    EXPECT_EQ(Row(audio, "By key") != nullptr, c.shown) << c.general_format << ": by key";
    EXPECT_EQ(Row(audio, "dynrng_Minimum") != nullptr, c.shown) << c.general_format << ": by label";
    EXPECT_EQ(Row(audio, "Format settings, Slice count"), nullptr) << c.general_format;
    EXPECT_NE(Row(audio, "dialnorm"), nullptr) << c.general_format;
  }
}

TEST(RawTextProjectionTest, TheoraVideoHasNoFrameCountRow) {
  FieldStore store;
  AddStream(store, "General", 0, {Fact("Format", "Ogg")});
  AddStream(store, "Video", 1, {Fact("Format", "Theora"), Line("Text/fc", "FrameCount", "250")});
  AddStream(store, "Video", 2, {Fact("Format", "VP8"), Line("Text/fc", "FrameCount", "250")});
  AddStream(store, "Audio", 3, {Fact("Format", "Vorbis"), Line("Text/fc", "FrameCount", "100")});
  const RawTextProjection view = ProjectRawTextStore(store);
  ASSERT_EQ(view.Streams.size(), 4u);
  EXPECT_EQ(Row(view.Streams[1], "FrameCount"), nullptr);
  EXPECT_NE(Row(view.Streams[2], "FrameCount"), nullptr);
  EXPECT_NE(Row(view.Streams[3], "FrameCount"), nullptr);
}

TEST(RawTextProjectionTest, SynthesisedRows) {
  FieldStore store;
  AddStream(store, "General", 0, {Fact("Format", "Matroska")});
  AddStream(store, "Text", 1, {Fact("CodecID", "S_TEXT/ASS"), Line("CodecID", "Codec ID", "S_TEXT/ASS")});
  AddStream(
      store, "Text", 2, {Fact("CodecID", "S_TEXT/ASS"), Line("Text/info", "Codec ID/Info", "given by the reader")});
  AddStream(
      store, "Audio", 3,
      {Fact("Format", "AC-3"), Fact("ServiceKind", "CM"), Fact("Channels", "6"),
       Extra({M("dialnorm", "-27"), M("dsurmod", "0"), M("bsid", "8"), M("BedChannelCount", "10"),
              M("compr", "-2.5 dB"), M("Statistics_Tags_Issue", "issue"), M("Own", "")})});
  AddStream(store, "Audio", 4, {Extra({M("dialnorm_Minimum", "-31"), M("dsurmod", "2")})});
  AddStream(store, "Menu", 5, {Extra({M("Chapter", "one")})});

  const RawTextProjection view = ProjectRawTextStore(store);
  ASSERT_EQ(view.Streams.size(), 6u);
  EXPECT_EQ(Row(view.Streams[1], "CodecID/Info")->Value, "Advanced Sub Station Alpha");
  EXPECT_EQ(Row(view.Streams[2], "CodecID/Info")->Value, "given by the reader") << "a stored row is not replaced";

  const RawTextStreamProjection& a = view.Streams[3];
  EXPECT_EQ(Row(a, "ServiceKind/String")->Value, "Complete Main");
  EXPECT_EQ(Row(a, "Channel(s)/String")->Value, "6 channel") << "a derived row";
  EXPECT_EQ(Row(a, "dialnorm")->Value, "-27 dB");
  EXPECT_EQ(Row(a, "dialnorm_Maximum")->Value, "-27 dB") << "copied from dialnorm";
  EXPECT_EQ(Row(a, "compr")->Value, "-2.5 dB") << "not extended twice";
  EXPECT_EQ(Row(a, "BedChannelCount")->Value, "10 channel");
  EXPECT_EQ(Row(a, "  Issue")->Value, "issue") << "the key's raw name";
  ASSERT_NE(Row(a, "Own"), nullptr) << "an empty member still gives its row";
  EXPECT_EQ(Row(a, "Own")->Value, "");
  EXPECT_EQ(Row(a, "dsurmod"), nullptr) << "mode 0 is hidden";
  EXPECT_EQ(Row(a, "bsid"), nullptr);
  for (const RawTextFieldProjection& f : a.Fields) EXPECT_FALSE(f.Extension) << f.Label;

  const RawTextStreamProjection& b = view.Streams[4];
  EXPECT_EQ(Row(b, "dialnorm_Maximum")->Value, "-31 dB") << "from the minimum when there is no dialnorm";
  EXPECT_EQ(Row(b, "dsurmod")->Value, "Dolby Surround encoded");

  EXPECT_EQ(Row(view.Streams[5], "Chapter"), nullptr) << "a Menu never shows its extra members";
}

TEST(RawTextProjectionTest, ConformanceRows) {
  StructuredNode errors = Array({StructuredNode::MakeObject(
      {{"B_", Array({StructuredNode::String("ignored"),
                     StructuredNode::MakeObject({M("GeneralCompliance", "CRC mismatch / sync lost")})})}})});
  EXPECT_EQ(RawTextConformanceFields(errors),
            (std::vector<RawTextDerivedField>{{"ConformanceErrors", "2"},
                                              {" B_\xC3\x82\xC2\xA6", "Yes / Yes"},
                                              {"  GeneralCompliance", "CRC mismatch / sync lost"}}));
  EXPECT_EQ(RawTextConformanceFields(Array({StructuredNode::MakeObject(
                {{"B_", Array({StructuredNode::MakeObject({M("GeneralCompliance", "")})})}})}))[0],
            (RawTextDerivedField{"ConformanceErrors", "1"}))
      << "an empty compliance text is one part";
  EXPECT_TRUE(RawTextConformanceFields(StructuredNode::String("x")).empty());
  EXPECT_TRUE(RawTextConformanceFields(Array({StructuredNode::MakeObject({M("B_", "not an array")})})).empty());

  StructuredNode infos =
      Array({StructuredNode::MakeObject({{"MPEGAudio", Array({StructuredNode::MakeObject({M("Padding", "No")})})},
                                         M("plain", "skipped")}),
             StructuredNode::String("second element")});
  EXPECT_EQ(RawTextConformanceInfoFields(infos), (std::vector<RawTextDerivedField>{
                                                     {"ConformanceInfos", "2"}, {" MPEG-Audio", "Yes"}, {"  Padding", "No"}}));
  EXPECT_TRUE(RawTextConformanceInfoFields(Array({})).empty());

  // Through the projection, as members of the stream's extra object.
  FieldStore store;
  AddStream(store, "General", 0, {Fact("Format", "MPEG Audio")});
  FieldEntry extra = Extra({});
  extra.Node->Object.push_back({"ConformanceErrors", errors});
  extra.Node->Object.push_back({"ConformanceInfos", infos});
  AddStream(store, "Audio", 1, {std::move(extra)});
  const RawTextProjection view = ProjectRawTextStore(store);
  EXPECT_EQ(RowsOf(view.Streams[1]), (Rows{{"ConformanceErrors", "2"},
                                           {" B_\xC3\x82\xC2\xA6", "Yes / Yes"},
                                           {"  GeneralCompliance", "CRC mismatch / sync lost"},
                                           {"ConformanceInfos", "2"},
                                           {" MPEG-Audio", "Yes"},
                                           {"  Padding", "No"}}));
}

TEST(RawTextProjectionTest, GeneralFileSizeReachesTheStreamsAfterIt) {
  FieldStore store;
  AddStream(store, "Audio", 0, {Fact("StreamSize", "4096")});
  AddStream(store, "General", 1, {Fact("FileSize", "1048576")});
  AddStream(store, "Video", 2, {Fact("StreamSize", "524288")});
  const RawTextProjection view = ProjectRawTextStore(store);
  ASSERT_EQ(view.Streams.size(), 3u);
  EXPECT_EQ(Row(view.Streams[0], "StreamSize/String"), nullptr) << "walked before the General stream: no total";
  EXPECT_EQ(Row(view.Streams[2], "StreamSize/String")->Value, "512 KiB (50%)");
}

TEST(RawTextTablesTest, StructuredValuesAndExtraNode) {
  StoredStream s;
  s.Kind = "Video";
  s.Fields = {Fact("Format", "projected", true), Fact("Format", "reader"), Fact("Format", "later"),
              Fact("Duration", "5.025", true), Fact("Width", "1920", true)};
  FieldEntry with_node = Fact("Height", "1080");
  with_node.Node = StructuredNode::String("1080");
  s.Fields.push_back(with_node);
  FieldEntry text_only = Line("Title", "Title", "t");
  s.Fields.push_back(text_only);
  const RawTextValues values = RawTextStructuredValues(s);
  EXPECT_EQ(values.Get("Format"), "reader") << "a reader's value wins over a projected one, the first over later";
  EXPECT_EQ(values.Get("Width"), "1920");
  EXPECT_EQ(values.Get("Duration"), "5025") << "a projected duration read in the store's unit";
  EXPECT_EQ(values.Get("Height"), "") << "entries with a node are not values";
  EXPECT_EQ(values.Get("Title"), "");

  StoredStream e;
  e.Fields = {Extra({M("a", "projected 1")}, true), Extra({M("a", "projected 2")}, true)};
  EXPECT_EQ(RawTextExtraNode(e)->Object[0].Value.Text, "projected 2") << "all projected: the last";
  e.Fields.push_back(Extra({M("a", "reader")}));
  e.Fields.push_back(Extra({M("a", "reader 2")}));
  EXPECT_EQ(RawTextExtraNode(e)->Object[0].Value.Text, "reader") << "the first reader-recorded one";
  StoredStream none;
  none.Fields = {Fact("extra", "a string")};
  EXPECT_EQ(RawTextExtraNode(none), nullptr);
}

TEST(RawTextTablesTest, ExtraValuesAndHiddenKeys) {
  struct Case {
    std::string key, text, want;
  };
  for (const Case& c : {Case{"dialnorm", "-27", "-27 dB"}, {"dialnorm", "-27 dB", "-27 dB"}, {"dialnorm", "", ""},
                        {"ltrtsurmixlev", "-3", "-3 dB"}, {"dsurmod", "1", "Not Dolby Surround encoded"},
                        {"dsurmod", "2", "Dolby Surround encoded"}, {"dsurmod", "3", "3"},
                        {"BedChannelCount", "10", "10 channel"}, {"BedChannelCount", "10 channel", "10 channel"},
                        {"Other", "-27", "-27"}}) {
    EXPECT_EQ(RawTextExtraValue(c.key, c.text), c.want) << c.key << " " << c.text;
  }
  EXPECT_TRUE(RawTextExtraKeyHidden("bsid", "8"));
  EXPECT_TRUE(RawTextExtraKeyHidden("CaptionServiceName", ""));
  EXPECT_TRUE(RawTextExtraKeyHidden("dsurmod", "0"));
  EXPECT_FALSE(RawTextExtraKeyHidden("dsurmod", "2"));
  EXPECT_FALSE(RawTextExtraKeyHidden("dialnorm", "-27"));
}

TEST(RawTextTablesTest, NamesRulesAndOrders) {
  EXPECT_EQ(RawTextLabelName("Original display aspect ratio"), "DisplayAspectRatio_Original/Stri");
  EXPECT_EQ(RawTextLabelName("Statistics_Tags_Issue"), "  Issue");
  EXPECT_EQ(RawTextLabelName("Writing_Library"), "Writing Library");
  EXPECT_EQ(RawTextLabelName("Frame count"), "");

  struct RuleCase {
    std::string name;
    std::string label;
    bool visible;
  };
  for (const RuleCase& c : {RuleCase{"Format", "Format/String", true}, {"Duration", "Duration/String", false},
                            {"Duration/String", "Duration/String", true}, {"Format_Level", "Format level", true},
                            {"Source_Duration_LastFrame/String", "Source_Duration_LastFrame", true},
                            {"StreamOrder", "", false}, {"Format settings, Slice count", "", false},
                            {"Encoded_Library", "Encoded_Library/String", true}}) {
    const RawTextFieldRule* rule = RawTextRule(c.name);
    ASSERT_NE(rule, nullptr) << c.name;
    EXPECT_EQ(rule->Label, c.label) << c.name;
    EXPECT_EQ(rule->Visible, c.visible) << c.name;
  }
  EXPECT_EQ(RawTextRule("Frame count"), nullptr);

  struct OrderCase {
    std::string kind, label;
    int64_t want;
  };
  for (const OrderCase& c : {OrderCase{"General", "ID/String", 0}, {"General", "SHOW", 47}, {"Image", "Title", 1},
                             {"Text", "MD5_Unencoded", 45}, {"Video", "Format_Settings_SliceCount/Strin", 22},
                             {"Audio", "dialnorm_Maximum", 135}, {"Menu", "ID/String", 0},
                             {"Video", "Format_Settings_SliceCount/String", kUnlistedRank},
                             {"General", "Width/String", kUnlistedRank}}) {
    EXPECT_EQ(RawTextOrder(c.kind, c.label), c.want) << c.kind << " " << c.label;
  }
}

TEST(RawTextTablesTest, ByteUnits) {
  struct Case {
    std::string kind, text, elements, want;
  };
  for (const Case& c : {Case{"Text", "512 Bytes", "1", "512.0 Byte"}, {"Text", "512 Bytes (3%)", "2", "512.0 Byte (3%)"},
                        {"Text", "512 Bytes", "3", "512 Byte"}, {"Text", "512 Bytes", "", "512 Byte"},
                        {"Text", "1000 Bytes", "1", "1000 Byte"}, {"Text", "5.5 KiB", "1", "5.5 KiB"},
                        {"Audio", "512 Bytes", "1", "512 Byte"}, {"Video", "1.00 MiB (50%)", "", "1.00 MiB (50%)"}}) {
    EXPECT_EQ(FormatRawTextByteUnits(c.kind, c.text, c.elements), c.want) << c.kind << " " << c.text << " " << c.elements;
  }
}

}  // namespace raw_text_projection_test
}  // namespace strev::mediaanalyzer
