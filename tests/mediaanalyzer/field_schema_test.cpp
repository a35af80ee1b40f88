#include "mediaanalyzer/internal/field_schema.h"

#include <gtest/gtest.h>

#include "mediaanalyzer/internal/crc16_table.h"
#include "mediaanalyzer/internal/xvid_builds.h"

namespace strev::mediaanalyzer {
namespace field_schema_test {

TEST(FieldSchemaTest, TablesHoldEveryRow) {
  EXPECT_EQ(FieldSchema().size(), 39u);
  EXPECT_EQ(TextFieldOrder("General").size(), 24u);
  EXPECT_EQ(TextFieldOrder("Video").size(), 111u);
  struct Case {
    const char* kind;
    size_t rows;
  } defaults[] = {{"General", 39}, {"Video", 85}, {"Image", 85}, {"Audio", 46}, {"Text", 31}, {"Menu", 19}};
  for (const auto& c : defaults) EXPECT_EQ(StructuredFieldOrder(c.kind).size(), c.rows) << c.kind;

  struct ContainerCase {
    const char* container;
    const char* kind;
    size_t rows;
  } containers[] = {
      {"AVI", "General", 29},     {"AVI", "Video", 46},      {"AVI", "Audio", 47},       {"Ogg", "General", 24},
      {"Ogg", "Video", 21},       {"Ogg", "Audio", 18},      {"BDAV", "General", 40},    {"BDAV", "Video", 99},
      {"BDAV", "Audio", 62},      {"BDAV", "Text", 33},      {"MPEG-TS", "General", 24}, {"MPEG-TS", "Video", 80},
      {"MPEG-TS", "Text", 28},    {"MPEG-TS", "Menu", 16},   {"MPEG-4", "General", 42},  {"MPEG-4", "Video", 102},
      {"MPEG-4", "Audio", 50},    {"MPEG-4", "Text", 24},    {"QuickTime", "Menu", 10},  {"Matroska", "General", 66},
      {"Matroska", "Video", 119}, {"Matroska", "Image", 25}, {"Matroska", "Audio", 68},  {"Matroska", "Text", 39},
  };
  for (const auto& c : containers) {
    EXPECT_EQ(StructuredFieldOrderForContainer(c.kind, c.container).size(), c.rows) << c.container << " " << c.kind;
  }
  EXPECT_EQ(StructuredDVDFieldOrderPolicy("Audio").size(), 49u);
  EXPECT_EQ(StructuredDVDFieldOrderPolicy("Text").size(), 33u);
  EXPECT_EQ(&StructuredDVDFieldOrderPolicy("Video"), &StructuredFieldOrder("Video"));
}

TEST(FieldSchemaTest, RanksFollowTheLists) {
  const OrderTable& general_text = TextFieldOrder("General");
  EXPECT_EQ(general_text.Rank("ID"), -2);
  EXPECT_EQ(general_text.Rank("Unique ID"), -1);
  EXPECT_EQ(general_text.Rank("Complete name"), 0);
  EXPECT_EQ(general_text.Rank("CompleteName_Last"), 0);
  EXPECT_EQ(general_text.Rank(" General compliance"), 20) << "the label begins with one blank";
  EXPECT_EQ(general_text.Rank("General compliance"), kUnlistedRank);

  const OrderTable& shared_text = TextFieldOrder("Audio");
  EXPECT_EQ(shared_text.Rank("Language"), 47);
  EXPECT_EQ(shared_text.Rank("Writing library"), 45);
  EXPECT_EQ(shared_text.Rank("Never listed"), kUnlistedRank);
  EXPECT_EQ(shared_text.Rank("MD5 of the unencoded content"), 1048577) << "after every unlisted label";

  EXPECT_EQ(StructuredFieldOrder("General").Rank("ID"), 1);
  EXPECT_EQ(StructuredFieldOrder("General").Rank("UniqueID"), 1);
  EXPECT_EQ(StructuredFieldOrder("Video").Rank("Delay"), 46);
  EXPECT_EQ(StructuredFieldOrder("Video").Rank("Compression_Mode"), 46);
  EXPECT_EQ(StructuredFieldOrder("Menu").Rank("extra"), 18);
  EXPECT_EQ(StructuredFieldOrderForContainer("Audio", "Matroska").Rank("extra"), 67);
  EXPECT_EQ(StructuredFieldOrderForContainer("Video", "AVI").Rank("@type"), 0);
}

TEST(FieldSchemaTest, MakeStructuredFieldOrderKeepsTheLastPosition) {
  const std::string_view keys[] = {"a", "b", "a"};
  const OrderTable table = MakeStructuredFieldOrder(keys);
  EXPECT_EQ(table.Rank("a"), 2);
  EXPECT_EQ(table.Rank("b"), 1);
  EXPECT_EQ(MakeStructuredFieldOrder({}).size(), 0u);
}

TEST(FieldSchemaTest, ContainerIsComparedExactly) {
  struct Case {
    const char* container;
    const char* kind;
    const OrderTable* want;
  } cases[] = {
      {"Ogg", "Image", &StructuredFieldOrderForContainer("Video", "Ogg")},
      {"AVI", "Image", &StructuredFieldOrder("Video")},
      {"MPEG-TS", "Audio", &StructuredFieldOrder("Audio")},
      {"Matroska", "Menu", &StructuredFieldOrder("Menu")},
      {"QuickTime", "Video", &StructuredFieldOrderForContainer("Video", "MPEG-4")},
      {"matroska", "Video", &StructuredFieldOrder("Video")},
      {" Matroska", "Video", &StructuredFieldOrder("Video")},
      {"", "General", &StructuredFieldOrder("General")},
      {"Matroska", "Other", &StructuredFieldOrderForContainer("Video", "Matroska")},
      {"Wave", "Other", &StructuredFieldOrder("Video")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(&StructuredFieldOrderForContainer(c.kind, c.container), c.want) << c.container << " " << c.kind;
  }
}

TEST(FieldSchemaTest, KnownStructuredFields) {
  struct Case {
    const char* kind;
    const char* key;
    bool want;
  } cases[] = {
      {"Video", "MultiView_Count", true},  // Matroska Video list
      {"Video", "extra", false},          {"Audio", "@type", false}, {"Audio", "@typeorder", false},
      {"General", "Title", true},  // Matroska General list only
      {"General", "Format", true},        {"Menu", "Title", false},  {"Image", "Type", true},  // Matroska Image list
      {"Text", "Nothing", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsKnownStructuredField(c.kind, c.key), c.want) << c.kind << " " << c.key;
}

TEST(FieldSchemaTest, StreamKindRanks) {
  const char* kinds[] = {"General", "Video", "Audio", "Text", "Image", "Menu"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(StreamKindRank(kinds[i]), i);
  EXPECT_EQ(StreamKindRank("Chapters"), 0);
}

TEST(FieldSchemaTest, LookupFieldSpec) {
  auto sibling = LookupFieldSpec("Video", "BitRate/String");
  ASSERT_TRUE(sibling);
  EXPECT_EQ(sibling->Name, "BitRate/String");
  EXPECT_EQ(sibling->TextLabel, "Bit rate");
  EXPECT_EQ(sibling->Options, (FieldOptions{.ShowText = true}));
  EXPECT_EQ(sibling->Order, 21) << "rank of \"Bit rate\" in the shared text order";
  EXPECT_TRUE(sibling->StructuredKey.empty());
  EXPECT_EQ(LookupFieldSpec("General", "Duration/String")->Order, 8);
  EXPECT_EQ(LookupFieldSpec("Audio", "Format_Level/String")->Order, kUnlistedRank);

  EXPECT_FALSE(LookupFieldSpec("Video", "Nothing/String"));
  EXPECT_FALSE(LookupFieldSpec("Video", "/String"));
  EXPECT_FALSE(LookupFieldSpec("Video", "Nothing"));

  auto bitrate = LookupFieldSpec("Audio", "BitRate");
  ASSERT_TRUE(bitrate);
  EXPECT_EQ(bitrate->Measure, FieldMeasure::kBitRate);
  EXPECT_EQ(bitrate->Options, (FieldOptions{.ShowStructured = true, .ShowXML = true, .ValueType = kValueInteger}));
  EXPECT_EQ(bitrate->StringSibling, "BitRate/String");
  EXPECT_EQ(bitrate->Order, 20);
  EXPECT_EQ(LookupFieldSpec("Image", "Width")->Order, LookupFieldSpec("Video", "Width")->Order);
  EXPECT_EQ(LookupFieldSpec("Menu", "Width")->Order, kUnlistedRank);

  auto command = LookupFieldSpec("Text", "Duration_Start_Command");
  ASSERT_TRUE(command);
  EXPECT_TRUE(command->TextLabel.empty());
  EXPECT_TRUE(command->StringSibling.empty());
  EXPECT_EQ(command->Order, 12);
  auto unlabelled = LookupFieldSpec("Text", "Duration_Start_Command/String");
  ASSERT_TRUE(unlabelled) << "the base is a schema name, though it has no label of its own";
  EXPECT_EQ(unlabelled->TextLabel, "");
  EXPECT_EQ(unlabelled->Order, kUnlistedRank);
}

TEST(FieldSchemaTest, StructuredFieldSpec) {
  auto listed = StructuredFieldSpec("Video", "ScanType");
  EXPECT_TRUE(listed.Known) << "listed by the kind's order though outside the schema";
  EXPECT_EQ(listed.Spec.Order, 44);
  EXPECT_EQ(listed.Spec.Options, (FieldOptions{.ShowStructured = true, .ShowXML = true}));

  auto unknown = StructuredFieldSpec("Video", "Nowhere");
  EXPECT_FALSE(unknown.Known);
  EXPECT_EQ(unknown.Spec.Order, kUnlistedRank);
  EXPECT_EQ(unknown.Spec.StructuredKey, "Nowhere");

  auto schema = StructuredFieldSpec("Audio", "Duration");
  EXPECT_TRUE(schema.Known);
  EXPECT_EQ(schema.Spec.Measure, FieldMeasure::kDuration);
}

TEST(FieldSchemaTest, TextFieldName) {
  auto measured = TextFieldName("Audio", "Bit rate");
  EXPECT_EQ(measured.Name, "BitRate/String");
  EXPECT_TRUE(measured.Known);
  EXPECT_EQ(measured.Spec.Options, (FieldOptions{.ShowText = true}));

  auto plain = TextFieldName("Audio", "Format");
  EXPECT_EQ(plain.Name, "Format");
  EXPECT_EQ(plain.Spec.Options, (FieldOptions{.ShowText = true, .ShowStructured = true, .ShowXML = true}));

  auto unknown = TextFieldName("Audio", "Format/Info");
  EXPECT_EQ(unknown.Name, "Text/Format/Info");
  EXPECT_FALSE(unknown.Known);
  EXPECT_EQ(unknown.Spec.Order, 3);
  EXPECT_EQ(unknown.Spec.TextLabel, "Format/Info");
}

TEST(FieldSchemaTest, XvidBuilds) {
  const auto& table = XvidLibraries();
  EXPECT_EQ(table.size(), 51u);
  for (int build = 1; build <= 50; ++build) EXPECT_TRUE(table.contains(std::to_string(build))) << build;
  EXPECT_TRUE(table.contains("55"));
  EXPECT_EQ(table.at("21"), (XvidLibEntry{"1.0.0 Beta1 (Aloha)", "2003-11-29"}));
  EXPECT_EQ(table.at("4").Date, "2003-01");
  EXPECT_EQ(table.at("42").Date, "2005-12");
  for (const char* undated : {"48", "49", "55"}) EXPECT_EQ(table.at(undated).Date, "") << undated;
  EXPECT_EQ(table.at("55").Version, "1.3.0.dev55");

  auto parsed = ParseXvidLibraries(" 7 ; a ; b \n\n8\n;x;y\n9;;z\n10;v\n11;v;d;e\n");
  EXPECT_EQ(parsed.size(), 3u);
  EXPECT_EQ(parsed.at("7"), (XvidLibEntry{"a", "b"}));
  EXPECT_EQ(parsed.at("10"), (XvidLibEntry{"v", ""}));
  EXPECT_EQ(parsed.at("11"), (XvidLibEntry{"v", "d;e"})) << "split at the first two \";\" only";
}

TEST(FieldSchemaTest, CRC16Table) {
  const auto& table = CRC16Table();
  EXPECT_EQ(table[0], 0x0000);
  EXPECT_EQ(table[1], 0x2110) << "0x1021 with its bytes exchanged";
  EXPECT_EQ(table[2], 0x4220);
  EXPECT_EQ(table[0x80], 0x8891) << "CRC 0x9188";
  EXPECT_EQ(table[0xFF], 0xF01E) << "CRC 0x1EF0";
}

}  // namespace field_schema_test
}  // namespace strev::mediaanalyzer
