// Console routing and format, thresholds, redaction and escaping, operation loggers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "logging/logger.h"
#include "logging/test_support.h"

// An argument that counts how often it is formatted.
struct CountedArg {
  int* count;
};
template <>
struct fmt::formatter<CountedArg> : fmt::formatter<std::string_view> {
  auto format(const CountedArg& arg, fmt::format_context& ctx) const {
    ++*arg.count;
    return fmt::formatter<std::string_view>::format("counted", ctx);
  }
};

namespace strev::logging {
namespace logger_test {

using testing::CaptureOutput;
using testing::CaptureSink;
using testing::TempDir;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A logger whose console writes are captured.
struct Captured {
  std::shared_ptr<Logger> logger;
  std::shared_ptr<CaptureOutput> out = std::make_shared<CaptureOutput>();
  std::shared_ptr<CaptureOutput> err = std::make_shared<CaptureOutput>();
};

// With `file`, the log is dir/logs/strev.log, beside the database dir/db.sqlite.
Captured NewCaptured(std::string_view level, std::string_view console_level = "", bool file = false,
                     const std::filesystem::path& dir = {}) {
  Captured c;
  const std::string db_path = dir.empty() ? std::string() : (dir / "db.sqlite").string();
  auto logger = NewWithConsoleLevel(level, file, 20, 3, db_path, console_level);
  EXPECT_TRUE(logger.has_value()) << (logger.has_value() ? "" : logger.error().message());
  c.logger = *logger;
  c.logger->SetConsoleOutput(c.out, c.err);
  return c;
}

TEST(Logger, ConsoleLineFormatAndStreams) {
  Captured c = NewCaptured("trace");
  c.logger->Infof("core: started tracker={}", "BHD");
  c.logger->Errorf("core: failed code={}", 3);
  c.logger->Warnf("ends with a line feed\n");
  c.logger->Tracef("detail");

  const std::regex line(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (INFO|ERROR|WARN|TRACE): .*\n)");
  const auto out = c.out->writes();
  const auto err = c.err->writes();
  ASSERT_EQ(out.size(), 2u);
  ASSERT_EQ(err.size(), 2u);
  for (const auto& l : out) EXPECT_TRUE(std::regex_match(l, line)) << l;
  for (const auto& l : err) EXPECT_TRUE(std::regex_match(l, line)) << l;
  EXPECT_TRUE(out[0].ends_with(" INFO: core: started tracker=BHD\n")) << out[0];
  EXPECT_TRUE(out[1].ends_with(" TRACE: detail\n"));
  EXPECT_TRUE(err[0].ends_with(" ERROR: core: failed code=3\n"));
  EXPECT_TRUE(err[1].ends_with(" WARN: ends with a line feed\n")) << err[1];
}

TEST(Logger, ConsoleOnlyMessagesReachNeitherFileNorRing) {
  TempDir dir;
  Captured c = NewCaptured("info", "debug", true, dir.path());
  c.logger->Debugf("console only");
  c.logger->Infof("everywhere");
  EXPECT_EQ(c.out->writes().size(), 2u);
  const auto recent = c.logger->Recent(0);
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0].Message, "everywhere");
  EXPECT_EQ(recent[0].Level, "info");
  const std::string file = ReadFile(dir.path() / "logs" / "strev.log");
  EXPECT_EQ(file.find("console only"), std::string::npos);
  EXPECT_NE(file.find(" INFO: everywhere\n"), std::string::npos);
}

TEST(Logger, QuieterConsoleStillRecords) {
  Captured c = NewCaptured("debug", "warn");
  c.logger->Infof("recorded");
  EXPECT_TRUE(c.out->writes().empty());
  EXPECT_EQ(c.logger->Recent(0).size(), 1u);
  EXPECT_TRUE(c.logger->ConsoleEnabled(Level::kWarn));
  EXPECT_FALSE(c.logger->ConsoleEnabled(Level::kInfo));
  EXPECT_TRUE(c.logger->Enabled(Level::kDebug));
  EXPECT_FALSE(c.logger->Enabled(Level::kTrace));
}

TEST(Logger, DroppedLevelIsNotFormatted) {
  Captured c = NewCaptured("info");
  int formatted = 0;
  c.logger->Tracef("{}", CountedArg{&formatted});
  c.logger->Debugf("{}", CountedArg{&formatted});
  EXPECT_EQ(formatted, 0);
  c.logger->Infof("{}", CountedArg{&formatted});
  EXPECT_EQ(formatted, 1);
  EXPECT_EQ(c.logger->Recent(0).size(), 1u);
}

