// The page bridge: message shapes, refusals, window ops, subscriptions, answer order.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge.hpp"
#include "commands/command_table.hpp"
#include "dispatcher/readers.hpp"
#include "dispatcher/row.hpp"
#include "kestrin/log.hpp"
#include "sim/bus.hpp"
#include "tests/temp_dir.hpp"

namespace {

using namespace kestrin_configurator::dispatcher;
using kestrin_configurator::bridge::Bridge;
using kestrin_configurator::bridge::Store;
using kestrin_configurator::state::AppState;
using Strings = std::vector<std::string>;

/// Records the window ops; show() waits until the test maps the window.
struct RecordingWindow : kestrin_configurator::bridge::Window {
  // The window calls in the order the bridge made them. A show is noted when it is asked for, not
  // when its callback runs, so "show" here does not mean that the page was answered.
  Strings ops;
  // The callbacks of the shows so far, kept and not called. A test calls one itself to play the
  // moment the window is mapped, and may call it twice.
  std::vector<std::function<void()>> pending_shows;

  void set_size(int width, int height) override { ops.push_back(fmt::format("size {}x{}", width, height)); }
  void show(std::function<void()> done) override {
    ops.push_back("show");
    pending_shows.push_back(std::move(done));
  }
};

// A bridge over a simulated HID bus, a temporary store directory and a window that only records.
// Members are built top to bottom and several hold references to earlier ones, so their order
// matters: `state` needs `bus`, `app` needs `main` and `pool`, and `the_bridge` needs nearly all
// of them. `run` is the usual way in: it hands over messages, lets the work finish and returns the
// texts sent to the page.
struct Fixture {
  test_support::TempDir dir;
  sim::Bus bus;
  AppState state{bus, *kestrin_configurator::device::HidApi::create(bus)};
  QueueExecutor main;
  WorkerPool pool{4};
  // Breaks a circle: the bridge needs the dispatcher, which needs `app`, whose event callback
  // needs the bridge. The callback reads this pointer at each event, so it stays null, and events
  // are dropped, until the constructor body sets it.
  Bridge* bridge = nullptr;
  App app{main, pool, [this](const std::string& name, const Json& payload) {
            if (bridge) bridge->deliver_event(name, payload);
          }};
  // The fixture's own table, so that test commands can stand beside the real rows. `dispatcher`
  // gets it while it is still empty; the tests depend on rows added later being found.
  CommandTable table;
  Dispatcher dispatcher{table, Context{state, app}};
  RecordingWindow window;
  Store store{dir.path()};
  // Answers and events share this one list, which lets a test compare their order with each other.
  // It has no lock: read it only after `settle`.
  Strings sent;
  Bridge the_bridge{dispatcher, main, window, store, [this](const std::string& text) { sent.push_back(text); }};
  kestrin::log::CaptureSink logs;

  Fixture() {
    bridge = &the_bridge;
    // The log sinks are shared by the whole process, so from here on `logs` also receives lines
    // from code other than the bridge; `warnings` filters them.
    kestrin::log::set_sinks({logs.sink()});
    for (const Row* row : kestrin_configurator::commands::command_table().rows()) table.add(*row);
    // Emits `steps` events named "progress", then answers with `steps`.
    auto progress = [](App& a, std::uint8_t steps) {
      // The counter is an int on purpose: with `steps` at 255 a counter of type std::uint8_t would
      // wrap from 255 to 0 and the loop would not end. With 0 steps there are no events and the
      // answer is 0.
      for (int i = 1; i <= steps; ++i) a.emit("progress", Json::array({i}));
      return steps;
    };
    // The same body is registered under three modes, so a test can show that the order of events
    // and answer does not depend on where a command runs.
    table.add(command("progress_async", Mode::Async, progress, app_arg(),
                      json_arg<std::uint8_t>("steps", read_json<std::uint8_t>)));
    table.add(command("progress_thread", Mode::OwnThread, progress, app_arg(),
                      json_arg<std::uint8_t>("steps", read_json<std::uint8_t>)));
    table.add(command("progress_sync", Mode::Sync, progress, app_arg(),
                      json_arg<std::uint8_t>("steps", read_json<std::uint8_t>)));
  }
  // Runs before the members are destroyed, so the process-wide sinks no longer refer to `logs`
  // when it goes.
  ~Fixture() { kestrin::log::set_sinks({}); }

