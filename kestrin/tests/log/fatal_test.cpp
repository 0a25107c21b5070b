#include <unistd.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kestrin/fatal.hpp"

namespace kf = kestrin::fatal;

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
