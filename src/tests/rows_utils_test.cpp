// The rows of the firmware updater, the update check and the colour-scheme query, through
// the dispatcher with a scripted desktop.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dispatcher/desktop.hpp"
#include "dispatcher/dispatcher.hpp"
#include "kestrin/log.hpp"
#include "sim/bus.hpp"
#include "support/command_call.hpp"
#include "utils/rows.hpp"
#include "utils_loopback_server.hpp"
#include "utils/version.hpp"

namespace {

using namespace kestrin_configurator;
using namespace std::chrono_literals;
using dispatcher::Json;

/// Answers dialogs from a queue; while `hold` is set a dialog waits until it is released.
class TestDesktop final : public dispatcher::Desktop {
public:
  // The request is recorded and announced before the wait, so requests(1) can see a dialog that is
  // still held open. With no answer queued the result is JSON null, which stands for a dismissed
  // dialog.
  Json dialog(const Json& request) override {
    std::unique_lock lock(mutex_);
    requests_.push_back(request);
    cv_.notify_all();
    // Waiting gives up the mutex, so the test can still queue an answer, read the requests or lift
    // the hold meanwhile.
    cv_.wait(lock, [&] { return !hold_; });
    if (answers_.empty()) return nullptr;
    Json a = answers_.front();
    answers_.pop_front();
    return a;
  }
  void open(const std::string& target) override {
    std::lock_guard lock(mutex_);
    opened_.push_back(target);
    cv_.notify_all();
  }

  void answer(Json a) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(a));
  }
  void hold(bool on) {
    std::lock_guard lock(mutex_);
    hold_ = on;
    cv_.notify_all();
  }
  // Waits up to five seconds for that many requests, then returns whatever has come, so the caller
  // must check the size. The default of 0 returns at once.
  std::vector<Json> requests(std::size_t at_least = 0) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, 5s, [&] { return requests_.size() >= at_least; });
    return requests_;
  }
  std::vector<std::string> opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }

private:
  // Guards the members below: dialog() runs on a pool thread while the test scripts and reads them
  // from its own.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Json> answers_;
  std::vector<Json> requests_;
  std::vector<std::string> opened_;
  bool hold_ = false;
};

Json release(const std::string& version) {
  return Json{{"version", version},
              {"infomation", {{"notes", "n"}, {"date", "2024-05-01"}, {"platforms", Json::object()}}}};
}

class UtilsRows : public ::testing::Test {
protected:
  UtilsRows() {
    kestrin::log::set_sinks({logs.sink()});
    kestrin::log::set_level_filter(kestrin::log::LevelFilter::Info);
  }
  // The order matters. A task held in dialog() would keep the pool from going idle, so the hold is
  // lifted first, and the sink is removed only when no task can log any more. The wait has to be
  // here because desktop and logs are declared after the pool and so are destroyed before it.
  ~UtilsRows() override {
    desktop.hold(false);
    pool.wait_idle();
    kestrin::log::set_sinks({});
  }

  std::string call(std::string_view name, Json args = Json::object()) {
    return support::call(dispatcher::Context{state, app, &desktop}, main, name, std::move(args));
  }

  sim::Bus bus;
  // Declared after the bus it is built from, as app is declared after main and pool.
  state::AppState state{bus, *device::HidApi::create(bus)};
  dispatcher::QueueExecutor main;
  dispatcher::WorkerPool pool{2};
  dispatcher::App app{main, pool, [](const std::string&, const Json&) {}};
  TestDesktop desktop;
  kestrin::log::CaptureSink logs;
};

TEST_F(UtilsRows, UpdateFirmwareCallAnswersBeforeTheDialog) {
  // With the dialog held, the call below can return only if the command does not wait for the
  // user.
  desktop.hold(true);
  EXPECT_EQ(call("update_firmware_call"), "ok null");
  const auto requests = desktop.requests(1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].dump(), R"({"kind":"open_file","filters":[{"label":"Firmware File","extensions":["hex"]}]})");
  desktop.hold(false);  // dismissed: nothing is started and nothing logged
  pool.wait_idle();
  EXPECT_TRUE(logs.lines().empty());

  // A picked file: the updater is looked for among the resources next to the program.
  desktop.answer("firmware.hex");
  EXPECT_EQ(call("update_firmware_call"), "ok null");
  pool.wait_idle();
  // Looked up with the function the command uses, so the expected log text fits wherever the test
  // is installed.
  const auto program = utils::resource_path("resources/FirmwareUpdater.exe");
  ASSERT_TRUE(program);
  ASSERT_FALSE(logs.lines().empty());
  // Only the first line is checked, since starting the program may fail and log another.
  EXPECT_EQ(logs.lines()[0].level, kestrin::log::Level::Warn);
  EXPECT_EQ(logs.lines()[0].target, "kestrin_configurator");
  EXPECT_EQ(logs.lines()[0].text, "resource_path: \"" + program->string() + "\"");
}

