#include "mediaanalyzer/internal/field_store.h"

#include <gtest/gtest.h>

#include "mediaanalyzer/internal/field_project_structured.h"
#include "mediaanalyzer/internal/field_stream_builder.h"
#include "mediaanalyzer/test_support.h"

namespace strev::mediaanalyzer {
namespace field_store_test {

std::vector<std::string> Names(const StoredStream& s) {
  std::vector<std::string> out;
  for (const FieldEntry& e : s.Fields) out.push_back(e.Name);
  return out;
}

TEST(FieldStoreTest, FillModesOnAnExistingName) {
  struct Case {
    const char* first;
    const char* second;
    FillMode mode;
    const char* want;
  } cases[] = {
      {"a", "b", FillMode::kReplace, "b"},       {"a", "", FillMode::kReplace, ""},
      {"a", "b", FillMode::kKeepFirst, "a"},     {"", "b", FillMode::kKeepFirst, "b"},
      {"", "", FillMode::kKeepFirst, ""},        {"a", "b", FillMode::kJoin, "a / b"},
      {"a", "", FillMode::kJoin, "a"},           {"", "b", FillMode::kJoin, "b"},
      {"a", "b", static_cast<FillMode>(7), "a"},
  };
  for (const auto& c : cases) {
    FieldStore store;
    const StreamRef ref = store.AddStream("Audio");
    store.Fill(ref, "Title", c.first, FillMode::kReplace);
    store.Fill(ref, "Title", c.second, c.mode);
    ASSERT_EQ(store.streams[0].Fields.size(), 1u);
    EXPECT_EQ(store.streams[0].Fields[0].Value, c.want) << c.first << " then " << c.second;
  }
}

TEST(FieldStoreTest, FillAppendsBySchema) {
  FieldStore store;
  const StreamRef ref = store.AddStream("Audio");
  store.Fill(ref, "Duration", "", FillMode::kKeepFirst);
  store.Fill(ref, "BitRate/String", "128 kb/s", FillMode::kReplace);
  store.Fill(ref, "Whatever", "x", FillMode::kReplace);
  store.Fill(ref + 1, "Format", "AAC", FillMode::kReplace);  // out of range: nothing

  const auto& f = store.streams[0].Fields;
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].Value, "") << "a missing name is appended even with an empty value";
  EXPECT_EQ(f[0].Options, (FieldOptions{.ShowStructured = true, .ShowXML = true, .ValueType = kValueDecimal}));
  EXPECT_TRUE(f[0].DeriveString);
  EXPECT_FALSE(f[0].Dynamic);

  EXPECT_EQ(f[1].Options, (FieldOptions{.ShowText = true}));
  EXPECT_EQ(f[1].TextLabel, "Bit rate");
  EXPECT_FALSE(f[1].DeriveString);

  EXPECT_TRUE(f[2].Dynamic);
  EXPECT_EQ(f[2].Options, (FieldOptions{.ShowText = true, .ShowStructured = true, .ShowXML = true}));
  EXPECT_EQ(f[2].TextLabel, "Whatever");
  EXPECT_EQ(f[2].StructuredKey, "Whatever");

  EXPECT_EQ(f[0].Sequence, 0u);
  EXPECT_EQ(f[2].Sequence, 2u);
  EXPECT_EQ(store.nextSequence, 3u);
}

TEST(StreamBuilderTest, FillWithDisplayText) {
  auto b = CanonicalStreamBuilder::New("Audio");
  b.Text("Channel(s)", "old");
  b.Fill("Channels", "6", "Channel(s)", "6 channels");
  const StoredStream& s = *b.stream();
  ASSERT_EQ(Names(s), (std::vector<std::string>{"Channels/String", "Channels"}))
      << "the earlier text line takes the sibling's name instead of a second line being added";
  EXPECT_EQ(s.Fields[0].Value, "6 channels");
  EXPECT_FALSE(s.Fields[0].Dynamic);
  EXPECT_EQ(s.Fields[1].Options, (FieldOptions{.ShowStructured = true, .ShowXML = true, .ValueType = kValueInteger}));
  EXPECT_FALSE(s.Fields[1].DeriveString) << "a display was given: nothing to derive";

  b.Fill("Channels", "2", "Channel(s)", "2 channels");
  ASSERT_EQ(s.Fields.size(), 2u);
  EXPECT_EQ(s.Fields[0].Value, "2 channels");
  EXPECT_EQ(s.Fields[1].Value, "2");

  b.Fill("Format", "", "Format", "AAC");
  EXPECT_EQ(s.Fields.size(), 2u) << "an empty value records nothing, even with a display";

  b.Fill("Format", "AAC", "Format", "");
  ASSERT_EQ(s.Fields.size(), 3u);
  EXPECT_EQ(s.Fields[2].Options, (FieldOptions{.ShowStructured = true, .ShowXML = true}))
      << "a plain schema field recorded by Fill is no longer its own text line";
}