  // Lets the work in flight finish. The pool is waited for first because work there hands its
  // events and answers to `main`; running those may queue more on `main`, so the round repeats
  // until that queue is empty.
  void settle() {
    do {
      pool.wait_idle();
      main.run_pending();
    } while (!main.empty());
  }
  /// Handles the messages, lets everything finish and returns what was sent meanwhile.
  Strings run(const Strings& messages) {
    // Drops what direct calls to `the_bridge.handle` or `settle` left behind, so the result
    // belongs to these messages alone.
    sent.clear();
    // The whole batch goes in before anything is waited for, so pool commands from one batch can
    // overlap.
    for (const auto& m : messages) the_bridge.handle(m);
    settle();
    return std::exchange(sent, {});
  }
  Strings run(const std::string& message) { return run(Strings{message}); }
  // The count runs from the fixture's construction and is not reset by `run`, so a test with
  // several cases compares it with a running total. The comparison adds 0 or 1 for each line.
  std::size_t warnings() const {
    std::size_t n = 0;
    for (const auto& line : logs.lines())
      n += line.level == kestrin::log::Level::Warn && line.target == "kestrin_configurator::bridge";
    return n;
  }
};

// The cases run in order on one fixture and later ones rest on earlier ones. Calls 10 and 11 take
// subscriptions 1 and 2, which is why 12 can drop 1; call 14 reads null because the value is first
// set by 15, and 16 then reads "ja".
TEST(Bridge, AnswersByteExact) {
  struct Case {
    std::string message, answer;
  };
  // Some edges among the rows: `args` may be absent or null; dropping the same subscription twice
  // is no error; 18446744073709551615 is the largest 64-bit id and must come back without
  // rounding; of two `id` members the last one counts.
  const Case cases[] = {
      {R"({"id":1,"kind":"shell","op":"platform"})", R"({"id":1,"ok":"linux"})"},
      {R"({"id":2,"kind":"invoke","cmd":"get_firmware_4k_version","args":{}})", R"({"id":2,"ok":"0.1.1"})"},
      {R"({"id":3,"kind":"invoke","cmd":"get_firmware_kb_version"})", R"({"id":3,"ok":"0.1.2"})"},
      {R"({"id":4,"kind":"invoke","cmd":"connect_4k","args":null})", R"({"id":4,"ok":false})"},
      {R"({"id":5,"kind":"invoke","cmd":"get_device_info_4k","args":{}})",
       R"({"id":5,"err":{"type":"device_disconnected"}})"},
      {R"({"id":6,"kind":"invoke","cmd":"Connect_4k","args":{}})", R"({"id":6,"err":"command Connect_4k not found"})"},
      {R"({"id":7,"kind":"invoke","cmd":"set_key_config_4k","args":{"deviceHandle":1}})",
       R"({"id":7,"err":"invalid args `config` for command `set_key_config_4k`: command set_key_config_4k missing required key config"})"},
      {R"({"id":8,"kind":"invoke","cmd":"progress_async","args":{"steps":2}})", R"({"id":8,"ok":2})"},
      {R"({"id":9,"kind":"shell","op":"window.setSize","width":800,"height":600})", R"({"id":9,"ok":null})"},
      {R"({"id":10,"kind":"shell","op":"listen","event":"iap_process"})", R"({"id":10,"ok":1})"},
      {R"({"id":11,"kind":"shell","op":"listen","event":"iap_process"})", R"({"id":11,"ok":2})"},
      {R"({"id":12,"kind":"shell","op":"unlisten","subscription":1})", R"({"id":12,"ok":null})"},
      {R"({"id":13,"kind":"shell","op":"unlisten","subscription":1})", R"({"id":13,"ok":null})"},
      {R"({"id":14,"kind":"shell","op":"store.get","store":".settings.dat","key":"language"})",
       R"({"id":14,"ok":null})"},
      {R"({"id":15,"kind":"shell","op":"store.set","store":".settings.dat","key":"language","value":"ja"})",
       R"({"id":15,"ok":null})"},
      {R"({"id":16,"kind":"shell","op":"store.get","store":".settings.dat","key":"language"})",
       R"({"id":16,"ok":"ja"})"},
      {R"({"id":17,"kind":"shell","op":"store.save","store":".settings.dat"})", R"({"id":17,"ok":null})"},
      {R"({"id":18446744073709551615,"kind":"shell","op":"platform"})", R"({"id":18446744073709551615,"ok":"linux"})"},
      {R"({"id":0,"id":19,"kind":"shell","op":"platform"})", R"({"id":19,"ok":"linux"})"},
  };
  Fixture f;
  // Comparing the whole list, not just its first entry, also proves that nothing besides the one
  // answer was sent.
  for (const auto& c : cases) EXPECT_EQ(f.run(c.message), Strings{c.answer}) << c.message;
  EXPECT_EQ(f.window.ops, Strings{"size 800x600"});
  // An unknown command, a missing argument or a disconnected device is an ordinary error answer:
  // the message itself was well formed, so the bridge logs no warning.
  EXPECT_EQ(f.warnings(), 0u);
}

// Every refusal here gives exactly one answer and one warning, and has no effect on the window or
// the files.
TEST(Bridge, RefusalsAreAnsweredAndLogged) {
  struct Case {
    std::string message, answer;
  };
  // The answer carries the id whenever a valid one can be read, even from broken JSON such as
  // `{"id":3,`; otherwise it is null. Sizes 0 and 32768 lie just outside the range 1 to 32767.
  // Names must match exactly: "Shell" and "store.get " with its trailing space are refused.
  const Case cases[] = {
      {"", R"({"id":null,"err":"malformed bridge message: not JSON"})"},
      {"{\"id\":3,", R"({"id":3,"err":"malformed bridge message: not JSON"})"},
      {R"({"id":4,"kind":"shell","op":"platform"} x)", R"({"id":4,"err":"malformed bridge message: not JSON"})"},
      {R"([{"id":1}])", R"({"id":null,"err":"malformed bridge message: not a JSON object"})"},
      {R"("id")", R"({"id":null,"err":"malformed bridge message: not a JSON object"})"},
      {R"({"kind":"shell","op":"platform"})",
       R"({"id":null,"err":"malformed bridge message: `id` must be a whole number from 0 up"})"},
      {R"({"id":-1,"kind":"shell","op":"platform"})",
       R"({"id":null,"err":"malformed bridge message: `id` must be a whole number from 0 up"})"},
      {R"({"id":1.5,"kind":"shell","op":"platform"})",
       R"({"id":null,"err":"malformed bridge message: `id` must be a whole number from 0 up"})"},
      {R"({"id":"2","kind":"shell","op":"platform"})",
       R"({"id":null,"err":"malformed bridge message: `id` must be a whole number from 0 up"})"},
      {R"({"id":5})", R"({"id":5,"err":"malformed bridge message: `kind` must be \"invoke\" or \"shell\""})"},
      {R"({"id":5,"kind":"Shell","op":"platform"})",
       R"({"id":5,"err":"malformed bridge message: `kind` must be \"invoke\" or \"shell\""})"},
      {R"({"id":6,"kind":"invoke"})", R"({"id":6,"err":"malformed bridge message: `cmd` must be a text"})"},
      {R"({"id":6,"kind":"invoke","cmd":7})", R"({"id":6,"err":"malformed bridge message: `cmd` must be a text"})"},
      {R"({"id":7,"kind":"invoke","cmd":"connect_4k","args":[1]})",
       R"({"id":7,"err":"malformed bridge message: `args` must be an object"})"},
      {R"({"id":8,"kind":"shell"})", R"({"id":8,"err":"malformed bridge message: `op` must be a text"})"},
      {R"({"id":9,"kind":"shell","op":"window.close"})", R"({"id":9,"err":"unknown shell op window.close"})"},
      {R"({"id":9,"kind":"shell","op":"store.get "})", R"({"id":9,"err":"unknown shell op store.get "})"},
      {R"({"id":10,"kind":"shell","op":"window.setSize","width":0,"height":600})",
       R"({"id":10,"err":"window.setSize: `width` must be a whole number from 1 to 32767"})"},
      {R"({"id":10,"kind":"shell","op":"window.setSize","width":32768,"height":600})",
       R"({"id":10,"err":"window.setSize: `width` must be a whole number from 1 to 32767"})"},
      {R"({"id":10,"kind":"shell","op":"window.setSize","width":800,"height":"600"})",
       R"({"id":10,"err":"window.setSize: `height` must be a whole number from 1 to 32767"})"},
      {R"({"id":10,"kind":"shell","op":"window.setSize","width":800.5,"height":600})",
       R"({"id":10,"err":"window.setSize: `width` must be a whole number from 1 to 32767"})"},
      {R"({"id":11,"kind":"shell","op":"listen"})", R"({"id":11,"err":"listen: `event` must be a non-empty text"})"},
      {R"({"id":11,"kind":"shell","op":"listen","event":""})",
       R"({"id":11,"err":"listen: `event` must be a non-empty text"})"},
      {R"({"id":12,"kind":"shell","op":"unlisten","subscription":"1"})",
       R"({"id":12,"err":"unlisten: `subscription` must be a subscription number"})"},
      {R"({"id":13,"kind":"shell","op":"store.get","store":".other.dat","key":"a"})",
       R"({"id":13,"err":"unknown store .other.dat"})"},
      {R"({"id":13,"kind":"shell","op":"store.save","store":"../.settings.dat"})",
       R"({"id":13,"err":"unknown store ../.settings.dat"})"},
      {R"({"id":14,"kind":"shell","op":"store.get","key":"a"})",
       R"({"id":14,"err":"store.get: `store` must be a text"})"},
      {R"({"id":15,"kind":"shell","op":"store.set","store":".settings.dat","value":1})",
       R"({"id":15,"err":"store.set: `key` must be a text"})"},
      {R"({"id":16,"kind":"shell","op":"store.set","store":".settings.dat","key":"a"})",
       R"({"id":16,"err":"store.set: `value` is missing"})"},
  };
  Fixture f;
  std::size_t n = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(f.run(c.message), Strings{c.answer}) << c.message;
    // The fixture is shared, so the total must grow by exactly one per case: 1 after the first, 2
    // after the second. A case that logs nothing or logs twice fails at its own message.
    EXPECT_EQ(f.warnings(), ++n) << c.message;
  }
  EXPECT_TRUE(f.window.ops.empty());
  // The refused saves must not have created a file, neither in the store directory nor under the
  // refused name.
  EXPECT_TRUE(f.dir.entries().empty());
}

