#include "api/history.h"

#include <gtest/gtest.h>

#include "json/codec.h"

namespace strev::api {
namespace history_test {

TEST(HistoryStatusLabelTest, Labels) {
  struct Case {
    std::string status;
    int64_t failures;
    std::string want;
  } cases[] = {
      {" Completed ", 0, "Uploaded"},
      {"COMPLETED", 5, "Uploaded"},
      {"success", 0, "Uploaded"},
      {"uploaded", 0, "Uploaded"},
      {"ERROR", 0, "Failed"},
      {"failed", 0, "Failed"},
      {"Pending", 0, "Pending"},
      {"PENDING-INTERNAL", 0, "Pending Internal"},
      {"awaiting-manual_review", 0, "Awaiting Manual_review"},
      {"  queued   for\tlater ", 0, "Queued For Later"},
      {"--x--", 0, "X"},
      {"", 3, "Rule Issues"},
      {"   ", 0, "Stored"},
  };
  for (const auto& c : cases) EXPECT_EQ(HistoryStatusLabel(c.status, c.failures), c.want) << c.status;
}

TEST(HistoryRecordsTest, BrowseKeys) {
  BrowseDirectoryResponse response{"/data", "/", "folder", {{"Movie", "/data/Movie", true, 0, "2024-01-02T03:04:05Z"}},
                                   "", false};
  auto text = json::Marshal(response);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\"currentPath\":\"/data\",\"parentPath\":\"/\",\"mode\":\"folder\",\"entries\":[{\"name\":\"Movie\","
            "\"path\":\"/data/Movie\",\"isDir\":true,\"size\":0,\"modifiedAt\":\"2024-01-02T03:04:05Z\"}],"
            "\"scope\":\"\"}");
}

}  // namespace history_test
}  // namespace strev::api
