#include <gtest/gtest.h>

#include "base/strings.h"
#include "json/record.h"
#include "services/db/config_sections.h"
#include "services/db/errors.h"
#include "services/db/repository.h"
#include "test_support.h"

namespace strev::db {

namespace config_sections_test {

struct AlphaSection {
  int64_t X = 0;
  std::string Name;
};
struct BetaSection {
  int64_t Y = 0;
};
struct TwoSections {
  AlphaSection Alpha;
  BetaSection Beta;
};

STREV_JSON_DECLARE(AlphaSection);
STREV_JSON_DECLARE(BetaSection);
STREV_JSON_DECLARE(TwoSections);
STREV_JSON_RECORD(AlphaSection, STREV_JSON_FIELD(X, "X"), STREV_JSON_FIELD(Name, "Name"))
STREV_JSON_RECORD(BetaSection, STREV_JSON_FIELD(Y, "Y"))
STREV_JSON_RECORD(TwoSections, STREV_JSON_FIELD(Alpha, "Alpha"), STREV_JSON_FIELD(Beta, "Beta"))

using testing::QueryInt;
using testing::QueryText;
using testing::QueryTexts;
using testing::Script;
using testing::TempDir;

json::Value Parsed(std::string_view text) {
  auto v = json::Parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

class ConfigSectionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto repo = OpenContext(ctx_, dir_.File("db.sqlite"));
    ASSERT_TRUE(repo) << repo.error().message();
    repo_ = std::move(*repo);
    ASSERT_TRUE(repo_->MigrateContext(ctx_));
    raw_ = testing::OpenRaw(dir_.File("db.sqlite"));
    store_ = std::make_unique<ConfigSectionStore>(repo_.get());
  }

  void InsertRow(std::string_view section, std::string_view data, std::string_view updated_at = "2020-01-01T00:00:00Z") {
    auto ran = raw_->Exec(ctx_, "INSERT INTO config_settings (section, data, updated_at) VALUES (?, ?, ?)",
                          {section, data, updated_at});
    ASSERT_TRUE(ran) << ran.error().message();
  }
  std::string Data(std::string_view section) {
    auto row = raw_->QueryRow(ctx_, "SELECT data FROM config_settings WHERE section = ?", {section});
    return row ? row->Text(0) : std::string("<none>");
  }
  int64_t Rows() { return QueryInt(*raw_, "SELECT COUNT(*) FROM config_settings"); }

