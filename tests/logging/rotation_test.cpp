// The rotating log file in a real directory.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "logging/internal/rotating_writer.h"
#include "logging/logger.h"
#include "logging/test_support.h"

namespace strev::logging {
namespace rotation_test {

using testing::CaptureOutput;
using testing::TempDir;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::filesystem::path Rotated(const std::filesystem::path& log, int n) { return log.string() + "." + std::to_string(n); }

// The numbers "seq=N" in a file's lines, in order.
std::vector<int> Sequence(const std::string& text) {
  std::vector<int> out;
  const std::regex seq(R"(seq=(\d+))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), seq); it != std::sregex_iterator(); ++it) {
    out.push_back(std::stoi((*it)[1]));
  }
  return out;
}

// A file logger of the database in `dir`: its file is dir/logs/strev.log.
std::shared_ptr<Logger> FileLogger(const std::filesystem::path& dir, int mb, int files) {
  auto logger = New("info", true, mb, files, (dir / "db.sqlite").string());
  EXPECT_TRUE(logger.has_value()) << (logger.has_value() ? "" : logger.error().message());
  (*logger)->SetConsoleOutput(std::make_shared<CaptureOutput>(), std::make_shared<CaptureOutput>());
  return *logger;
}

TEST(MaxBytesPerFile, Arithmetic) {
  EXPECT_EQ(internal::MaxBytesPerFile(20, 3), 6990506);
  EXPECT_EQ(internal::MaxBytesPerFile(1, 2), 524288);
  EXPECT_EQ(internal::MaxBytesPerFile(1, 4000000), 1);
  EXPECT_EQ(internal::MaxBytesPerFile(0, 3), 0);
  EXPECT_EQ(internal::MaxBytesPerFile(5, -1), 0);
}

TEST(Rotation, KeepsTheConfiguredNumberOfRotatedFiles) {
  TempDir dir;
  auto logger = FileLogger(dir.path(), 1, 2);
  const std::string filler(1000, 'x');
  constexpr int kLines = 2600;  // about five files' worth
  for (int i = 0; i < kLines; ++i) logger->Infof("seq={} {}", i, filler);
  ASSERT_TRUE(logger->Close().has_value());

  const auto log = dir.path() / "logs" / "strev.log";
  ASSERT_TRUE(std::filesystem::exists(log));
  ASSERT_TRUE(std::filesystem::exists(Rotated(log, 1)));
  ASSERT_TRUE(std::filesystem::exists(Rotated(log, 2)));
  EXPECT_FALSE(std::filesystem::exists(Rotated(log, 3)));
  for (const auto& f : {log, Rotated(log, 1), Rotated(log, 2)}) {
    EXPECT_LE(std::filesystem::file_size(f), 524288u) << f;
    EXPECT_GT(std::filesystem::file_size(f), 0u) << f;
  }
  // ".2" is the oldest and the active file the newest; together they hold an unbroken run
  // that ends with the last line, and each file ends on a whole line.
  std::vector<int> seen;
  for (const auto& f : {Rotated(log, 2), Rotated(log, 1), log}) {
    const std::string text = ReadFile(f);
    EXPECT_EQ(text.back(), '\n');
    for (int n : Sequence(text)) seen.push_back(n);
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), kLines - 1);
  for (size_t i = 1; i < seen.size(); ++i) ASSERT_EQ(seen[i], seen[i - 1] + 1);
  EXPECT_LT(seen.size(), static_cast<size_t>(kLines));
}

TEST(Rotation, OneFileIsTruncatedInPlace) {
  TempDir dir;
  auto logger = FileLogger(dir.path(), 1, 1);
  const std::string filler(1000, 'y');
  for (int i = 0; i < 1500; ++i) logger->Infof("seq={} {}", i, filler);
  const auto log = dir.path() / "logs" / "strev.log";
  EXPECT_FALSE(std::filesystem::exists(Rotated(log, 1)));
  EXPECT_LE(std::filesystem::file_size(log), 1048576u);
  const std::vector<int> seen = Sequence(ReadFile(log));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 1499);
  EXPECT_GT(seen.front(), 0);
}