TEST(StreamBuilderTest, TextLines) {
  auto b = CanonicalStreamBuilder::New("General");
  b.Text("Complete name", "a");
  b.Text("Complete name", "b");
  b.ReplaceText("Cover", "x");
  b.ReplaceText("Cover", "y");
  b.Text("Empty", "");
  const StoredStream& s = *b.stream();
  ASSERT_EQ(Names(s), (std::vector<std::string>{"Text/Complete name", "Text/Complete name", "Text/Cover"}));
  EXPECT_EQ(s.Fields[2].Value, "y");
  EXPECT_TRUE(s.Fields[0].Dynamic);
}

TEST(StreamBuilderTest, StructuredFacts) {
  auto b = CanonicalStreamBuilder::New("Video");
  b.DirectStructured("ScanType", "Progressive");
  b.Structured("ScanType", "Interlaced");
  EXPECT_EQ(b.stream()->Fields[0].Value, "Progressive") << "Structured keeps the direct value";
  EXPECT_FALSE(b.stream()->Fields[0].Dynamic) << "listed by the Video order";

  b.Structured("Rotation", "90");
  b.DirectStructured("Rotation", "180");
  EXPECT_EQ(b.stream()->Fields[1].Value, "180") << "DirectStructured replaces a generated value";
  EXPECT_TRUE(b.stream()->Fields[1].Generated);

  b.DirectStructured("Custom", "x");
  EXPECT_TRUE(b.stream()->Fields[2].Dynamic);

  b.StructuredJSONOnly("ScanType", "MBAFF");
  EXPECT_FALSE(b.stream()->Fields[0].Options.ShowXML);
  EXPECT_TRUE(b.stream()->Fields[0].Options.ShowStructured);
  b.StructuredJSONOnly("Fresh", "1");
  EXPECT_FALSE(b.stream()->Fields[3].Options.ShowXML);

  EXPECT_TRUE(b.HasStructured("Custom"));
  EXPECT_FALSE(b.HasStructured("Missing"));
  b.DirectStructured("Empty", "");
  EXPECT_EQ(b.stream()->Fields.size(), 4u);
}

TEST(StreamBuilderTest, OverrideStructured) {
  auto b = CanonicalStreamBuilder::New("Audio");
  b.DirectStructured("Duration", "5025");
  b.OverrideStructured("Duration", "5.025");
  EXPECT_FALSE(b.stream()->Fields[0].StructuredOverride) << "the view prints that already";
  b.OverrideStructured("Duration", "5.03");
  ASSERT_TRUE(b.stream()->Fields[0].StructuredOverride);
  EXPECT_EQ(b.stream()->Fields[0].StructuredOverride->Text, "5.03");
  EXPECT_EQ(b.stream()->Fields[0].Value, "5025");
  b.OverrideStructured("Missing", "x");
  EXPECT_TRUE(b.stream()->Fields[1].Generated);
}

