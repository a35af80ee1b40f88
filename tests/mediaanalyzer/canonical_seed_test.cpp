#include "mediaanalyzer/internal/canonical_seed.h"

#include <gtest/gtest.h>

#include "mediaanalyzer/test_support.h"

namespace strev::mediaanalyzer {
namespace canonical_seed_test {

constexpr FieldOptions kTextOnly{.ShowText = true};
constexpr FieldOptions kAll{.ShowText = true, .ShowStructured = true, .ShowXML = true};
constexpr FieldOptions kStructured{.ShowStructured = true, .ShowXML = true};

FieldEntry Entry(std::string name, std::string value, FieldOptions options, std::string label = "") {
  FieldEntry e;
  e.Name = std::move(name);
  e.Value = std::move(value);
  e.Options = options;
  e.TextLabel = std::move(label);
  return e;
}

Stream Seeded(std::string kind, std::vector<FieldEntry> seed) {
  Stream s;
  s.Kind = std::move(kind);
  for (size_t i = 0; i < seed.size(); ++i) seed[i].Sequence = static_cast<uint32_t>(10 + i);
  s.canonicalSeed = std::move(seed);
  return s;
}

std::vector<std::string> Names(const Stream& s) {
  std::vector<std::string> out;
  for (const FieldEntry& e : s.canonicalSeed) out.push_back(e.Name);
  return out;
}

TEST(SeedReadTest, Reads) {
  FieldEntry with_node = Entry("Duration", "node", kStructured);
  with_node.Node = StructuredNode::String("n");
  FieldEntry json_only = Entry("Duration", "7500", {.ShowStructured = true});
  json_only.StructuredDecimals = 1;
  Stream s = Seeded("Audio", {with_node, Entry("Duration", "5025", kStructured), json_only});
  EXPECT_EQ(CanonicalSeedValue("Duration", &s), "5025") << "an entry with a node is passed over";
  EXPECT_EQ(ProjectedCanonicalSeedValue("Duration", &s), "5.025");
  EXPECT_EQ(CanonicalSeedJSONOnlyValue("Duration", &s), "7.5");
  ASSERT_NE(CanonicalSeedStructuredNode(&s, "Duration"), nullptr);
  EXPECT_EQ(CanonicalSeedStructuredNode(&s, "Duration")->Text, "n");
  EXPECT_FALSE(CanonicalSeedValue("Missing", &s));
  EXPECT_FALSE(CanonicalSeedValue("Duration", nullptr));

  Stream plain = Seeded("Audio", {Entry("Format", "AAC", kStructured), with_node});
  EXPECT_EQ(CanonicalSeedStructuredNode(&plain, "Format"), nullptr) << "the first match has no node";
}

TEST(SeedEditTest, OverrideStructured) {
  Stream empty = Seeded("Audio", {});
  OverrideCanonicalSeedStructured(&empty, "Duration", "1.5");
  EXPECT_TRUE(empty.canonicalSeed.empty());

  Stream s = Seeded("Audio", {Entry("Format", "AAC", kAll, "Format")});
  OverrideCanonicalSeedStructured(&s, "Duration", "1.500000");
  ASSERT_EQ(s.canonicalSeed.size(), 2u);
  const FieldEntry& e = s.canonicalSeed[1];
  EXPECT_TRUE(e.Projected) << "printed unchanged by the structured view";
  EXPECT_EQ(e.Sequence, 1u) << "the seed's length";
  EXPECT_EQ(e.Options.ValueType, kValueDecimal);
  EXPECT_FALSE(e.Dynamic);
  OverrideCanonicalSeedStructured(&s, "Format", "AAC LC");
  EXPECT_EQ(s.canonicalSeed[0].Value, "AAC LC");
  EXPECT_TRUE(s.canonicalSeed[0].Projected);
}

TEST(SeedEditTest, ReplaceFill) {
  // Two structured entries of one name are both set.
  FieldEntry noded = Entry("BitRate", "1", kStructured);
  noded.Node = StructuredNode::String("x");
  noded.Projected = true;
  Stream twice = Seeded("Audio", {noded, Entry("BitRate", "2", kStructured)});
  ReplaceCanonicalSeedFill(&twice, "BitRate", "3", "", "");
  for (const FieldEntry& e : twice.canonicalSeed) {
    EXPECT_EQ(e.Value, "3");
    EXPECT_FALSE(e.Node);
    EXPECT_FALSE(e.Projected);
  }

  // A label that no entry carries appends the structured entry, then the text one.
  Stream fresh = Seeded("Audio", {Entry("Format", "AAC", kAll, "Format")});
  ReplaceCanonicalSeedFill(&fresh, "BitRate", "128000", "Bit rate", "128 kb/s");
  ReplaceCanonicalSeedFill(&fresh, "Info", "i", "Format/Info", "Info text");
  EXPECT_EQ(Names(fresh),
            (std::vector<std::string>{"Format", "BitRate", "BitRate/String", "Info", "Text/Format/Info"}));
  EXPECT_EQ(fresh.canonicalSeed[2].Options, kTextOnly);
  EXPECT_EQ(fresh.canonicalSeed[2].Sequence, 2u);
  EXPECT_FALSE(fresh.canonicalSeed[2].Dynamic);
  EXPECT_TRUE(fresh.canonicalSeed[4].Dynamic);
  EXPECT_TRUE(fresh.canonicalSeed[3].Dynamic) << "\"Info\" is neither in the schema nor in the Audio order";

  // The only "Format" entry, shown everywhere, stops being its own display line.
  Stream format = Seeded("Audio", {Entry("Format", "AAC", kAll, "Format")});
  format.canonicalSeed[0].DeriveString = true;
  ReplaceCanonicalSeedFill(&format, "Format", "E-AC-3", "Format", "E-AC-3 JOC");
  ASSERT_EQ(format.canonicalSeed.size(), 2u);
  EXPECT_EQ(format.canonicalSeed[0].Value, "E-AC-3");
  EXPECT_EQ(format.canonicalSeed[0].Options, kStructured);
  EXPECT_FALSE(format.canonicalSeed[0].DeriveString);
  EXPECT_EQ(format.canonicalSeed[1].Name, "Format");
  EXPECT_EQ(format.canonicalSeed[1].Value, "E-AC-3 JOC");
  EXPECT_EQ(format.canonicalSeed[1].Options, kTextOnly);

  // An existing text line keeps its name and takes the value.
  Stream line = Seeded("Audio", {Entry("Text/Bit rate", "old", kTextOnly, "Bit rate")});
  ReplaceCanonicalSeedFill(&line, "BitRate", "1000", "Bit rate", "1 000 b/s");
  EXPECT_EQ(Names(line), (std::vector<std::string>{"Text/Bit rate", "BitRate"}));
  EXPECT_EQ(line.canonicalSeed[0].Value, "1 000 b/s");

  Stream unchanged = Seeded("Audio", {Entry("Format", "AAC", kAll)});
  ReplaceCanonicalSeedFill(&unchanged, "Format", "", "Format", "x");
  EXPECT_EQ(unchanged.canonicalSeed[0].Value, "AAC") << "an empty value does nothing";
}

TEST(SeedEditTest, ReplaceProjectionDecimals) {
  Stream s = Seeded("Audio", {Entry("Duration", "5000", kStructured)});
  s.canonicalSeed[0].StructuredDecimals = 6;
  ReplaceCanonicalSeedProjection(&s, "Duration", "5000", "5", "", "");
  EXPECT_EQ(s.canonicalSeed[0].StructuredDecimals, 6) << "no point: decimals unchanged";
  ReplaceCanonicalSeedProjection(&s, "Duration", "5000", "5.0", "", "");
  EXPECT_EQ(s.canonicalSeed[0].StructuredDecimals, 1);
  ReplaceCanonicalSeedProjection(&s, "Duration", "5000", "5.000000000", "", "");
  EXPECT_EQ(s.canonicalSeed[0].StructuredDecimals, 9);
}

TEST(SeedEditTest, ReplaceJSONOnly) {
  Stream s = Seeded("Video", {Entry("Custom", "a", kStructured)});
  s.canonicalSeed[0].StructuredKey = "Custom";
  ReplaceCanonicalSeedJSONOnly(&s, "Custom", "b");
  EXPECT_EQ(s.canonicalSeed[0].Value, "b");
  EXPECT_FALSE(s.canonicalSeed[0].Options.ShowXML);
  ReplaceCanonicalSeedJSONOnly(&s, "ScanType", "Progressive");
  ASSERT_EQ(s.canonicalSeed.size(), 2u);
  EXPECT_EQ(s.canonicalSeed[1].Options, (FieldOptions{.ShowStructured = true}));
  EXPECT_FALSE(s.canonicalSeed[1].Dynamic);
}

TEST(SeedEditTest, ReplaceTextAndInsertBefore) {
  Stream s = Seeded("Audio", {Entry("Format", "AAC", kStructured), Entry("Text/Title", "t", kTextOnly, "Title")});
  ReplaceCanonicalSeedText(&s, "Title", "new");
  EXPECT_EQ(s.canonicalSeed[1].Value, "new");
  ReplaceCanonicalSeedText(&s, "Format", "AAC LC");
  ASSERT_EQ(s.canonicalSeed.size(), 3u);
  EXPECT_EQ(s.canonicalSeed[2].Options, kTextOnly) << "text-only, though the label names a plain schema field";

  Stream ins = Seeded(
      "Audio", {Entry("A", "a", kTextOnly, "A"), Entry("B", "b", kTextOnly, "B"), Entry("C", "c", kTextOnly, "C")});
  InsertCanonicalSeedTextBefore(&ins, "Format", "AAC", {"B", "C"});
  EXPECT_EQ(Names(ins), (std::vector<std::string>{"A", "Format", "B", "C"}));
  EXPECT_EQ(ins.canonicalSeed[1].Options, kAll) << "the schema spec's visibility";
  EXPECT_EQ(ins.canonicalSeed[0].Sequence, 10u) << "entries before the position keep their numbers";
  EXPECT_EQ(ins.canonicalSeed[1].Sequence, 1u);
  EXPECT_EQ(ins.canonicalSeed[3].Sequence, 3u);

  InsertCanonicalSeedTextBefore(&ins, "C", "c2", {"A"});
  EXPECT_EQ(Names(ins), (std::vector<std::string>{"C", "A", "Format", "B"}))
      << "the existing line moves, keeping its name";
  EXPECT_EQ(ins.canonicalSeed[0].Value, "c2");

  InsertCanonicalSeedTextBefore(&ins, "Zed", "z", {"Nowhere"});
  EXPECT_EQ(Names(ins).back(), "Text/Zed");
}

TEST(SeedEditTest, ObjectMembers) {
  auto member = [](const char* key, const char* value) { return StructuredMember{key, StructuredNode::String(value)}; };

  Stream empty = Seeded("Audio", {});
  PrependCanonicalSeedObjectMembers(&empty, "extra", {member("a", "1")});
  EXPECT_TRUE(empty.canonicalSeed.empty()) << "prepend needs a seed";
  AppendCanonicalSeedObjectMembers(&empty, "extra", {member("a", "1")});
  ASSERT_EQ(empty.canonicalSeed.size(), 1u);
  EXPECT_EQ(empty.canonicalSeed[0].Value, R"({"a":"1"})");
  EXPECT_EQ(empty.canonicalSeed[0].Options.ValueType, kValueNode);

  Stream& s = empty;
  s.canonicalSeed.insert(s.canonicalSeed.begin(), Entry("extra", "not an object", kStructured));
  AppendCanonicalSeedObjectMembers(&s, "extra", {member("b", "2")});
  PrependCanonicalSeedObjectMembers(&s, "extra", {member("z", "0")});
  InsertCanonicalSeedObjectMembersBefore(&s, "extra", "b", {member("m", "x")});
  InsertCanonicalSeedObjectMembersBefore(&s, "extra", "nowhere", {member("end", "e")});
  EXPECT_EQ(s.canonicalSeed[0].Value, "not an object") << "a match without an object node is passed over";
  EXPECT_EQ(s.canonicalSeed[1].Value, R"({"z":"0","a":"1","m":"x","b":"2","end":"e"})");

  s.canonicalSeed[1].Projected = true;
  ReplaceCanonicalSeedObjectValues(&s, "extra", {{"a", "A"}, {"none", "N"}});
  EXPECT_EQ(s.canonicalSeed[1].Value, R"({"z":"0","a":"A","m":"x","b":"2","end":"e"})");
  EXPECT_FALSE(s.canonicalSeed[1].Projected);

  for (const char* key : {"z", "a", "m", "b"}) RemoveCanonicalSeedObjectMember(&s, "extra", key);
  EXPECT_EQ(s.canonicalSeed[1].Value, R"({"end":"e"})");
  RemoveCanonicalSeedObjectMember(&s, "extra", "end");
  EXPECT_EQ(Names(s), (std::vector<std::string>{"extra"})) << "the last member's removal removes the entry";
}

TEST(SeedEditTest, ClearField) {
  Stream s =
      Seeded("Audio", {Entry("Format", "AAC", kStructured), Entry("Format/String", "AAC LC", kTextOnly, "Format"),
                       Entry("Title", "t", kAll, "Title")});
  Stream structured_only = s;
  ClearCanonicalSeedField(&structured_only, "Format", "");
  EXPECT_EQ(Names(structured_only), (std::vector<std::string>{"Format/String", "Title"}));
  ClearCanonicalSeedField(&s, "Format", "Format");
  EXPECT_EQ(Names(s), (std::vector<std::string>{"Title"}));
  EXPECT_EQ(s.canonicalSeed[0].Sequence, 12u) << "the others keep their numbers";
}

TEST(FieldListTest, SetAndInsert) {
  std::vector<Field> fields = {{"A", "1"}, {"B", "2"}};
  fields = SetFieldValue(fields, "B", "3");
  fields = SetFieldValue(fields, "C", "4");
  EXPECT_EQ(fields, (std::vector<Field>{{"A", "1"}, {"B", "3"}, {"C", "4"}}));
  fields = InsertFieldBefore(fields, "X", "x", "B");
  fields = InsertFieldBefore(fields, "A", "a", "C");
  fields = InsertFieldBefore(fields, "Y", "y", "Nowhere");
  EXPECT_EQ(fields, (std::vector<Field>{{"A", "a"}, {"X", "x"}, {"B", "3"}, {"C", "4"}, {"Y", "y"}}));
}

TEST(FieldListTest, SortFields) {
  std::vector<Field> fields = {{"Zeta", "1"},   {"Title", "2"}, {"Alpha", "3"},
                               {"Format", "4"}, {"ID", "5"},    {"Beta", "6"}};
  std::vector<Field> menu = fields;
  SortFields("Menu", menu);
  EXPECT_EQ(menu, fields);
  SortFields("Audio", fields);
  EXPECT_EQ(fields, (std::vector<Field>{
                        {"ID", "5"}, {"Format", "4"}, {"Title", "2"}, {"Alpha", "3"}, {"Beta", "6"}, {"Zeta", "1"}}));

  std::vector<Field> general = {{"Format", "f"}, {"Unique ID", "u"}, {"Complete name", "c"}, {"ID", "i"}};
  SortFields("General", general);
  EXPECT_EQ(general[0].Name, "ID");
  EXPECT_EQ(general[1].Name, "Unique ID");
  EXPECT_EQ(general[2].Name, "Complete name");
}

}  // namespace canonical_seed_test
}  // namespace strev::mediaanalyzer
