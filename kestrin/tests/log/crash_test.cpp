#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

/// The dialog program writes its standard input to `dialog`; the namer writes its input to
/// `namer_input` and names every frame `function` at src/named.cpp:7.
[[noreturn]] void crash_with_a_namer(const fs::path& log, const fs::path& dialog, const fs::path& namer_input,
                                     const std::string& function = "named_function") {
  kf::set_crash_log_file(log);
  kf::install_crash_handler("/bin/sh", {"sh", "-c", "cat > '" + dialog.string() + "'"},
                            {"sh", "-c",
                             "cat > '" + namer_input.string() + "'; while read -r line; do printf '" + function +
                                 "\\tsrc/named.cpp\\t7\\n'; done < '" + namer_input.string() + "'"});
  crash_by_null_write();
  std::_Exit(0);
}

constexpr unsigned kReportLimitSeconds = 120;

/// Ends the process with status 2 and says so, where a report has not ended within its limit.
void on_report_limit(int) {
  constexpr char kText[] = "the crash report did not end within its limit\n";
  (void)!::write(STDERR_FILENO, kText, sizeof kText - 1);
  ::_exit(2);
}

/// As crash_with_a_namer, on pipes of one page each, as a user over its allowance of pipe
/// buffers has them, with names long enough that the report and the dialog's text fill
/// several pages; a report that has not ended within a generous limit ends the process with
/// status 2.
[[noreturn]] void crash_on_pipes_of_one_page(const fs::path& log, const fs::path& dialog, const fs::path& namer_input,
                                             const std::string& function) {
  std::signal(SIGALRM, on_report_limit);
  ::alarm(kReportLimitSeconds);
  kf::set_crash_pipe_bytes(static_cast<int>(::sysconf(_SC_PAGESIZE)));
  crash_with_a_namer(log, dialog, namer_input, function);
}

[[gnu::noinline]] int a_function_to_name(int x) { return x * 3 + 1; }

/// The place of `address` in the file mapped there: the file and the offset in it.
std::pair<std::string, std::uintptr_t> place_of(std::uintptr_t address) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range;
    std::string perms;
    std::uintptr_t offset = 0;
    std::string dev;
    std::string inode;
    std::string file;
    fields >> range >> perms >> std::hex >> offset >> dev >> inode >> file;
    const std::uintptr_t start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
    const std::uintptr_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
    if (address >= start && address < end) return {file, address - start + offset};
  }
  return {};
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

  // The log file: one error line of the log file's form, no colour codes, every further
  // line of the report a continuation line.
  const std::string logged = read_file(log);
  EXPECT_EQ(logged.rfind("[earlier line]\n[ERROR] Backtrace (most recent call last):\n", 0), 0u) << logged;
  const std::string tail =
      "\n    \n    The application failed unexpectedly:\n      fatal signal SIGSEGV (segmentation fault) at address "
      "0x0\n";
  ASSERT_GE(logged.size(), tail.size());
  EXPECT_EQ(logged.substr(logged.size() - tail.size()), tail) << logged;
  std::istringstream logged_lines(logged);
  std::string logged_line;
  std::getline(logged_lines, logged_line);
  std::getline(logged_lines, logged_line);
  std::size_t frames = 0;
  while (std::getline(logged_lines, logged_line)) {
    EXPECT_EQ(logged_line.rfind("    ", 0), 0u) << logged_line;
    if (std::regex_match(logged_line, std::regex("      [ 0-9]{3}: .+"))) ++frames;
  }
  EXPECT_GT(frames, 0u) << logged;
  EXPECT_EQ(logged.find('\x1b'), std::string::npos) << logged;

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

TEST(CrashFrameNames, EachFrameIsNamedByFunctionSourceFileAndLineFromItsFileAndOffset) {
  const auto [file, offset] = place_of(reinterpret_cast<std::uintptr_t>(&a_function_to_name));
  ASSERT_FALSE(file.empty());
  std::ostringstream hex;
  hex << std::hex << offset;
  // The function's first instruction as the interrupted one, and as a return address one
  // byte further on; then a place no file of this process holds, and a frame without a file.
  std::istringstream in(hex.str() + " f " + file + "\n" + (std::ostringstream() << std::hex << offset + 1).str() +
                        " r " + file + "\n" + "10 r /nowhere/library.so\n0 r\n");
  std::ostringstream out;
  EXPECT_EQ(kf::name_crash_frames(in, out), 0);
  std::istringstream lines(out.str());
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line);) names.push_back(line);
  ASSERT_EQ(names.size(), 4u) << out.str();
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(names[i].rfind("(anonymous namespace)::a_function_to_name(int)\t", 0), 0u) << names[i];
    EXPECT_NE(names[i].find("crash_test.cpp\t"), std::string::npos) << names[i];
    EXPECT_NE(names[i].back(), '\t') << "a line number: " << names[i];
  }
  EXPECT_EQ(names[2], "\t\t");
  EXPECT_EQ(names[3], "\t\t");
}

