#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "kestrin/fatal.hpp"
#include "support/crashes.hpp"

namespace kf = kestrin::fatal;
namespace fs = std::filesystem;

namespace {

using support::crash_by_abort;
using support::crash_by_bus_error;
using support::crash_by_division_by_zero;
using support::crash_by_illegal_instruction;
using support::crash_by_null_write;
using support::crash_by_stack_overflow;

// As g_error does; sent, not a fault, so it has no address.
[[gnu::noinline]] void crash_by_trap() { std::raise(SIGTRAP); }

[[noreturn]] void crash(void (*how)(), bool on_a_thread) {
  kf::install_fatal_handler();
  kf::install_crash_handler();
  if (on_a_thread) {
    std::thread(how).join();
  } else {
    how();
  }
  std::_Exit(0);
}

// The handlers a library put over ours, which it calls for every fault it does not own.
struct sigaction g_replaced_segv;
struct sigaction g_replaced_bus;

void chaining_handler(int number, siginfo_t* info, void* context) {
  const struct sigaction& replaced = number == SIGSEGV ? g_replaced_segv : g_replaced_bus;
  replaced.sa_sigaction(number, info, context);
}

/// As a script engine does: its own handler over ours, on the thread's stack.
void install_chaining_handler() {
  struct sigaction action {};
  action.sa_sigaction = chaining_handler;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGSEGV, &action, &g_replaced_segv);
  ::sigaction(SIGBUS, &action, &g_replaced_bus);
}

enum class Overflow { Main, Thread, MainUnderALibrarysHandler };

[[noreturn]] void overflow(Overflow where) {
  kf::install_fatal_handler();
  kf::install_crash_handler();
  switch (where) {
    case Overflow::Main: crash_by_stack_overflow(); break;
    case Overflow::Thread:
      std::thread([] {
        kf::use_alternate_signal_stack();
        crash_by_stack_overflow();
      }).join();
      break;
    case Overflow::MainUnderALibrarysHandler:
      install_chaining_handler();
      kf::keep_crash_handlers_on_alternate_stack();
      crash_by_stack_overflow();
      break;
  }
  std::_Exit(0);
}

/// The dialog program writes its standard input to `dialog`.
[[noreturn]] void crash_with_log_and_dialog(const fs::path& log, const fs::path& dialog) {
  kf::set_crash_log_file(log);
  kf::install_crash_handler("/bin/sh", {"sh", "-c", "cat > '" + dialog.string() + "'"});
  crash_by_null_write();
  std::_Exit(0);
}

/// A crash on a thread and, once its report has begun, one on the main thread.
[[noreturn]] void crash_twice(const fs::path& dialog) {
  kf::install_fatal_handler();
  kf::install_crash_handler("/bin/sh", {"sh", "-c", "cat > '" + dialog.string() + "'"});
  std::thread([] {
    kf::use_alternate_signal_stack();
    crash_by_null_write();
  }).detach();
  while (!kf::failing()) std::this_thread::yield();
  crash_by_null_write();
  std::_Exit(0);
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    ::pclose(p);
  }
  return out;
}

class TempDir {
public:
  TempDir() {
    std::string dir = (fs::temp_directory_path() / "kestrin-crash-XXXXXX").string();
    if (::mkdtemp(dir.data()) != nullptr) path_ = dir;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

private:
  fs::path path_;
};

}  // namespace

using CrashDeathTest = ::testing::Test;

TEST_F(CrashDeathTest, EachCrashSignalIsReportedWithItsBacktraceAndEndsWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    void (*how)();
    bool on_a_thread;
    const char* failure;  // a pattern
  };
  const Case cases[] = {
      {crash_by_null_write, false, "fatal signal SIGSEGV \\(segmentation fault\\) at address 0x0\n"},
      {crash_by_bus_error, true, "fatal signal SIGBUS \\(bus error\\) at address 0x[0-9a-f]+\n"},
      {crash_by_illegal_instruction, false, "fatal signal SIGILL \\(illegal instruction\\) at address 0x[0-9a-f]+\n"},
      {crash_by_division_by_zero, true, "fatal signal SIGFPE \\(floating-point exception\\) at address 0x[0-9a-f]+\n"},
      {crash_by_abort, false, "fatal signal SIGABRT \\(aborted\\)\n"},
      {crash_by_trap, true, "fatal signal SIGTRAP \\(trace/breakpoint trap\\)\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(crash(c.how, c.on_a_thread), ::testing::ExitedWithCode(1),
                std::string("^Backtrace \\(most recent call last\\):\n"
                            "(  [ 0-9]{3}: [^\n]+\n         at 0x[0-9a-f]+\n)+"
                            "\nThe application failed unexpectedly:\n  ") +
                    c.failure + "$")
        << c.failure;
  }
}

