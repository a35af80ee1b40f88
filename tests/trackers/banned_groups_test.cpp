#include "trackers/banned_groups.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "banned_fixtures.h"
#include "base/strings.h"

namespace banned_groups_test {

using namespace strev;
using namespace strev::trackers;
using banned_fixtures::registryWith;
using banned_fixtures::TempDir;
using Strings = std::vector<std::string>;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

void setModified(const std::string& path, Time when) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = when.Unix();
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

Strings dirEntries(const std::string& dir) {
  Strings names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class RecordingLogger final : public api::Logger {
 public:
  void Log(api::LogLevel level, std::string_view message) override {
    lines.push_back(std::string(api::LogLevelName(level)) + " " + std::string(message));
  }
  Strings lines;
};

const BannedGroupPolicy kPolicy{.DefaultEndpoint = "https://unused.example/api"};

struct Checker {
  TempDir dir;
  std::shared_ptr<BannedGroupChecker> checker;
  explicit Checker(std::vector<banned_fixtures::TrackerSpec> specs = {{"BLU", {"group", "-Static-"}, kPolicy}}) {
    checker = BannedGroupChecker::NewWithRegistry(dir.path + "/db.sqlite", registryWith(specs));
  }
};

TEST(BannedGroups, KeysAndLists) {
  struct Case {
    std::string in, want;
  } keys[] = {{"Group-", "group"}, {" -group- ", "group"}, {"GROUP", "group"}, {" -- ", ""}, {"- a b -", "a b"}};
  for (const auto& c : keys) EXPECT_EQ(NormalizeBannedReleaseGroup(c.in), c.want) << c.in;
  EXPECT_EQ(normalizedBannedGroupList({"beta", "Alpha", "alpha", " ", "--", " Gamma "}),
            (Strings{"Alpha", "beta", "Gamma"}));
  EXPECT_EQ(uniqueBannedGroupTrackers({"blu", " BLU ", "", "aither"}), (Strings{"BLU", "AITHER"}));
}

TEST(BannedGroups, StaticListAnswersWithoutACacheFile) {
  Checker c;
  ASSERT_TRUE(c.checker);
  EXPECT_EQ(c.checker->basePath(), c.dir.path + "/cache/banned");
  EXPECT_FALSE(std::filesystem::exists(c.dir.path + "/cache/banned"));
  struct Case {
    std::string tracker, group;
    bool want;
  } cases[] = {
      {"blu", "Group-", true}, {" BLU ", " -group- ", true}, {"BLU", "GROUP", true}, {"BLU", "static", true},
      {"BLU", "other", false}, {"BLU", " - - ", false},      {"", "group", false},   {"OTHER", "group", false},
  };
  for (const auto& k : cases) {
    auto got = c.checker->IsBanned(k.tracker, k.group);
    ASSERT_TRUE(got) << k.group << ": " << got.error().message();
    EXPECT_EQ(*got, k.want) << k.tracker << "/" << k.group;
  }
  // A missing checker answers "not banned" and refreshes nothing.
  EXPECT_FALSE(IsBanned(nullptr, "BLU", "group").value());
  EXPECT_TRUE(RefreshDynamic(nullptr, Context::Background(), {"BLU"}, nullptr, config::Config{}));
}

TEST(BannedGroups, CacheFileIsReadAndRefreshedGroupsAreSeen) {
  Checker c;
  EXPECT_FALSE(c.checker->IsBanned("BLU", "A").value());  // loads the entry before the refresh
  int calls = 0;
  BannedGroupsFetch fetch = [&](const Context&, const std::string& tracker, const config::Config&) {
    ++calls;
    EXPECT_EQ(tracker, "BLU");
    return Result<DynamicBannedGroups>(DynamicBannedGroups{{"beta", "A", "alpha", "Alpha", "B"},
                                                           {json::Value::String("A"), json::Parse(R"({"name":"B"})").value()}});
  };
  RecordingLogger log;
  ASSERT_TRUE(c.checker->refreshDynamic(Context::Background(), {"blu", " BLU ", ""}, &log, {}, fetch, Time::Now()));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(log.lines, Strings{"debug trackers: banned groups cache refreshed tracker=BLU groups=5"});
  for (std::string g : {"A", "b", "alpha", "BETA", "group"}) EXPECT_TRUE(c.checker->IsBanned("BLU", g).value()) << g;

  const std::string path = c.checker->cachePath("blu");
  EXPECT_EQ(path, c.dir.path + "/cache/banned/BLU_banned_groups.json");
  const Time now = Time::Now().UTC();
  const std::string today = fmt::format("{:04d}-{:02d}-{:02d}", now.Year(), now.Month(), now.Day());
  EXPECT_EQ(readFile(path), "{\n  \"last_updated\": \"" + today +
                                "\",\n  \"banned_groups\": \"A, alpha, B, beta\",\n  \"raw_data\": [\n    \"A\",\n"
                                "    {\n      \"name\": \"B\"\n    }\n  ]\n}");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(dirEntries(c.dir.path + "/cache/banned"), Strings{"BLU_banned_groups.json"});

  // A cache text of blanks and dashes yields exactly the key x.
  Checker d;
  writeFile(d.checker->cachePath("BLU"), R"({"banned_groups":" , ,x-"})");
  EXPECT_TRUE(d.checker->IsBanned("BLU", "X").value());
  EXPECT_FALSE(d.checker->IsBanned("BLU", "x-y").value());
}

TEST(BannedGroups, FreshnessEdges) {
  TempDir dir;
  const std::string path = dir.path + "/T_banned_groups.json";
  const Time now = Time::FromUnix(1'800'000'000);
  struct Case {
    std::string name, content;
    Duration age;
    bool want;
  } cases[] = {
      {"23 hours", R"({"banned_groups":"a"})", std::chrono::hours(23), true},
      {"just under a day", R"({"banned_groups":"a"})", std::chrono::hours(24) - std::chrono::seconds(1), true},
      {"24 hours", R"({"banned_groups":"a"})", std::chrono::hours(24), false},
      {"an hour in the future", R"({"banned_groups":"a"})", -std::chrono::hours(1), false},
      {"unparsable", "{not json", std::chrono::hours(1), false},
      {"wrong shape", R"({"banned_groups":["a"]})", std::chrono::hours(1), false},
  };
  for (const auto& c : cases) {
    writeFile(path, c.content);
    setModified(path, now.Add(-c.age));
    EXPECT_EQ(bannedGroupsCacheFresh(path, kBannedGroupsCacheMaxAge, now), c.want) << c.name;
  }
  EXPECT_FALSE(bannedGroupsCacheFresh(dir.path + "/missing.json", kBannedGroupsCacheMaxAge, now));
}

TEST(BannedGroups, RefreshDecisions) {
  const Time now = Time::FromUnix(1'800'000'000);
  struct Case {
    std::string name, content;
    Duration age;
    bool fetched;
  } cases[] = {
      {"fresh file is kept", R"({"banned_groups":"old"})", std::chrono::hours(23), false},
      {"day-old file is refetched", R"({"banned_groups":"old"})", std::chrono::hours(24), true},
      {"future-dated file is refetched", R"({"banned_groups":"old"})", -std::chrono::hours(2), true},
      {"unparsable file is refetched", "garbage", std::chrono::hours(1), true},
  };
  for (const auto& k : cases) {
    Checker c;
    const std::string path = c.checker->cachePath("BLU");
    writeFile(path, k.content);
    setModified(path, now.Add(-k.age));
    bool fetched = false;
    BannedGroupsFetch fetch = [&](const Context&, const std::string&, const config::Config&) {
      fetched = true;
      return Result<DynamicBannedGroups>(DynamicBannedGroups{{"new"}, {}});
    };
    RecordingLogger log;
    ASSERT_TRUE(c.checker->refreshDynamic(Context::Background(), {"BLU"}, &log, {}, fetch, now)) << k.name;
    EXPECT_EQ(fetched, k.fetched) << k.name;
    EXPECT_EQ(c.checker->IsBanned("BLU", "new").value(), k.fetched) << k.name;
    if (!k.fetched) {
      EXPECT_EQ(log.lines, Strings{"debug trackers: banned groups refresh skipped tracker=BLU decision=cache_fresh"});
    }
  }
}

TEST(BannedGroups, FailuresKeepThePreviousFile) {
  Checker c;
  const std::string path = c.checker->cachePath("BLU");
  const std::string before = R"({"banned_groups":"kept"})";
  writeFile(path, before);
  setModified(path, Time::Now().Add(-std::chrono::hours(30)));
  RecordingLogger log;
  BannedGroupsFetch failing = [](const Context&, const std::string&, const config::Config&) {
    return Result<DynamicBannedGroups>(Error::New("fetch banned groups BLU: GET https://x/?api_key=SECRET: boom"));
  };
  ASSERT_TRUE(c.checker->refreshDynamic(Context::Background(), {"BLU"}, &log, {}, failing, Time::Now()));
  EXPECT_EQ(readFile(path), before);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_TRUE(log.lines[0].starts_with("warn trackers: banned groups refresh failed tracker=BLU decision=cache_fallback err="));
  EXPECT_EQ(log.lines[0].find("SECRET"), std::string::npos) << log.lines[0];
  EXPECT_TRUE(c.checker->IsBanned("BLU", "kept").value());

  log.lines.clear();
  BannedGroupsFetch skipped = [](const Context&, const std::string&, const config::Config&) {
    return Result<DynamicBannedGroups>(Wrap(ErrBannedGroupsRefreshSkipped, "nothing"));
  };
  ASSERT_TRUE(c.checker->refreshDynamic(Context::Background(), {"BLU"}, &log, {}, skipped, Time::Now()));
  EXPECT_EQ(log.lines, Strings{"debug trackers: banned groups refresh skipped tracker=BLU decision=missing_config"});

  Context cancelled = Context::Background().WithCancel();
  cancelled.Cancel();
  auto stopped = c.checker->refreshDynamic(cancelled, {"BLU"}, nullptr, {}, failing, Time::Now());
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message(), "trackers: refresh banned groups canceled: context canceled");
}

TEST(BannedGroups, UnreadableAndUnparsableCacheFiles) {
  Checker c;
  const std::string path = c.checker->cachePath("BLU");
  writeFile(path, "{broken");
  for (std::string g : {"group", "other"}) {
    auto got = c.checker->IsBanned("BLU", g);
    ASSERT_FALSE(got) << g;
    EXPECT_TRUE(got.error().message().starts_with("trackers: unmarshal banned groups: ")) << got.error().message();
  }
  // A directory where the file should be cannot be read: the static list still answers.
  Checker d;
  std::filesystem::create_directories(d.checker->cachePath("BLU"));
  EXPECT_TRUE(d.checker->IsBanned("BLU", "group").value());
  auto other = d.checker->IsBanned("BLU", "other");
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().message().starts_with("trackers: read banned groups: ")) << other.error().message();
}

TEST(BannedGroups, ReplacingTheFileRestoresItOnFailure) {
  // Renaming onto an existing target fails, as it does on some file systems; `failSecond`
  // also fails the second attempt, and `failRestore` the restore.
  struct Case {
    std::string name;
    bool failSecond, failRestore;
    std::string errPrefix;
  } cases[] = {
      {"second attempt succeeds", false, false, ""},
      {"restored", true, false, "replace banned groups cache: "},
      {"restore fails too", true, true, "rename: still failing\n"},
  };
  for (const auto& k : cases) {
    TempDir dir;
    const std::string target = dir.path + "/BLU_banned_groups.json";
    writeFile(target, "previous");
    int tempToTarget = 0;
    RenameFunc rename = [&](const std::string& from, const std::string& to) -> Result<void> {
      const bool tempMove = from.find(".tmp-") != std::string::npos;
      if (tempMove && ++tempToTarget == 1) return Error::New("rename: target exists");
      if (tempMove && k.failSecond) return Error::New("rename: still failing");
      if (to == target && !tempMove && k.failRestore) return Error::New("rename: cannot restore");
      return renameFile(from, to);
    };
    auto got = writeBannedGroupsCacheWithOps(target, {"new"}, {}, rename, removeFile);
    if (k.errPrefix.empty()) {
      ASSERT_TRUE(got) << k.name << ": " << got.error().message();
      EXPECT_NE(readFile(target).find("\"new\""), std::string::npos);
      EXPECT_EQ(dirEntries(dir.path), Strings{"BLU_banned_groups.json"}) << k.name;
      continue;
    }
    ASSERT_FALSE(got) << k.name;
    EXPECT_TRUE(got.error().message().starts_with(k.errPrefix)) << k.name << ": " << got.error().message();
    if (!k.failRestore) {
      EXPECT_EQ(readFile(target), "previous") << k.name;
      EXPECT_EQ(dirEntries(dir.path), Strings{"BLU_banned_groups.json"}) << k.name;
    } else {
      EXPECT_NE(got.error().message().find("\nrestore banned groups cache: rename: cannot restore"), std::string::npos)
          << got.error().message();
      auto names = dirEntries(dir.path);
      ASSERT_EQ(names.size(), 1u);
      EXPECT_TRUE(names[0].starts_with("BLU_banned_groups.json.backup-")) << names[0];
      EXPECT_EQ(readFile(dir.path + "/" + names[0]), "previous");
    }
  }
}

}  // namespace banned_groups_test
