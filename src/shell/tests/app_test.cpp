// The product program under Xvfb on a session bus of the test's own: the second launch,
// the log file's size rule. Each start has XDG directories of its own.

#include <gio/gio.h>

#include "app_process.hpp"

namespace {

using namespace app_test;

/// The product, started and waited for until its window exists.
struct Started {
  explicit Started(const TempDir& dirs, std::map<std::string, std::string> extra = {})
      : app(KESTRIN_APP_PATH, {}, with(dirs.env(), std::move(extra)), dirs.path()) {}
  static std::map<std::string, std::string> with(std::map<std::string, std::string> env,
                                                 std::map<std::string, std::string> extra) {
    for (auto& [k, v] : extra) env[k] = v;
    return env;
  }
  bool up() {
    return eventually([&] { return !windows(kMainTitle).empty() || !app.running(); }) && app.running();
  }
  AppProcess app;
};

TEST(ProductApp, ASecondLaunchHandsItsArgumentsOverAndEndsWithZeroChangingNothing) {
  APP_TEST_NEED_TOOL("xdotool");
  TempDir first_dirs;
  Started first(first_dirs);
  ASSERT_TRUE(first.up()) << first.app.err();
  const auto visible_before = windows(kMainTitle, true);
  // The window search can miss a window that is still being set up: wait until it is seen.
  decltype(windows(kMainTitle)) all_before;
  ASSERT_TRUE(eventually([&] {
    all_before = windows(kMainTitle);
    return !all_before.empty();
  }));

  TempDir second_dirs;
  AppProcess second(KESTRIN_APP_PATH, {"--flag", "two words", "q\"uote"}, second_dirs.env(), second_dirs.path());
  EXPECT_EQ(second.wait(), 0);
  EXPECT_EQ(second.out(), "");
  EXPECT_FALSE(fs::exists(second_dirs.config())) << "the second launch prepared a log directory";

  char* cwd = ::getcwd(nullptr, 0);
  const std::string expected = std::string("KestrinConfiguratorForV2, [\"") + KESTRIN_APP_PATH +
                               "\", \"--flag\", \"two words\", \"q\\\"uote\"], " + cwd + "\n";
  std::free(cwd);
  EXPECT_TRUE(eventually([&] { return first.app.out() == expected; })) << first.app.out();
  EXPECT_EQ(windows(kMainTitle, true), visible_before) << "a window was shown or raised";
  EXPECT_EQ(windows(kMainTitle), all_before) << "a window was created";
  EXPECT_TRUE(first.app.running());
}

TEST(ProductApp, ALogFileOverFortyThousandBytesIsDeletedAtStartAndOneOfThatSizeKept) {
  APP_TEST_NEED_TOOL("xdotool");
  for (const std::size_t size : {std::size_t{40001}, std::size_t{40000}}) {
    TempDir dirs;
    fs::create_directories(dirs.log_dir());
    const std::string before(size, 'x');
    std::ofstream(dirs.log_file(), std::ios::binary) << before;
    {
      Started app(dirs);
      ASSERT_TRUE(app.up()) << app.app.err();
      const std::string after = read_file(dirs.log_file());
      ASSERT_TRUE(fs::exists(dirs.log_file()));
      if (size > 40000) {
        EXPECT_EQ(after.find('x'), std::string::npos) << "the old file was kept";
      } else {
        EXPECT_EQ(after.substr(0, size), before) << "the file was not appended to";
      }
    }
  }
}

TEST(ProductApp, AFolderAtTheLogFilesPathIsKeptAndTheWindowShowsWithTheLogOnStandardOutputOnly) {
  APP_TEST_NEED_TOOL("xdotool");
  TempDir dirs;
  fs::create_directories(dirs.log_file());
  std::ofstream(dirs.log_file() / "notes.txt") << "kept";
  Started app(dirs);
  ASSERT_TRUE(app.up()) << app.app.err();
  const std::string notice = "KestrinConfiguratorForV2: the log file " + dirs.log_file().string() +
                             " is a folder; the log goes to standard output only\n";
  const std::string err = app.app.err();
  const std::size_t at = err.find(notice);
  EXPECT_NE(at, std::string::npos) << err;
  EXPECT_EQ(err.find(notice, at + 1), std::string::npos) << "said more than once: " << err;
  EXPECT_TRUE(fs::is_directory(dirs.log_file()));
  EXPECT_EQ(read_file(dirs.log_file() / "notes.txt"), "kept");
  EXPECT_TRUE(app.app.running());
}

TEST(ProductApp, WithoutADisplayTheStartEndsOnTheFatalPathWithStatusOne) {
  TempDir dirs;
  auto env = dirs.env();
  env["DISPLAY"] = "";
  env["WAYLAND_DISPLAY"] = "";
  AppProcess app(KESTRIN_APP_PATH, {}, env, dirs.path());
  EXPECT_EQ(app.wait(), 1);
  const std::string err = app.err();
  EXPECT_NE(err.find("Backtrace (most recent call last):"), std::string::npos) << err;
  EXPECT_NE(err.find("error while running the application: cannot open the display"), std::string::npos) << err;
}

}  // namespace
