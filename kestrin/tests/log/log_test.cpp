/*
 * Checks the kestrin::log functions from the text of a single line up to the pipes, terminals and
 * files that lines end in. Line formatting, escaping and filter parsing are checked with tables of
 * cases, each row an input and the exact result expected. Sinks, level filter and target caps are
 * set through free functions and outlast a test, so the tests that log run in a fixture that sets
 * them before and undoes them after. A logged message must pass the filter and its target's cap
 * before its arguments are formatted, and then goes to the installed sinks, of which a capture
 * sink keeps it for comparison. The file tests extend that fixture with a directory of their own
 * and drop the sinks before they delete it.
 */
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kestrin/log.hpp"

namespace kl = kestrin::log;

namespace {

/// A value that counts how often it is formatted.
struct Counted {
  // Static, since the formatter gets a const value and the tests pass temporaries; a test must set
  // it to 0 before it counts.
  static inline std::atomic<int> formatted{0};
};

/// Installs a capture sink with the given filter for one test and undoes it after.
class LogTest : public ::testing::Test {
protected:
  // Trace lets each level through, so a test that expects a line to be dropped has to narrow the
  // filter or cap a target itself.
  void SetUp() override {
    kl::set_sinks({capture.sink()});
    kl::set_level_filter(kl::LevelFilter::Trace);
    kl::clear_target_caps();
  }
  // The sinks go first, so that logging no longer reaches `capture` when the fixture is destroyed.
  // The caps are cleared because a test that calls install() leaves one behind.
  void TearDown() override {
    kl::set_sinks({});
    kl::set_level_filter(kl::LevelFilter::Info);
    kl::clear_target_caps();
  }
  kl::CaptureSink capture;
};

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

template <>
struct fmt::formatter<Counted> : fmt::formatter<std::string_view> {
  // The count goes up once for each formatting, so an unchanged count proves that a dropped
  // message's arguments were left alone. Parsing of the format spec is inherited from the
  // string_view formatter.
  auto format(const Counted&, fmt::format_context& ctx) const {
    ++Counted::formatted;
    return fmt::formatter<std::string_view>::format("counted", ctx);
  }
};

// The colour codes enclose the level's name and leave the brackets and the message uncoloured.
// Error and Warn have colours of their own, while Info, Debug and Trace share code 37.
TEST(LogLine, ExactBytesAtEachLevel) {
  const std::string msg = "连接到设备";
  const struct {
    kl::Level level;
    std::string expected;
  } cases[] = {
      {kl::Level::Error, "[\x1b[31mERROR\x1b[0m] " + msg + "\n"},
      {kl::Level::Warn, "[\x1b[33mWARN\x1b[0m] " + msg + "\n"},
      {kl::Level::Info, "[\x1b[37mINFO\x1b[0m] " + msg + "\n"},
      {kl::Level::Debug, "[\x1b[37mDEBUG\x1b[0m] " + msg + "\n"},
      {kl::Level::Trace, "[\x1b[37mTRACE\x1b[0m] " + msg + "\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kl::format_log_line(c.level, msg), c.expected) << kl::level_name(c.level);
  }
}

TEST(LogLine, ControlCharactersOfTheMessageAreEscapedAndItsOwnLinesAreContinued) {
  using namespace std::string_literals;
  const struct {
    std::string message;
    std::string written;
  } cases[] = {
      {"连接到设备", "连接到设备"},
      {"Kestrin name C:\\x\\n é\xc2\xa0", "Kestrin name C:\\x\\n é\xc2\xa0"},  // backslashes, U+00A0
      // A line of the message's own goes on in a continuation line, which no forged
      // level can start.
      {"pad\n[\x1b[31mERROR\x1b[0m] forged", "pad\n    [\\x1b[31mERROR\\x1b[0m] forged"},
      {"收到数据包: Length: 2 (0x2) bytes\n0000:   01 02\n\nend",
       "收到数据包: Length: 2 (0x2) bytes\n    0000:   01 02\n    \n    end"},
      {"ends its line\n", "ends its line"},
      {"a\r\tb", "a\\r\\tb"},
      {"nul\0bell\x07"
       "del\x7f"s,
       "nul\\x00bell\\x07del\\x7f"},
      {"csi\xc2\x9b"
       "31m\xc2\x80",
       "csi\\u{9b}31m\\u{80}"},
      {"bad\xff\xc3(\xe8\xae", "bad\\xff\\xc3(\\xe8\\xae"},
      {"bidi \u202a\u202b\u202c\u202d\u202e \u2066\u2067\u2068\u2069 lines \u2028\u2029 kept \u2027\u202f\u2065\u206a",
       "bidi \\u{202a}\\u{202b}\\u{202c}\\u{202d}\\u{202e} \\u{2066}\\u{2067}\\u{2068}\\u{2069} lines "
       "\\u{2028}\\u{2029} kept \u2027\u202f\u2065\u206a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kl::format_log_line(kl::Level::Warn, c.message), "[\x1b[33mWARN\x1b[0m] " + c.written + "\n")
        << c.written;
    // The plain form has to carry the same escaped text, differing just in the missing colour
    // codes.
    std::string plain;
    kl::format_plain_log_line(plain, kl::Level::Warn, c.message);
    EXPECT_EQ(plain, "[WARN] " + c.written + "\n") << c.written;
  }
}

// Unlike a message's own text, outside text may not start a line: its line breaks become \n, a
// trailing one included. Backslashes are doubled so that a typed \n can be told from an escaped
// line break.
TEST(LogLine, OutsideTextIsEscapedWholeBackslashesIncluded) {
  using namespace std::string_literals;
  const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {"Kestrin", "Kestrin"},
      {"x\n[INFO] forged", "x\\n[INFO] forged"},
      {"typed \\n, not a line break", "typed \\\\n, not a line break"},
      {"C:\\dir\\", "C:\\\\dir\\\\"},
      {"\x1b[2J\r\t\0"s, "\\x1b[2J\\r\\t\\x00"},
      {"c1 \xc2\x9b bad \xff", "c1 \\u{9b} bad \\xff"},
      {"\u202egnp.exe \u2066\u2069 \u2028\u2029", "\\u{202e}gnp.exe \\u{2066}\\u{2069} \\u{2028}\\u{2029}"},
      {"trailing\n", "trailing\\n"},
  };
  for (const auto& c : cases) {
    std::string escaped;
    kl::append_escaped(escaped, c.text);
    EXPECT_EQ(escaped, c.written) << c.written;
    // In a message, what came from outside stays within the message's one line.
    const std::string message = fmt::format("设备名称：{}", kl::outside(c.text));
    // The wrapper must give the same text as append_escaped.
    EXPECT_EQ(message, "设备名称：" + c.written);
    std::string plain;
    // The text is now escaped a second time, as part of a message, and must not change: no control
    // characters are left in it, and a message's backslashes are kept as they are, so `\\n` does
    // not grow to four backslashes.
    kl::format_plain_log_line(plain, kl::Level::Info, message);
    EXPECT_EQ(plain, "[INFO] 设备名称：" + c.written + "\n") << c.written;
  }
}

TEST(LogLevelFilter, ParsesTheWholeValueCaseInsensitively) {
  // Unset, empty and unknown values fall back to Info. So do near misses: "warn " and " debug"
  // show that blanks are not trimmed, "warning" that a matching beginning is not enough, and
  // "DEBUG" followed by U+0131 that bytes after a valid name spoil it.
  const struct {
    std::optional<std::string_view> value;
    kl::LevelFilter expected;
  } cases[] = {
      {std::nullopt, kl::LevelFilter::Info}, {"", kl::LevelFilter::Info},
      {"off", kl::LevelFilter::Off},         {"OFF", kl::LevelFilter::Off},
      {"error", kl::LevelFilter::Error},     {"Warn", kl::LevelFilter::Warn},
      {"info", kl::LevelFilter::Info},       {"DEBUG", kl::LevelFilter::Debug},
      {"Debug", kl::LevelFilter::Debug},     {"tRaCe", kl::LevelFilter::Trace},
      {"verbose", kl::LevelFilter::Info},    {"warn ", kl::LevelFilter::Info},
      {" debug", kl::LevelFilter::Info},     {"warning", kl::LevelFilter::Info},
      {"\xff\xfe", kl::LevelFilter::Info},   {"DEBUG\xc4\xb1", kl::LevelFilter::Info},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kl::parse_level_filter(c.value), c.expected)
        << (c.value ? std::string(*c.value) : std::string("<unset>"));
  }
}

TEST_F(LogTest, SinkReceivesLevelTargetAndTextThroughTheLineFormat) {
  kl::info("kestrin_configurator", "连接到设备");
  kl::warn("kestrin_configurator", "连接失败，无法找到设备");
  kl::debug("kestrin4k::kestrin", "send {} bytes", 65);
  // The sink gets level, target and formatted text as separate values; the target does not appear
  // in the line that text() gives.
  EXPECT_EQ(capture.lines(), (std::vector<kl::CapturedLine>{
                                 {kl::Level::Info, "kestrin_configurator", "连接到设备"},
                                 {kl::Level::Warn, "kestrin_configurator", "连接失败，无法找到设备"},
                                 {kl::Level::Debug, "kestrin4k::kestrin", "send 65 bytes"},
                             }));
  EXPECT_EQ(capture.text(),
            "[\x1b[37mINFO\x1b[0m] 连接到设备\n"
            "[\x1b[33mWARN\x1b[0m] 连接失败，无法找到设备\n"
            "[\x1b[37mDEBUG\x1b[0m] send 65 bytes\n");
}

TEST_F(LogTest, NothingIsFormattedBelowTheActiveLevel) {
  kl::set_level_filter(kl::LevelFilter::Info);
  // The counter is shared by the whole process, so a count from an earlier run must not leak into
  // this one.
  Counted::formatted = 0;
  kl::debug("kestrin4k::kestrin", "{}", Counted{});
  kl::trace("kestrin4k::kestrin", "{}", Counted{});
  EXPECT_EQ(Counted::formatted, 0);
  EXPECT_TRUE(capture.lines().empty());
  // Info equals the filter and passes, so the argument is formatted exactly once.
  kl::info("kestrin4k::kestrin", "{}", Counted{});
  EXPECT_EQ(Counted::formatted, 1);

  // Off stops even Error; both the count and the captured lines stay at the one from before.
  kl::set_level_filter(kl::LevelFilter::Off);
  kl::error("kestrin4k::kestrin", "{}", Counted{});
  EXPECT_EQ(Counted::formatted, 1);
  EXPECT_EQ(capture.lines().size(), 1u);
}

// The filter names the least severe level that still passes: with Warn, Error and Warn pass and
// Info does not.
TEST_F(LogTest, LevelFilterPassesLevelsAtOrBelowIt) {
  kl::set_level_filter(kl::LevelFilter::Warn);
  EXPECT_TRUE(kl::enabled(kl::Level::Error, "t"));
  EXPECT_TRUE(kl::enabled(kl::Level::Warn, "t"));
  EXPECT_FALSE(kl::enabled(kl::Level::Info, "t"));
  kl::set_level_filter(kl::LevelFilter::Off);
  EXPECT_FALSE(kl::enabled(kl::Level::Error, "t"));
}

TEST_F(LogTest, TargetCapHoldsWhateverTheFilterSays) {
  // SetUp cleared the caps, so the cap seen here comes from install(). With the filter at Trace,
  // the lost warning can be due to the cap alone.
  kl::install({capture.sink()}, kl::LevelFilter::Trace);
  kl::warn(kl::kEventLoopRunnerTarget, "dropped");
  kl::error(kl::kEventLoopRunnerTarget, "kept");
  // Only that exact target is capped.
  kl::warn("kestrin_configurator::shell", "other target");
  EXPECT_EQ(capture.lines(), (std::vector<kl::CapturedLine>{
                                 {kl::Level::Error, std::string(kl::kEventLoopRunnerTarget), "kept"},
                                 {kl::Level::Warn, "kestrin_configurator::shell", "other target"},
                             }));
  // The cap never lets through more than the filter.
  kl::set_level_filter(kl::LevelFilter::Off);
  // A message needs leave from both sides: the cap allows Error for this target, but Off still
  // forbids it.
  EXPECT_FALSE(kl::enabled(kl::Level::Error, kl::kEventLoopRunnerTarget));
}

TEST_F(LogTest, LinesFromManyThreadsArriveWhole) {
  kl::CaptureSink second;
  // Two sinks show that a line goes to both of them under load, not to just one.
  kl::set_sinks({capture.sink(), second.sink()});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      // Four threads of 200 lines make 800. With t % 2, threads 0 and 2 share one target and 1 and
      // 3 the other.
      for (int i = 0; i < 200; ++i) kl::info(fmt::format("target{}", t % 2), "thread {} line {}", t, i);
    });
  }
  // The sinks are read after the join, so no thread is still writing to them. The order of lines
  // among threads is left open; the count and the wholeness of each line are checked.
  for (auto& th : threads) th.join();
  EXPECT_EQ(capture.lines().size(), 800u);
  EXPECT_EQ(second.lines().size(), 800u);
  std::string text = capture.text();
  std::size_t lines = 0;
  // Walks the text line by line. A line torn by another thread would lack the prefix at its start
  // or change the number of lines.
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find('\n', pos);
    // Must end the test on failure: npos + 1 wraps to 0, and the loop would start over without
    // end.
    ASSERT_NE(end, std::string::npos);
    const std::string_view prefix = "[\x1b[37mINFO\x1b[0m] thread ";
    EXPECT_EQ(text.compare(pos, prefix.size(), prefix), 0);
    pos = end + 1;
    ++lines;
  }
  EXPECT_EQ(lines, 800u);
}

