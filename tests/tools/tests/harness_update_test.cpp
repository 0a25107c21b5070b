// The update check and the firmware updater end to end: the harness as a separate process,
// pointed at a loopback HTTP server and at a resource directory made by the test.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness_process.hpp"
#include "tests/utils_loopback_server.hpp"
#include "utils/build_settings.hpp"

namespace {

using harness_test::bare;
using harness_test::HarnessProcess;
using Json = nlohmann::ordered_json;
using test_support::LoopbackHttpServer;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Builds the expected success answer as bare() leaves it: ok(true) is {"ok":true} and ok(nullptr)
// is {"ok":null}.
Json ok(Json value) { return Json{{"ok", std::move(value)}}; }

// The server's list: keys in another order, an extra key, a missing and a null platform.
constexpr const char* kServerList = R"([
  {"infomation": {"platforms": {"linux-appimage": {"url": "https://dl.example/k.AppImage", "hash": "ab12"},
                                "windows-x86_64": null, "android": {"hash": "x", "url": "y"}},
                  "date": "2025-03-01", "notes": "快速校准"},
   "version": "1.1.0", "channel": "stable"},
  {"version": "1.0.2", "infomation": {"notes": "", "date": "2024-11-20", "platforms": {}}}
])";

// The same list as the harness answers it: field order, every platform present, none as null.
const Json kAnswerList = Json::parse(R"([
  {"version": "1.1.0",
   "infomation": {"notes": "快速校准", "date": "2025-03-01",
                  "platforms": {"macos-app": null,
                                "linux-appimage": {"hash": "ab12", "url": "https://dl.example/k.AppImage"},
                                "windows-x86_64": null}}},
  {"version": "1.0.2",
   "infomation": {"notes": "", "date": "2024-11-20",
                  "platforms": {"macos-app": null, "linux-appimage": null, "windows-x86_64": null}}}
])");

// The request limit is short only where the limit itself is tried: a server that answers
// may take longer than that to be reached on a loaded machine.
std::vector<std::string> update_options(const LoopbackHttpServer& server, const char* limit_ms = "20000") {
  // Passes the loopback server as the base address, so the request reaches the test and not a
  // public host.
  return {"--update-base", server.url(""), "--http-limit-ms", limit_ms};
}

TEST(HarnessUpdate, FetchesTheListWhateverTheStatus) {
  struct Case {
    const char* what;
    std::string response;
    Json answer;  // the whole answer, or null to check a network error
  };
  // The body decides, not the status: the same list is accepted with 200 and with 404. One release
  // without notes makes the whole answer an error.
  const Case cases[] = {
      {"a list", LoopbackHttpServer::response(200, kServerList), ok(kAnswerList)},
      {"a list with an error status", LoopbackHttpServer::response(404, kServerList), ok(kAnswerList)},
      {"an empty list", LoopbackHttpServer::response(200, "[]"), ok(Json::array())},
      {"an error page", LoopbackHttpServer::response(404, "<html><body>Not Found</body></html>"), nullptr},
      {"a release without notes",
       LoopbackHttpServer::response(200, R"([{"version":"1.2","infomation":{"date":"d","platforms":{}}}])"), nullptr},
  };
  for (const Case& c : cases) {
    // A server and a harness for each case, so the request count below starts from zero.
    LoopbackHttpServer server(c.response);
    HarnessProcess h(update_options(server));
    const Json answer = bare(h.call("get_latest_version"));
    if (c.answer.is_null()) {
      ASSERT_TRUE(answer.contains("err")) << c.what << ": " << answer.dump();
      EXPECT_EQ(answer["err"]["type"], "network") << c.what;
      // rfind with position 0 tests for a prefix, as the rest of the message may vary.
      EXPECT_EQ(answer["err"]["data"].get<std::string>().rfind("error decoding response body", 0), 0u)
          << c.what << ": " << answer.dump();
    } else {
      // An ordered Json compares its keys in order too, so this also checks the field order of the
      // answer.
      EXPECT_EQ(answer, c.answer) << c.what;
    }
    // One GET of the update path with the single query `from`, nothing else of ours.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u) << c.what;
    // The prefix runs to the end of the request line, so a further query parameter would fail the
    // test.
    EXPECT_EQ(requests[0].rfind(std::string("GET /device/app/?from=") +
                                    kestrin_configurator::build_settings::kUpdateFrom + " HTTP/1.1\r\n",
                                0),
              0u)
        << requests[0];
  }
}

TEST(HarnessUpdate, SilentServerFailsAtTheLimit) {
  LoopbackHttpServer server("");
  // The limit of 400 ms replaces the 20 s default of update_options.
  HarnessProcess h(update_options(server, "400"));
  const auto start = std::chrono::steady_clock::now();
  const Json answer = bare(h.call("get_latest_version"));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(answer.contains("err")) << answer.dump();
  EXPECT_EQ(answer["err"]["type"], "network");
  EXPECT_FALSE(answer["err"]["data"].get<std::string>().empty());
  // Ten milliseconds below the limit allow for timer rounding. The upper bound of 4 s is far below
  // the 20 s default, so the passed limit must be the one in force.
  EXPECT_GE(took, 390ms);
  EXPECT_LT(took, 4s);
}

