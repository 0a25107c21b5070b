#pragma once
// app_test: the application started as a child process, with XDG directories of its own,
// and the X tools the window tests use (xdotool, ImageMagick's import).
//
//   app_test::TempDir dirs;
//   app_test::AppProcess app(KESTRIN_APP_PATH, {}, dirs.env());
//   ASSERT_TRUE(app_test::eventually([&] { return !app_test::windows(app_test::kMainTitle).empty(); }));
//   app.close_all_windows();
//   EXPECT_EQ(app.wait(), 0);
//
// The tests run under xvfb-run and dbus-run-session (the CTest command does this). Where a
// tool is missing a test skips, saying which, except in CI (CI set), where it fails.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace app_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline constexpr const char* kMainTitle = "^Kestrin Configurator for v2$";
inline constexpr const char* kFatalTitle = "^Kestrin Configurator$";

/// Runs `command` through the shell; its standard output, or nullopt when it failed.
inline std::optional<std::string> run(const std::string& command) {
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return std::nullopt;
  std::string out;
  std::array<char, 4096> buf{};
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  const int status = ::pclose(p);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

inline bool have_tool(const std::string& name) {
  return run("command -v " + name + " >/dev/null 2>&1 && echo y").has_value();
}

/// Skips the test when a tool is missing, unless in CI.
#define APP_TEST_NEED_TOOL(name)                                             \
  do {                                                                       \
    if (!::app_test::have_tool(name)) {                                      \
      if (std::getenv("CI") != nullptr) FAIL() << "missing tool " << (name); \
      GTEST_SKIP() << "missing tool " << (name);                             \
    }                                                                        \
  } while (0)

/// Checks `done` every 20 ms until it holds or `limit` passes.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

/// X windows whose title matches `title` (a regular expression); mapped ones only when
/// `visible`.
inline std::vector<std::string> windows(const std::string& title, bool visible = false) {
  auto out =
      run(std::string("xdotool search ") + (visible ? "--onlyvisible " : "") + "--name '" + title + "' 2>/dev/null");
  std::vector<std::string> ids;
  if (!out) return ids;
  std::istringstream lines(*out);
  for (std::string id; std::getline(lines, id);) {
    if (!id.empty()) ids.push_back(id);
  }
  return ids;
}

/// A temporary directory with XDG configuration, data and cache directories and a home.
class TempDir {
public:
  TempDir() {
    std::string dir = (fs::temp_directory_path() / "kestrin-app-XXXXXX").string();
    if (::mkdtemp(dir.data()) != nullptr) path_ = dir;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path config() const { return path_ / "config"; }
  fs::path data() const { return path_ / "data"; }
  fs::path log_dir() const { return config() / "kestrin.configurator.v2" / "logs"; }
  fs::path log_file() const { return log_dir() / "KestrinConfiguratorForV2.log"; }

  std::map<std::string, std::string> env() const {
    return {{"XDG_CONFIG_HOME", config().string()},
            {"XDG_DATA_HOME", data().string()},
            {"XDG_CACHE_HOME", (path_ / "cache").string()},
            {"HOME", (path_ / "home").string()}};
  }

private:
  fs::path path_;
};

/// The application as a child process; its standard output and error go to files, its
/// standard input is a pipe.
class AppProcess {
public:
  AppProcess(const std::string& program, std::vector<std::string> args, std::map<std::string, std::string> env,
             const fs::path& dir)
      : out_path_(dir / ("out-" + std::to_string(counter()))), err_path_(out_path_.string() + ".err") {
    int in[2];
    EXPECT_EQ(::pipe(in), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::close(in[1]);
      const int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ::setenv("NO_AT_BRIDGE", "1", 1);
      ::setenv("GDK_BACKEND", "x11", 1);
      ::unsetenv("LOG_LEVEL");
      for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    in_ = in[1];
  }
  ~AppProcess() {
    if (in_ >= 0) ::close(in_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  pid_t pid() const { return pid_; }
  std::string out() const { return read_file(out_path_); }
  std::string err() const { return read_file(err_path_); }

  /// Writes one line to the program's standard input.
  void write_line(const std::string& line) {
    const std::string text = line + "\n";
    EXPECT_EQ(::write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void close_input() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  /// The exit status once the program ends within `limit`; -1 when it was killed by a
  /// signal, -2 when it did not end in time (it is then killed).
  int wait(std::chrono::milliseconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (running()) {
      if (std::chrono::steady_clock::now() > end) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return -2;
      }
      std::this_thread::sleep_for(10ms);
    }
    return status_;
  }
  /// True while the program runs.
  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
  }

private:
  static int counter() {
    static int n = 0;
    return ++n;
  }

  pid_t pid_ = -1;
  int status_ = -2;
  int in_ = -1;
  fs::path out_path_;
  fs::path err_path_;
};

}  // namespace app_test
