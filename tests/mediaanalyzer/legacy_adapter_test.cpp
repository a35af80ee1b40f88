#include <gtest/gtest.h>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/legacy_report_adapter.h"
#include "mediaanalyzer/internal/report_views.h"
#include "mediaanalyzer/library.h"
#include "mediaanalyzer/report_fixtures.h"
#include "mediaanalyzer/test_support.h"

namespace strev::mediaanalyzer {
namespace legacy_adapter_test {

using testing::Seeded;

// A report as a Matroska reader would hand it on: every stream recorded through a builder.
AnalysisReport SeededMovie() {
  AnalysisReport r;
  r.Ref = "/no/such/dir/movie.mkv";
  r.General = Seeded("General", [](CanonicalStreamBuilder& b) {
    b.Fill("Format", "Matroska", "Format", "Matroska");
    b.Fill("Duration", "10000", "Duration", "10 s 0 ms");
    b.Text("Complete name", "/no/such/dir/movie.mkv");
  });
  r.Streams.push_back(Seeded("Video", [](CanonicalStreamBuilder& b) {
    b.Fill("Format", "AVC", "Format", "AVC");
    b.Fill("Width", "1920", "Width", "1 920 pixels");
    b.Fill("Height", "1080", "Height", "1 080 pixels");
    b.Fill("Duration", "10000", "Duration", "10 s 0 ms");
    b.Fill("FrameRate", "23.976", "Frame rate", "23.976 (24000/1001) FPS");
    b.DirectStructured("FrameRate_Num", "24000");
    b.DirectStructured("FrameRate_Den", "1001");
    b.Fill("DisplayAspectRatio", "1.778", "Display aspect ratio", "16:9");
  }));
  for (const char* title : {"English", "Commentary"}) {
    r.Streams.push_back(Seeded("Audio", [&](CanonicalStreamBuilder& b) {
      b.Fill("Format", "AAC", "Format", "AAC LC");
      b.DirectStructured("Format_AdditionalFeatures", "LC");
      b.Fill("Channels", "2", "Channel(s)", "2 channels");
      b.DirectStructured("ChannelPositions", "Front: L R");
      b.DirectStructured("SamplesPerFrame", "1024");
      b.Fill("Title", title, "Title", title);
    }));
  }
  return r;
}

// The same report as a reader that writes display lines would hand it on.
AnalysisReport LegacyCopy(const AnalysisReport& seeded) {
  AnalysisReport r;
  r.Ref = seeded.Ref;
  r.General = Stream{.Kind = "General", .Fields = seeded.General.Fields};
  for (const Stream& s : seeded.Streams) r.Streams.push_back(Stream{.Kind = s.Kind, .Fields = s.Fields});
  return r;
}

size_t EntryCount(const FieldStore& store) {
  size_t n = 0;
  for (const StoredStream& s : store.streams) n += s.Fields.size();
  return n;
}

std::string Rendered(const AnalysisReport& r, std::string_view format) { return *Render({r}, format); }

TEST(LegacyAdapterTest, SnapshotPublishesTheStructuredView) {
  const Stream video = Seeded("Video", [](CanonicalStreamBuilder& b) {
    b.Fill("Format", "AVC", "Format", "AVC");
    b.Fill("Duration", "5025", "Duration", "5 s 25 ms");
    b.StructuredNode("extra", StructuredNode::MakeObject({{"IsTruncated", StructuredNode::String("Yes")}}));
  });
  EXPECT_EQ(video.JSON.at("Format"), "AVC");
  EXPECT_EQ(video.JSON.at("Duration"), "5.025");
  EXPECT_EQ(video.JSON.at("@type"), "Video");
  EXPECT_EQ(video.JSONRaw.at("extra"), R"({"IsTruncated":"Yes"})");
  const Stream skipping = Seeded("Audio", [](CanonicalStreamBuilder& b) { b.Fill("Format", "AAC", "Format", "AAC"); },
                                 {.SkipStreamOrder = true, .SkipComputed = true});
  EXPECT_TRUE(skipping.JSONSkipStreamOrder);
  EXPECT_TRUE(skipping.JSONSkipComputed);
  EXPECT_FALSE(skipping.JSON.contains("StreamOrder"));
}

TEST(LegacyAdapterTest, AllSeededReportIsImportedDirectly) {
  AnalysisReport report = SeededMovie();
  AttachCanonicalStore(&report);
  const std::shared_ptr<FieldStore> store = report.General.reportStore;
  ASSERT_TRUE(store);
  EXPECT_FALSE(store->legacyGeneral.has_value());
  EXPECT_TRUE(store->legacyStreams.empty());
  for (const StoredStream& s : store->streams) EXPECT_TRUE(s.DirectCanonical) << s.Kind;
  EXPECT_EQ(store->streams[2].TypeOrder, 1);
  EXPECT_EQ(store->streams[3].TypeOrder, 2);

  const size_t before = EntryCount(*store);
  ProjectStructuredReportFor(ProjectionMode::kXML, report);
  EXPECT_EQ(EntryCount(*store), before) << "the XML view of an all-seeded store adds nothing";
  EXPECT_EQ(CanonicalStoreForReport(report), store);
  EXPECT_EQ(CanonicalStoreForReport(AnalysisReport(report)), store) << "copies share the attached store";
}

TEST(LegacyAdapterTest, SameFactsSeededOrLegacyRenderTheSame) {
  AnalysisReport seeded = SeededMovie();
  AnalysisReport legacy = LegacyCopy(seeded);
  AttachCanonicalStore(&seeded);
  AttachCanonicalStore(&legacy);
  EXPECT_EQ(Rendered(seeded, "JSON"), Rendered(legacy, "JSON"));
  EXPECT_EQ(Rendered(seeded, "XML"), Rendered(legacy, "XML"));
  EXPECT_EQ(Rendered(seeded, "TEXT"), Rendered(legacy, "TEXT"));
  EXPECT_NE(Rendered(seeded, "JSON").find("\"FrameCount\":\"240\""), std::string::npos);
  EXPECT_NE(Rendered(seeded, "JSON").find("\"@typeorder\":\"2\""), std::string::npos);

  // Without attaching, the legacy report converts the same way.
  EXPECT_EQ(Rendered(LegacyCopy(seeded), "JSON"), Rendered(seeded, "JSON"));
}

TEST(LegacyAdapterTest, MixedReport) {
  AnalysisReport report = SeededMovie();
  Stream legacy_audio{.Kind = "Audio", .Fields = {{"Format", "AC-3"}, {"Bit rate", "448 kb/s"}}};
  legacy_audio.JSON["Delay"] = "0.000";
  report.Streams.insert(report.Streams.begin(), legacy_audio);
  AttachCanonicalStore(&report);
  const FieldStore& store = *report.General.reportStore;
  ASSERT_EQ(store.streams.size(), 5u);
  const StoredStream& legacy = store.streams[1];
  EXPECT_FALSE(legacy.DirectCanonical);
  EXPECT_TRUE(legacy.TextAlreadyOrdered);
  for (const FieldEntry& e : legacy.Fields) {
    if (!e.Generated) {
      EXPECT_TRUE(e.Projected) << e.Name;
    }
  }
  EXPECT_EQ(legacy.TypeOrder, 1);
  EXPECT_EQ(store.streams[3].TypeOrder, 2) << "an imported stream takes its type order from its JSON track";
  EXPECT_TRUE(store.legacyGeneral.has_value());
  EXPECT_EQ(store.legacyStreams.size(), 4u);
  const std::string json = Rendered(report, "JSON");
  EXPECT_NE(json.find(R"("BitRate":"448000")"), std::string::npos);
  EXPECT_NE(json.find(R"("Delay":"0.000")"), std::string::npos);
  EXPECT_NE(Rendered(report, "XML").find("<BitRate>448000</BitRate>"), std::string::npos);
}

TEST(LegacyAdapterTest, UnchangedReportKeepsItsStore) {
  AnalysisReport report = SeededMovie();
  AttachCanonicalStore(&report);
  EXPECT_TRUE(ReportMatchesState(report, *report.General.reportSnapshot));
  EXPECT_EQ(CanonicalStoreForReport(report), CanonicalStoreForReport(report));
}

TEST(LegacyAdapterTest, ChangedReportShowsTheChangeAndLeavesTheOriginal) {
  AnalysisReport report = SeededMovie();
  AttachCanonicalStore(&report);
  const std::string before = Rendered(report, "JSON");

  AnalysisReport changed = report;
  changed.Streams[1].JSON["Title"] = "Main audio";
  const std::shared_ptr<FieldStore> store = CanonicalStoreForReport(changed);
  EXPECT_NE(store, report.General.reportStore);
  const std::string after = Rendered(changed, "JSON");
  EXPECT_NE(after.find(R"("Title":"Main audio")"), std::string::npos);
  EXPECT_EQ(after.find(R"("Title":"English")"), std::string::npos);
  EXPECT_EQ(Rendered(changed, "JSON"), after) << "a second projection gives the same output";
  EXPECT_EQ(Rendered(report, "JSON"), before) << "the attached store is untouched";
  EXPECT_EQ(report.Streams[1].JSON.at("Title"), "English");
  EXPECT_NE(Rendered(changed, "XML").find("<Title>Main audio</Title>"), std::string::npos);
}

TEST(LegacyAdapterTest, MutationDeltaRecordsRemovedKeys) {
  AnalysisReport report = SeededMovie();
  AttachCanonicalStore(&report);
  AnalysisReport changed = report;
  changed.Streams[0].JSON.erase("Width");
  changed.Streams[0].JSON["Added"] = "";
  Stream appended{.Kind = "Text", .Fields = {{"Format", "UTF-8"}}};
  appended.JSON["Format"] = "UTF-8";
  changed.Streams.push_back(appended);

  const AnalysisReport delta = PublicReportMutationDelta(changed, *report.General.reportSnapshot);
  EXPECT_TRUE(delta.Streams[0].legacyJSONDeleted.contains("Width"));
  EXPECT_TRUE(delta.Streams[0].JSON.empty()) << "unchanged values and an added empty value are stripped";
  EXPECT_EQ(delta.Streams[3].JSON.at("Format"), "UTF-8") << "a stream the caller added enters whole";
  EXPECT_TRUE(delta.Streams[0].canonicalSeed.empty());

  const std::string json = Rendered(changed, "JSON");
  EXPECT_EQ(json.find(R"("Width")"), std::string::npos) << json;
  EXPECT_EQ(json.find(R"("Added")"), std::string::npos);
  EXPECT_NE(json.find(R"("@type":"Text")"), std::string::npos);
  EXPECT_NE(json.find(R"("TextCount":"1")"), std::string::npos);
}

// A caller's change is laid over what the report was analysed from: the facts that no display
// line carries (an "extra" object, a JSON-only flag, a duration's precision) survive it.
TEST(LegacyAdapterTest, ChangeKeepsFactsThatNoDisplayLineCarries) {
  AnalysisReport report;
  report.Ref = "/no/such/file.mp4";
  report.General = Seeded("General", [](CanonicalStreamBuilder& b) {
    b.Fill("Format", "MPEG-4", "Format", "MPEG-4");
    b.StructuredJSONOnly("IsStreamable", "Yes");
  });
  report.Streams.push_back(Seeded("Audio", [](CanonicalStreamBuilder& b) {
    b.Fill("Format", "AAC", "Format", "AAC LC");
    b.Fill("Duration", "2000.123456", "Duration", "2 s 0 ms");
    b.SetStructuredDecimals("Duration", 6);
    b.StructuredNode("extra", StructuredNode::MakeObject({{"dialnorm", StructuredNode::String("-27")}}));
  }));
  AttachCanonicalStore(&report);
  const std::string original = Rendered(report, "JSON");
  ASSERT_NE(original.find(R"("IsStreamable":"Yes")"), std::string::npos);
  ASSERT_NE(original.find(R"("Duration":"2.000123")"), std::string::npos);
  ASSERT_NE(original.find(R"("extra":{"dialnorm":"-27"})"), std::string::npos);

  AnalysisReport changed = report;
  changed.Streams[0].JSON["Title"] = "Stereo";
  changed.Streams[0].Fields.push_back({"Title", "Stereo"});
  const std::string json = Rendered(changed, "JSON");
  EXPECT_NE(json.find(R"("IsStreamable":"Yes")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("Duration":"2.000123")"), std::string::npos);
  EXPECT_NE(json.find(R"("extra":{"dialnorm":"-27"})"), std::string::npos);
  EXPECT_NE(json.find(R"("Title":"Stereo")"), std::string::npos);
  EXPECT_EQ(Rendered(changed, "XML").find("IsStreamable"), std::string::npos) << "still a JSON-only fact";
  EXPECT_NE(Rendered(changed, "TEXT").find("Title                                    : Stereo"), std::string::npos);

  // A changed raw value replaces the node; a changed duration prints as given.
  changed.Streams[0].JSONRaw["extra"] = R"({"dialnorm":"-31"})";
  changed.Streams[0].JSON["Duration"] = "3.5";
  const std::string json2 = Rendered(changed, "JSON");
  EXPECT_NE(json2.find(R"("extra":{"dialnorm":"-31"})"), std::string::npos) << json2;
  EXPECT_NE(json2.find(R"("Duration":"3.5")"), std::string::npos);
}

TEST(LegacyAdapterTest, NeverAttachedReportIsConverted) {
  AnalysisReport report = SeededMovie();  // seeds are ignored without attaching
  const std::shared_ptr<FieldStore> a = CanonicalStoreForReport(report);
  EXPECT_NE(a, CanonicalStoreForReport(report)) << "no store is cached";
  for (const StoredStream& s : a->streams) EXPECT_FALSE(s.DirectCanonical);
  EXPECT_FALSE(a->finalized);
}

TEST(LegacyAdapterTest, PublishMatchesStreamsByKindAndPosition) {
  auto store = std::make_shared<FieldStore>();
  for (const char* title : {"one", "two", "three"}) {
    const StreamRef r = store->AddStream("Audio");
    store->Fill(r, "Title", title, FillMode::kReplace);
  }
  AnalysisReport report;
  report.Streams = {Stream{.Kind = "Audio"}, Stream{.Kind = "Video"}, Stream{.Kind = "Audio"}};
  report.Streams[1].JSON["Keep"] = "me";
  PublishCanonicalCompatibilitySnapshot(&report, store.get());
  EXPECT_EQ(report.Streams[0].JSON.at("Title"), "one");
  EXPECT_EQ(report.Streams[2].JSON.at("Title"), "two");
  EXPECT_EQ(report.Streams[1].JSON.at("Keep"), "me") << "a stream no structured stream reaches keeps its maps";
}

TEST(LegacyAdapterTest, SeedImportSkipsGeneratedIdentity) {
  std::vector<FieldEntry> seed;
  for (const char* key : {"@type", "@typeorder", "StreamOrder", "Format"}) {
    FieldEntry e;
    e.Name = key;
    e.StructuredKey = key;
    e.Value = "x";
    e.Options = {.ShowStructured = true, .ShowXML = true};
    seed.push_back(e);
  }
  FieldStore keep;
  keep.AddStream("Video");
  keep.AppendCanonicalSeed(0, seed);
  ASSERT_EQ(keep.streams[0].Fields.size(), 2u);
  EXPECT_EQ(keep.streams[0].Fields[0].Name, "StreamOrder");
  FieldStore skip;
  skip.AddStream("Video");
  skip.streams[0].SkipStreamOrder = true;
  skip.AppendCanonicalSeed(0, seed);
  ASSERT_EQ(skip.streams[0].Fields.size(), 1u);
  EXPECT_EQ(skip.streams[0].Fields[0].Name, "Format");
}

TEST(LegacyAdapterTest, RefreshRebuildsFromTheSeed) {
  Stream audio = Seeded("Audio", [](CanonicalStreamBuilder& b) { b.Fill("Format", "AAC", "Format", "AAC"); });
  ReplaceCanonicalSeedFill(&audio, "BitRate", "128000", "Bit rate", "128 kb/s");
  EXPECT_FALSE(audio.JSON.contains("BitRate")) << "derived copies follow only after a refresh";
  RefreshCanonicalCompatibilitySnapshot(&audio);
  EXPECT_EQ(audio.JSON.at("BitRate"), "128000");
  EXPECT_NE(std::find(audio.Fields.begin(), audio.Fields.end(), Field{"Bit rate", "128 kb/s"}), audio.Fields.end());

  Stream legacy{.Kind = "Audio", .Fields = {{"Format", "AC-3"}}};
  legacy.JSON["Format"] = "AC-3";
  RefreshCanonicalCompatibilitySnapshot(&legacy);
  EXPECT_EQ(legacy.Fields, (std::vector<Field>{{"Format", "AC-3"}})) << "nothing to rebuild a seedless stream from";
  EXPECT_EQ(legacy.JSON.at("Format"), "AC-3");
}

TEST(LegacyAdapterTest, DeferredMatroskaFacts) {
  Stream video = Seeded("Video", [](CanonicalStreamBuilder& b) {
    b.Fill("Format", "AVC", "Format", "AVC");
    b.Fill("BitRate", "5000000", "Bit rate", "5 000 kb/s");
    b.DirectStructured("StreamOrder", "7");
  });
  video.matroskaDeferredFacts.emplace();
  video.matroskaDeferredFacts->Set("BitRate", "1");
  video.matroskaDeferredFacts->Set("StreamOrder", "2");
  video.matroskaDeferredFacts->Set("StreamOrder", "3");
  video.matroskaDeferredFacts->Set("Title", "Main");
  ASSERT_EQ(video.matroskaDeferredFacts->values.size(), 3u) << "setting a name again replaces its value";

  std::vector<Stream> streams = {video};
  FinalizeMatroskaDeferredFacts(streams);
  Stream& done = streams[0];
  EXPECT_FALSE(done.matroskaDeferredFacts.has_value());
  EXPECT_EQ(CanonicalSeedValue("BitRate", &done), "5000000");
  EXPECT_EQ(CanonicalSeedValue("StreamOrder", &done), "3");
  EXPECT_EQ(CanonicalSeedValue("Title", &done), "Main");
  EXPECT_EQ(done.JSON.at("Title"), "Main");
  const std::vector<FieldEntry> seed = done.canonicalSeed;
  ApplyMatroskaDeferredFacts(&done);
  EXPECT_EQ(done.canonicalSeed, seed) << "applying twice changes nothing more";
}

TEST(LegacyAdapterTest, XMLMergesExtraObjects) {
  StoredStream s;
  s.Kind = "General";
  auto object_entry = [](bool projected, std::vector<StructuredMember> members) {
    FieldEntry e;
    e.Name = "extra";
    e.StructuredKey = "extra";
    e.Options = {.ShowStructured = true, .ShowXML = true};
    e.Projected = projected;
    e.Node = StructuredNode::MakeObject(std::move(members));
    return e;
  };
  s.Fields.push_back(object_entry(false, {{"a", StructuredNode::String("y")}, {"b", StructuredNode::String("same")}}));
  s.Fields.push_back(object_entry(true, {{"a", StructuredNode::String("x")}, {"b", StructuredNode::String("same")}}));
  s.Fields.back().Options.ShowStructured = false;
  s.Fields.push_back(object_entry(false, {{"c", StructuredNode::String("new")}}));
  MergeStoredStructuredObjectProjection(&s, "extra", ProjectionMode::kXML);
  const FieldEntry& target = s.Fields[1];
  EXPECT_TRUE(target.Options.ShowXML);
  EXPECT_FALSE(s.Fields[0].Options.ShowXML);
  EXPECT_FALSE(s.Fields[2].Options.ShowXML);
  EXPECT_TRUE(s.Fields[0].Options.ShowStructured) << "only the merged view changes";
  EXPECT_EQ(target.Value, R"({"a":"x / y","b":"same","c":"new"})");
}

TEST(LegacyAdapterTest, XMLScalarDuplicatesKeepTheReaderValue) {
  StoredStream s;
  auto entry = [](std::string value, bool projected) {
    FieldEntry e;
    e.Name = "FileSize";
    e.Value = std::move(value);
    e.Options = {.ShowStructured = true, .ShowXML = true};
    e.Projected = projected;
    return e;
  };
  s.Fields = {entry("1", true), entry("2", false), entry("3", true)};
  MergeStoredCanonicalScalarProjections(&s, ProjectionMode::kXML);
  EXPECT_FALSE(s.Fields[0].Options.ShowXML);
  EXPECT_TRUE(s.Fields[1].Options.ShowXML);
  EXPECT_FALSE(s.Fields[2].Options.ShowXML);
  EXPECT_TRUE(s.Fields[0].Options.ShowStructured);
}

}  // namespace legacy_adapter_test
}  // namespace strev::mediaanalyzer
