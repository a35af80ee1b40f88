#include <gtest/gtest.h>

#include <thread>

#include "mediaanalyzer/internal/field_finalize.h"
#include "mediaanalyzer/internal/field_project_structured.h"
#include "mediaanalyzer/internal/field_project_text.h"
#include "mediaanalyzer/internal/field_store.h"
#include "mediaanalyzer/test_support.h"

namespace strev::mediaanalyzer {
namespace projection_test {

FieldEntry Entry(std::string name, std::string value, FieldOptions options, uint32_t sequence) {
  FieldEntry e;
  e.Name = std::move(name);
  e.Value = std::move(value);
  e.Options = options;
  e.Sequence = sequence;
  return e;
}

constexpr FieldOptions kTextOnly{.ShowText = true};
constexpr FieldOptions kAll{.ShowText = true, .ShowStructured = true, .ShowXML = true};
constexpr FieldOptions kJSONOnly{.ShowStructured = true};
constexpr FieldOptions kStructured{.ShowStructured = true, .ShowXML = true};

std::vector<std::string> Keys(const StructuredStream& s) {
  std::vector<std::string> out;
  for (const StructuredField& f : s.Fields) out.push_back(f.Key);
  return out;
}

TEST(TextProjectionTest, OrdersLinesByTheirLabel) {
  FieldStore store;
  store.ref = "/m/a.mkv";
  store.AddStream("Audio");
  auto& f = store.streams[0].Fields;
  f.push_back(Entry("Text/Zeta", "z", kTextOnly, 0));
  f.push_back(Entry("Text/MD5 of the unencoded content", "md5", kTextOnly, 1));
  f.back().TextLabel = "MD5 of the unencoded content";
  f.push_back(Entry("BitRate/String", "128 kb/s", kTextOnly, 2));
  f.push_back(Entry("Text/Alpha", "a", kTextOnly, 3));
  f.back().TextLabel = "Alpha";
  f.push_back(Entry("Format", "AAC", kAll, 4));
  f.back().TextLabel = "Format";
  f.push_back(Entry("BitRate", "128000", kStructured, 5));
  f[2].TextLabel = "Bit rate";

  TextProjection view = ProjectTextStore(&store, "fallback");
  EXPECT_EQ(view.Ref, "/m/a.mkv");
  ASSERT_EQ(view.Streams.size(), 1u);
  EXPECT_EQ(view.Streams[0].Fields, (std::vector<Field>{{"Format", "AAC"},
                                                        {"Bit rate", "128 kb/s"},
                                                        {"Text/Zeta", "z"},
                                                        {"Alpha", "a"},
                                                        {"MD5 of the unencoded content", "md5"}}))
      << "unlabelled entries show their name; unlisted labels after the listed ones, by sequence, and the MD5 line "
         "after those";

  store.streams[0].TextAlreadyOrdered = true;
  view = ProjectTextStore(&store, "");
  EXPECT_EQ(view.Streams[0].Fields[0].Name, "Text/Zeta");

  TextProjection none = ProjectTextStore(nullptr, "fallback");
  EXPECT_EQ(none.Ref, "fallback");
  EXPECT_TRUE(none.Streams.empty());
}

TEST(TextProjectionTest, GeneralOrderFollowsKindNotTextKind) {
  FieldStore store;
  store.AddStream("Menu");
  store.AddStream("General");
  store.streams[1].TextKind = "Container";
  store.streams[1].TextSequence = -1;
  auto& f = store.streams[1].Fields;
  f.push_back(Entry("Text/Format", "x", kTextOnly, 0));
  f.back().TextLabel = "Format";
  f.push_back(Entry("Text/Unique ID", "1", kTextOnly, 1));
  f.back().TextLabel = "Unique ID";
  TextProjection view = ProjectTextStore(&store, "");
  ASSERT_EQ(view.Streams.size(), 2u);
  EXPECT_EQ(view.Streams[0].Kind, "Container") << "streams by TextSequence, headed by TextKind";
  EXPECT_EQ(view.Streams[0].Fields[0].Name, "Unique ID") << "General table: Unique ID -1 before Format 1";
}

TEST(StructuredProjectionTest, OrdersAndProjectsMembers) {
  FieldStore store;
  store.AddStream("Audio");
  auto& f = store.streams[0].Fields;
  f.push_back(Entry("Zed", "z", kStructured, 0));
  f.push_back(Entry("Duration", "5025", kStructured, 1));
  f.push_back(Entry("BitRate_Mode", "Constant", kAll, 2));
  f.push_back(Entry("Format", "AAC", kAll, 3));
  f.push_back(Entry("Custom", "c", kJSONOnly, 4));
  f.push_back(Entry("Duration_Start2End", "1500", kStructured, 5));
  f.back().StructuredDecimals = 1;
  f.push_back(Entry("Source_Duration", "1234", kStructured, 6));
  f.back().Projected = true;
  f.push_back(Entry("extra", "{}", kStructured, 7));
  f.back().Node = StructuredNode::MakeObject({{"a", StructuredNode::String("x")}});
  f.back().StructuredOverride = StructuredNode::String("over");
  f.push_back(Entry("Text/Line", "t", kTextOnly, 8));

  StructuredProjection json = ProjectStructuredStore(store, ProjectionMode::kJSON);
  ASSERT_EQ(json.Streams.size(), 1u);
  const StructuredStream& s = json.Streams[0];
  EXPECT_EQ(Keys(s), (std::vector<std::string>{"Format", "Duration", "Source_Duration", "BitRate_Mode", "extra",
                                               "Duration_Start2End", "Zed", "Custom"}))
      << "listed keys by rank (Duration_Start2End is a schema name the Audio list lacks), then the rest by sequence";
  auto value = [&](std::string_view key) {
    for (const StructuredField& m : s.Fields) {
      if (m.Key == key) return m.Value;
    }
    return StructuredNode{};
  };
  EXPECT_EQ(value("Duration").Text, "5.025");
  EXPECT_EQ(value("Duration_Start2End").Text, "1.5");
  EXPECT_EQ(value("Source_Duration").Text, "1234") << "a projected value is printed as stored";
  EXPECT_EQ(value("BitRate_Mode").Text, "CBR");
  EXPECT_EQ(value("extra"), StructuredNode::String("over")) << "the override wins over the node";

  StructuredProjection xml = ProjectStructuredStore(store, ProjectionMode::kXML);
  EXPECT_EQ(xml.Streams[0].Fields.size(), s.Fields.size() - 1) << "the JSON-only entry is left out";

  store.streams[0].StructuredAlreadyOrdered = true;
  EXPECT_EQ(Keys(ProjectStructuredStore(store, ProjectionMode::kJSON).Streams[0])[0], "Zed");
}

TEST(StructuredProjectionTest, PerStreamOrderReplacesTheKindsTable) {
  FieldStore store;
  store.AddStream("Audio");
  auto& f = store.streams[0].Fields;
  f.push_back(Entry("Format", "AAC", kStructured, 0));
  f.push_back(Entry("SOURCE", "x", kStructured, 1));
  f.push_back(Entry("Title", "t", kStructured, 2));
  static const OrderTable table = [] {
    OrderTable t;
    t.Set("Title", 0);
    t.Set("SOURCE", 1);
    return t;
  }();
  store.streams[0].StructuredOrder = &table;
  EXPECT_EQ(Keys(ProjectStructuredStore(store, ProjectionMode::kJSON).Streams[0]),
            (std::vector<std::string>{"Title", "SOURCE", "Format"}));
  static const OrderTable empty;
  store.streams[0].StructuredOrder = &empty;
  EXPECT_EQ(Keys(ProjectStructuredStore(store, ProjectionMode::kJSON).Streams[0]),
            (std::vector<std::string>{"Format", "SOURCE", "Title"}))
      << "an empty table ranks nothing: stored order by sequence";
}

TEST(StructuredProjectionTest, CanonicalStructuredValues) {
  struct Case {
    const char* name;
    const char* value;
    uint8_t decimals;
    const char* want;
  } cases[] = {
      {"Duration", "5025", 0, "5.025"},
      {"Duration", "5025", 1, "5.0"},
      {"Duration", "1.5", 0, "0.002"},
      {"Duration", "n/a", 0, "n/a"},
      {"FrameRate_Mode", "CONSTANT", 0, "CFR"},
      {"FrameRate_Mode", "Variable", 0, "VFR"},
      {"OverallBitRate_Mode", "variable", 0, "VBR"},
      {"BitRate_Mode", "Constant/Variable", 0, "Constant/Variable"},
      {"Format", "Constant", 0, "Constant"},
      {"Unknown", "5025", 0, "5025"},
  };
  for (const auto& c : cases) {
    FieldEntry e = Entry(c.name, c.value, kStructured, 0);
    e.StructuredDecimals = c.decimals;
    EXPECT_EQ(ProjectCanonicalStructuredValue("Audio", e), c.want) << c.name << " " << c.value;
  }
}

// A store like a finished report: several streams, generated members, derived siblings.
FieldStore& SampleStore(FieldStore& store) {
  store.ref = "/media/sample.mkv";
  const char* kinds[] = {"General", "Video", "Audio", "Audio", "Text", "Menu"};
  for (const char* kind : kinds) {
    const StreamRef ref = store.AddStream(kind);
    store.Fill(ref, "Format", std::string(kind) + " format", FillMode::kReplace);
    store.Fill(ref, "Duration", "3725120", FillMode::kReplace);
    store.Fill(ref, "BitRate", "1509000", FillMode::kReplace);
    store.Fill(ref, "Title", "Title of " + std::string(kind), FillMode::kReplace);
    store.Fill(ref, "Custom", "x", FillMode::kReplace);
  }
  FinalizeFieldStore(&store);
  return store;
}

TEST(ProjectionConcurrencyTest, EightThreadsBuildIdenticalViews) {
  FieldStore store;
  SampleStore(store);
  const TextProjection text = ProjectTextStore(&store, "");
  const StructuredProjection json = ProjectStructuredStore(store, ProjectionMode::kJSON);
  const StructuredProjection xml = ProjectStructuredStore(store, ProjectionMode::kXML);
  ASSERT_EQ(text.Streams.size(), 6u);

  std::atomic<int> preparations = 0;
  std::atomic<int> mismatches = 0;
  auto same_text = [&](const TextProjection& got) {
    if (got.Ref != text.Ref || got.Streams.size() != text.Streams.size()) return false;
    for (size_t i = 0; i < got.Streams.size(); ++i) {
      if (got.Streams[i].Kind != text.Streams[i].Kind || got.Streams[i].Fields != text.Streams[i].Fields) return false;
    }
    return true;
  };
  // Streams after General: the one-time preparation below only touches the General stream.
  auto same_structured = [&](const StructuredProjection& got, const StructuredProjection& want) {
    if (got.Streams.size() != want.Streams.size()) return false;
    for (size_t i = 1; i < got.Streams.size(); ++i) {
      if (Keys(got.Streams[i]) != Keys(want.Streams[i])) return false;
      for (size_t j = 0; j < got.Streams[i].Fields.size(); ++j) {
        if (!(got.Streams[i].Fields[j].Value == want.Streams[i].Fields[j].Value)) return false;
      }
    }
    return true;
  };
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        for (int round = 0; round < 20; ++round) {
          if (t % 2 == 0) {
            // An XML view: the one-time preparation runs once, holding the lock exclusively,
            // while the other threads keep building text and JSON views.
            store.PrepareOnce([&](FieldStore& s) {
              preparations.fetch_add(1);
              s.streams[0].Fields.push_back(Entry("Prepared", "yes", kStructured, s.nextSequence++));
            });
            if (!same_structured(ProjectStructuredStore(store, ProjectionMode::kXML), xml)) mismatches.fetch_add(1);
          } else {
            if (!same_text(ProjectTextStore(&store, ""))) mismatches.fetch_add(1);
            if (!same_structured(ProjectStructuredStore(store, ProjectionMode::kJSON), json)) mismatches.fetch_add(1);
          }
        }
      });
    }
  }
  EXPECT_EQ(preparations.load(), 1);
  EXPECT_EQ(mismatches.load(), 0);
  std::vector<std::string> general = Keys(ProjectStructuredStore(store, ProjectionMode::kJSON).Streams[0]);
  EXPECT_EQ(general.back(), "Prepared");
  EXPECT_EQ(json.Streams[0].Fields.size() + 1, general.size());
}

}  // namespace projection_test
}  // namespace strev::mediaanalyzer