  const Context ctx_ = Context::Background();
  TempDir dir_;
  std::unique_ptr<SQLiteRepository> repo_;
  std::unique_ptr<Conn> raw_;
  std::unique_ptr<ConfigSectionStore> store_;
};

TEST_F(ConfigSectionsTest, FullSaveWritesSortedCompactSectionsWithOneTimeAndKeepsOtherRows) {
  InsertRow("cookies_encryption_salt", R"("00ff")", "2001-02-03T04:05:06Z");
  InsertRow("cookies_encryption_auth_state", R"({"fingerprint":"f"})", "2001-02-03T04:05:06Z");

  // Members deliberately out of order; numbers written in several forms.
  json::Value config = Parsed(R"({"Zeta":{"b":1.50,"a":1e2,"c":"<&>"},"Alpha":[3,2.0],"Mid":null})");
  ASSERT_TRUE(store_->SaveFullConfigWithPreSave(ctx_, config, nullptr));

  EXPECT_EQ(QueryTexts(*raw_, "SELECT section FROM config_settings WHERE section NOT LIKE 'cookies%' ORDER BY rowid"),
            (std::vector<std::string>{"Alpha", "Mid", "Zeta"}));
  EXPECT_EQ(Data("Zeta"), R"({"a":100,"b":1.5,"c":"\u003c\u0026\u003e"})");
  EXPECT_EQ(Data("Alpha"), "[3,2]");
  EXPECT_EQ(Data("Mid"), "null");
  EXPECT_EQ(QueryInt(*raw_, "SELECT COUNT(DISTINCT updated_at) FROM config_settings WHERE section NOT LIKE 'cookies%'"),
            1);
  const std::string stamp = QueryText(*raw_, "SELECT updated_at FROM config_settings WHERE section = 'Alpha'");
  EXPECT_TRUE(Time::ParseRFC3339(stamp)) << stamp;
  EXPECT_EQ(Data("cookies_encryption_salt"), R"("00ff")");
  EXPECT_EQ(QueryText(*raw_, "SELECT updated_at FROM config_settings WHERE section = 'cookies_encryption_auth_state'"),
            "2001-02-03T04:05:06Z");
}

TEST_F(ConfigSectionsTest, PreSaveRunsInTheSameTransaction) {
  InsertRow("Alpha", R"({"X":1})");
  // A failing step leaves every row as it was, including what the step itself wrote.
  auto failed = store_->SaveFullConfigWithPreSave(ctx_, Parsed(R"({"Alpha":{"X":2},"Beta":{"Y":2}})"),
                                                  [](const Context& ctx, Conn& tx) -> Result<void> {
                                                    TRY(tx.Exec(ctx, "INSERT INTO config_settings VALUES ('hook','1','t')"));
                                                    return Error::New("hook refused");
                                                  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "hook refused");
  EXPECT_EQ(Rows(), 1);
  EXPECT_EQ(Data("Alpha"), R"({"X":1})");

  // A succeeding step's writes commit together with the sections.
  ASSERT_TRUE(store_->SaveFullConfigWithPreSave(ctx_, Parsed(R"({"Alpha":{"X":2}})"),
                                                [](const Context& ctx, Conn& tx) -> Result<void> {
                                                  TRY(tx.Exec(ctx, "INSERT INTO config_settings VALUES ('hook','1','t')"));
                                                  return Ok();
                                                }));
  EXPECT_EQ(Data("hook"), "1");
  EXPECT_EQ(Data("Alpha"), R"({"X":2})");
}

TEST_F(ConfigSectionsTest, SectionsSaveRefusesEmptyNamesAndSkipsEmptyMaps) {
  ASSERT_TRUE(store_->SaveConfigSections(ctx_, {}));
  EXPECT_EQ(Rows(), 0);

  auto empty_name = store_->SaveConfigSections(ctx_, {{"Alpha", Parsed("1")}, {"", Parsed("2")}});
  ASSERT_FALSE(empty_name);
  EXPECT_TRUE(empty_name.error().SameAs(ErrInvalidInput));
  EXPECT_EQ(Rows(), 0);

  auto single = store_->SaveConfigSection(ctx_, "", 1);
  ASSERT_FALSE(single);
  EXPECT_TRUE(single.error().SameAs(ErrInvalidInput));

  ASSERT_TRUE(store_->SaveConfigSections(ctx_, {{"B", Parsed(R"({"z":1,"a":2})")}, {"A", Parsed("true")}}));
  EXPECT_EQ(QueryTexts(*raw_, "SELECT section FROM config_settings ORDER BY rowid"),
            (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(Data("B"), R"({"a":2,"z":1})");
  EXPECT_EQ(QueryInt(*raw_, "SELECT COUNT(DISTINCT updated_at) FROM config_settings"), 1);
}

TEST_F(ConfigSectionsTest, MissingRowsAreNotFoundUnwrapped) {
  AlphaSection alpha;
  auto one = store_->LoadConfigSection(ctx_, "Alpha", alpha);
  ASSERT_FALSE(one);
  EXPECT_TRUE(one.error().SameAs(ErrNotFound));

  auto all = store_->LoadFullConfig(ctx_);
  ASSERT_FALSE(all);
  EXPECT_TRUE(all.error().SameAs(ErrNotFound));
}

TEST_F(ConfigSectionsTest, SingleSectionRoundTripsThroughTypedValues) {
  AlphaSection alpha{7, "seven"};
  ASSERT_TRUE(store_->SaveConfigSection(ctx_, "log_exclusions", alpha));
  EXPECT_EQ(Data("log_exclusions"), R"({"X":7,"Name":"seven"})");  // the value's own member order

  // Undeclared members are ignored when reading.
  InsertRow("other", R"({"name":"lower","X":3,"Unknown":true})");
  AlphaSection read;
  ASSERT_TRUE(store_->LoadConfigSection(ctx_, "other", read));
  EXPECT_EQ(read.X, 3);
  EXPECT_EQ(read.Name, "lower");

  InsertRow("broken", R"({"X":"text"})");
  auto bad = store_->LoadConfigSection(ctx_, "broken", read);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(HasPrefix(bad.error().message(), "db load config section broken: unmarshal: ")) << bad.error().message();
}

TEST_F(ConfigSectionsTest, FullLoadKeepsDefaultsOfSectionsNeverStored) {
  InsertRow("Alpha", R"({"Name":"stored","X":5})");  // members in another order than a save writes
  InsertRow("cookies_encryption_salt", R"("abc")");
  TwoSections dest;
  dest.Alpha = {1, "default"};
  dest.Beta = {9};
  ASSERT_TRUE(store_->LoadFullConfig(ctx_, dest));
  EXPECT_EQ(dest.Alpha.X, 5);
  EXPECT_EQ(dest.Alpha.Name, "stored");
  EXPECT_EQ(dest.Beta.Y, 9);

  // Saving again rewrites the row in ascending member order.
  ASSERT_TRUE(store_->SaveFullConfigWithPreSave(ctx_, dest, nullptr));
  EXPECT_EQ(Data("Alpha"), R"({"Name":"stored","X":5})");

  auto joined = store_->LoadFullConfig(ctx_);
  ASSERT_TRUE(joined);
  auto text = json::Marshal(*joined);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"Alpha":{"Name":"stored","X":5},"Beta":{"Y":9},"cookies_encryption_salt":"abc"})");
}

TEST_F(ConfigSectionsTest, FullLoadNamesTheSectionThatFailsTheStructuralCheck) {
  InsertRow("Good", R"({"a":{"x":1},"b":{"x":2}})");
  InsertRow("Bad", R"({"a":1,"a":2})");
  auto loaded = store_->LoadFullConfig(ctx_);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(), R"(db load full config section Bad: duplicate JSON object key "a")");
}

struct CheckCase {
  std::string text;
  std::string want;  // empty: accepted; otherwise the whole message, or its prefix when it ends in "…"
};

class DuplicateNamesTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(DuplicateNamesTest, Check) {
  const CheckCase& c = GetParam();
  auto checked = validateJSONNoDuplicateObjectNames(c.text);
  if (c.want.empty()) {
    EXPECT_TRUE(checked) << c.text << " -> " << checked.error().message();
    return;
  }
  ASSERT_FALSE(checked) << c.text;
  if (HasSuffix(c.want, "…")) {
    const std::string prefix = c.want.substr(0, c.want.size() - std::string_view("…").size());
    EXPECT_TRUE(HasPrefix(checked.error().message(), prefix)) << checked.error().message();
  } else {
    EXPECT_EQ(checked.error().message(), c.want);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DuplicateNamesTest,
    ::testing::Values(
        CheckCase{R"({"a":1,"a":2})", R"(duplicate JSON object key "a")"},
        CheckCase{R"({"x":{"a":1},"y":{"a":2}})", ""},
        CheckCase{R"({"A":1,"a":2})", ""},
        CheckCase{R"({"list":[{"id":1},{"id":1,"id":2}]})", R"(duplicate JSON object key "id" at "list[1]")"},
        CheckCase{R"([{"k":1},{"k":[{"k":0,"k":0}]}])", R"(duplicate JSON object key "k" at "[1].k[0]")"},
        CheckCase{R"({"a":{"b":{"c":1,"c":2}}})", R"(duplicate JSON object key "c" at "a.b")"},
        CheckCase{R"({"ab":1,"a\u0062":2})", R"(duplicate JSON object key "ab")"},
        CheckCase{R"({}{})", "multiple JSON values"},
        CheckCase{R"(1 2)", "multiple JSON values"},
        CheckCase{"{\"a\":[1,2.5e3,-0,true,false,null,\"s\\n\"]}  \n", ""},
        CheckCase{"{", R"(read JSON delimiter "}": EOF)"},
        CheckCase{"[1,", R"(read JSON token at "[1]": EOF)"},
        CheckCase{"", R"(read JSON token at "": EOF)"},
        CheckCase{R"({"a":1]})", R"(read JSON delimiter "}": invalid character ']' after object key:value pair)"},
        CheckCase{R"({1:2})", R"(read JSON object key at "": invalid character '1' looking for beginning of object key string)"},
        CheckCase{R"({"a" 1})", "read JSON token at \"a\": invalid character '1' after object key"},
        CheckCase{R"({"a":tru})", "read JSON token at \"a\": invalid character '}' in literal true…"},
        CheckCase{R"({"a":01})", "read JSON object key at \"\": invalid character '1' after object key:value pair"},
        CheckCase{R"({} x)", "read trailing JSON token: invalid character 'x' looking for beginning of value"}));