TEST(Rotation, AppendsToAnExistingFile) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "logs");
  std::ofstream(dir.path() / "logs" / "strev.log") << "earlier line\n";
  auto logger = FileLogger(dir.path(), 20, 3);
  logger->Infof("later line");
  const std::string text = ReadFile(dir.path() / "logs" / "strev.log");
  EXPECT_TRUE(text.starts_with("earlier line\n")) << text;
  EXPECT_TRUE(text.ends_with(" INFO: later line\n")) << text;
}

// A line larger than a file may hold goes whole into the current file when it is empty;
// rotating an empty file would only push the oldest copy out.
TEST(RotatingWriter, LargeWriteIntoEmptyFileDoesNotRotate) {
  TempDir dir;
  const auto path = dir.path() / "w.log";
  auto writer = internal::RotatingWriter::Open(path, 100, 3);
  ASSERT_TRUE(writer.has_value());
  ASSERT_TRUE((*writer)->Write(std::string(500, 'a')).has_value());
  EXPECT_FALSE(std::filesystem::exists(Rotated(path, 1)));
  ASSERT_TRUE((*writer)->Write(std::string(10, 'b')).has_value());
  ASSERT_TRUE((*writer)->Write(std::string(95, 'c')).has_value());
  EXPECT_EQ(ReadFile(Rotated(path, 2)), std::string(500, 'a'));
  EXPECT_EQ(ReadFile(Rotated(path, 1)), std::string(10, 'b'));
  EXPECT_EQ(ReadFile(path), std::string(95, 'c'));
  // Closed, then written again: the file is opened afresh and the size is known.
  ASSERT_TRUE((*writer)->Close().has_value());
  ASSERT_TRUE((*writer)->Write("d").has_value());
  EXPECT_EQ(ReadFile(path), std::string(95, 'c') + "d");
}

TEST(RotatingWriter, InvalidSizes) {
  TempDir dir;
  auto zero_bytes = internal::RotatingWriter::Open(dir.path() / "x.log", 0, 3);
  ASSERT_FALSE(zero_bytes.has_value());
  EXPECT_EQ(zero_bytes.error().message(), "logging: max bytes per file must be greater than zero");
  auto zero_files = internal::RotatingWriter::Open(dir.path() / "x.log", 10, 0);
  ASSERT_FALSE(zero_files.has_value());
  EXPECT_EQ(zero_files.error().message(), "logging: max files must be greater than zero");
  auto no_dir = internal::RotatingWriter::Open(dir.path() / "missing" / "x.log", 10, 1);
  ASSERT_FALSE(no_dir.has_value());
  EXPECT_TRUE(no_dir.error().message().starts_with("logging: open log file: open ")) << no_dir.error().message();
}

// Several threads log at once: every line arrives whole, once, in the file and the ring.
TEST(Rotation, ConcurrentLoggingKeepsLinesWhole) {
  TempDir dir;
  auto logger = FileLogger(dir.path(), 50, 2);
  constexpr int kThreads = 8;
  constexpr int kPerThread = 500;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i) logger->Infof("seq={} thread={} {}", t * kPerThread + i, t, std::string(64, 'z'));
      });
    }
  }
  const std::string text = ReadFile(dir.path() / "logs" / "strev.log");
  const std::regex line(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} INFO: seq=(\d+) thread=\d+ z{64})");
  std::vector<bool> seen(kThreads * kPerThread, false);
  std::istringstream lines(text);
  int count = 0;
  for (std::string l; std::getline(lines, l); ++count) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;
    const int n = std::stoi(m[1]);
    ASSERT_FALSE(seen[n]) << n;
    seen[n] = true;
  }
  EXPECT_EQ(count, kThreads * kPerThread);

  const auto recent = logger->Recent(0);
  ASSERT_EQ(recent.size(), kRingCapacity);
  for (size_t i = 1; i < recent.size(); ++i) ASSERT_EQ(recent[i].ID, recent[i - 1].ID + 1);
  EXPECT_EQ(recent.back().ID, static_cast<uint64_t>(kThreads * kPerThread));
}

}  // namespace rotation_test
}  // namespace strev::logging