TEST(Logger, EveryDestinationGetsTheRedactedMessage) {
  TempDir dir;
  Captured c = NewCaptured("info", "", true, dir.path());
  auto sub = c.logger->Subscribe(0);
  c.logger->Warnf("tracker: announce https://t.example/{}/announce failed passkey={}", "k3Jd9QzLmN2pR7sT4vWx",
                  "hunter2secret");
  const std::string want = "tracker: announce https://t.example/[REDACTED]/announce failed passkey=[REDACTED]";
  ASSERT_EQ(c.err->writes().size(), 1u);
  EXPECT_TRUE(c.err->writes()[0].ends_with(want + "\n"));
  EXPECT_EQ(c.logger->Recent(1)[0].Message, want);
  EXPECT_EQ(sub.Queue->TryPop()->Message, want);
  const std::string file = ReadFile(dir.path() / "logs" / "strev.log");
  EXPECT_NE(file.find(want + "\n"), std::string::npos);
  EXPECT_EQ(file.find("hunter2secret"), std::string::npos);
  EXPECT_EQ(SanitizeMessage("password=x"), "password=[REDACTED]");
}

// Outside text (a tracker's error body) cannot start a new line in the console or the file,
// nor drive the terminal; the ring keeps the message as it is.
TEST(Logger, ControlCharactersAreEscapedInLines) {
  TempDir dir;
  Captured c = NewCaptured("info", "", true, dir.path());
  const std::string forged = "upload failed: bad\n2024/01/01 00:00:00 ERROR: forged\r\x1b[2J\x1b]0;t\x07\xe2\x80\xae";
  c.logger->Errorf("{}", forged);
  ASSERT_EQ(c.err->writes().size(), 1u);
  const std::string line = c.err->writes()[0];
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  EXPECT_TRUE(line.ends_with(
      " ERROR: upload failed: bad\\n2024/01/01 00:00:00 ERROR: forged\\r\\x1b[2J\\x1b]0;t\\x07\\u202e\n"))
      << line;
  const std::string file = ReadFile(dir.path() / "logs" / "strev.log");
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 1);
  EXPECT_EQ(file.find('\x1b'), std::string::npos);
  EXPECT_EQ(c.logger->Recent(1)[0].Message, forged);
}

TEST(Logger, ConsoleLogSinkReceivesLabelAndMessage) {
  Captured c = NewCaptured("info");
  auto sink = std::make_shared<CaptureSink>();
  c.logger->SetConsoleOutput(sink, sink);
  c.logger->Warnf("slow tracker token={}", "abc");
  c.logger->Infof("line\x1b[31m two");
  EXPECT_THAT(sink->logs(), ::testing::ElementsAre("WARN|slow tracker token=[REDACTED]", "INFO|line\\x1b[31m two"));
  EXPECT_TRUE(sink->writes().empty());
}

TEST(Logger, DefaultConsoleOutputAppliesToLaterLoggers) {
  auto out = std::make_shared<CaptureOutput>();
  auto first = New("info", false, 20, 3, {});
  ASSERT_TRUE(first.has_value());
  auto restore = SetDefaultConsoleOutput(out, nullptr);
  auto second = New("info", false, 20, 3, {});
  restore();
  auto third = New("info", false, 20, 3, {});
  ASSERT_TRUE(second.has_value() && third.has_value());
  (*second)->Infof("to capture");
  ASSERT_EQ(out->writes().size(), 1u);
  EXPECT_TRUE(out->writes()[0].ends_with("INFO: to capture\n"));
  EXPECT_EQ(DefaultConsoleOutput().out, StandardOutput());
  EXPECT_EQ(DefaultConsoleOutput().err, StandardError());
}