TEST_F(UtilsRows, CheckUpdate) {
  EXPECT_EQ(call("check_update", {{"version", Json::array()}}), "ok false");
  EXPECT_EQ(call("check_update", {{"version", Json::array({release("1.0.3")})}}), "ok false");
  // The first entry, 1.0.2, is older than the 1.0.3 that gave false above, so the answer cannot
  // rest on the first entry as sent.
  EXPECT_EQ(call("check_update", {{"version", Json::array({release("1.0.2"), release("1.1.0"), release("1.0.10")})}}),
            "ok true");
  EXPECT_EQ(call("check_update"),
            "err \"invalid args `version` for command `check_update`: command check_update missing required key "
            "version\"");
  // A field missing deep inside the list is still reported under the argument's name, `version`.
  Json no_notes = release("2.0");
  no_notes["infomation"].erase("notes");
  EXPECT_EQ(call("check_update", {{"version", Json::array({no_notes})}}),
            "err \"invalid args `version` for command `check_update`: missing field `notes`\"");
}

TEST_F(UtilsRows, OpenUpdateUrlAsksAndOpensOnYes) {
  // The hold is set before the call, so the queued yes cannot be taken until the checks on the
  // unanswered dialog are done.
  desktop.hold(true);
  desktop.answer(true);
  EXPECT_EQ(call("open_update_url", {{"version", release("1.1")}, {"str", "update_warning"}}), "ok null");
  const auto requests = desktop.requests(1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(
      requests[0].dump(),
      R"({"kind":"message","level":"info","title":"Kestrin Configurator","text":"update_warning","buttons":"yes_no"})");
  EXPECT_TRUE(desktop.opened().empty());  // answered before the user did
  desktop.hold(false);
  pool.wait_idle();
  EXPECT_EQ(desktop.opened(), (std::vector<std::string>{update_page_url()}));

  // No, or a dismissed dialog, opens nothing.
  desktop.answer(false);
  // One answer is queued for two calls: one dialog gets false and the other finds the queue empty
  // and gets null. Two workers may swap them, which changes nothing in the result.
  EXPECT_EQ(call("open_update_url", {{"version", release("1.1")}, {"str", "x"}}), "ok null");
  EXPECT_EQ(call("open_update_url", {{"version", release("1.1")}, {"str", "x"}}), "ok null");
  pool.wait_idle();
  // The one entry is the page opened by the yes above.
  EXPECT_EQ(desktop.opened().size(), 1u);

  // `version` is decoded even though it is not used, and before `str`.
  EXPECT_EQ(call("open_update_url", {{"version", 5}})
                .rfind("err \"invalid args `version` for command `open_update_url`: invalid type: integer `5`", 0),
            0u);
  EXPECT_EQ(call("open_update_url", {{"version", release("1.1")}}),
            "err \"invalid args `str` for command `open_update_url`: command open_update_url missing required key "
            "str\"");
}

TEST_F(UtilsRows, LatestVersionUsesTheManagedClientsLimit) {
  // A loopback server that accepts the request and never answers.
  test_support::LoopbackHttpServer silent("");
  state.settings.update_server = "http://127.0.0.1:" + std::to_string(silent.port());
  // Must be set before the call. The 4 s bound below leaves room for a slow machine but still
  // fails if this 300 ms limit is ignored.
  state.client.timeout = 300ms;
  const auto started = std::chrono::steady_clock::now();
  const std::string answer = call("get_latest_version");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
  // Only the start is compared, as the text in `data` comes from the network failure itself.
  EXPECT_EQ(answer.rfind(R"(err {"type":"network","data":")", 0), 0u) << answer;
}

TEST_F(UtilsRows, ThemeIsLightOrDark) {
  // The result depends on the desktop the test runs on, so both values pass.
  const std::string answer = call("get_theme");
  EXPECT_TRUE(answer == R"(ok "light")" || answer == R"(ok "dark")") << answer;
}

}  // namespace