TEST(Bridge, DeepNestingIsRefusedBeforeParsing) {
  // Together 100,000 characters, far below the length limit of 1,048,576 bytes, so these messages
  // are refused for their depth and not for their length.
  const std::string deep_open(50000, '['), deep_close(50000, ']');
  struct Case {
    std::string message, answer;
  };
  // The unclosed messages are not valid JSON either, yet they are answered as nested too deep: the
  // depth is checked before the parser could report a syntax error.
  const Case cases[] = {
      {R"({"id":1,"kind":"invoke","cmd":"connect_4k","args":{"a":)" + deep_open + deep_close + "}}",
       R"({"id":1,"err":"malformed bridge message: nested too deep"})"},
      // The id is found after the deep part too, and in a message that never closes.
      {R"({"kind":"invoke","cmd":"connect_4k","args":{"a":)" + deep_open + deep_close + R"(},"id":2})",
       R"({"id":2,"err":"malformed bridge message: nested too deep"})"},
      {R"({"id":3,"args":)" + deep_open, R"({"id":3,"err":"malformed bridge message: nested too deep"})"},
      {deep_open + deep_close, R"({"id":null,"err":"malformed bridge message: nested too deep"})"},
      {std::string(50000, '{'), R"({"id":null,"err":"malformed bridge message: nested too deep"})"},
  };
  Fixture f;
  // Only the first 60 characters are shown on failure; the messages run to 100,000 characters and
  // more.
  for (const auto& c : cases) EXPECT_EQ(f.run(c.message), Strings{c.answer}) << c.message.substr(0, 60);
  // The bridge still works afterwards.
  EXPECT_EQ(f.run(R"({"id":4,"kind":"shell","op":"platform"})"), Strings{R"({"id":4,"ok":"linux"})"});
}

