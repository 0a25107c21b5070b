#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kestrin/fatal.hpp"

namespace kf = kestrin::fatal;
namespace fs = std::filesystem;

namespace {

/// Stands in for the application's dialog: shows the text on standard error between markers.
void print_dialog(const std::string& text) {
  std::string out = "<<DIALOG\n" + text + "\nDIALOG>>\n";
  (void)!::write(STDERR_FILENO, out.data(), out.size());
}

// Kept out of line so that it stands as its own frame in the backtrace at any optimisation level.
[[noreturn, gnu::noinline]] void fail_inside_a_check() {
  kf::install_fatal_handler();
  kf::set_dialog_hook(print_dialog);
  std::vector<int> keys{1, 2, 3};
  KESTRIN_ASSERT(keys.size() == 4);
  std::_Exit(0);
}

[[noreturn]] void throw_on_another_thread() {
  kf::install_fatal_handler();
  kf::set_dialog_hook(print_dialog);
  std::thread([] { (void)std::vector<int>{}.at(3); }).join();
  std::_Exit(0);
}

/// A failed check and an exception that escapes a thread, with the log file set.
[[noreturn]] void fail_with_a_log_file(const std::string& log, bool on_a_thread) {
  kf::set_crash_log_file(log);
  if (on_a_thread) throw_on_another_thread();
  fail_inside_a_check();
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

[[noreturn]] void terminate_directly() {
  kf::install_fatal_handler();
  std::terminate();
}

}  // namespace

TEST(FatalDialogText, HasTheHeadingDescriptionAndBacktraceWithoutFinalLineBreak) {
  kf::Failure failure{kestrin::SourceLocation{"src/cmd4k/mod.cpp", 12, 7}, "index out of range"};
  EXPECT_EQ(kf::dialog_text(failure, " 0# a\n 1# b"),
            "Unexcepted Error\xef\xbc\x9a\nsrc/cmd4k/mod.cpp:12:7: index out of range\n 0# a\n 1# b");
  EXPECT_EQ(kf::Failure({std::nullopt, "boom"}).description(), "boom");
}

using FatalDeathTest = ::testing::Test;

TEST_F(FatalDeathTest, FailedCheckReportsBacktraceFirstThenTheFailureThenTheDialog) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Backtrace heading, then the failure with its place, then the dialog text.
  EXPECT_EXIT(fail_inside_a_check(), ::testing::ExitedWithCode(1),
              "most recent call last.*fail_inside_a_check.*"
              "fatal_test\\.cpp:[0-9]+:[0-9]+: assertion failed: keys\\.size\\(\\) == 4\n"
              ".*<<DIALOG\nUnexcepted Error\xef\xbc\x9a\n[^\n]*fatal_test\\.cpp:[0-9]+:[0-9]+: "
              "assertion failed: keys\\.size\\(\\) == 4\n.*fail_inside_a_check.*[^\n]\nDIALOG>>");
}

TEST_F(FatalDeathTest, ExceptionEscapingAThreadIsReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(throw_on_another_thread(), ::testing::ExitedWithCode(1),
              "most recent call last.*uncaught exception of type std::out_of_range: .*"
              "<<DIALOG\nUnexcepted Error\xef\xbc\x9a\nuncaught exception of type std::out_of_range");
}

TEST_F(FatalDeathTest, TerminateWithoutExceptionEndsWithStatusOneAndNoDialogHook) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(terminate_directly(), ::testing::ExitedWithCode(1),
              "most recent call last.*std::terminate called without an active exception");
}

TEST_F(FatalDeathTest, TheReportGoesToTheLogFileAsOneErrorLineWithItsFurtherLinesContinued) {
  // Forked, not started again: the child writes where this test reads.
  GTEST_FLAG_SET(death_test_style, "fast");
  const struct {
    bool on_a_thread;
    const char* failure;  // a pattern
    const char* frame;    // a function among the frames
  } cases[] = {
      {false, "[^\n]*fatal_test\\.cpp:[0-9]+:[0-9]+: assertion failed: keys\\.size\\(\\) == 4", "fail_inside_a_check"},
      {true, "uncaught exception of type std::out_of_range: [^\n]+", "throw_on_another_thread"},
  };
  for (const auto& c : cases) {
    std::string log = ::testing::TempDir() + "kestrin-fatal-XXXXXX";
    const int fd = ::mkstemp(log.data());
    ASSERT_GE(fd, 0);
    const std::string earlier = "[earlier line]\n";
    (void)!::write(fd, earlier.data(), earlier.size());
    ::close(fd);
    EXPECT_EXIT(fail_with_a_log_file(log, c.on_a_thread), ::testing::ExitedWithCode(1), "DIALOG>>");

    // The report as standard error has it, as one error line: no colour codes, every further
    // line a continuation line, the failure last.
    const std::string logged = read_file(log);
    fs::remove(log);
    EXPECT_EQ(logged.rfind(earlier + "[ERROR] Backtrace (most recent call last):\n", 0), 0u) << logged;
    std::istringstream lines(logged.substr(std::min(logged.size(), earlier.size())));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) EXPECT_EQ(line.rfind("    ", 0), 0u) << line;
    const std::string ending = "\n    \n    The application failed unexpectedly:\n      ";
    const std::size_t end = logged.rfind(ending);
    ASSERT_NE(end, std::string::npos) << logged;
    EXPECT_TRUE(std::regex_match(logged.substr(end + ending.size()), std::regex(std::string(c.failure) + "\n")))
        << logged;
    EXPECT_NE(logged.find(c.frame), std::string::npos) << logged;
    EXPECT_EQ(logged.find('\x1b'), std::string::npos) << logged;
  }
}