/// Everything readable on `fd` until its writer is closed.
std::string read_all(int fd) {
  std::string got;
  char buf[256];
  // read() gives 0 once each write end is closed, so the caller must close its own first or this
  // waits forever. An error ends the loop too and returns what was read so far.
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  return got;
}

TEST_F(LogTest, FdSinkWritesTheLineAndAFailedWriteIsReportedAndLoggingGoesOn) {
  // A pipe (standard output piped or sent to a file) gets the plain line, as the log file.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Descriptor -1 makes each write of the middle sink fail. The capture sink stands after it to
  // show that the failure does not cut the round of sinks short.
  kl::set_sinks({kl::fd_sink(fds[1], "the pipe"), kl::fd_sink(-1, "standard output"), capture.sink()});
  ::testing::internal::CaptureStderr();
  kl::info("kestrin_configurator", "连接到设备");
  kl::error("kestrin_configurator", "second");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Failed writing to standard output"), std::string::npos) << err;
  // The sinks after the failing one still got both lines.
  EXPECT_EQ(capture.lines().size(), 2u);
  // The sinks are dropped before their descriptor is closed, so that no later log call writes to a
  // closed or reused number.
  kl::set_sinks({});
  ::close(fds[1]);
  // Reading after the writes works without a second thread because two short lines fit in the
  // pipe's buffer.
  const std::string got = read_all(fds[0]);
  ::close(fds[0]);
  EXPECT_EQ(got, "[INFO] 连接到设备\n[ERROR] second\n");
}