TEST(Bridge, AMessageLongerThanAWholeImageIsRefusedFromItsLengthOnce) {
  // A full image of 65,535 bytes as the page sends it passes; one byte over the limit does not.
  std::string image = "[";
  // "255" is the widest a byte can be in decimal, so this is the longest compact form: 65,535 x 3
  // digits plus 65,534 commas and 2 brackets give 262,141 characters, about a quarter of the
  // limit.
  for (int i = 0; i < 65535; ++i) image += (i == 0 ? "" : ",") + std::string("255");
  image += "]";
  // The unknown command keeps the image from reaching a real one; the answer "not found" proves
  // that the message passed the length check and was parsed.
  const std::string full = R"({"id":1,"kind":"invoke","cmd":"no_such_command","args":{"data":)" + image + "}}";
  const std::string too_long = "longer than 1048576 bytes";
  // Numbers, brackets and nesting that would take long to parse: refused before any of that.
  const std::string over_deep = R"({"id":2,"kind":"invoke","cmd":"iap_start","args":{"data":)" +
                                std::string(600000, '[') + std::string(600000, ']') + "}}";
  // Shallow and, once closed, valid JSON, so its length is the only reason to refuse it. The loop
  // adds four characters at a time and stops as soon as the text is over 1,048,576.
  std::string over_long = R"({"id":3,"kind":"invoke","cmd":"iap_start","args":{"data":[)";
  while (over_long.size() <= 1048576) over_long += "255,";
  // The last number follows the loop's trailing comma, which keeps the array valid.
  over_long += "1]}}";
  struct Case {
    std::string message, answer;
  };
  // `over_deep` breaks both limits, and its answer names the length, so that check comes first.
  // The spaces are 1,048,577 bytes, exactly one over the limit.
  const Case cases[] = {
      {full, R"({"id":1,"err":"command no_such_command not found"})"},
      {over_deep, R"({"id":2,"err":"malformed bridge message: )" + too_long + "\"}"},
      {over_long, R"({"id":3,"err":"malformed bridge message: )" + too_long + "\"}"},
      // The id is read from the first bytes only; further on, it is not looked for.
      {std::string(1048577, ' '), R"({"id":null,"err":"malformed bridge message: )" + too_long + "\"}"},
      {R"({"kind":"invoke","cmd":"iap_start","args":{"data":")" + std::string(1048576, 'x') + R"("},"id":4})",
       R"({"id":null,"err":"malformed bridge message: )" + too_long + "\"}"},
  };
  Fixture f;
  for (const auto& c : cases) EXPECT_EQ(f.run(c.message), Strings{c.answer}) << c.message.substr(0, 60);
  EXPECT_EQ(f.run(R"({"id":5,"kind":"shell","op":"platform"})"), Strings{R"({"id":5,"ok":"linux"})"});
}