TEST_F(CrashDeathTest, TheLogAndTheDialogGetTheFramesTheNamerNamedWithTheirFilesAndOffsets) {
  // Forked, not started again: the child writes where this test reads.
  GTEST_FLAG_SET(death_test_style, "fast");
  TempDir dir;
  const fs::path log = dir.path() / "app.log";
  const fs::path dialog = dir.path() / "dialog.txt";
  const fs::path namer_input = dir.path() / "namer.txt";
  std::ofstream(log, std::ios::binary) << "";
  // Standard error has the frames unnamed, at once.
  EXPECT_EXIT(crash_with_a_namer(log, dialog, namer_input), ::testing::ExitedWithCode(1),
              "^Backtrace \\(most recent call last\\):\n(  [ 0-9]{3}: [^\n]+\n         at 0x[0-9a-f]+\n)+\n");

  // The namer had one line a frame, the first the interrupted instruction of this program.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string asked = read_file(namer_input);
  EXPECT_TRUE(std::regex_search(asked, std::regex("^[0-9a-f]+ f " + self + "\n([0-9a-f]+ r [^\n]*\n)+$"))) << asked;

  // In the log file's form: the report's further lines are continuation lines, four blanks in.
  const std::string frame = "named_function\n             at src/named.cpp:7\n             in " + self + "+0x";
  const std::string logged = read_file(log);
  EXPECT_NE(logged.find("Backtrace (most recent call last):\n"), std::string::npos) << logged;
  EXPECT_NE(logged.find(frame), std::string::npos) << logged;
  const std::string text = read_file(dialog);
  EXPECT_TRUE(std::regex_search(text, std::regex("\n 0# named_function at src/named\\.cpp:7 \\(" + self +
                                                 "\\+0x[0-9a-f]+ at 0x[0-9a-f]+\\)\n 1# ")))
      << text;
}

TEST_F(CrashDeathTest, OnPipesOfOnePageTheNamerAndTheDialogGetTheirWholeInput) {
  // Forked, not started again: the child writes where this test reads.
  GTEST_FLAG_SET(death_test_style, "fast");
  TempDir dir;
  const fs::path log = dir.path() / "app.log";
  const fs::path dialog = dir.path() / "dialog.txt";
  const fs::path namer_input = dir.path() / "namer.txt";
  std::ofstream(log, std::ios::binary) << "";
  const std::string function = "named_function_" + std::string(600, 'x');
  EXPECT_EXIT(crash_on_pipes_of_one_page(log, dialog, namer_input, function), ::testing::ExitedWithCode(1),
              "\nThe application failed unexpectedly:\n  fatal signal SIGSEGV \\(segmentation fault\\) at address "
              "0x0\n$");

  // The namer had every frame, the dialog every named frame, more than a pipe of one page
  // holds, and with no final line break.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string asked = read_file(namer_input);
  EXPECT_TRUE(std::regex_search(asked, std::regex("^[0-9a-f]+ f " + self + "\n([0-9a-f]+ r [^\n]*\n)+$"))) << asked;
  const std::size_t frames = static_cast<std::size_t>(std::count(asked.begin(), asked.end(), '\n'));
  const std::string text = read_file(dialog);
  EXPECT_GT(text.size(), static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))) << text;
  EXPECT_EQ(text.rfind("Unexcepted Error\xef\xbc\x9a\nfatal signal SIGSEGV (segmentation fault) at address 0x0\n 0# " +
                           function + " at src/named.cpp:7 (" + self + "+0x",
                       0),
            0u)
      << text;
  const std::string last = (frames <= 10 ? " " : "") + std::to_string(frames - 1) + "# " + function + " at ";
  EXPECT_NE(text.find("\n" + last), std::string::npos) << frames << "\n" << text;
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), ')');
  const std::string logged = read_file(log);
  EXPECT_NE(logged.find("      " + std::string(frames <= 10 ? "  " : " ") + std::to_string(frames - 1) + ": " +
                        function + "\n"),
            std::string::npos)
      << logged;
}
