#include "mediaanalyzer/internal/field_finalize.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "mediaanalyzer/internal/field_store.h"
#include "mediaanalyzer/internal/file_times.h"

namespace strev::mediaanalyzer {
namespace field_finalize_test {

// The value of the first entry of that name, or nullopt.
std::optional<std::string> ValueOf(const StoredStream& s, std::string_view name) {
  for (const FieldEntry& e : s.Fields) {
    if (e.Name == name) return e.Value;
  }
  return std::nullopt;
}

class TempFile {
 public:
  explicit TempFile(const std::string& name, size_t bytes) {
    std::string pattern = (std::filesystem::temp_directory_path() / "strev-mediaanalyzer-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    path_ = dir_ + "/" + name;
    std::ofstream(path_, std::ios::binary) << std::string(bytes, 'x');
  }
  ~TempFile() { std::filesystem::remove_all(dir_); }
  const std::string& path() const { return path_; }

 private:
  std::string dir_, path_;
};

// Sets TZ for the life of the object.
class ScopedTZ {
 public:
  explicit ScopedTZ(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ScopedTZ() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(FinalizeTest, NumbersStreamsByKind) {
  FieldStore store;
  const char* kinds[] = {"General", "Audio", "Video", "Audio", "Text"};
  for (const char* kind : kinds) store.AddStream(kind);
  FinalizeFieldStore(&store);

  const StoredStream& general = store.streams[0];
  EXPECT_EQ(ValueOf(general, "@type"), "General");
  EXPECT_EQ(ValueOf(general, "VideoCount"), "1");
  EXPECT_EQ(ValueOf(general, "AudioCount"), "2");
  EXPECT_EQ(ValueOf(general, "TextCount"), "1");
  EXPECT_FALSE(ValueOf(general, "ImageCount"));
  EXPECT_FALSE(ValueOf(general, "StreamOrder"));
  EXPECT_FALSE(ValueOf(general, "FileExtension")) << "a store without a path";

  struct Want {
    size_t index;
    const char* stream_order;
    std::optional<std::string> type_order;
    int structured_sequence;
  } wants[] = {
      {2, "0", std::nullopt, 1},  // Video
      {1, "1", "1", 2},           // first Audio
      {3, "2", "2", 3},           // second Audio
      {4, "3", std::nullopt, 4},  // Text
  };
  for (const auto& w : wants) {
    const StoredStream& s = store.streams[w.index];
    EXPECT_EQ(ValueOf(s, "@type"), s.Kind);
    EXPECT_EQ(ValueOf(s, "StreamOrder"), w.stream_order) << w.index;
    EXPECT_EQ(ValueOf(s, "@typeorder"), w.type_order) << w.index;
    EXPECT_EQ(s.TypeOrder, w.type_order ? std::stoi(*w.type_order) : 0) << w.index;
    EXPECT_EQ(s.StructuredSequence, w.structured_sequence) << w.index;
  }

  const FieldStore* before = &store;
  const size_t entries = store.streams[1].Fields.size();
  FinalizeFieldStore(&store);
  EXPECT_EQ(store.streams[1].Fields.size(), entries) << "a second run changes nothing";
  EXPECT_EQ(before, &store);
}

TEST(FinalizeTest, StreamPolicies) {
  FieldStore store;
  store.AddStream("Audio");
  store.AddStream("Audio");
  store.AddStream("Text");
  store.streams[0].SkipStreamOrder = true;
  store.streams[1].HideTypeOrderXML = true;
  store.streams[1].Fields.push_back(
      {.Name = "@typeorder", .Value = "9", .Options = {.ShowStructured = true, .ShowXML = true}});
  FinalizeFieldStore(&store);
  EXPECT_FALSE(ValueOf(store.streams[0], "StreamOrder"));
  EXPECT_EQ(ValueOf(store.streams[0], "@typeorder"), "1");
  EXPECT_EQ(ValueOf(store.streams[1], "StreamOrder"), "1") << "the stream after keeps its own position";
  EXPECT_EQ(ValueOf(store.streams[1], "@typeorder"), "9") << "a reader's own entry stays";
  EXPECT_EQ(store.streams[1].TypeOrder, 2);
  EXPECT_FALSE(store.streams[1].Fields[0].Options.ShowXML) << "hidden from XML, the reader's entry included";
  EXPECT_TRUE(store.streams[1].Fields[0].Options.ShowStructured);
  EXPECT_EQ(ValueOf(store.streams[2], "StreamOrder"), "2");
}

TEST(FinalizeTest, ComputedVideoFacts) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> fields;
    bool skip_computed;
    std::vector<std::pair<std::string, std::optional<std::string>>> want;
  } cases[] = {
      {{{"Duration", "1001"}, {"FrameRate", "23.976"}}, false, {{"FrameCount", "24"}}},
      {{{"Width", "720"}, {"Height", "480"}, {"DisplayAspectRatio", "1.778"}},
       false,
       {{"Sampled_Width", "720"}, {"Sampled_Height", "480"}, {"PixelAspectRatio", "1.185"}}},
      {{{"Width", "719.5"}, {"Height", "480"}}, false, {{"Sampled_Width", "719.500"}}},
      {{{"Height", "480"}, {"DisplayAspectRatio", "1.778"}},
       false,
       {{"Sampled_Height", std::nullopt}, {"PixelAspectRatio", std::nullopt}}},
      {{{"Duration", "1001"}, {"FrameRate", "0"}}, false, {{"FrameCount", std::nullopt}}},
      {{{"Duration", "1001"}, {"FrameRate", "23.976"}, {"FrameCount", "7"}}, false, {{"FrameCount", "7"}}},
      {{{"Duration", "1001"}, {"FrameRate", "23.976"}}, true, {{"FrameCount", std::nullopt}}},
  };
  for (const auto& c : cases) {
    FieldStore store;
    store.AddStream("Video");
    store.streams[0].SkipComputed = c.skip_computed;
    for (const auto& [name, value] : c.fields) store.Fill(0, name, value, FillMode::kReplace);
    FinalizeFieldStore(&store);
    for (const auto& [name, value] : c.want) EXPECT_EQ(ValueOf(store.streams[0], name), value) << name;
  }