TEST(Bridge, EventsGoBeforeTheAnswerAndOnlyWhileSubscribed) {
  Fixture f;
  const std::string listen = R"({"id":1,"kind":"shell","op":"listen","event":"progress"})";
  EXPECT_EQ(f.run(listen), Strings{R"({"id":1,"ok":1})"});
  const Strings events = {R"({"event":"progress","payload":[1]})", R"({"event":"progress","payload":[2]})",
                          R"({"event":"progress","payload":[3]})"};
  // All three modes must give the same four texts: the events in the order they were emitted, then
  // the answer.
  for (const std::string cmd : {"progress_sync", "progress_async", "progress_thread"}) {
    Strings expected = events;
    expected.push_back(R"({"id":2,"ok":3})");
    EXPECT_EQ(f.run(R"({"id":2,"kind":"invoke","cmd":")" + cmd + R"(","args":{"steps":3}})"), expected) << cmd;
  }

  // A second subscription to the same name still sends each event once.
  EXPECT_EQ(f.run(R"({"id":3,"kind":"shell","op":"listen","event":"progress"})"), Strings{R"({"id":3,"ok":2})"});
  EXPECT_EQ(f.run(R"({"id":4,"kind":"invoke","cmd":"progress_sync","args":{"steps":1}})"),
            (Strings{events[0], R"({"id":4,"ok":1})"}));
  // Subscription 2 is still there, so the event must keep coming; it stops only when the last
  // subscription to the name has gone.
  f.run(R"({"id":5,"kind":"shell","op":"unlisten","subscription":1})");
  EXPECT_EQ(f.run(R"({"id":6,"kind":"invoke","cmd":"progress_sync","args":{"steps":1}})"),
            (Strings{events[0], R"({"id":6,"ok":1})"}));
  // With no subscription left, only the answer.
  f.run(R"({"id":7,"kind":"shell","op":"unlisten","subscription":2})");
  EXPECT_EQ(f.run(R"({"id":8,"kind":"invoke","cmd":"progress_async","args":{"steps":2}})"),
            Strings{R"({"id":8,"ok":2})"});

  // Theme changes, from any thread, follow what was queued before them.
  f.run(R"({"id":9,"kind":"shell","op":"listen","event":"theme-changed"})");
  // Handed over without `run`, so that the answer is still queued when the theme change arrives.
  f.the_bridge.handle(R"({"id":10,"kind":"shell","op":"platform"})");
  // Joining before `settle` fixes the order: the change is queued from the other thread after the
  // platform answer and before `main` runs either.
  std::thread([&] { f.the_bridge.theme_changed(); }).join();
  f.settle();
  EXPECT_EQ(f.sent, (Strings{R"({"id":10,"ok":"linux"})", R"({"event":"theme-changed","payload":null})"}));
}

