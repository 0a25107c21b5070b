// The product program under Xvfb on a session bus of the test's own: the command line, the
// second launch, the log file's size rule, a start without a display, what the desktop knows
// of the window and of a launch. Each start has XDG directories of its own.

#include <gio/gio.h>

#include <algorithm>

#include "app_process.hpp"
#include "command_line_texts.hpp"
#include "x11_desktop.hpp"

namespace {

using namespace app_test;
using namespace command_line_texts;

/// The environment of a start without a display.
std::map<std::string, std::string> without_display(std::map<std::string, std::string> env) {
  env["DISPLAY"] = "";
  env["WAYLAND_DISPLAY"] = "";
  return env;
}

/// True when nothing of the program's (log folder, settings, the web view's caches) exists.
bool nothing_written(const TempDir& dirs) {
  for (const char* sub : {"config", "data", "cache", "home"}) {
    if (fs::exists(dirs.path() / sub)) return false;
  }
  return true;
}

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
  AppProcess second(KESTRIN_APP_PATH, {"plain", "two words", "q\"uote"}, second_dirs.env(), second_dirs.path());
  EXPECT_EQ(second.wait(), 0);
  EXPECT_EQ(second.out(), "");
  EXPECT_FALSE(fs::exists(second_dirs.config())) << "the second launch prepared a log directory";

  char* cwd_text = ::getcwd(nullptr, 0);
  const std::string cwd = cwd_text;
  std::free(cwd_text);
  const std::string expected = std::string("KestrinConfiguratorForV2, [\"") + KESTRIN_APP_PATH +
                               "\", \"plain\", \"two words\", \"q\\\"uote\"], " + cwd + "\n";
  EXPECT_TRUE(eventually([&] { return first.app.out() == expected; })) << first.app.out();
  EXPECT_EQ(windows(kMainTitle, true), visible_before) << "a window was shown or raised";
  EXPECT_EQ(windows(kMainTitle), all_before) << "a window was created";
  EXPECT_TRUE(first.app.running());

  // An option is answered by the launch itself, before the single-instance guard: nothing
  // is handed over.
  for (const auto& [option, status] : {std::pair{"--help", 0}, std::pair{"--version", 0}, std::pair{"--bogus", 2}}) {
    TempDir dirs;
    AppProcess launch(KESTRIN_APP_PATH, {option}, dirs.env(), dirs.path());
    EXPECT_EQ(launch.wait(), status) << option;
  }
  // A launch with an argument after them is seen, so the ones before would have been too.
  TempDir last_dirs;
  AppProcess last(KESTRIN_APP_PATH, {"last"}, last_dirs.env(), last_dirs.path());
  EXPECT_EQ(last.wait(), 0);
  const std::string last_line =
      std::string("KestrinConfiguratorForV2, [\"") + KESTRIN_APP_PATH + "\", \"last\"], " + cwd + "\n";
  EXPECT_TRUE(eventually([&] { return first.app.out().size() >= expected.size() + last_line.size(); }))
      << first.app.out();
  EXPECT_EQ(first.app.out(), expected + last_line) << "an option was handed over";
}

TEST(ProductApp, TheDesktopKnowsTheWindowByItsIdAndIconAndEveryLaunchEndsTheLaunchersFeedback) {
  APP_TEST_NEED_TOOL("xdotool");
  x11::Launcher launcher;
  ASSERT_TRUE(launcher.listening());
  const auto received = [&](const std::string& id) {
    return eventually([&] {
      for (const auto& m : launcher.messages()) {
        if (m.rfind("remove:", 0) == 0 && m.find("ID=\"" + id + "\"") != std::string::npos) return true;
      }
      return false;
    });
  };
  // A launcher gives each launch a startup id and waits for its "remove" message: the first
  // instance's once its window shows, ...
  TempDir first_dirs;
  Started first(first_dirs, {{"DESKTOP_STARTUP_ID", "kestrin-test-1_TIME0"}});
  ASSERT_TRUE(first.up()) << first.app.err();
  std::vector<std::string> shown;
  ASSERT_TRUE(eventually([&] { return !(shown = windows(kMainTitle, true)).empty(); })) << first.app.err();
  EXPECT_TRUE(received("kestrin-test-1_TIME0")) << ::testing::PrintToString(launcher.messages());

  // ... a second launch's before it ends, since it shows none.
  TempDir second_dirs;
  std::map<std::string, std::string> env = second_dirs.env();
  env["DESKTOP_STARTUP_ID"] = "kestrin-test-2_TIME1";
  AppProcess second(KESTRIN_APP_PATH, {}, env, second_dirs.path());
  EXPECT_EQ(second.wait(), 0);
  EXPECT_TRUE(received("kestrin-test-2_TIME1")) << ::testing::PrintToString(launcher.messages());

  // The menu entry's StartupWMClass and Icon name the application id.
  EXPECT_EQ(x11::wm_class(shown[0]),
            std::pair(std::string("kestrin.configurator.v2"), std::string("kestrin.configurator.v2")));
  // The window carries its icon itself (it is not installed here), in three sizes, drawn.
  std::vector<std::pair<unsigned long, unsigned long>> sizes;
  for (const auto& icon : x11::icons(shown[0])) {
    sizes.emplace_back(icon.width, icon.height);
    EXPECT_GT(icon.opaque_pixels, icon.width * icon.height / 4) << icon.width << "x" << icon.height << " is blank";
  }
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<std::pair<unsigned long, unsigned long>>{{48, 48}, {64, 64}, {128, 128}}));
}

