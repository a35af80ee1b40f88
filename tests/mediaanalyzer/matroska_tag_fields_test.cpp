// Matroska tag names normalised into report fields, kept per scope, and written into the
// General and track streams (known fields, and the rest as "extra" members).
#include <gtest/gtest.h>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/ebml.h"
#include "mediaanalyzer/internal/matroska_encoders.h"
#include "mediaanalyzer/internal/matroska_tag_stats_apply.h"
#include "mediaanalyzer/internal/matroska_tracks.h"
#include "mediaanalyzer/internal/matroska_stats.h"
#include "mediaanalyzer/internal/matroska_tag_fields.h"
#include "mediaanalyzer/internal/matroska_tags.h"
#include "mediaanalyzer/matroska_tag_builders.h"
#include "mediaanalyzer/media_fixtures.h"
#include "mediaanalyzer/seed_lookup.h"

namespace strev::mediaanalyzer {
namespace matroska_tag_fields_test {

using namespace testing;

std::vector<std::string> Path(std::string_view joined) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t slash; (slash = joined.find('/', start)) != std::string_view::npos; start = slash + 1) {
    parts.emplace_back(joined.substr(start, slash - start));
  }
  parts.emplace_back(joined.substr(start));
  return parts;
}

// "name=value" of each field, joined by "; ".
std::string Normalised(std::string_view path, std::string_view value) {
  std::string out;
  for (const MatroskaTagField& f : NormalizeMatroskaTag(Path(path), value)) {
    out += (out.empty() ? "" : "; ") + f.name + "=" + f.value;
  }
  return out;
}

TEST(MatroskaTagFields, Normalisation) {
  struct Case {
    const char* path;
    const char* value;
    const char* want;
  };
  for (const Case& c : {
           Case{"ENCODED_BY", "Team", "EncodedBy=Team"},
           Case{"DATE_RELEASED", "2020", "Released_Date=2020"},
           Case{"DATE", "2019-05-01T12:00:00", "Recorded_Date=2019-05-01 12:00:00"},
           Case{"CREATION_TIME", "2020-02-02 10:00:00", "Encoded_Date=2020-02-02 10:00:00 UTC"},
           Case{"DATE_DIGITIZED", "2001", "Mastered_Date=2001 UTC"},
           Case{"TIMECODE", "01:00:00:00", "TimeCode_FirstFrame=01:00:00:00; TimeCode_Source=Matroska tags"},
           Case{"TIMECODE", "VideoHandler", ""},
           Case{"HANDLER_NAME", "Sound Handler", ""},
           Case{"HANDLER_NAME", "Extended Edition", "Title=Extended Edition"},
           Case{"SAMPLE/TITLE", "Bonus", "Title_More=Bonus"},
           Case{"SAMPLE/PART_NUMBER", "2", ""},
           Case{"ORIGINAL/URL", "https://example.invalid", "Original/Url=https://example.invalid"},
           Case{"PART_NUMBER", "3", "Track/Position=3"},
           Case{"COMMENT/BARCODE", "123", "Comment/BarCode=123"},
           Case{"TOOL/X", "y", "/X=y"},
           Case{"STEREO_MODE", "1", ""},
           Case{"TITLE", "N/A", ""},
           Case{"TITLE", "   ", ""},
           Case{"TITLE", " A film ", "Title=A film"},
           Case{"MY_TAG", "kept", "MY_TAG=kept"},
       }) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Normalised(c.path, c.value), c.want);
  }
  EXPECT_EQ(SanitizeMatroskaTagValue("a\x07" "b\tc\xC2\x85" "d\xFF"), "a\xEF\xBF\xBD" "b\tc\xEF\xBF\xBD" "d\xEF\xBF\xBD");
  EXPECT_TRUE(MatroskaTagSuppressesSubtree({"MAJOR_BRAND"}, "isom"));
  EXPECT_TRUE(MatroskaTagSuppressesSubtree({"HANDLER_NAME"}, "VideoHandler"));
  EXPECT_FALSE(MatroskaTagSuppressesSubtree({"HANDLER_NAME"}, "Director's Cut"));
  EXPECT_FALSE(MatroskaTagSuppressesSubtree({"X", "TOOL"}, "x"));
}

TEST(MatroskaTagFields, JSONNames) {
  struct Case {
    const char* name;
    const char* json;
  };
  for (const Case& c : {Case{"Track/Position", "Track_Position"}, Case{"3D", "_3D"}, Case{"(c) 2020", "c_2020"},
                        Case{"日本", "Unknown"}, Case{"a-b@c", "ab_c"}}) {
    EXPECT_EQ(DudivEdodJSONName(c.name), c.json) << c.name;
  }
  std::set<std::string> used;
  EXPECT_EQ(MatroskaDynamicJSONName("A.B", used), "A_B");
  EXPECT_EQ(MatroskaDynamicJSONName("A_B", used), "A_B_415F42");
  used.insert("C_43");
  EXPECT_EQ(MatroskaDynamicJSONName("C", used), "C");
  EXPECT_EQ(MatroskaDynamicJSONName("C", used), "C_43_Tag");
  EXPECT_EQ(MatroskaDynamicJSONName("日本", used), "Unknown_E697A5E69CAC");
}