// The fixture gives its bridge a single sink, so this test builds the same parts itself and passes
// a second one for events.
TEST(Bridge, EventsGoToTheirOwnSinkWhenOneIsGivenAndAnswersToTheOther) {
  test_support::TempDir dir;
  sim::Bus bus;
  AppState state{bus, *kestrin_configurator::device::HidApi::create(bus)};
  QueueExecutor main;
  WorkerPool pool{2};
  Bridge* bridge = nullptr;
  App app{main, pool, [&bridge](const std::string& name, const Json& payload) {
            if (bridge) bridge->deliver_event(name, payload);
          }};
  CommandTable table;
  table.add(command(
      "progress_thread", Mode::OwnThread,
      [](App& a, std::uint8_t steps) {
        for (int i = 1; i <= steps; ++i) a.emit("progress", Json::array({i}));
        return steps;
      },
      app_arg(), json_arg<std::uint8_t>("steps", read_json<std::uint8_t>)));
  Dispatcher dispatcher{table, Context{state, app}};
  RecordingWindow window;
  Store store{dir.path()};
  // Both sinks write into one list, each with its own prefix, which shows the order across the two
  // sinks as well as which of them got a text.
  Strings sent;
  Bridge the_bridge{dispatcher,
                    main,
                    window,
                    store,
                    [&sent](const std::string& text) { sent.push_back("answer " + text); },
                    [&sent](const std::string& text) { sent.push_back("event " + text); }};
  bridge = &the_bridge;
  const auto settle = [&] {
    do {
      pool.wait_idle();
      main.run_pending();
    } while (!main.empty());
  };
  the_bridge.handle(R"({"id":1,"kind":"shell","op":"listen","event":"progress"})");
  // Sent without settling first: the subscription made by the message before it must already count
  // for this command's events.
  the_bridge.handle(R"({"id":2,"kind":"invoke","cmd":"progress_thread","args":{"steps":2}})");
  settle();
  EXPECT_EQ(sent, (Strings{R"(answer {"id":1,"ok":1})", R"(event {"event":"progress","payload":[1]})",
                           R"(event {"event":"progress","payload":[2]})", R"(answer {"id":2,"ok":2})"}));
}