TEST_F(CrashDeathTest, AStackOverflowIsReportedOnEveryThreadWithAnAlternateStackAndUnderAnotherHandler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    Overflow where;
    const char* name;
  } cases[] = {
      {Overflow::Main, "main thread"},
      {Overflow::Thread, "thread"},
      {Overflow::MainUnderALibrarysHandler, "main thread under a library's handler"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(overflow(c.where), ::testing::ExitedWithCode(1),
                "^Backtrace \\(most recent call last\\):\n"
                "(  [ 0-9]{3}: [^\n]+\n         at 0x[0-9a-f]+\n)+"
                "\nThe application failed unexpectedly:\n  "
                "fatal signal SIGSEGV \\(segmentation fault\\) at address 0x[0-9a-f]+\n$")
        << c.name;
  }
}

TEST_F(CrashDeathTest, TheReportGoesToTheLogFileAndTheDialogGetsItsTextWithFramesThatNameTheCode) {
  // Forked, not started again: the child writes where this test reads.
  GTEST_FLAG_SET(death_test_style, "fast");
  TempDir dir;
  const fs::path log = dir.path() / "app.log";
  const fs::path dialog = dir.path() / "dialog.txt";
  std::ofstream(log, std::ios::binary) << "[earlier line]\n";
  EXPECT_EXIT(crash_with_log_and_dialog(log, dialog), ::testing::ExitedWithCode(1), "fatal signal SIGSEGV");

  // The log file: one error line whose message is the report.
  const std::string logged = read_file(log);
  EXPECT_EQ(logged.rfind("[earlier line]\n[\x1b[31mERROR\x1b[0m] Backtrace (most recent call last):\n", 0), 0u)
      << logged;
  const std::string tail =
      "\nThe application failed unexpectedly:\n  fatal signal SIGSEGV (segmentation fault) at address 0x0\n";
  ASSERT_GE(logged.size(), tail.size());
  EXPECT_EQ(logged.substr(logged.size() - tail.size()), tail);

  // The dialog: heading, the failure, the frames most recent first, no final line break.
  const std::string text = read_file(dialog);
  const std::string head =
      "Unexcepted Error\xef\xbc\x9a\nfatal signal SIGSEGV (segmentation fault) at address 0x0\n 0# ";
  EXPECT_EQ(text.rfind(head, 0), 0u) << text;
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');

  // A frame of this program names the faulting function once its offset is looked up.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  if (run("command -v addr2line").empty()) GTEST_SKIP() << "no addr2line";
  std::istringstream lines(text);
  std::string line;
  std::string names;
  while (std::getline(lines, line)) {
    const std::size_t at = line.find(self + "+0x");
    if (at == std::string::npos) continue;
    const std::string offset = line.substr(at + self.size() + 1, line.find(' ', at) - at - self.size() - 1);
    names += run("addr2line -f -C -e '" + self + "' " + offset);
  }
  EXPECT_NE(names.find("crash_by_null_write"), std::string::npos) << text << "\n" << names;
}

TEST_F(CrashDeathTest, ACrashDuringAnotherThreadsReportWaitsForItAndItsDialog) {
  // Forked, not started again: the child writes where this test reads.
  GTEST_FLAG_SET(death_test_style, "fast");
  TempDir dir;
  const fs::path dialog = dir.path() / "dialog.txt";
  // One report, whole, and nothing after it.
  EXPECT_EXIT(crash_twice(dialog), ::testing::ExitedWithCode(1),
              "^Backtrace \\(most recent call last\\):\n"
              "(  [ 0-9]{3}: [^\n]+\n         at 0x[0-9a-f]+\n)+"
              "\nThe application failed unexpectedly:\n  "
              "fatal signal SIGSEGV \\(segmentation fault\\) at address 0x0\n$");
  EXPECT_EQ(read_file(dialog).rfind("Unexcepted Error\xef\xbc\x9a\nfatal signal SIGSEGV (segmentation fault)", 0), 0u);
}
