#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "base/strings.h"

namespace strev::db::testing {

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "strev-db-test-XXXXXX").string();
  char* made = ::mkdtemp(templ.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

namespace {
std::string_view levelName(api::LogLevel level) {
  switch (level) {
    case api::LogLevel::kError: return "error";
    case api::LogLevel::kWarn: return "warn";
    case api::LogLevel::kInfo: return "info";
    case api::LogLevel::kDebug: return "debug";
    case api::LogLevel::kTrace: return "trace";
  }
  return "?";
}
}  // namespace

std::vector<std::string> RecordingLogger::Texts(api::LogLevel at_least) const {
  std::vector<std::string> out;
  for (const LogLine& line : Lines()) {
    if (static_cast<int>(line.level) > static_cast<int>(at_least)) continue;
    out.push_back(std::string(levelName(line.level)) + ": " + line.message);
  }
  return out;
}

std::unique_ptr<Conn> OpenRaw(const std::string& path) {
  auto conn = Conn::Open(path);
  if (!conn) {
    ADD_FAILURE() << "open " << path << ": " << conn.error().message();
    return nullptr;
  }
  return std::move(*conn);
}

void Script(Conn& conn, std::string_view sql) {
  auto ran = conn.ExecScript(Context::Background(), sql);
  ASSERT_TRUE(ran) << ran.error().message() << "\n" << sql;
}

int64_t QueryInt(Conn& conn, std::string_view sql) {
  auto row = conn.QueryRow(Context::Background(), sql);
  if (!row) {
    ADD_FAILURE() << row.error().message() << "\n" << sql;
    return -999;
  }
  return row->Int64(0);
}

std::string QueryText(Conn& conn, std::string_view sql) {
  auto row = conn.QueryRow(Context::Background(), sql);
  if (!row) {
    ADD_FAILURE() << row.error().message() << "\n" << sql;
    return "<error>";
  }
  return row->IsNull(0) ? "<null>" : row->Text(0);
}

std::vector<std::string> QueryTexts(Conn& conn, std::string_view sql) {
  std::vector<std::string> out;
  auto rows = conn.Query(Context::Background(), sql);
  if (!rows) {
    ADD_FAILURE() << rows.error().message() << "\n" << sql;
    return out;
  }
  while (true) {
    auto next = rows->Next();
    if (!next) {
      ADD_FAILURE() << next.error().message();
      break;
    }
    if (!*next) break;
    out.push_back(rows->IsNull(0) ? "<null>" : rows->Text(0));
  }
  return out;
}

std::vector<std::string> ColumnsOf(Conn& conn, std::string_view table) {
  return QueryTexts(conn, fmt::format("SELECT name FROM pragma_table_info('{}') ORDER BY cid", table));
}

std::set<std::string> TableNames(Conn& conn) {
  auto names = QueryTexts(conn, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
  return {names.begin(), names.end()};
}

std::set<std::string> IndexNames(Conn& conn) {
  auto names = QueryTexts(conn, "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%'");
  return {names.begin(), names.end()};
}

std::string ChildEnv(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

ChildProcess::ChildProcess(std::string_view gtest_filter, std::vector<std::pair<std::string, std::string>> env) {
  std::string binary = ChildEnv("STREV_TEST_BINARY");
  if (binary.empty()) binary = "/proc/self/exe";
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const std::string filter = "--gtest_filter=" + std::string(gtest_filter);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    for (const auto& [key, value] : env) ::setenv(key.c_str(), value.c_str(), 1);
    const char* argv[] = {binary.c_str(), filter.c_str(), "--gtest_also_run_disabled_tests", nullptr};
    ::execv(binary.c_str(), const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(fds[1]);
  out_fd_ = fds[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    Kill();
    Wait();
  }
  if (out_fd_ >= 0) ::close(out_fd_);
}

bool ChildProcess::WaitForLine(std::string_view line, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    for (std::string_view got : Split(buffered_, "\n")) {
      if (got == line) return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd pfd{out_fd_, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(out_fd_, buf, sizeof buf);
    if (n <= 0) return false;
    buffered_.append(buf, static_cast<size_t>(n));
  }
}

int ChildProcess::Wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::Kill() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

}  // namespace strev::db::testing