TEST(StreamBuilderTest, StructuredNodes) {
  auto b = CanonicalStreamBuilder::New("Audio");
  b.StructuredNode("extra", StructuredNode::MakeObject({{"a", StructuredNode::String("1")}}));
  b.Text("Title", "t");
  b.StructuredNode("extra", StructuredNode::MakeObject({{"b", StructuredNode::String("2")}}));
  b.StructuredNode("extra", StructuredNode::MakeObject({{"c", StructuredNode::String("3")}}));
  b.stream()->Fields[0].StructuredDecimals = 4;
  b.OverrideStructuredNode("extra", StructuredNode::MakeObject({{"d", StructuredNode::String("4")}}));
  const auto& f = b.stream()->Fields;
  ASSERT_EQ(f.size(), 2u) << "one entry of the key is left, at the first one's place";
  EXPECT_EQ(f[0].Value, R"({"d":"4"})");
  EXPECT_EQ(f[0].Sequence, 0u);
  EXPECT_EQ(f[0].StructuredDecimals, 4) << "kept";
  EXPECT_EQ(f[0].Options.ValueType, kValueNode);
  EXPECT_EQ(f[1].Name, "Text/Title");

  auto fresh = CanonicalStreamBuilder::New("Audio");
  fresh.OverrideStructuredNode("extra", StructuredNode::MakeObject({}));
  ASSERT_EQ(fresh.stream()->Fields.size(), 1u);
  EXPECT_TRUE(fresh.stream()->Fields[0].Dynamic);
}

TEST(StreamBuilderTest, MissingBuilderDoesNothing) {
  CanonicalStreamBuilder none;
  none.Fill("Format", "AAC", "Format", "AAC");
  none.Text("a", "b");
  EXPECT_FALSE(none.HasStructured("Format"));
  EXPECT_TRUE(none.Snapshot(false, false, false, false).Kind.empty());
  auto b = CanonicalStreamBuilder::New("Audio");
  b.ref = 3;
  b.DirectStructured("Format", "AAC");
  EXPECT_TRUE(b.store->streams[0].Fields.empty());
}

TEST(StreamBuilderTest, SnapshotDropsGeneratedOrderButKeepsAReadersOwn) {
  auto b = CanonicalStreamBuilder::New("Audio");
  b.Fill("Format", "AAC", "Format", "AAC LC");
  b.DirectStructured("StreamOrder", "0-1");
  b.Fill("BitRate", "128000", "Bit rate", "");
  Stream s = b.Snapshot(false, false, true, false);
  EXPECT_EQ(s.Kind, "Audio");
  EXPECT_EQ(s.canonicalPolicy, (CanonicalStreamPolicy{.DVDOrder = true}));
  EXPECT_EQ(s.Fields, (std::vector<Field>{{"Format", "AAC LC"}}))
      << "BitRate was given a label but no display: no line, and no derived one";

  std::vector<std::string> seed;
  for (const FieldEntry& e : s.canonicalSeed) seed.push_back(e.Name);
  EXPECT_EQ(seed, (std::vector<std::string>{"Format", "Format/String", "StreamOrder", "BitRate"}))
      << "the generated @type is left out, the reader's StreamOrder stays";
  EXPECT_TRUE(b.store->finalized);
}

TEST(StreamBuilderTest, SecondSnapshotFinalisesOnce) {
  auto b = CanonicalStreamBuilder::New("Audio");
  b.store->Fill(b.ref, "BitRate", "128000", FillMode::kReplace);
  Stream first = b.Snapshot(false, false, false, false);
  EXPECT_EQ(first.Fields, (std::vector<Field>{{"Bit rate", "128 kb/s"}}));
  b.store->Fill(b.ref, "SamplingRate", "48000", FillMode::kReplace);
  Stream second = b.Snapshot(false, false, false, false);
  EXPECT_EQ(second.Fields, (std::vector<Field>{{"Bit rate", "128 kb/s"}})) << "no sibling derived after finalisation";
  EXPECT_EQ(second.canonicalSeed.size(), 3u) << "BitRate, its sibling and the new SamplingRate";
}

TEST(StreamBuilderTest, ImportCanonicalSeedSkipsGeneratedKinds) {
  auto source = CanonicalStreamBuilder::New("Audio");
  source.DirectStructured("@type", "Audio");
  source.DirectStructured("StreamOrder", "4");
  source.DirectStructured("Format", "AAC");
  Stream s = source.Snapshot(false, false, false, false);

  auto target = CanonicalStreamBuilder::New("Audio");
  target.store->streams[0].SkipStreamOrder = true;
  target.DirectStructured("Title", "x");
  target.ImportCanonicalSeed(s.canonicalSeed);
  ASSERT_EQ(Names(*target.stream()), (std::vector<std::string>{"Title", "Format"}));
  EXPECT_EQ(target.stream()->Fields[1].Sequence, 1u) << "imported entries are numbered afresh";
}

}  // namespace field_store_test
}  // namespace strev::mediaanalyzer