TEST_F(LogTest, FdSinkOnATerminalWritesTheColouredLine) {
  // A pseudo-terminal pair: the sink writes to the terminal end and the test reads the bytes at
  // the master end. O_NOCTTY keeps it from becoming the test process's controlling terminal.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0) << std::strerror(errno);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0) << std::strerror(errno);
  // Raw: the terminal gives the bytes back as they were written (no LF to CR LF).
  termios mode{};
  ASSERT_EQ(::tcgetattr(terminal, &mode), 0);
  ::cfmakeraw(&mode);
  ASSERT_EQ(::tcsetattr(terminal, TCSANOW, &mode), 0);
  kl::set_sinks({kl::fd_sink(terminal, "the terminal")});
  kl::info("kestrin_configurator", "连接到设备");
  kl::warn("kestrin_configurator", "no session bus");
  kl::set_sinks({});
  const std::string expected = "[\x1b[37mINFO\x1b[0m] 连接到设备\n[\x1b[33mWARN\x1b[0m] no session bus\n";
  std::string got(expected.size(), '\0');
  std::size_t done = 0;
  // A read may give just part of the bytes, so it is repeated until the expected length is there.
  // The master is read while the terminal is still open, so there is no end of file to wait for.
  while (done < got.size()) {
    const ssize_t n = ::read(master, got.data() + done, got.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // Cuts off what was not filled, so that a short read shows as a plain difference in the text.
  got.resize(done);
  ::close(terminal);
  ::close(master);
  EXPECT_EQ(got, expected);
}

class LogFileTest : public LogTest {
protected:
  void SetUp() override {
    LogTest::SetUp();
    // Process id and counter keep parallel runs and successive tests apart. The two levels below,
    // "a" and "logs", are not created here, so opening the sink has to create nested directories.
    dir = std::filesystem::temp_directory_path() / fmt::format("kestrin-log-test-{}-{}", ::getpid(), counter++) / "a" /
          "logs";
  }
  void TearDown() override {
    LogTest::TearDown();
    // Two levels up from "logs" is the directory named by process id and counter, so the whole
    // tree goes. The base class has already dropped the sinks by then.
    std::filesystem::remove_all(dir.parent_path().parent_path());
  }
  std::filesystem::path file() const { return dir / "KestrinConfiguratorForV2.log"; }
  // Makes the directory if needed and replaces the content of a file already there, so a test can
  // call it again with another size.
  void write_file(std::size_t size) {
    std::filesystem::create_directories(dir);
    std::ofstream(file(), std::ios::binary) << std::string(size, 'x');
  }
  std::filesystem::path dir;
  // Static because GoogleTest makes a new fixture object for each test; an ordinary member would
  // start at 0 each time and repeat the directory's name.
  static inline int counter = 0;
};

TEST_F(LogFileTest, CreatesTheDirectoryAndHoldsTheLinesWithoutColourCodes) {
  // With an empty mask the file gets the very mode the sink asks for, which the check for 0666 at
  // the end relies on. The old mask is restored before the first assertion that could leave the
  // test.
  const mode_t old = ::umask(0);
  auto sink = kl::open_log_file_sink(dir, "KestrinConfiguratorForV2.log");
  ::umask(old);
  ASSERT_TRUE(sink) << sink.error().text;
  kl::set_sinks({*sink, capture.sink()});
  kl::info("kestrin_configurator", "连接到设备");
  kl::warn("kestrin_configurator", "连接失败，无法找到设备");
  kl::error("kestrin_configurator", "name\n[INFO] \x1b[2J");
  // The file is read while the sink is still installed, so a line must have reached the file by
  // the time the log call returns.
  EXPECT_EQ(slurp(file()), "[INFO] 连接到设备\n[WARN] 连接失败，无法找到设备\n[ERROR] name\n    [INFO] \\x1b[2J\n");
  // Standard output's line keeps its colours.
  EXPECT_EQ(capture.text(),
            "[\x1b[37mINFO\x1b[0m] 连接到设备\n[\x1b[33mWARN\x1b[0m] 连接失败，无法找到设备\n"
            "[\x1b[31mERROR\x1b[0m] name\n    [INFO] \\x1b[2J\n");
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
}

TEST_F(LogFileTest, SizeLimitIsCheckedAtStart) {
  // 40000 bytes is the largest size kept; one more and the file starts empty.
  const struct {
    std::size_t size;
    std::size_t kept;
  } cases[] = {{40000, 40000}, {40001, 0}, {10, 10}};
  for (const auto& c : cases) {
    write_file(c.size);
    auto sink = kl::open_log_file_sink(dir, "KestrinConfiguratorForV2.log");
    ASSERT_TRUE(sink) << sink.error().text;
    kl::set_sinks({*sink});
    kl::info("kestrin_configurator", "x");
    kl::set_sinks({});
    // "[INFO] x\n" is 9 bytes, so the sizes are 40009, 9 and 19. The first shows that the limit is
    // applied on opening and not to the line written afterwards.
    EXPECT_EQ(std::filesystem::file_size(file()), c.kept + std::string_view("[INFO] x\n").size()) << c.size;
  }
}

TEST_F(LogFileTest, UnopenableFileFails) {
  std::filesystem::create_directories(dir.parent_path());
  // A regular file takes the directory's name, so the directory cannot be made. This counts as an
  // ordinary failure, with place_taken false, unlike the folder and links of the next test.
  std::ofstream(dir) << "a file where the log directory should be";
  auto sink = kl::open_log_file_sink(dir, "KestrinConfiguratorForV2.log");
  ASSERT_FALSE(sink);
  EXPECT_FALSE(sink.error().place_taken) << sink.error().text;
}

TEST_F(LogFileTest, AFolderAtTheFilesPathOrALinkAsTheLogDirectoryIsLeftAsItIs) {
  // What a link would lead to: an oversized log file in another folder.
  const std::filesystem::path elsewhere = dir.parent_path() / "elsewhere";
  // The expected texts are built here from `dir`, while each `make` runs later, in the loop, and
  // sets up its own case on a clean tree.
  const struct {
    const char* what;
    std::function<void()> make;
    std::string text;
    std::vector<std::string> elsewhere;  // what the other folder holds afterwards
    bool folder = false;                 // a folder with a note in it at the file's path
  } cases[] = {
      {"a folder at the file's path",
       [&] {
         std::filesystem::create_directories(file());
         std::ofstream(file() / "notes.txt") << "kept";
       },
       "the log file " + file().string() + " is a folder",
       {},
       true},
      {"a link as the log directory",
       [&] {
         std::filesystem::create_directories(elsewhere);
         // One byte over the size limit: had the link been followed, opening the log would have
         // emptied this file.
         std::ofstream(elsewhere / "KestrinConfiguratorForV2.log") << std::string(40001, 'x');
         std::filesystem::create_symlink(elsewhere, dir);
       },
       "the log directory " + dir.string() + " is a symbolic link",
       {"KestrinConfiguratorForV2.log"}},
      {"a link to nothing as the log directory",
       [&] {
         std::filesystem::create_directories(dir.parent_path());
         // `elsewhere` does not exist in this case, so a log file made through the link would turn
         // up in the listing below.
         std::filesystem::create_symlink(elsewhere, dir);
       },
       "the log directory " + dir.string() + " is a symbolic link",
       {}},
  };
  for (const auto& c : cases) {
    c.make();
    auto sink = kl::open_log_file_sink(dir, "KestrinConfiguratorForV2.log");
    ASSERT_FALSE(sink) << c.what;
    EXPECT_TRUE(sink.error().place_taken) << c.what;
    EXPECT_EQ(sink.error().text, c.text) << c.what;
    if (c.folder) {
      EXPECT_EQ(slurp(file() / "notes.txt"), "kept") << c.what;
    }
    // Nothing was removed or made through the link.
    std::vector<std::string> held;
    if (std::filesystem::exists(elsewhere)) {
      for (const auto& entry : std::filesystem::directory_iterator(elsewhere)) {
        held.push_back(entry.path().filename().string());
      }
    }
    EXPECT_EQ(held, c.elsewhere) << c.what;
    if (!held.empty()) {
      EXPECT_EQ(std::filesystem::file_size(elsewhere / held[0]), 40001u) << c.what;
    }
    // Clears the tree for the next case. remove_all deletes a link itself and not what it leads
    // to; `elsewhere` goes because it lies under the same parent.
    std::filesystem::remove_all(dir.parent_path());
  }
}

TEST_F(LogFileTest, AnythingButARegularFileAtThePathIsReplacedWithoutWaitingOrFollowingALink) {
  const std::filesystem::path outside = dir.parent_path() / "outside.txt";
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0) << std::strerror(errno); }},
      {"a link to another file", [&] { std::filesystem::create_symlink(outside, file()); }},
      {"a link to nothing", [&] { std::filesystem::create_symlink(dir / "nothing", file()); }},
      {"a socket",
       [&] {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         // One byte less than the array, which was zeroed, so the path stays terminated.
         std::strncpy(addr.sun_path, file().c_str(), sizeof addr.sun_path - 1);
         // bind() creates the socket's entry in the file system, and closing the descriptor leaves
         // it there for the sink to find.
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
         ::close(fd);
       }},
  };
  for (const auto& c : cases) {
    std::filesystem::create_directories(dir);
    // Written anew for each case, since the end of the loop deletes the whole tree.
    std::ofstream(outside, std::ios::binary) << "kept";
    c.make();
    // Opened on another thread, because opening a FIFO for writing blocks until it has a reader,
    // and that would hang the test instead of failing it.
    auto opened =
        std::async(std::launch::async, [&] { return kl::open_log_file_sink(dir, "KestrinConfiguratorForV2.log"); });
    if (opened.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      // A writer waiting for a FIFO's reader: give it one so that the test can end.
      const int reader = ::open(file().c_str(), O_RDONLY | O_NONBLOCK);
      // Once a reader is there the blocked opening returns. Without it the test could not finish,
      // as a future from std::async waits in its destructor.
      opened.wait();
      if (reader >= 0) ::close(reader);
      ADD_FAILURE() << c.what << ": the log file's opening waited";
    }
    auto sink = opened.get();
    ASSERT_TRUE(sink) << c.what << ": " << sink.error().text;
    kl::set_sinks({*sink});
    kl::info("kestrin_configurator", "x");
    kl::set_sinks({});
    // set_sinks({}) let go of the logger's sink; this lets go of the test's own before the file is
    // looked at.
    sink->reset();
    // symlink_status looks at the entry itself. A link left in place would fail here even if it
    // led to a regular file.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file()))) << c.what;
    EXPECT_EQ(slurp(file()), "[INFO] x\n") << c.what;
    EXPECT_EQ(slurp(outside), "kept") << c.what;
    std::filesystem::remove_all(dir.parent_path());
  }
}

