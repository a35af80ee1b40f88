#include "plenk/internal/hasher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "plenk/internal/workload.h"
#include "support.h"

namespace strev::plenk {
namespace hasher_test {

using testing::Bytes;
using testing::RefFile;
using testing::RefPieces;
using testing::TempDir;
using testing::WriteFile;

using Report = std::tuple<int64_t, int64_t, double>;

// A display that keeps what it was told.
class Recorder final : public Displayer {
 public:
  void ShowFiles(const std::vector<fileEntry>&, int w) override { workers = w; }
  void ShowProgress(int64_t total) override { Add({0, total, 0}); }
  void UpdateProgress(int64_t completed, double) override { Add({completed, -1, 0}); }
  void FinishProgress() override { Add({-1, -1, -1}); }
  std::vector<Report> Reports() {
    std::lock_guard lock(mu);
    return reports;
  }
  int workers = 0;

 private:
  void Add(Report r) {
    std::lock_guard lock(mu);
    reports.push_back(r);
  }
  std::mutex mu;
  std::vector<Report> reports;
};

// Writes the files and returns their entries in order with offsets.
std::vector<fileEntry> Lay(const TempDir& dir, const std::vector<RefFile>& files) {
  std::vector<fileEntry> out;
  int64_t offset = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string path = dir / ("f" + std::to_string(i));
    WriteFile(path, files[i].bytes);
    out.push_back({path, path, static_cast<int64_t>(files[i].bytes.size()), offset});
    offset += static_cast<int64_t>(files[i].bytes.size());
  }
  return out;
}

std::string Digests(const pieceHasher& h) {
  auto s = h.pieceHashStorage();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

int64_t Pieces(int64_t total, int64_t piece) { return (total + piece - 1) / piece; }

TEST(PieceHasherTest, HashesMatchTheReferenceForAnyWorkerCount) {
  struct Layout {
    std::string what;
    std::vector<int64_t> sizes;
    int64_t piece;
  } layouts[] = {
      {"a piece over three files, empty files between", {20, 0, 5, 0, 0, 30, 7}, 16},
      {"exactly n pieces", {64}, 16},
      {"one byte past a piece", {17}, 16},
      {"many small files", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, 8},
      {"a trailing empty file", {40, 0}, 32},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.what);
    TempDir dir;
    std::vector<RefFile> ref;
    int64_t total = 0;
    for (size_t i = 0; i < layout.sizes.size(); ++i) {
      ref.push_back({{}, Bytes(layout.sizes[i], static_cast<uint32_t>(i + 1))});
      total += layout.sizes[i];
    }
    const std::vector<fileEntry> files = Lay(dir, ref);
    const std::string want = RefPieces(ref, layout.piece);
    for (int workers : {1, 2, 3, 4, 7, 64}) {
      for (int64_t read : {int64_t{1}, int64_t{3}, layout.piece}) {
        Recorder rec;
        pieceHasher h(files, layout.piece, Pieces(total, layout.piece), &rec);
        ASSERT_TRUE(h.hashPieces(Context::Background(), workers, read));
        EXPECT_EQ(Digests(h), want) << workers << " workers, reads of " << read;
      }
    }
    Recorder rec;
    pieceHasher automatic(files, layout.piece, Pieces(total, layout.piece), &rec);
    ASSERT_TRUE(automatic.hashPiecesContext(Context::Background()));
    EXPECT_EQ(Digests(automatic), want);
  }
}

TEST(PieceHasherTest, Layout) {
  std::vector<fileEntry> files = {{"a", "a", 20, 0}, {"b", "b", 0, 20}, {"c", "c", 5, 20}, {"d", "d", 30, 25}};
  Recorder rec;
  pieceHasher h(files, 16, 4, &rec);
  EXPECT_EQ(h.lastPieceLength(), 55 - 48);
  // Piece 1 starts at byte 16 in "a"; piece 2 at 32 in "d" (the empty "b" is never a start).
  EXPECT_EQ(h.pieceStartFiles(), (std::vector<size_t>{0, 0, 3, 3}));
  pieceHasher exact({{"a", "a", 32, 0}}, 16, 2, &rec);
  EXPECT_EQ(exact.lastPieceLength(), 16);
}

TEST(PieceHasherTest, ProgressStartsAndFinishes) {
  TempDir dir;
  const std::vector<fileEntry> files = Lay(dir, {{{}, Bytes(100, 1)}});
  Recorder rec;
  pieceHasher h(files, 16, 7, &rec);
  ASSERT_TRUE(h.hashPieces(Context::Background(), 3, 16));
  const auto reports = rec.Reports();
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports.front(), Report(0, 7, 0));
  EXPECT_EQ(reports.back(), Report(-1, -1, -1));
  EXPECT_EQ(rec.workers, 3);