TEST(MatroskaTagFields, ScopedSetsFromTags) {
  const EbmlData tags = Tags({
      FileTag({Simple("TITLE", "The Film"), Simple("MAJOR_BRAND", "isom", {Simple("HIDDEN", "x")}),
               Simple("STEREO_MODE", "1", {Simple("CHILD", "c")})}),
      TrackTag(7, {Simple("ENCODED_BY", "Team"), Simple("BPS", "5"), Simple("ORIGINAL", "x", {Simple("TITLE", "T")})}),
      TrackTag(7, {Simple("ENCODED_BY", "Other")}),
      EbmlEl(0x7373, EbmlCat({EbmlMaster(0x63C0, {EbmlUint(0x63C5, 8), EbmlUint(0x63C9, 1)}), Simple("X", "y")})),
  });
  const MatroskaTagsResult r = ParseMatroskaTagsFromBuffer(tags, "", "");
  EXPECT_EQ(r.scoped.general.values.size(), 1u);
  EXPECT_EQ(r.scoped.general.values.at("Title").value, "The Film");
  // Children of a suppressed node are neither items nor fields; the node itself is an item.
  EXPECT_TRUE(r.generalValues.contains("STEREO_MODE"));
  EXPECT_FALSE(r.generalValues.contains("STEREO_MODE/CHILD"));
  EXPECT_FALSE(r.generalValues.contains("MAJOR_BRAND/HIDDEN"));
  ASSERT_TRUE(r.scoped.tracks.contains(7));
  const MatroskaTagSet& track = r.scoped.tracks.at(7);
  EXPECT_EQ(track.values.at("EncodedBy").value, "Other");  // a later tag replaces the name
  EXPECT_EQ(track.values.at("Original/TITLE").value, "T");
  EXPECT_TRUE(track.values.contains("BPS"));  // stored; held back only when written out
  EXPECT_FALSE(r.scoped.tracks.contains(8));
}

TEST(MatroskaTagFields, SetMergeKeepsWhatIsThere) {
  MatroskaTagSet into, from;
  into.Set({"A", "A", "1", 0});
  from.Set({"B", "B", "2", 0});
  from.Set({"A", "A", "3", 0});
  from.Set({"", "", "x", 0});
  MergeMatroskaTagSet(into, from);
  EXPECT_EQ(into.values.at("A").value, "1");
  EXPECT_EQ(into.values.at("B").value, "2");
  EXPECT_EQ(into.values.at("B").order, 1);
  EXPECT_EQ(into.values.size(), 2u);
}

Stream StreamOf(const char* kind, const char* uid) {
  Stream s;
  s.Kind = kind;
  ReplaceCanonicalSeedFill(&s, "UniqueID", uid, "", "");
  return s;
}

TEST(MatroskaTagFields, TrackTagsHoldBackInternalTags) {
  MatroskaTagSet set;
  for (const auto& [raw, name, value] : std::initializer_list<std::tuple<const char*, const char*, const char*>>{
           {"BPS", "BPS", "5"}, {"DURATION", "DURATION", "00:00:01"}, {"ENCODER", "Encoded_Library", "x264"},
           {"SOURCE_ID", "SOURCE_ID", "001100"}, {"TITLE", "Title", "From the tag"}, {"MY_NOTE", "MY_NOTE", "hi"},
           {"Z.Z", "Z.Z", "1"}, {"Z_Z", "Z_Z", "2"}}) {
    set.Set({raw, name, value, 0});
  }
  std::vector<Stream> streams = {StreamOf("Audio", "7"), StreamOf("Audio", "9")};
  ReplaceCanonicalSeedFill(&streams[0], "Title", "Kept", "", "");
  ApplyMatroskaTrackTags(streams, {{7, set}});
  const Stream& s = streams[0];
  EXPECT_EQ(MatroskaStreamScalar("Title", s), "Kept");  // a known field the stream has stays
  EXPECT_EQ(MatroskaStreamScalar("Encoded_Library", s), "");
  EXPECT_EQ(MatroskaStreamScalar("BPS", s), "");
  const StructuredNode* extra = CanonicalSeedStructuredNode(&s, "extra");
  ASSERT_NE(extra, nullptr);
  std::vector<std::string> keys;
  for (const StructuredMember& m : extra->Object) keys.push_back(m.Key);
  EXPECT_EQ(keys, (std::vector<std::string>{"MY_NOTE", "Z_Z", "Z_Z_5A5F5A"}));
  EXPECT_EQ(MatroskaStreamDisplay("MY_NOTE", s), "hi");
  EXPECT_EQ(CanonicalSeedStructuredNode(&streams[1], "extra"), nullptr);
}

