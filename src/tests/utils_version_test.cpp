/*
 * Follows the update check from the JSON release list to the question shown to the user. Lists are
 * read and written as JSON, fetched through Version::get from a loopback server, compared with the
 * running version and logged, and the maker's page is opened only after a yes. kRelease serves
 * both the JSON and the fetch tests, while release() makes entries of which only the version
 * matters. The expected results of check_update depend on the application version that
 * UpdateRequest.AddressAndQuery pins.
 */
#include "utils/version.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "kestrin/log.hpp"
#include "kestrin/record/debug_text.hpp"
#include "kestrin/record/json.hpp"
#include "utils/build_settings.hpp"
#include "utils_loopback_server.hpp"

namespace {

using namespace std::chrono_literals;
using kestrin_configurator::check_update;
using kestrin_configurator::Version;
using kestrin_configurator::error::to_ipc_error;
using kestrin_configurator::utils::HttpClient;
using test_support::LoopbackHttpServer;

// One entry without the list's brackets, so each user wraps it in "[" and "]". It covers both ways
// a platform can be missing: macos-app is left out and windows-x86_64 is null.
const char* kRelease = R"({"version":"1.0.4","infomation":{"notes":"fixes","date":"2024-05-01",)"
                       R"("platforms":{"linux-appimage":{"hash":"ab","url":"https://x/a.AppImage"},)"
                       R"("windows-x86_64":null}}})";

Version release(std::string v) {
  Version r;
  r.version = std::move(v);
  return r;
}

// A struct is read from an object, with keys in any order and unknown ones skipped, or from an
// array by position. In [null,null,{"hash":"h","url":"u"}] the places are macos, linux and
// windows, so the last one is filled. A missing, repeated or wrongly typed field fails the whole
// list.
TEST(VersionJson, Reading) {
  struct Case {
    std::string text;
    std::string error;  // empty: read
  };
  const std::vector<Case> cases{
      {std::string("[") + kRelease + "]", ""},
      {"[]", ""},
      {R"([{"infomation":{"platforms":{},"date":"d","notes":"n","extra":1},"version":"2.0"}])", ""},
      {R"([["2.0",["n","d",[null,null,{"hash":"h","url":"u"}]]]])", ""},
      {R"([{"version":"2.0","infomation":{"date":"d","platforms":{}}}])", "missing field `notes`"},
      {R"([{"version":"2.0","version":"2.1","infomation":{"notes":"n","date":"d","platforms":{}}}])",
       "duplicate field `version`"},
      {R"([{"version":"2.0","infomation":{"notes":"n","date":"d","platforms":{"macos-app":{"hash":"h","url":"u","url":"v"}}}}])",
       "duplicate field `url`"},
      {R"([{"version":2,"infomation":{"notes":"n","date":"d","platforms":{}}}])", "invalid type: integer `2`"},
      {R"([{"version":"2.0","infomation":5}])", "expected struct VersionInfo"},
      {R"([["2.0"]])", "invalid length 1, expected struct Version with 2 elements"},
      {R"({"version":"2.0"})", "invalid type: map"},
  };
  for (const Case& c : cases) {
    auto r = kestrin::record::from_json_text<std::vector<Version>>(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.text << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.text;
      // The wanted text may stand anywhere in the message, so the rest of the wording is not fixed
      // here.
      EXPECT_NE(r.error().find(c.error), std::string::npos) << c.text << ": " << r.error();
    }
  }
  auto array_form = kestrin::record::from_json_text<std::vector<Version>>(
      R"([["2.0",["n","d",[null,null,{"hash":"h","url":"u"}]]]])");
  ASSERT_TRUE(array_form);
  ASSERT_TRUE((*array_form)[0].infomation.platforms.windows);
  EXPECT_EQ((*array_form)[0].infomation.platforms.windows->url, "u");
  EXPECT_FALSE((*array_form)[0].infomation.platforms.macos);
}

// The round trip is not byte for byte: kRelease has no macos-app, yet it is written as null, in
// first place because the output follows the declaration and not the input.
TEST(VersionJson, WritingKeepsDeclarationOrderAndNulls) {
  auto list = kestrin::record::from_json_text<std::vector<Version>>(std::string("[") + kRelease + "]");
  ASSERT_TRUE(list);
  EXPECT_EQ(kestrin::record::to_json(*list).dump(),
            R"([{"version":"1.0.4","infomation":{"notes":"fixes","date":"2024-05-01","platforms":)"
            R"({"macos-app":null,"linux-appimage":{"hash":"ab","url":"https://x/a.AppImage"},)"
            R"("windows-x86_64":null}}}])");
}

TEST(VersionDebug, PrettyFormEscapesControlCharacters) {
  Version v = release("1.1");
  v.infomation.notes = "line\none \"q\"\x01";
  v.infomation.date = "d";
  v.infomation.platforms.linux = kestrin_configurator::VersionPlatform{"h", "u"};
  EXPECT_EQ(kestrin::record::debug_text_pretty(v),
            "Version {\n"
            "    version: \"1.1\",\n"
            "    infomation: VersionInfo {\n"
            "        notes: \"line\\none \\\"q\\\"\\u{1}\",\n"
            "        date: \"d\",\n"
            "        platforms: VersionPlatforms {\n"
            "            macos: None,\n"
            "            linux: Some(\n"
            "                VersionPlatform {\n"
            "                    hash: \"h\",\n"
            "                    url: \"u\",\n"
            "                },\n"
            "            ),\n"
            "            windows: None,\n"
            "        },\n"
            "    },\n"
            "}");
}

TEST(UpdateRequest, AddressAndQuery) {
  const std::string url = kestrin_configurator::update_url();
  // regex_match has to cover the whole address, so nothing may follow the 32 lowercase hex digits.
  EXPECT_TRUE(std::regex_match(url, std::regex("https://[^?#]+/device/app/\\?from=[0-9a-f]{32}"))) << url;
  EXPECT_EQ(kestrin_configurator::update_page_url(),
            std::string(kestrin_configurator::build_settings::kMakerSite) + "/#device");
  // The CheckUpdate table is written against this version. When it changes, the rows there need
  // working out again: "1.0.3" is not newer only because it equals it.
  EXPECT_STREQ(kestrin_configurator::build_settings::kAppVersion, "1.0.3");
}

// The body decides, not the status: a 404 with a valid list succeeds and a 404 with HTML fails.
// One bad entry fails the whole answer, even a version repeated with the same value.
TEST(UpdateRequest, ServerAnswers) {
  struct Case {
    std::string response;  // empty: the server never answers
    bool ok;
    std::size_t entries;
  };
  const std::vector<Case> cases{
      {LoopbackHttpServer::response(200, "[]"), true, 0},
      {LoopbackHttpServer::response(200, std::string("[") + kRelease + "," + kRelease + "]"), true, 2},
      {LoopbackHttpServer::response(404, std::string("[") + kRelease + "]"), true, 1},
      {LoopbackHttpServer::response(404, "<html>Not Found</html>"), false, 0},
      {LoopbackHttpServer::response(200, R"([{"version":"2.0","infomation":{"date":"d","platforms":{}}}])"), false, 0},
      {LoopbackHttpServer::response(
           200, R"([{"version":"2.0","version":"2.0","infomation":{"notes":"","date":"d","platforms":{}}}])"),
       false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    LoopbackHttpServer server(c.response);
    // Short only for the silent server; one that answers gets room for a loaded machine.
    auto r = Version::get(HttpClient(c.response.empty() ? 300ms : 20s),
                          server.url("/device/app/?from=0123456789abcdef0123456789abcdef"));
    ASSERT_EQ(r.has_value(), c.ok) << c.response;
    if (c.ok) {
      EXPECT_EQ(r->size(), c.entries);
    } else {
      const auto obj = to_ipc_error(r.error());
      // The type is the same whether no answer came in time or one came that could not be read as
      // a list.
      EXPECT_EQ(obj["type"], "network");
      EXPECT_FALSE(obj["data"].get<std::string>().empty());
    }
    // Holds for the failing cases too, so a failed fetch is not tried again. The silent server
    // also records the request before it starts to hold the connection.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].rfind("GET /device/app/?from=0123456789abcdef0123456789abcdef HTTP/1.1\r\n", 0), 0u);
  }
}

// Sends the log to capture_ for each test, with the filter at Trace so that no level is dropped
// before it gets there.
class CheckUpdate : public ::testing::Test {
protected:
  void SetUp() override {
    kestrin::log::set_level_filter(kestrin::log::LevelFilter::Trace);
    kestrin::log::set_sinks({capture_.sink()});
  }
  // Takes the sink out while capture_ still exists, since it is destroyed with the fixture and
  // later tests may log.
  void TearDown() override { kestrin::log::set_sinks({}); }
  kestrin::log::CaptureSink capture_;
};

TEST_F(CheckUpdate, Table) {
  struct Case {
    std::vector<std::string> versions;
    bool newer;
  };
  const std::vector<Case> cases{
      {{}, false},
      {{"1.0.3"}, false},
      {{"1.0.3.1"}, true},
      {{"1.1"}, true},
      {{"1.0"}, false},
      {{"1.0.2", "1.1.0", "1.0.10"}, true},
      {{"1.0", "not-a-version", "2.0"}, false},
      {{"1.0.4-beta"}, false},
      {{"1.1234567890123456789012345"}, false},
      {{"2.0", "2.0.0"}, true},
  };
  for (const Case& c : cases) {
    std::vector<Version> list;
    for (const auto& v : c.versions) list.push_back(release(v));
    EXPECT_EQ(check_update(list), c.newer) << ::testing::PrintToString(c.versions);
  }
}

TEST_F(CheckUpdate, LogsTheNewestEntry) {
  EXPECT_TRUE(check_update({release("1.0.2"), release("1.1.0"), release("1.0.10")}));
  const auto lines = capture_.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, kestrin::log::Level::Warn);
  EXPECT_EQ(lines[0].target, "kestrin_configurator");
  EXPECT_EQ(lines[0].text, "最新版本信息：\n" + kestrin::record::debug_text_pretty(release("1.1.0")));
}

TEST(OpenUpdateUrl, OpensTheMakersPageOnlyOnYes) {
  for (bool yes : {true, false}) {
    std::vector<std::string> asked, opened;
    std::function<void(bool)> pending;
    kestrin_configurator::UpdateDialogServices s;
    // Keeps the answer callback and returns at once, like a dialog that is still open.
    s.ask_yes_no = [&](const std::string& title, const std::string& text, std::function<void(bool)> answer) {
      asked.push_back(title + "|" + text);
      pending = std::move(answer);
    };
    s.open_url = [&](const std::string& url) { opened.push_back(url); };
    kestrin_configurator::open_update_url(s, release("9.9"), "有新版本");
    EXPECT_EQ(asked, std::vector<std::string>{"Kestrin Configurator|有新版本"});
    EXPECT_TRUE(opened.empty());  // nothing happens before the user answers
    // Runs after open_update_url has returned and its temporary release is gone, so the callback
    // must own whatever it still needs.
    pending(yes);
    if (yes) {
      // The page is the fixed one from update_page_url; the release passed in carries no address.
      EXPECT_EQ(opened, std::vector<std::string>{kestrin_configurator::update_page_url()});
    } else {
      EXPECT_TRUE(opened.empty());
    }
  }
}

}  // namespace