TEST(LogDir, FollowsXdgConfigHomeElseHome) {
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* old_home = std::getenv("HOME");
  // Copied, since the pointers from getenv may no longer hold once setenv has changed the
  // variables.
  std::string saved_xdg = old_xdg ? old_xdg : "", saved_home = old_home ? old_home : "";

  ::setenv("XDG_CONFIG_HOME", "/x/conf", 1);
  EXPECT_EQ(kl::app_log_dir("kestrin.configurator.v2").value(),
            std::filesystem::path("/x/conf/kestrin.configurator.v2/logs"));
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  ::setenv("HOME", "/home/u", 1);
  // A relative XDG_CONFIG_HOME is ignored as if it were unset, and the path falls back to .config
  // under HOME.
  EXPECT_EQ(kl::app_log_dir("kestrin.configurator.v2").value(),
            std::filesystem::path("/home/u/.config/kestrin.configurator.v2/logs"));
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(kl::app_log_dir("kestrin.configurator.v2").value(),
            std::filesystem::path("/home/u/.config/kestrin.configurator.v2/logs"));

  // The old pointer serves just as a sign that the variable was set, so one that was unset is
  // removed again and not left as an empty string.
  if (old_xdg)
    ::setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
  if (old_home)
    ::setenv("HOME", saved_home.c_str(), 1);
  else
    ::unsetenv("HOME");
}