TEST(Logger, ConstructionFailures) {
  TempDir dir;
  auto bad_console = NewWithConsoleLevel("info", false, 20, 3, {}, "loud");
  ASSERT_FALSE(bad_console.has_value());
  EXPECT_EQ(bad_console.error().message(), "logging: logging: unknown level \"loud\"");
  auto bad_level = NewWithLevel("info", false, 20, 3, {}, "chatty");
  ASSERT_FALSE(bad_level.has_value());
  const std::string db_path = (dir.path() / "db.sqlite").string();
  for (auto [mb, files] : {std::pair{0, 3}, std::pair{20, 0}, std::pair{-1, -1}}) {
    auto zero = New("info", true, mb, files, db_path);
    ASSERT_FALSE(zero.has_value());
    EXPECT_EQ(zero.error().message(), "logging: max bytes per file must be greater than zero");
  }
  // A file where the "logs" directory belongs.
  std::filesystem::create_directory(dir.path() / "b");
  std::ofstream(dir.path() / "b" / "logs") << "x";
  const std::string blocked = (dir.path() / "b" / "db.sqlite").string();
  auto not_dir = New("info", true, 20, 3, blocked);
  ASSERT_FALSE(not_dir.has_value());
  EXPECT_THAT(not_dir.error().message(), ::testing::StartsWith("logging: create log dir: "));
  // File logging off: no directory is needed.
  EXPECT_TRUE(New("", false, 0, 0, blocked).has_value());
}

TEST(Logger, OverrideReplacesTheLevel) {
  auto logger = NewWithLevel("error", false, 20, 3, {}, " debug ");
  ASSERT_TRUE(logger.has_value());
  EXPECT_EQ((*logger)->level(), Level::kDebug);
  EXPECT_TRUE((*logger)->ConsoleEnabled(Level::kDebug));
}

TEST(Logger, LogDirectoryBesideTheDatabase) {
  // The logger is given the database path; its file is "strev.log" in the "logs" directory
  // beside the database, created (with the database's directory) for the owner only.
  TempDir dir;
  const std::string db_path = (dir.path() / "a" / "db.sqlite").string();
  auto logger = New("info", true, 20, 3, db_path);
  ASSERT_TRUE(logger.has_value()) << logger.error().message();
  (*logger)->Infof("first line");
  EXPECT_EQ(std::filesystem::status(dir.path() / "a" / "logs").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_EQ(std::filesystem::status(dir.path() / "a" / "logs" / "strev.log").permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_NE(ReadFile(dir.path() / "a" / "logs" / "strev.log").find(" INFO: first line\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "a" / "db.sqlite")) << "the logger creates no database";
  auto path = LogPath(db_path);
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, (dir.path() / "a" / "logs" / "strev.log").string());
  EXPECT_TRUE((*logger)->Close().has_value());
  EXPECT_TRUE((*logger)->Close().has_value());
}

TEST(OperationLogger, OwnLevelForFileAndRing) {
  TempDir dir;
  Captured c = NewCaptured("info", "", true, dir.path());
  auto op = NewOperationLogger(c.logger, "trace");
  ASSERT_TRUE(op.has_value());
  (*op)->Tracef("op detail");
  c.logger->Tracef("root detail");
  (*op)->Infof("op info");
  const auto recent = c.logger->Recent(0);
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0].Message, "op detail");
  EXPECT_EQ(recent[0].Level, "trace");
  // The console keeps the root's threshold.
  ASSERT_EQ(c.out->writes().size(), 1u);
  EXPECT_TRUE(c.out->writes()[0].ends_with("INFO: op info\n"));
  const std::string file = ReadFile(dir.path() / "logs" / "strev.log");
  EXPECT_NE(file.find(" TRACE: op detail\n"), std::string::npos);
  EXPECT_EQ(file.find("root detail"), std::string::npos);
  EXPECT_TRUE((*op)->Enabled(Level::kTrace));
}

TEST(OperationLogger, Construction) {
  auto missing = NewOperationLogger(nullptr, "debug");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "logging: root logger is required");
  Captured c = NewCaptured("warn");
  auto inherit = NewOperationLogger(c.logger, "");
  ASSERT_TRUE(inherit.has_value());
  EXPECT_EQ((*inherit)->level(), Level::kWarn);
  EXPECT_FALSE(NewOperationLogger(c.logger, "verbose").has_value());
}

TEST(FromContext, CarriedFallbackOrSilent) {
  const Context background = Context::Background();
  std::shared_ptr<api::Logger> silent = FromContext(background);
  ASSERT_NE(silent, nullptr);
  EXPECT_FALSE(silent->Enabled(Level::kError));

  Captured c = NewCaptured("info");
  EXPECT_EQ(FromContext(background, c.logger), c.logger);

  auto op = NewOperationLogger(c.logger, "trace");
  ASSERT_TRUE(op.has_value());
  const Context ctx = WithOperationLogger(background, *op).WithCancel();
  EXPECT_EQ(FromContext(ctx, c.logger), *op);
  FromContext(ctx)->Tracef("through the context");
  EXPECT_EQ(c.logger->Recent(1)[0].Message, "through the context");
}

}  // namespace logger_test
}  // namespace strev::logging