TEST(MatroskaTagFields, GeneralTitleMerge) {
  struct Case {
    const char* existing;
    const char* tag;
    const char* want;
  };
  for (const Case& c : {Case{"The Film", "The Film (2020)", "The Film (2020)"},
                        Case{"The Film (2020)", "The Film", "The Film (2020)"}, Case{"A", "B", "A / B"},
                        Case{"", "B", "B"}}) {
    Stream general = StreamOf("General", "1");
    ReplaceCanonicalSeedFill(&general, "Title", c.existing, "", "");
    MatroskaTagSet set;
    set.Set({"TITLE", "Title", c.tag, 0});
    set.Set({"ENCODER", "Encoded_Library", "Lavf59.27.100", 0});
    set.Set({"SAMPLE/TITLE", "Title_More", "More", 0});
    ApplyMatroskaGeneralTags(&general, set);
    EXPECT_EQ(MatroskaStreamScalar("Title", general), c.want);
    EXPECT_EQ(MatroskaStreamScalar("Movie", general), c.want);
    EXPECT_EQ(MatroskaStreamScalar("Movie_More", general), "More");
    EXPECT_EQ(MatroskaStreamScalar("Encoded_Library", general), "Lavf59.27.100");
  }
}

// Tags ffmpeg writes from its -metadata options, through the reader into the streams: the
// file's release date and encoded-by, a track note in "extra", the FLAC that Lavc wrote.
TEST(MatroskaTagFieldsFiles, FFmpegMetadataReachesTheStreams) {
  const auto file = FFmpegOutput(
      {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-c:a", "flac", "-ac", "2",
       "-metadata", "DATE_RELEASED=2020", "-metadata", "ENCODED_BY=Team", "-metadata:s:a:0", "MY_NOTE=hi",
       "-metadata:s:a:0", "HANDLER_NAME=SoundHandler"},
      "mkv");
  const MatroskaTagsResult r = ParseMatroskaTagsFromBuffer(file, "", "");
  std::vector<Stream> streams;
  WalkEbml(file, [&](const EbmlElement& segment) {
    if (segment.id != 0x18538067) return;
    WalkEbml(segment.data, [&](const EbmlElement& e) {
      if (e.id == 0x1654AE6B && streams.empty()) streams = ParseMatroskaTracks(e.data, 0, 0, 0).streams;
    });
  });
  ASSERT_EQ(streams.size(), 1u);
  ASSERT_EQ(r.scoped.tracks.size(), 1u);
  EXPECT_EQ(r.scoped.tracks.begin()->first, StreamTrackUID(streams[0]));

  ApplyMatroskaEncoders(streams, r.encoders, r.settings);
  ApplyMatroskaTrackTags(streams, r.scoped.tracks);
  const Stream& audio = streams[0];
  EXPECT_TRUE(MatroskaStreamScalar("Encoded_Library", audio).starts_with("Lavc")) << MatroskaStreamScalar("Encoded_Library", audio);
  EXPECT_EQ(MatroskaStreamScalar("ChannelLayout", audio), "L R");
  EXPECT_EQ(MatroskaStreamScalar("BitDepth_Detected", audio), "");
  const StructuredNode* extra = CanonicalSeedStructuredNode(&audio, "extra");
  ASSERT_NE(extra, nullptr);
  std::vector<std::string> keys;
  for (const StructuredMember& m : extra->Object) keys.push_back(m.Key);
  EXPECT_NE(std::find(keys.begin(), keys.end(), "MY_NOTE"), keys.end());
  EXPECT_EQ(std::find(keys.begin(), keys.end(), "HANDLER_NAME"), keys.end());  // technical
  EXPECT_EQ(std::find(keys.begin(), keys.end(), "DURATION"), keys.end());      // internal

  Stream general;
  general.Kind = "General";
  ReplaceCanonicalSeedFill(&general, "Title", "The Film", "", "");
  ApplyMatroskaGeneralTags(&general, r.scoped.general);
  EXPECT_EQ(MatroskaStreamScalar("Released_Date", general), "2020");
  EXPECT_EQ(MatroskaStreamScalar("Movie", general), "The Film");  // from the title the stream had
  EXPECT_EQ(MatroskaStreamScalar("EncodedBy", general), "Team");
  EXPECT_TRUE(MatroskaStreamScalar("Encoded_Library", general).starts_with("Lavf"));
}

}  // namespace matroska_tag_fields_test
}  // namespace strev::mediaanalyzer