  FieldStore audio;
  audio.AddStream("Audio");
  audio.Fill(0, "Duration", "1001", FillMode::kReplace);
  audio.Fill(0, "FrameRate", "23.976", FillMode::kReplace);
  FinalizeFieldStore(&audio);
  EXPECT_FALSE(ValueOf(audio.streams[0], "FrameCount")) << "computed facts are for Video only";
}

TEST(FinalizeTest, DerivesDisplaySiblings) {
  FieldStore store;
  store.AddStream("Audio");
  store.Fill(0, "Duration", "61700", FillMode::kReplace);
  store.Fill(0, "BitRate", "99950", FillMode::kReplace);
  store.Fill(0, "BitDepth", "300", FillMode::kReplace);
  store.Fill(0, "Channels", "2", FillMode::kReplace);
  store.Fill(0, "Channels/String", "Stereo", FillMode::kReplace);
  FinalizeFieldStore(&store);
  const StoredStream& s = store.streams[0];
  EXPECT_EQ(ValueOf(s, "Duration/String"), "1 min 1 s");
  EXPECT_EQ(ValueOf(s, "BitRate/String"), "99.9 kb/s");
  EXPECT_FALSE(ValueOf(s, "BitDepth/String")) << "300 is no 8-bit depth";
  EXPECT_EQ(ValueOf(s, "Channels/String"), "Stereo") << "an existing sibling stays";
  for (const FieldEntry& e : s.Fields) {
    if (e.Name == "Duration/String") {
      EXPECT_EQ(e.Options, (FieldOptions{.ShowText = true}));
      EXPECT_EQ(e.TextLabel, "Duration");
    }
  }
}

TEST(FinalizeTest, FormatCanonicalDisplay) {
  struct Case {
    FieldMeasure measure;
    const char* value;
    const char* want;
  } cases[] = {
      {FieldMeasure::kDuration, "5025", "5 s 25 ms"},
      {FieldMeasure::kDuration, "0", ""},
      {FieldMeasure::kDuration, "abc", ""},
      {FieldMeasure::kSize, "1048064", "1024 KiB"},
      {FieldMeasure::kSize, "1.5", ""},
      {FieldMeasure::kBitRate, "1509000", "1 509 kb/s"},
      {FieldMeasure::kSamplingRate, "44100", "44.1 kHz"},
      {FieldMeasure::kChannels, "1", "1 channel"},
      {FieldMeasure::kChannels, "0", ""},
      {FieldMeasure::kPixels, "1920", "1 920 pixels"},
      {FieldMeasure::kBitDepth, "24", "24 bits"},
      {FieldMeasure::kBitDepth, "300", ""},
      {FieldMeasure::kBitDepth, "0", ""},
      {FieldMeasure::kNone, "1", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatCanonicalDisplay(c.measure, c.value), c.want) << static_cast<int>(c.measure) << " " << c.value;
  }
}

TEST(FinalizeTest, FileFactsComeFromTheRealFile) {
  ScopedTZ tz("EST5");
  TempFile file("Movie.Name.2021.MKV", 3000);
  // 2021-03-04 05:06:07.089 UTC
  const struct timespec times[2] = {{1614834367, 89'000'000}, {1614834367, 89'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.path().c_str(), times, 0), 0);

  FieldStore store;
  store.ref = file.path();
  store.AddStream("General");
  FinalizeFieldStore(&store);
  const StoredStream& g = store.streams[0];
  EXPECT_EQ(ValueOf(g, "FileExtension"), "MKV") << "letter case kept";
  EXPECT_EQ(ValueOf(g, "FileSize"), "3000");
  EXPECT_EQ(ValueOf(g, "FileSize/String"), "2.93 KiB");
  EXPECT_EQ(ValueOf(g, "File_Modified_Date"), "2021-03-04 05:06:07.089 UTC");
  EXPECT_EQ(ValueOf(g, "File_Modified_Date_Local"), "2021-03-04 00:06:07.089");

  // Where the file system keeps a birth time it is reported, in the same two forms.
  const FileTimesResult t = FileTimes(file.path());
  ASSERT_TRUE(t.ok);
  if (!t.CreatedUTC.empty()) {
    EXPECT_EQ(ValueOf(g, "File_Created_Date"), t.CreatedUTC);
    EXPECT_TRUE(t.CreatedUTC.ends_with(" UTC"));
    EXPECT_EQ(t.CreatedLocal.size() + 4, t.CreatedUTC.size());
  } else {
    EXPECT_FALSE(ValueOf(g, "File_Created_Date"));
  }
}

TEST(FinalizeTest, ReadersFileSizeStays) {
  TempFile file("a.mkv", 10);
  FieldStore store;
  store.ref = file.path();
  store.AddStream("General");
  store.Fill(0, "FileSize", "5000", FillMode::kReplace);
  FinalizeFieldStore(&store);
  EXPECT_EQ(ValueOf(store.streams[0], "FileSize"), "5000");
  EXPECT_EQ(ValueOf(store.streams[0], "FileSize/String"), "4.88 KiB");
}

TEST(FinalizeTest, UnreadableFileGivesNoFileFacts) {
  FieldStore store;
  store.ref = "/nonexistent/dir/file.mkv";
  store.AddStream("General");
  FinalizeFieldStore(&store);
  EXPECT_EQ(ValueOf(store.streams[0], "FileExtension"), "mkv");
  EXPECT_FALSE(ValueOf(store.streams[0], "FileSize"));
  EXPECT_FALSE(ValueOf(store.streams[0], "File_Modified_Date"));
  EXPECT_EQ(FileSizeBytes(store.ref), 0);
  EXPECT_FALSE(FileTimes(store.ref).ok);
}

TEST(FinalizeTest, FileExtensionOfThePathsLastElement) {
  struct Case {
    const char* path;
    std::optional<std::string> want;
  } cases[] = {
      {"/media/movie", std::nullopt},  {"/media/dir.d/movie", std::nullopt}, {"C:\\dir.d\\movie", std::nullopt},
      {"/media/movie.", std::nullopt}, {"/media/movie.Mp4", "Mp4"},          {"movie.tar.gz", "gz"},
  };
  for (const auto& c : cases) {
    FieldStore store;
    store.ref = c.path;
    store.AddStream("General");
    FinalizeFieldStore(&store);
    EXPECT_EQ(ValueOf(store.streams[0], "FileExtension"), c.want) << c.path;
  }
}

TEST(FinalizeTest, FillGeneratedStructured) {
  FieldStore store;
  store.AddStream("Video");
  store.Fill(0, "Custom", "", FillMode::kReplace);
  FillGeneratedStructured(store, 0, "Custom", "x");
  FillGeneratedStructured(store, 0, "ScanType", "");
  FillGeneratedStructured(store, 0, "Other", "y");
  FillGeneratedStructured(store, 5, "Other", "y");
  const auto& f = store.streams[0].Fields;
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].Value, "") << "an entry of that name exists, whatever its value";
  EXPECT_EQ(f[1].Value, "") << "an empty value is taken as it is";
  EXPECT_FALSE(f[1].Dynamic);
  EXPECT_TRUE(f[2].Dynamic);
  EXPECT_TRUE(f[2].Generated);
  EXPECT_EQ(f[2].Options, (FieldOptions{.ShowStructured = true, .ShowXML = true}));
}

}  // namespace field_finalize_test
}  // namespace strev::mediaanalyzer