  Recorder empty;
  pieceHasher none({}, 16, 0, &empty);
  ASSERT_TRUE(none.hashPiecesContext(Context::Background()));
  EXPECT_EQ(empty.Reports(), (std::vector<Report>{{0, 0, 0}, {-1, -1, -1}}));
}

TEST(PieceHasherTest, AFileThatShrankFailsWithTheEndOfFile) {
  TempDir dir;
  std::vector<fileEntry> files = Lay(dir, {{{}, Bytes(40, 1)}, {{}, Bytes(40, 2)}});
  ASSERT_EQ(::truncate(files[0].path.c_str(), 30), 0);
  Recorder rec;
  pieceHasher h(files, 16, 5, &rec);
  auto r = h.hashPieces(Context::Background(), 1, 16);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "failed to read file " + files[0].path + ": EOF");
  EXPECT_EQ(rec.Reports().back(), Report(0, 5, 0));  // no finish after a failure

  std::remove(files[1].path.c_str());
  pieceHasher missing(files, 16, 5, &rec);
  auto open = missing.hashPieces(Context::Background(), 5, 16);
  ASSERT_FALSE(open);
  EXPECT_EQ(open.error().message().rfind("failed to", 0), 0u);
}

TEST(PieceHasherTest, CancellationWinsOverWorkerErrors) {
  TempDir dir;
  std::vector<fileEntry> files = Lay(dir, {{{}, Bytes(64, 1)}, {{}, Bytes(64, 2)}});
  std::remove(files[0].path.c_str());  // the first worker fails to open its file
  Context ctx = Context::Background().WithCancel();
  // Cancelled when the start is reported, before any worker runs.
  class Canceller final : public Displayer {
   public:
    explicit Canceller(Context c) : ctx(std::move(c)) {}
    void ShowFiles(const std::vector<fileEntry>&, int) override {}
    void ShowProgress(int64_t) override { ctx.Cancel(); }
    void UpdateProgress(int64_t, double) override {}
    void FinishProgress() override { finished = true; }
    Context ctx;
    bool finished = false;
  } canceller(ctx);
  pieceHasher h(files, 16, 8, &canceller);
  auto r = h.hashPieces(ctx, 2, 16);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrCanceled));
  EXPECT_EQ(r.error().message(), "context canceled");
  EXPECT_FALSE(canceller.finished);
}

TEST(WorkloadTest, Table) {
  constexpr int64_t kMiB = 1048576;
  constexpr int64_t kGiB = 1024 * kMiB;
  auto files = [](std::vector<int64_t> sizes) {
    std::vector<fileEntry> out;
    for (int64_t s : sizes) out.push_back({"", "", s, 0});
    return out;
  };
  struct Row {
    std::vector<int64_t> sizes;
    int64_t read;
    int workers;
  } rows[] = {
      {{}, 0, 0},
      {{kMiB - 1}, 64 * 1024, 1},
      {{kMiB}, 4 * kMiB, 8},
      {{kGiB}, 8 * kMiB, 16},
      {{kMiB - 1, kMiB - 1}, 256 * 1024, 8},
      {{kMiB, kMiB}, kMiB, 8},
      {{10 * kMiB, 10 * kMiB}, 4 * kMiB, 16},
      {{kGiB, kGiB}, 8 * kMiB, 16},
      {{0, 2 * kGiB}, 8 * kMiB, 16},
  };
  for (const Row& row : rows) {
    const Workload w = optimizeForWorkload(files(row.sizes), 8);
    EXPECT_EQ(w.readSize, row.read);
    EXPECT_EQ(w.workers, row.workers);
  }
}

}  // namespace hasher_test
}  // namespace strev::plenk