TEST(Bridge, EveryCallIsAnsweredExactlyOnce) {
  Fixture f;
  // Subscribes in a run of its own, so its answer with id 0 is not among the texts counted below,
  // where ids go from 1 to 300.
  f.run(R"({"id":0,"kind":"shell","op":"listen","event":"progress"})");
  Strings messages;
  // The first three entries must stay the ones that emit events, two each: the loop below counts
  // events by `k < 3`.
  const std::string kinds[] = {
      R"("kind":"invoke","cmd":"progress_async","args":{"steps":2})",
      R"("kind":"invoke","cmd":"progress_thread","args":{"steps":2})",
      R"("kind":"invoke","cmd":"progress_sync","args":{"steps":2})",
      R"("kind":"invoke","cmd":"device_list")",
      R"("kind":"invoke","cmd":"no_such_command")",
      R"("kind":"invoke","cmd":"progress_async","args":{"steps":"x"})",
      R"("kind":"shell","op":"platform")",
      R"("kind":"shell","op":"nope")",
      R"("kind":"shell","op":"store.get","store":".device.presets.dat","key":"presets")",
  };
  const int calls = 300;
  int expected_events = 0;
  for (int i = 1; i <= calls; ++i) {
    // With 9 kinds and 300 calls, kind 0 comes up 33 times and kinds 1 and 2 come up 34 times
    // each, so 101 calls emit two events and 202 events are expected.
    const std::size_t k = i % std::size(kinds);
    // The doubled braces give the message's own braces; those inside `kinds[k]` need no doubling
    // because it is an argument, not part of the format.
    messages.push_back(fmt::format(R"({{"id":{},{}}})", i, kinds[k]));
    if (k < 3) expected_events += 2;
  }
  std::map<std::uint64_t, int> answers;
  int events = 0;
  for (const auto& text : f.run(messages)) {
    const Json sent = Json::parse(text);
    if (sent.contains("event")) {
      ++events;
      continue;
    }
    // Two members, the id and one of `ok` or `err`: an answer with both would have three.
    ASSERT_EQ(sent.size(), 2u) << text;
    ASSERT_TRUE(sent.contains("ok") || sent.contains("err")) << text;
    ++answers[sent["id"].get<std::uint64_t>()];
  }
  // The number of different ids shows that no call went unanswered; the loop after it shows that
  // none was answered twice. The order of the answers is left open, since pool commands may finish
  // in any order.
  EXPECT_EQ(answers.size(), static_cast<std::size_t>(calls));
  for (const auto& [id, count] : answers) EXPECT_EQ(count, 1) << id;
  EXPECT_EQ(events, expected_events);
}

TEST(Bridge, ShowAnswersOnceTheWindowIsMapped) {
  Fixture f;
  // Everything has settled and still nothing was sent: the answer waits for the window's callback,
  // and the next call shows that it holds up no other message.
  EXPECT_TRUE(f.run(R"({"id":1,"kind":"shell","op":"window.show"})").empty());
  EXPECT_EQ(f.run(R"({"id":2,"kind":"shell","op":"platform"})"), Strings{R"({"id":2,"ok":"linux"})"});
  ASSERT_EQ(f.window.pending_shows.size(), 1u);
  f.window.pending_shows[0]();
  f.window.pending_shows[0]();  // a second report of the same show is ignored
  // Not `run`, which would first clear `sent`; the answer caused by the callback is read from
  // `sent` directly.
  f.settle();
  EXPECT_EQ(f.sent, Strings{R"({"id":1,"ok":null})"});
  EXPECT_EQ(f.window.ops, Strings{"show"});
}

// The id is taken from the text without needing valid JSON, which is how refused messages can
// still be answered under their own id. Only an `id` of the outermost object counts: one inside a
// nested object or array is passed over, and a value that is no whole number from 0 up gives null.
TEST(Bridge, PeekMessageId) {
  using kestrin_configurator::bridge::peek_message_id;
  EXPECT_EQ(peek_message_id(R"({"a":{"id":1},"id":2})"), Json(2));
  EXPECT_EQ(peek_message_id(R"({"a":[{"id":1}]})"), Json());
  EXPECT_EQ(peek_message_id(R"({"id":{"x":1}})"), Json());
  EXPECT_EQ(peek_message_id(R"({"id":-3})"), Json());
  EXPECT_EQ(peek_message_id(R"([{"id":1}])"), Json());
  EXPECT_EQ(peek_message_id(R"({"id":7 oops)"), Json(7));
  EXPECT_EQ(peek_message_id("not json"), Json());
}

}  // namespace