TEST(HarnessUpdate, PageFlowFromListToDownloadPage) {
  LoopbackHttpServer server(LoopbackHttpServer::response(200, kServerList));
  HarnessProcess h(update_options(server));
  const Json list = h.call("get_latest_version")["ok"];
  ASSERT_EQ(list, kAnswerList);
  (void)h.line({{"logs", true}});

  // The page hands back the whole list as it was answered. The log was read just before, which
  // empties it, so the one entry expected below comes from this call.
  EXPECT_EQ(bare(h.call("check_update", {{"version", list}})), ok(true));
  const Json logs = h.line({{"logs", true}})["ok"];
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0][0], "WARN");
  EXPECT_EQ(logs[0][1], "kestrin_configurator");
  // Only the beginning is compared; it shows that the first release of the list, 1.1.0, is the one
  // reported.
  EXPECT_EQ(logs[0][2].get<std::string>().rfind("最新版本信息：\nVersion {\n    version: \"1.1.0\",\n", 0), 0u)
      << logs[0][2];

  // Sets the reply to the next dialog, so it must come before the command that opens one.
  ASSERT_EQ(bare(h.line({{"dialog", true}})), ok(nullptr));
  // Takes a single release, not the list. Its null answer does not show what the user chose; that
  // is read from the dialogs and the opened addresses after settling.
  EXPECT_EQ(bare(h.call("open_update_url", {{"version", list[0]}, {"str", "update_warning"}})), ok(nullptr));
  ASSERT_EQ(bare(h.line({{"settle", true}})), ok(nullptr));
  EXPECT_EQ(bare(h.line({{"dialogs", true}})), ok(Json::array({Json{{"kind", "message"},
                                                                    {"level", "info"},
                                                                    {"title", "Kestrin Configurator"},
                                                                    {"text", "update_warning"},
                                                                    {"buttons", "yes_no"}}})));
  // The address is built from kMakerSite; the download address inside the release is not opened.
  EXPECT_EQ(bare(h.line({{"opened", true}})),
            ok(Json::array({std::string(kestrin_configurator::build_settings::kMakerSite) + "/#device"})));
}

class TempDir {
public:
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "kestrin-resources-XXXXXX").string();
    // When a constructor throws, the destructor does not run, so no removal is tried for a folder
    // that was not made.
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = templ;
  }
  ~TempDir() {
    // Errors are dropped, as a destructor must not throw.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

private:
  fs::path path_;
};

// Gives an empty string for a file that cannot be opened, so a comparison fails with a readable
// difference.
std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(HarnessUpdate, FirmwareUpdaterStartsFromTheResourceDirectory) {
  TempDir dir;
  fs::create_directories(dir.path() / "resources");
  // A shell script in spite of its name: the system goes by the #! line, so the test needs no real
  // program.
  const fs::path program = dir.path() / "resources" / "FirmwareUpdater.exe";
  const fs::path started = dir.path() / "started";
  {
    // Records its one argument, written to a temporary name first so that the test never
    // reads it half-written.
    std::ofstream out(program);
    // Writes the argument count and the first argument, such as 1|/media/fw.hex. Both names lie in
    // one temporary tree, so mv is a plain rename and the result appears whole.
    out << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"$0.tmp\" && mv \"$0.tmp\" '" << started.string() << "'\n";
  }
  // The block above has closed the stream; Linux refuses to execute a file that is still open for
  // writing.
  fs::permissions(program, fs::perms::owner_all);

  HarnessProcess h({"--resources", dir.path().string()});
  // Cancelled: nothing is started and nothing is logged.
  EXPECT_EQ(bare(h.call("update_firmware_call")), ok(nullptr));
  // Waits for the dialog to be dealt with, since the checks that nothing was logged or started
  // mean little before that.
  ASSERT_EQ(bare(h.line({{"settle", true}})), ok(nullptr));
  EXPECT_EQ(bare(h.line({{"logs", true}})), ok(Json::array()));
  EXPECT_FALSE(fs::exists(started));

  // The spaces check that the path is passed as one argument and is not split by a shell.
  const std::string firmware = "/media/fw dir/zendra v2.hex";
  ASSERT_EQ(bare(h.line({{"dialog", firmware}})), ok(nullptr));
  EXPECT_EQ(bare(h.call("update_firmware_call")), ok(nullptr));
  ASSERT_EQ(bare(h.line({{"settle", true}})), ok(nullptr));
  const Json open_file{{"kind", "open_file"},
                       {"filters", Json::array({{{"label", "Firmware File"}, {"extensions", {"hex"}}}})}};
  // Two equal entries: the cancelled dialog of the first call and the answered one of the second,
  // as the list had not been read in between.
  EXPECT_EQ(bare(h.line({{"dialogs", true}})), ok(Json::array({open_file, open_file})));
  EXPECT_EQ(
      bare(h.line({{"logs", true}})),
      ok(Json::array({Json::array({"WARN", "kestrin_configurator", "resource_path: \"" + program.string() + "\""})})));

  // The updater runs on its own after the harness has answered, so its result is awaited for up to
  // 3000 × 10 ms = 30 s.
  for (int i = 0; i < 3000 && !fs::exists(started); ++i) std::this_thread::sleep_for(10ms);
  // The 1 proves a single argument. If the updater never ran, the text is empty and the comparison
  // fails.
  EXPECT_EQ(read_file(started), "1|" + firmware);
}

}  // namespace