TEST_F(ConfigSectionsTest, SectionsMergeReadsStoredStateUnderTheWriteLock) {
  InsertRow("Trackers", R"({"Trackers":{"A":{"k":1}}})");
  InsertRow("Logging", R"({"Level":"debug"})");

  bool lock_held = false;
  auto merged = store_->SaveConfigSections(
      ctx_, {{"Trackers", Parsed(R"({"Trackers":{"B":{"k":2}}})")}},
      [&](const Result<json::Value>& stored, std::map<std::string, json::Value>& sections) -> Result<void> {
        // A second connection cannot take the write lock while the merge runs.
        auto other = testing::OpenRaw(dir_.File("db.sqlite"));
        auto busy = other->Exec(ctx_, "BEGIN IMMEDIATE");
        lock_held = !busy && IsBusyError(busy.error());
        if (busy) (void)other->Exec(ctx_, "ROLLBACK");

        if (!stored) return stored.error();
        const json::Value* old = stored->Find("Trackers")->Find("Trackers")->Find("A");
        sections["Trackers"].as_object()[0].value.Set("A", *old);
        return Ok();
      });
  ASSERT_TRUE(merged) << merged.error().message();
  EXPECT_TRUE(lock_held);
  EXPECT_EQ(Data("Trackers"), R"({"Trackers":{"A":{"k":1},"B":{"k":2}}})");
  EXPECT_EQ(Data("Logging"), R"({"Level":"debug"})");

  // A merge that fails writes nothing; on an empty table it sees the not-found error.
  Script(*raw_, "DELETE FROM config_settings");
  auto refused = store_->SaveConfigSections(
      ctx_, {{"Trackers", Parsed("{}")}},
      [](const Result<json::Value>& stored, std::map<std::string, json::Value>&) -> Result<void> {
        if (!stored && stored.error().SameAs(ErrNotFound)) return Error::New("nothing stored");
        return Ok();
      });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "nothing stored");
  EXPECT_EQ(Rows(), 0);
}

TEST(ConfigSectionStoreTest, WithoutRepositoryEveryOperationFails) {
  ConfigSectionStore store(nullptr);
  const Context ctx = Context::Background();
  EXPECT_EQ(store.DBPath(), "");
  EXPECT_EQ(store.SaveConfigSection(ctx, "A", 1).error().message(), "db: repository not initialized");
  EXPECT_EQ(store.SaveConfigSections(ctx, {{"A", json::Value()}}).error().message(), "db: repository not initialized");
  EXPECT_EQ(store.LoadFullConfig(ctx).error().message(), "db: repository not initialized");
  int dest = 0;
  EXPECT_EQ(store.LoadConfigSection(ctx, "A", dest).error().message(), "db: repository not initialized");
  EXPECT_EQ(store.SaveFullConfigWithPreSave(ctx, json::Value::MakeObject(), nullptr).error().message(),
            "db: repository not initialized");
}

}  // namespace config_sections_test
}  // namespace strev::db
