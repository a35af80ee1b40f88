// Tracker previews: one per tracker, the best record chosen, safe torrent links only.
#include <gtest/gtest.h>

#include "core/tracker_previews.h"
#include "trackers/definition.h"
#include "trackers/registry.h"

namespace strev::core {
namespace tracker_previews_test {

class Site : public trackers::Definition {
 public:
  explicit Site(std::string name) : name_(std::move(name)) {}
  std::string Name() const override { return name_; }
  trackers::PrepareOutcome Prepare(const Context&, const trackers::PreparationInput&) const override {
    return std::unexpected(trackers::NewPreparationFailure(name_, "fake", "not used"));
  }

 private:
  std::string name_;
};

std::shared_ptr<trackers::Registry> Sites() {
  auto reg = trackers::Registry::New();
  for (auto [name, family] : {std::pair{"BLU", "unit3d"}, std::pair{"PTP", "standalone"}}) {
    trackers::Descriptor d;
    d.Name = name;
    d.Definition = std::make_shared<Site>(name);
    d.Family = trackers::Family(family);
    d.BaseURL = "https://site.example//";
    d.UploadContentMode = trackers::UploadContentMode{"none"};
    auto registered = reg->RegisterDescriptor(d);
    EXPECT_TRUE(registered) << (registered ? "" : registered.error().message());
  }
  return reg;
}

api::TrackerMetadata Record(std::string tracker, std::string id = "") {
  api::TrackerMetadata r;
  r.Tracker = std::move(tracker);
  r.TrackerID = std::move(id);
  return r;
}

TEST(TrackerPreviewTest, RecordsMergeByTrimmedUpperCaseName) {
  auto a = Record("blu");
  auto b = Record(" BLU ");
  b.Description = "longer";
  auto c = Record("BLU");
  std::vector<api::TrackerMetadata> records = {Record(""), a, b, Record(" "), c};
  auto previews = buildTrackerPreview(records, nullptr);
  ASSERT_EQ(previews.size(), 3u);
  EXPECT_EQ(previews[0].Tracker, "");
  EXPECT_EQ(previews[1].Tracker, " BLU ");  // the record with the longer description
  EXPECT_EQ(previews[1].Description, "longer");
  EXPECT_EQ(previews[2].Tracker, " ");
  EXPECT_TRUE(buildTrackerPreview({}, nullptr).empty());
}

TEST(TrackerPreviewTest, BestRecordTestsInOrder) {
  const Time t1 = Time::FromUnix(1'700'000'000);
  const Time t2 = t1.Add(std::chrono::hours(1));
  auto with = [&](Time at, size_t images, std::string description, bool matched) {
    auto r = Record("PTP");
    r.UpdatedAt = at;
    r.ImageURLs.assign(images, "https://img.example/a.png");
    r.Description = std::move(description);
    r.Matched = matched;
    return r;
  };
  struct Row {
    const char* name;
    api::TrackerMetadata first, second;
    bool second_wins;
  } rows[] = {
      {"newer_time", with(t1, 3, "long text", true), with(t2, 0, "", false), true},
      {"older_time_more_images", with(t2, 1, "", false), with(t1, 2, "", false), true},
      {"equal_times_more_images", with(t1, 1, "", false), with(t1, 2, "", false), true},
      {"equal_all_matched", with(t1, 1, "d", false), with(t1, 1, "d", true), true},
      {"equal_all_first_stays", with(t1, 1, "d", true), with(t1, 1, "d", true), false},
      {"time_against_none", with(Time(), 5, "x", true), with(t1, 0, "", false), true},
      {"none_against_time", with(t1, 1, "", false), with(Time(), 1, "", false), false},
  };
  for (auto& row : rows) {
    row.second.Filename = "second";
    auto previews = buildTrackerPreview({row.first, row.second}, nullptr);
    ASSERT_EQ(previews.size(), 1u) << row.name;
    EXPECT_EQ(previews[0].Filename == "second", row.second_wins) << row.name;
  }
}

TEST(TrackerPreviewTest, FieldsOfThePreview) {
  auto r = Record("PTP", "42");
  r.UpdatedAt = Time::FromCivil(2026, 3, 4, 5, 6, 7, 890, 3600);
  r.Category = api::Category("movie");
  r.Description = "a <b> [img]https://img.example/a.png[/img]\n[img]javascript:alert(1)[/img]";
  r.ImagePreviews = {{"https://img.example/a.png", "/previews/a.png"}};
  auto p = buildTrackerPreview({r}, nullptr).at(0);
  EXPECT_EQ(p.UpdatedAt, "2026-03-04T04:06:07Z");
  EXPECT_EQ(p.Category, "movie");
  EXPECT_EQ(p.DescriptionHTML, "a &lt;b&gt; <img src=\"/previews/a.png\"><br>");
  EXPECT_TRUE(p.ImageURLs.empty());
  EXPECT_EQ(buildTrackerPreview({Record("PTP")}, nullptr).at(0).UpdatedAt, "");
}

TEST(TrackerPreviewTest, TorrentLinks) {
  auto reg = Sites();
  struct Row {
    const char* name;
    const char* tracker;
    const char* id;
    const char* stored;
    const char* want;
  } rows[] = {
      {"stored_https", "BLU", "1", "https://site.example/torrents/9?x=1", "https://site.example/torrents/9?x=1"},
      {"stored_http_upper_scheme", "PTP", "", "HTTP://site.example/t", "http://site.example/t"},
      {"stored_ftp", "BLU", "1", "ftp://site.example/t", ""},
      {"stored_user_info", "BLU", "1", "https://me:pw@site.example/t", ""},
      {"stored_without_host", "BLU", "1", "https:///t", ""},
      {"stored_unparsable", "BLU", "1", "https://site.example/%zz", ""},
      {"built_for_unit3d", "blu", "a b", "", "https://site.example/torrents/a%20b"},
      {"slash_escaped", "BLU", "a/b", "", "https://site.example/torrents/a%2Fb"},
      {"not_unit3d", "PTP", "1", "", ""},
      {"unknown_tracker", "XYZ", "1", "", ""},
      {"blank_id", "BLU", "  ", "", ""},
  };
  for (const auto& row : rows) {
    auto r = Record(row.tracker, row.id);
    r.TorrentURL = row.stored;
    EXPECT_EQ(trackerPreviewURL(reg.get(), r), row.want) << row.name;
  }
}

}  // namespace tracker_previews_test
}  // namespace strev::core
