#include "mediaanalyzer/internal/canonical_facts.h"

#include <gtest/gtest.h>

#include "mediaanalyzer/internal/field_stream_builder.h"

namespace strev::mediaanalyzer {
namespace canonical_facts_test {

std::vector<std::string> Names(const std::vector<CanonicalStructuredFact>& facts) {
  std::vector<std::string> out;
  for (const auto& f : facts) out.push_back(f.name);
  return out;
}

const FieldEntry* Structured(const StoredStream& s, std::string_view key) {
  for (const FieldEntry& e : s.Fields) {
    if (e.Options.ShowStructured && e.Key() == key) return &e;
  }
  return nullptr;
}

TEST(CanonicalFactsTest, SettersAndGetters) {
  CanonicalStructuredFacts facts;
  facts.Set("Duration", "1500", "");
  EXPECT_TRUE(facts.values().empty()) << "Set needs all three texts";
  facts.SetCanonical("Duration", "1500");
  EXPECT_EQ(facts.Canonical("Duration"), "1500");
  EXPECT_EQ(facts.Projection("Duration"), "");

  facts.SetSame("Format", "AAC");
  facts.SetSame("BitRate", "128000");
  facts.SetSame("Format", "HE-AAC");
  EXPECT_EQ(Names(facts.values()), (std::vector<std::string>{"Duration", "Format", "BitRate"}))
      << "a second recording replaces in place";
  EXPECT_EQ(facts.Canonical("Format"), "HE-AAC");
  EXPECT_EQ(facts.Canonical("Never"), "");
  EXPECT_EQ(facts.Projection("Never"), "");

  facts.SetSame("", "x");
  facts.SetSame("Title", "");
  EXPECT_EQ(facts.values().size(), 3u);
  facts.Delete("Format");
  facts.Delete("");
  EXPECT_EQ(Names(facts.values()), (std::vector<std::string>{"Duration", "BitRate"}));
}

TEST(CanonicalFactsTest, OrderedByTheKindsStructuredOrder) {
  CanonicalStructuredFacts facts;
  facts.SetSame("Zeta", "z");
  facts.SetSame("Format", "f");
  facts.SetSame("Alpha", "a");
  facts.SetSame("Duration", "1");
  EXPECT_EQ(Names(facts.Ordered("Audio")), (std::vector<std::string>{"Format", "Duration", "Alpha", "Zeta"}));

  CanonicalStructuredFacts shared;
  shared.SetSame("Format_Settings_QPel", "q");
  shared.SetSame("Format_Settings_BVOP", "b");
  shared.SetSame("Format_Settings_GMC", "g");
  EXPECT_EQ(Names(shared.Ordered("Image")),
            (std::vector<std::string>{"Format_Settings_BVOP", "Format_Settings_GMC", "Format_Settings_QPel"}))
      << "equal ranks by name";
  EXPECT_EQ(Names(shared.values()).front(), "Format_Settings_QPel") << "Ordered() leaves the list alone";
}

TEST(CanonicalFactsTest, ApplyKeepsExistingValuesAndSetsDecimals) {
  auto b = CanonicalStreamBuilder::New("Audio");
  b.DirectStructured("Duration", "9000");
  CanonicalStructuredFacts facts;
  facts.Set("Duration", "1234.5678", "1.234567800");
  facts.Set("Source_Duration", "1000", "1.0000");
  facts.Set("BitRate_Mode", "Variable", "VBR");
  facts.Set("Title", "t", "t.12345");
  facts.Set("Delay", "1000", "1.000");
  facts.Apply(&b);
  facts.Apply(nullptr);

  const StoredStream& s = *b.stream();
  EXPECT_EQ(Structured(s, "Duration")->Value, "9000") << "an existing structured value stays";
  EXPECT_EQ(Structured(s, "Duration")->StructuredDecimals, 9) << "the decimals rule still applies";
  EXPECT_EQ(Structured(s, "Source_Duration")->StructuredDecimals, 4);
  EXPECT_EQ(Structured(s, "BitRate_Mode")->Value, "Variable");
  EXPECT_EQ(Structured(s, "Title")->StructuredDecimals, 0) << "not a duration";
  EXPECT_EQ(Structured(s, "Delay")->StructuredDecimals, 0) << "a key outside the schema never gets decimals";
}

TEST(CanonicalFactsTest, ApplyToStreamOverwrites) {
  auto b = CanonicalStreamBuilder::New("Audio");
  b.DirectStructured("Duration", "9000");
  Stream stream = b.Snapshot(false, false, false, false);
  CanonicalStructuredFacts facts;
  facts.Set("Duration", "1500", "1.5000");
  facts.Set("StreamSize", "100", "100");
  facts.ApplyToStream(&stream);
  facts.ApplyToStream(nullptr);
  ASSERT_EQ(stream.canonicalSeed.size(), 2u);
  EXPECT_EQ(stream.canonicalSeed[0].Value, "1500");
  EXPECT_EQ(stream.canonicalSeed[0].StructuredDecimals, 4);
  EXPECT_EQ(stream.canonicalSeed[1].Name, "StreamSize");
  EXPECT_EQ(stream.canonicalSeed[1].Sequence, 1u);
}

}  // namespace canonical_facts_test
}  // namespace strev::mediaanalyzer