TEST(ProductApp, TheCommandLineIsAnsweredWithAndWithoutADisplayWritingNothing) {
  APP_TEST_NEED_TOOL("xdotool");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"--help"}, 0, kUsage, ""},
      {{"-h"}, 0, kUsage, ""},
      {{"--version"}, 0, kVersion, ""},
      {{"plain", "--version"}, 0, kVersion, ""},
      {{"--bogus"}, 2, "", unknown_option("--bogus")},
      {{"-x", "--help"}, 2, "", unknown_option("-x")},
      {{"--fatal-dialog", "plain"}, 2, "", unknown_option("--fatal-dialog")},
      // The modes the program starts itself in, typed by a user.
      {{"--fatal-dialog"}, 2, "", unknown_option("--fatal-dialog")},
      {{"--name-crash-frames"}, 2, "", unknown_option("--name-crash-frames")},
  };
  for (const bool display : {true, false}) {
    for (const auto& c : cases) {
      const std::string what = ::testing::PrintToString(c.args) + (display ? " with a display" : " without one");
      TempDir dirs;
      AppProcess app(KESTRIN_APP_PATH, c.args, display ? dirs.env() : without_display(dirs.env()), dirs.path());
      // (The program answers at once; one that opened its window instead is stopped.)
      EXPECT_EQ(app.wait(30s), c.status) << what << ": " << app.err();
      EXPECT_EQ(app.out(), c.out) << what;
      EXPECT_EQ(app.err(), c.err) << what;
      EXPECT_TRUE(nothing_written(dirs)) << what;
    }
  }
  EXPECT_TRUE(windows(kMainTitle).empty()) << "a window was created";
}

TEST(ProductApp, AnAnswerToAFullStandardOutputEndsWithOneAndOneLineOnStandardError) {
  for (const char* option : {"--help", "--version"}) {
    TempDir dirs;
    AppProcess app("/bin/sh", {"-c", "exec \"$0\" \"$1\" >/dev/full", KESTRIN_APP_PATH, option}, dirs.env(),
                   dirs.path());
    EXPECT_EQ(app.wait(30s), 1) << option << ": " << app.err();
    EXPECT_EQ(app.err(), kWriteErrorFull) << option;
    EXPECT_TRUE(nothing_written(dirs)) << option;
  }
}

TEST(ProductApp, LogLinesOnAStandardOutputThatIsNoTerminalHaveNoColourCodes) {
  APP_TEST_NEED_TOOL("xdotool");
  TempDir dirs;
  // Without a session bus the program logs a warning; standard output is a file here.
  Started app(dirs, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dirs.path() / "no-bus").string()}});
  ASSERT_TRUE(app.up()) << app.app.err();
  const std::string warning = "[WARN] no session bus: a second launch cannot be told apart\n";
  EXPECT_TRUE(eventually([&] { return app.app.out().find(warning) != std::string::npos; })) << app.app.out();
  EXPECT_EQ(app.app.out().find('\x1b'), std::string::npos) << app.app.out();
  EXPECT_NE(read_file(dirs.log_file()).find(warning), std::string::npos) << read_file(dirs.log_file());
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

TEST(ProductApp, TheManualPageNamesEveryFolderTheProgramAndItsWebViewWrite) {
  APP_TEST_NEED_TOOL("xdotool");
  TempDir dirs;
  {
    Started app(dirs);
    ASSERT_TRUE(app.up()) << app.app.err();
    // Shown by the page once it runs: the web view has its caches and data by then.
    ASSERT_TRUE(eventually([&] { return !windows(kMainTitle, true).empty(); })) << app.app.err();
  }
  const std::string page = read_file(KESTRIN_MANPAGE_PATH);
  const std::string files = page.substr(page.find(".SH FILES"), page.find(".SH EXIT STATUS") - page.find(".SH FILES"));
  std::vector<std::string> named;
  for (const auto& [sub, variable] : {std::pair{"config", "$XDG_CONFIG_HOME/"}, std::pair{"data", "$XDG_DATA_HOME/"},
                                      std::pair{"cache", "$XDG_CACHE_HOME/"}, std::pair{"home", "$HOME/"}}) {
    if (!fs::exists(dirs.path() / sub)) continue;
    for (const auto& entry : fs::directory_iterator(dirs.path() / sub)) {
      const std::string folder = variable + entry.path().filename().string() + "/";
      named.push_back(folder);
      EXPECT_NE(files.find(".I " + folder), std::string::npos) << folder << " is not in the manual page's FILES";
    }
  }
  EXPECT_GE(named.size(), 3u) << ::testing::PrintToString(named);
}

TEST(ProductApp, WithoutADisplayTheStartEndsWithOnePlainLineAndStatusOne) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"plain"}}) {
    TempDir dirs;
    AppProcess app(KESTRIN_APP_PATH, args, without_display(dirs.env()), dirs.path());
    EXPECT_EQ(app.wait(), 1);
    // No report with its backtrace, no dialog, no line in a log file.
    EXPECT_EQ(app.err(), kNoDisplay);
    EXPECT_EQ(app.out(), "");
    EXPECT_TRUE(nothing_written(dirs));
    EXPECT_TRUE(windows(kFatalTitle).empty()) << "a dialog was shown";
  }
}

}  // namespace
