// The shell's pure parts: the command line, the second-launch line, the bus names, the
// navigation rules, the page's own scheme, the delivery of native messages to the page and
// the window's fit into the work area.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_line_texts.hpp"
#include "shell/command_line.hpp"
#include "shell/fatal_dialog.hpp"
#include "shell/gtk_desktop.hpp"
#include "shell/page_files.hpp"
#include "shell/single_instance.hpp"
#include "shell/web_view.hpp"
#include "shell/window_fit.hpp"

namespace {

using namespace kestrin_configurator::shell;
using namespace command_line_texts;

TEST(CommandLine, HelpAndVersionTexts) {
  EXPECT_EQ(usage_text(), kUsage);
  EXPECT_EQ(version_text(), kVersion);
}

TEST(CommandLine, TheFirstOptionDecidesAndArgumentsStartTheProgram) {
  const std::string version = kVersion;
  const struct {
    std::vector<std::string> args;
    std::optional<int> status;
    std::string out;
    std::string err;
  } cases[] = {
      {{}, std::nullopt, "", ""},
      {{"plain", "two words"}, std::nullopt, "", ""},
      {{"-"}, std::nullopt, "", ""},
      {{"--", "--help", "-x"}, std::nullopt, "", ""},
      {{"--help"}, 0, kUsage, ""},
      {{"-h"}, 0, kUsage, ""},
      {{"--he"}, 0, kUsage, ""},
      {{"--version"}, 0, version, ""},
      {{"--vers"}, 0, version, ""},
      {{"plain", "--version"}, 0, version, ""},
      {{"--version", "--help"}, 0, version, ""},
      {{"--help", "--bogus"}, 0, kUsage, ""},
      {{"--bogus"}, 2, "", unknown_option("--bogus")},
      {{"--bogus", "--help"}, 2, "", unknown_option("--bogus")},
      {{"--bogus=1"}, 2, "", unknown_option("--bogus=1")},
      {{"--help=1"}, 2, "", unknown_option("--help=1")},
      {{"-x"}, 2, "", unknown_option("-x")},
      {{"-V"}, 2, "", unknown_option("-V")},
      {{"-xh"}, 2, "", unknown_option("-x")},
      {{"-hx"}, 0, kUsage, ""},
      {{"plain", "-x"}, 2, "", unknown_option("-x")},
      // The modes the program starts itself in are not a user's (OwnChildModes below).
      {{"--fatal-dialog"}, 2, "", unknown_option("--fatal-dialog")},
      {{"--name-crash-frames"}, 2, "", unknown_option("--name-crash-frames")},
      {{"--fatal-dialog", "plain"}, 2, "", unknown_option("--fatal-dialog")},
      {{"plain", "--name-crash-frames"}, 2, "", unknown_option("--name-crash-frames")},
  };
  ::unsetenv(kOwnChildVariable);
  for (const auto& c : cases) {
    std::vector<std::string> strings{"/usr/bin/kestrin-configurator"};
    strings.insert(strings.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (auto& a : strings) argv.push_back(a.data());
    const std::vector<char*> before = argv;
    argv.push_back(nullptr);
    std::ostringstream out;
    std::ostringstream err;
    const std::string line = ::testing::PrintToString(c.args);
    EXPECT_EQ(answer_command_line(static_cast<int>(strings.size()), argv.data(), out, err), c.status) << line;
    EXPECT_EQ(out.str(), c.out) << line;
    EXPECT_EQ(err.str(), c.err) << line;
    // The list handed to a running instance keeps its order.
    EXPECT_EQ(std::vector<char*>(argv.begin(), argv.end() - 1), before) << line;
  }
}

/// Answers a command line of `args` after the program's path.
std::optional<int> answer(std::vector<std::string> args, std::ostream& out, std::ostream& err) {
  args.insert(args.begin(), "/usr/bin/kestrin-configurator");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return answer_command_line(static_cast<int>(args.size()), argv.data(), out, err);
}

TEST(CommandLine, TheProgramsOwnModesStartOnlyAChildTheProgramStarted) {
  const std::string parent = std::to_string(::getppid());
  const struct {
    std::optional<std::string> variable;
    std::vector<std::string> args;
    bool started;
  } cases[] = {
      {parent, {"--fatal-dialog"}, true},
      {parent, {"--name-crash-frames"}, true},
      {parent, {"--fatal-dialog", "plain"}, false},
      {parent, {"--fatal"}, false},
      {std::nullopt, {"--fatal-dialog"}, false},
      {"", {"--name-crash-frames"}, false},
      // Inherited from further up: the program's child's own children.
      {std::to_string(::getpid()), {"--fatal-dialog"}, false},
      {parent + "0", {"--name-crash-frames"}, false},
  };
  for (const auto& c : cases) {
    if (c.variable) {
      ::setenv(kOwnChildVariable, c.variable->c_str(), 1);
    } else {
      ::unsetenv(kOwnChildVariable);
    }
    std::ostringstream out;
    std::ostringstream err;
    const std::string line = c.variable.value_or("(unset)") + " " + ::testing::PrintToString(c.args);
    const std::optional<int> status = answer(c.args, out, err);
    if (c.started) {
      EXPECT_EQ(status, std::nullopt) << line;
      EXPECT_EQ(err.str(), "") << line;
    } else {
      EXPECT_EQ(status, 2) << line;
      EXPECT_EQ(err.str(), unknown_option(c.args[0])) << line;
    }
    EXPECT_EQ(out.str(), "") << line;
  }
  ::unsetenv(kOwnChildVariable);
}

TEST(CommandLine, AnAnswerThatCannotBeWrittenEndsWithOneAndOneLineOnStandardError) {
  // A stream buffer that fails as a write to /dev/full does.
  struct Full : std::streambuf {
    int overflow(int) override {
      errno = ENOSPC;
      return traits_type::eof();
    }
    std::streamsize xsputn(const char*, std::streamsize) override {
      errno = ENOSPC;
      return 0;
    }
  };
  for (const char* option : {"--help", "--version"}) {
    Full full;
    std::ostream out(&full);
    std::ostringstream err;
    EXPECT_EQ(answer({option}, out, err), 1) << option;
    EXPECT_EQ(err.str(), kWriteErrorFull) << option;
  }
}

TEST(SecondLaunch, BusNamesFollowTheApplicationIdentifier) {
  EXPECT_EQ(bus_id("kestrin.configurator.v2"), "kestrin_configurator_v2");
  EXPECT_EQ(bus_id("a-b.c"), "a_b_c");
  EXPECT_EQ(bus_name("kestrin.configurator.v2"), "org.kestrin_configurator_v2.SingleInstance");
  EXPECT_EQ(object_path("kestrin.configurator.v2"), "/org/kestrin_configurator_v2/SingleInstance");
}

TEST(SecondLaunch, ArgumentsInDebugForm) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir", R"("C:\\dir")"},
      {"a\tb\nc\rd", R"("a\tb\nc\rd")"},
      {std::string("nul\0end", 7), R"("nul\0end")"},
      {"\x1b[31m", R"("\u{1b}[31m")"},
      {"\x7f", R"("\u{7f}")"},
      {"\xc2\x85", R"("\u{85}")"},
      {"连接到设备", "\"连接到设备\""},
      {"it's", R"("it's")"},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_quoted(c.in), c.out) << c.in;
}

TEST(SecondLaunch, TheRunningInstancesLine) {
  EXPECT_EQ(
      second_instance_line("KestrinConfiguratorForV2", {"/usr/bin/kestrin-configurator", "--x", "a b"}, "/home/u"),
      "KestrinConfiguratorForV2, [\"/usr/bin/kestrin-configurator\", \"--x\", \"a b\"], /home/u\n");
  EXPECT_EQ(second_instance_line("KestrinConfiguratorForV2", {}, ""), "KestrinConfiguratorForV2, [], \n");
}

// The engine's own chooser keeps only the MIME types of an accept list: the firmware
// upload's ".bin" gave no filter at all.
TEST(FileInput, TheDialogFiltersByTheExtensionsOfTheAcceptList) {
  const struct {
    const char* accept;
    const char* request;
  } cases[] = {
      {".bin", R"({"kind":"open_file","filters":[{"label":"*.bin","extensions":["bin"]}]})"},
      {" .bin , image/png,.hex,.bin",
       R"({"kind":"open_file","filters":[{"label":"*.bin *.hex","extensions":["bin","hex"]}]})"},
      {"image/png", R"({"kind":"open_file","filters":[]})"},
      {"", R"({"kind":"open_file","filters":[]})"},
      {".,", R"({"kind":"open_file","filters":[]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_input_request(c.accept).dump(), c.request) << c.accept;
}

TEST(Navigation, OnlyOurOwnPageLoadsAndWebLinksTheUserClickedGoToTheBrowser) {
  const struct {
    const char* uri;
    bool new_window;
    bool user_clicked;
    Navigation verdict;
  } cases[] = {
      {"kestrin://app/index.html", false, false, Navigation::Allow},
      {"kestrin://app/", false, true, Navigation::Allow},
      {"KESTRIN://APP/index.html", false, false, Navigation::Allow},
      {"kestrin://app/index.html", true, true, Navigation::Refuse},
      {"kestrin://other/index.html", false, false, Navigation::Refuse},
      {"https://www.example.com/download", false, true, Navigation::OpenExternally},
      {"http://www.example.com/", true, true, Navigation::OpenExternally},
      {"http://www.example.com/", true, false, Navigation::Refuse},  // a new window no user asked for
      {"https://www.example.com/", false, false, Navigation::Refuse},
      {"file:///etc/passwd", false, true, Navigation::Refuse},
      {"file:///etc/passwd", true, true, Navigation::Refuse},
      {"about:blank", false, false, Navigation::Refuse},
      {"data:text/html,<script>1</script>", false, true, Navigation::Refuse},
      {"javascript:alert(1)", false, true, Navigation::Refuse},
      {"not a uri", false, true, Navigation::Refuse},
      {"https:///nohost", true, true, Navigation::Refuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(navigation_verdict(c.uri, c.new_window, c.user_clicked), c.verdict) << c.uri;
  }
}

TEST(Navigation, ALinkOpensOnlyOnAFreshInputOfTheUserWhichItTakes) {
  using Clock = UserInput::Clock;
  const Clock::time_point t0{};
  const auto at = [&](std::chrono::milliseconds ms) { return t0 + ms; };
  using std::chrono::milliseconds;
  enum Step { Press, Release, Key, Take };
  const struct {
    const char* what;
    std::vector<std::pair<Step, milliseconds>> steps;
    std::vector<bool> taken;  // what each Take answers, in order
  } cases[] = {
      {"no input", {{Take, milliseconds(0)}}, {false}},
      {"a click", {{Press, milliseconds(0)}, {Release, milliseconds(5)}, {Take, milliseconds(40)}}, {true}},
      {"a click opens one link",
       {{Press, milliseconds(0)}, {Release, milliseconds(5)}, {Take, milliseconds(40)}, {Take, milliseconds(41)}},
       {true, false}},
      {"a release without its press", {{Release, milliseconds(0)}, {Take, milliseconds(1)}}, {false}},
      {"a press not yet released", {{Press, milliseconds(0)}, {Take, milliseconds(1)}}, {false}},
      {"a key", {{Key, milliseconds(0)}, {Take, milliseconds(9000)}}, {true}},
      {"at the end of its time", {{Key, milliseconds(0)}, {Take, milliseconds(10000)}}, {true}},
      {"after its time", {{Key, milliseconds(0)}, {Take, milliseconds(10001)}}, {false}},
      {"a lapsed input is gone",
       {{Key, milliseconds(0)}, {Take, milliseconds(20000)}, {Take, milliseconds(20001)}},
       {false, false}},
      {"each input one link",
       {{Key, milliseconds(0)}, {Take, milliseconds(1)}, {Key, milliseconds(2)}, {Take, milliseconds(3)}},
       {true, true}},
  };
  for (const auto& c : cases) {
    UserInput input;
    std::vector<bool> taken;
    for (const auto& [step, time] : c.steps) {
      switch (step) {
        case Press: input.button_pressed(); break;
        case Release: input.button_released(at(time)); break;
        case Key: input.key_pressed(at(time)); break;
        case Take: taken.push_back(input.take(at(time))); break;
      }
    }
    EXPECT_EQ(taken, c.taken) << c.what;
  }
}

TEST(PageScheme, ServesTheEmbeddedFilesByPathWithTheirTypes) {
  const PageResponse index = page_response("kestrin://app/index.html");
  EXPECT_EQ(index.status, 200u);
  EXPECT_EQ(index.content_type, "text/html");
  EXPECT_NE(index.body.find("<html"), std::string::npos);
  EXPECT_EQ(page_response("kestrin://app/").body, index.body);
  EXPECT_EQ(page_response("kestrin://app/favicon.ico").content_type, "image/x-icon");
  for (const char* uri : {"kestrin://app/missing.js", "kestrin://elsewhere/index.html", "https://app/index.html"}) {
    EXPECT_EQ(page_response(uri).status, 404u) << uri;
  }
}

TEST(PageScheme, EveryEmbeddedFileDecodesToItsSizeAndTheTableIsSorted) {
  const auto files = page_files();
  ASSERT_FALSE(files.empty());
  bool has_script = false;
  bool has_style = false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(files[i - 1].path, files[i].path);
    }
    auto bytes = decompress(files[i]);
    ASSERT_TRUE(bytes.has_value()) << files[i].path;
    EXPECT_EQ(bytes->size(), files[i].original_size);
    EXPECT_EQ(find_page_file(files[i].path), &files[i]);
    has_script = has_script || mime_type(files[i].path) == "text/javascript";
    has_style = has_style || mime_type(files[i].path) == "text/css";
  }
  EXPECT_TRUE(has_script);
  EXPECT_TRUE(has_style);
  EXPECT_EQ(find_page_file("/index"), nullptr);
}

TEST(PageScheme, MimeTypesByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-4f2a.js", "text/javascript"},
      {"/assets/a.CSS", "text/css"},
      {"/favicon.ico", "image/x-icon"},
      {"/a.svg", "image/svg+xml"},
      {"/f.woff2", "font/woff2"},
      {"/noext", "application/octet-stream"},
      {"/dir.v2/noext", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(mime_type(path), type) << path;
}

TEST(Delivery, TheMessageIsOneJsonStringLiteralNeverSplicedScript) {
  const std::string text = R"({"id":1,"ok":"</script>\"); alert(1); (\"","x":"é 连 )"
                           "\u2028"
                           R"("})";
  const std::string script = delivery_script(text);
  // A plain call of the door's method with one literal, nothing around it: the engine runs
  // that form without compiling a program for each message.
  const std::string head = "window.__kestrinBridge.receive(";
  ASSERT_EQ(script.rfind(head, 0), 0u);
  ASSERT_EQ(script.substr(script.size() - 2), ");");
  const std::string literal = script.substr(head.size(), script.size() - head.size() - 2);
  for (unsigned char c : literal) EXPECT_LT(c, 0x80) << "only ASCII reaches the script";
  EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(), text);
}

TEST(Delivery, TheLiteralIsTheJsonLibrarysAsciiDumpByteForByte) {
  // Every kind of character the one-pass writer handles, and texts that are not UTF-8
  // (each bad byte then becomes U+FFFD, as the library writes it).
  const std::string cases[] = {
      "",
      R"({"id":7,"ok":"0.1.1"})",
      std::string("\x00\x01\x1f\x7f \b\t\n\f\r \" \\ / ", 17),
      "\xc2\xa9 \xe8\xbf\x9e \xe2\x80\xa8 \xef\xbf\xbf \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf",
      "\xc3",              // cut short
      "a\xc3(b",           // a bad continuation byte
      "\xc0\xaf",          // overlong
      "\xe0\x80\xaf",      // overlong
      "\xed\xa0\x80",      // a surrogate
      "\xf4\x90\x80\x80",  // above U+10FFFF
      "\xfc\x84\x80\x80",  // no lead byte
      "\x80 \xff",
  };
  for (const std::string& text : cases) {
    const std::string want = "window.__kestrinBridge.receive(" +
                             nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + ");";
    EXPECT_EQ(delivery_script(text), want)
        << nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  }
}

TEST(Delivery, SeveralMessagesAreOneDeliveryAfterAnotherInTheirOrder) {
  const std::vector<std::string> texts = {R"({"event":"iap_process","payload":[60,1]})",
                                          R"({"event":"iap_process","payload":[120,1]})", R"({"id":9,"ok":null})"};
  EXPECT_EQ(delivery_script(texts), delivery_script(texts[0]) + delivery_script(texts[1]) + delivery_script(texts[2]));
  // One text alone keeps the plain form of a single delivery.
  EXPECT_EQ(delivery_script(std::vector<std::string>{texts[2]}), delivery_script(texts[2]));
  EXPECT_EQ(delivery_script(std::vector<std::string>{}), "");
}

TEST(Delivery, TheBridgeScriptHoldsItsTokenAndTheHandlerName) {
  const std::string script = bridge_script("0123abcd");
  EXPECT_NE(script.find("\"0123abcd\""), std::string::npos);
  EXPECT_NE(script.find("messageHandlers.kestrin"), std::string::npos);
  EXPECT_NE(script.find("__kestrinBridge"), std::string::npos);
}

TEST(WindowFit, TheSizeShrinksWhereItAndItsDecorationsDoNotFitAndThePlaceMovesInside) {
  const struct {
    Size asked;
    Size decorations;
    Area area;
    Point at;  // the window's top-left corner before
    Size size;
    Point inside;
  } cases[] = {
      // The keyboard's size on a 1280 x 800 screen with a 37 px title bar: it fits.
      {{1200, 750}, {0, 37}, {0, 0, 1280, 800}, {0, 0}, {1200, 750}, {0, 0}},
      // ... placed at the middle: moved back so that its right and bottom ends are inside.
      {{1200, 750}, {0, 37}, {0, 0, 1280, 800}, {240, 100}, {1200, 750}, {80, 13}},
      // A 768 px high screen: 750 px and the title bar do not fit, the content gets 731.
      {{1200, 750}, {0, 37}, {0, 0, 1366, 768}, {0, 0}, {1200, 731}, {0, 0}},
      // A window manager's frame around it, in a work area below a 32 px panel.
      {{1200, 750}, {4, 30}, {0, 32, 1024, 736}, {100, 0}, {1020, 706}, {0, 32}},
      // A second monitor to the right of the first.
      {{800, 600}, {0, 0}, {1920, 0, 1024, 700}, {2500, 300}, {800, 600}, {2144, 100}},
      // No room at all: one pixel, at the area's corner.
      {{800, 600}, {10, 40}, {0, 0, 5, 20}, {50, 50}, {1, 1}, {0, 0}},
  };
  for (const auto& c : cases) {
    const Size size = fit_size(c.asked, c.decorations, c.area);
    EXPECT_EQ(size, c.size) << c.asked.width << "x" << c.asked.height << " in " << c.area.width << "x" << c.area.height;
    const Size outer{size.width + c.decorations.width, size.height + c.decorations.height};
    EXPECT_EQ(fit_origin(c.at, outer, c.area), c.inside) << c.at.x << "," << c.at.y;
  }
}

TEST(WindowFit, UnderWaylandAGrownSizeLeavesWhereItCouldPassTheAreaFromACentredPlace) {
  const struct {
    Size placed;  // with decorations, as it was shown
    Size outer;   // asked for now, with decorations
    Area area;
    bool leaves;
  } cases[] = {
      // The keyboard's size from the start's on 1280 x 800: centred at x 240 it would end at
      // 1440.
      {{800, 637}, {1200, 787}, {0, 0, 1280, 800}, true},
      // ... fits from the centre: 240 + 1040 = 1280 wide, 81 + 718 = 799 high.
      {{800, 637}, {1040, 718}, {0, 0, 1280, 800}, false},
      {{800, 637}, {1041, 718}, {0, 0, 1280, 800}, true},
      {{800, 637}, {1040, 720}, {0, 0, 1280, 800}, true},
      // The keyboard's size on a large output: fits.
      {{800, 637}, {1200, 787}, {0, 0, 1920, 1080}, false},
      // Smaller or as large as placed: always stays.
      {{1200, 787}, {800, 637}, {0, 0, 1280, 800}, false},
      {{1024, 700}, {1024, 700}, {0, 0, 1024, 700}, false},
      // Larger than the area: never whole without being maximized, shown or not.
      {{1201, 787}, {1201, 787}, {0, 0, 1200, 900}, true},
      {{800, 637}, {1200, 787}, {0, 0, 1024, 700}, true},
      // A second monitor: only the area's size counts, not where it lies.
      {{800, 637}, {1000, 687}, {1280, 0, 1280, 800}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(grown_size_leaves(c.placed, c.outer, c.area), c.leaves)
        << c.placed.width << "x" << c.placed.height << " to " << c.outer.width << "x" << c.outer.height << " in "
        << c.area.width << "x" << c.area.height;
  }
}

TEST(WindowIcon, TheThreeSizesAreCompiledInAsPngFiles) {
  std::vector<std::string> paths;
  for (const PageFile& file : icon_files()) {
    paths.emplace_back(file.path);
    auto bytes = decompress(file);
    ASSERT_TRUE(bytes.has_value()) << file.path;
    EXPECT_EQ(bytes->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << file.path;
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"/128.png", "/48.png", "/64.png"}));
}

}  // namespace
