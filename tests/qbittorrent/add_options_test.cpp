#include <gtest/gtest.h>

#include "qbittorrent/client.h"

namespace add_options_test {

using strev::qbittorrent::Client;
using strev::qbittorrent::Config;
using strev::qbittorrent::TorrentAddOptions;
using Fields = std::map<std::string, std::string>;

struct PrepareCase {
  const char* name;
  TorrentAddOptions options;
  Fields want;
};

void PrintTo(const PrepareCase& c, std::ostream* os) { *os << c.name; }

class PrepareTest : public testing::TestWithParam<PrepareCase> {};

TEST_P(PrepareTest, FormFields) { EXPECT_EQ(GetParam().options.Prepare(), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(
    Table, PrepareTest,
    testing::Values(
        PrepareCase{"empty", {}, {{"paused", "false"}, {"stopped", "false"}, {"firstLastPiecePrio", "false"}}},
        PrepareCase{"stopped_sets_both",
                    {.Stopped = true},
                    {{"paused", "true"}, {"stopped", "true"}, {"firstLastPiecePrio", "false"}}},
        PrepareCase{"limits_in_bytes_and_two_decimals",
                    {.UpLimitKiB = 512, .DlLimitKiB = 1, .RatioLimit = 2, .SeedingTimeLimit = 90},
                    {{"paused", "false"},
                     {"stopped", "false"},
                     {"firstLastPiecePrio", "false"},
                     {"upLimit", "524288"},
                     {"dlLimit", "1024"},
                     {"ratioLimit", "2.00"},
                     {"seedingTimeLimit", "90"}}},
        PrepareCase{"paths_turn_off_automatic_management",
                    {.SkipChecking = true, .ContentLayout = "NoSubfolder", .SavePath = "/data",
                     .DownloadPath = "/incoming", .Category = "movies", .Tags = "a,b", .Rename = "X",
                     .FirstLastPiecePrio = true, .SequentialDownload = true},
                    {{"paused", "false"},
                     {"stopped", "false"},
                     {"skip_checking", "true"},
                     {"root_folder", "false"},
                     {"contentLayout", "NoSubfolder"},
                     {"savepath", "/data"},
                     {"autoTMM", "false"},
                     {"downloadPath", "/incoming"},
                     {"useDownloadPath", "true"},
                     {"category", "movies"},
                     {"tags", "a,b"},
                     {"rename", "X"},
                     {"firstLastPiecePrio", "true"},
                     {"sequentialDownload", "true"}}},
        PrepareCase{"unknown_layout_writes_nothing",
                    {.ContentLayout = "subfolder", .RatioLimit = 1.5},
                    {{"paused", "false"}, {"stopped", "false"}, {"firstLastPiecePrio", "false"},
                     {"ratioLimit", "1.50"}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct UrlCase {
  const char* host;
  const char* endpoint;
  Fields query;
  const char* want;
};

TEST(BuildUrlTest, OneSlashBetweenBasePathApiAndEndpoint) {
  const UrlCase cases[] = {
      {"http://127.0.0.1:8080/qbt/", "torrents/info", {}, "http://127.0.0.1:8080/qbt/api/v2/torrents/info"},
      {"http://127.0.0.1:8080/qbt", "/auth/login", {}, "http://127.0.0.1:8080/qbt/api/v2/auth/login"},
      {"http://127.0.0.1:8080", "torrents/info", {}, "http://127.0.0.1:8080/api/v2/torrents/info"},
      {"http://127.0.0.1:8080//a/../qbt//", "/", {}, "http://127.0.0.1:8080/qbt/api/v2/"},
      {"http://127.0.0.1:8080", "torrents/info", {{"tag", "a b"}, {"hashes", "x|y"}},
       "http://127.0.0.1:8080/api/v2/torrents/info?hashes=x%7Cy&tag=a+b"},
  };
  for (const auto& c : cases) {
    Client client(Config{.Host = c.host});
    EXPECT_EQ(client.BuildUrl(c.endpoint, c.query), c.want) << c.host << " + " << c.endpoint;
  }
}

TEST(GenerateTorrentNameTest, SixteenLettersOrDigits) {
  auto name = strev::qbittorrent::GenerateTorrentName();
  ASSERT_EQ(name.size(), 16u);
  for (char c : name) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
  EXPECT_NE(name, strev::qbittorrent::GenerateTorrentName());
}

TEST(VersionTest, ParseAndOrder) {
  using strev::qbittorrent::Version;
  EXPECT_FALSE(Version::Parse("2.x").has_value());
  EXPECT_FALSE(Version::Parse("").has_value());
  EXPECT_FALSE(Version::Parse("1.2.3.4").has_value());
  ASSERT_TRUE(Version::Parse("v2.8").has_value());
  EXPECT_EQ(Version::Parse("v2.8")->Compare(*Version::Parse("2.8.0")), 0);
  EXPECT_LT(Version::Parse("4.6.0-rc1")->Compare(*Version::Parse("4.6.0")), 0);
  EXPECT_LT(Version::Parse("2.11.0+build")->Compare(*Version::Parse("4.6")), 0);
}

}  // namespace add_options_test
