// Hashing speed of torrent creation against two anchors on the same 2 GiB file with a warm
// page cache: reading it with `cat` (the floor) and `mktorrent -t 8 -l 21 -p` (an
// established multi-threaded creator). Each round times the three one after another; the
// best of the rounds is reported, with the ratios of ours to each anchor.
//
//   strev_torrent_hash_bench [--rounds N] [--dir PATH] [--size-mib N]
//
// Gates (exit status 1 when one fails): our info hash equals mktorrent's, both as read back
// by transmission-show, and our torrent re-verifies 100 % against the file.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "plenk/create.h"
#include "plenk/verify.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs a shell command; its standard output, or an empty text when it failed.
std::string Capture(const std::string& command, bool* ok) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *ok = false;
    return out;
  }
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  const int rc = ::pclose(pipe);
  *ok = WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
  return out;
}

double TimeCommand(const std::string& command) {
  const auto start = Clock::now();
  const int rc = std::system(command.c_str());
  const double s = Seconds(Clock::now() - start);
  if (rc != 0) {
    std::fprintf(stderr, "command failed (%d): %s\n", rc, command.c_str());
    std::exit(2);
  }
  return s;
}

std::string ShowHash(const std::string& torrent) {
  bool ok = false;
  const std::string out = Capture("transmission-show '" + torrent + "' 2>/dev/null", &ok);
  const size_t at = out.find("  Hash: ");
  if (!ok || at == std::string::npos) return "";
  return out.substr(at + 8, 40);
}

// Writes `size` pseudo-random bytes (incompressible, so no file system can shortcut them).
bool WriteContent(const std::string& path, int64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::vector<uint64_t> block(1 << 17);  // 1 MiB
  uint64_t state = 0x243F6A8885A308D3ull;
  for (int64_t written = 0; written < size;) {
    for (uint64_t& w : block) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      w = state;
    }
    const int64_t n = std::min<int64_t>(size - written, static_cast<int64_t>(block.size() * 8));
    if (::write(fd, block.data(), static_cast<size_t>(n)) != n) {
      ::close(fd);
      return false;
    }
    written += n;
  }
  return ::close(fd) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  int64_t size_mib = 2048;
  std::string base = std::filesystem::temp_directory_path().string();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    if (flag == "--dir") base = argv[i + 1];
    if (flag == "--size-mib") size_mib = std::max<int64_t>(1, std::atoll(argv[i + 1]));
  }
  std::string templ = base + "/strev-hash-bench-XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) {
    std::perror("mkdtemp");
    return 2;
  }
  const std::string dir = templ;
  const std::string content = dir + "/content.bin";
  const std::string ours = dir + "/ours.torrent";
  const std::string theirs = dir + "/mktorrent.torrent";
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } cleanup{dir};

  std::printf("writing %lld MiB to %s\n", static_cast<long long>(size_mib), content.c_str());
  if (!WriteContent(content, size_mib * 1048576)) {
    std::perror("write content");
    return 2;
  }
  TimeCommand("cat '" + content + "' > /dev/null");  // warm the page cache

  double best_cat = 1e9, best_mk = 1e9, best_ours = 1e9;
  std::string our_hash;
  for (int round = 0; round < rounds; ++round) {
    const double cat = TimeCommand("cat '" + content + "' > /dev/null");
    std::filesystem::remove(theirs);
    const double mk = TimeCommand("mktorrent -t 8 -l 21 -p -o '" + theirs + "' '" + content + "' > /dev/null");

    strev::plenk::CreateOptions o;
    o.Path = content;
    o.PieceLengthExp = 21;
    o.IsPrivate = true;
    o.OutputPath = ours;
    const auto start = Clock::now();
    auto made = strev::plenk::CreateContext(strev::Context::Background(), o);
    const double mine = Seconds(Clock::now() - start);
    if (!made) {
      std::fprintf(stderr, "create: %s\n", made.error().message().c_str());
      return 2;
    }
    our_hash = made->InfoHash;
    std::printf("round %d: cat %.3f s, mktorrent %.3f s, ours %.3f s\n", round + 1, cat, mk, mine);
    best_cat = std::min(best_cat, cat);
    best_mk = std::min(best_mk, mk);
    best_ours = std::min(best_ours, mine);
  }

  bool pass = true;
  const std::string shown_ours = ShowHash(ours);
  const std::string shown_theirs = ShowHash(theirs);
  if (shown_ours.empty() || shown_ours != shown_theirs || shown_ours != our_hash) {
    std::printf("GATE FAILED: info hashes differ (ours %s, transmission-show: ours %s, mktorrent %s)\n",
                our_hash.c_str(), shown_ours.c_str(), shown_theirs.c_str());
    pass = false;
  }
  auto verified = strev::plenk::VerifyDataContext(strev::Context::Background(), ours, content, nullptr);
  if (!verified || verified->Completion != 100 || verified->GoodPieces != verified->TotalPieces) {
    std::printf("GATE FAILED: our torrent does not re-verify 100 %%\n");
    pass = false;
  }

  std::printf("\n%lld MiB, best of %d rounds, warm page cache\n", static_cast<long long>(size_mib), rounds);
  std::printf("  cat            %.3f s\n", best_cat);
  std::printf("  mktorrent -t 8 %.3f s\n", best_mk);
  std::printf("  CreateContext  %.3f s   (%.2f x cat, %.2f x mktorrent)\n", best_ours, best_ours / best_cat,
              best_ours / best_mk);
  std::printf("  info hash      %s %s\n", our_hash.c_str(), pass ? "(gates passed)" : "(GATES FAILED)");
  return pass ? 0 : 1;
}
