// The dispatcher's handling of calls: name matching, argument refusals, modes, answers.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_table.hpp"
#include "dispatcher/dispatcher.hpp"
#include "dispatcher/readers.hpp"
#include "dispatcher/row.hpp"
#include "sim/bus.hpp"

namespace {

using namespace kestrin_configurator::dispatcher;
using kestrin_configurator::state::AppState;
namespace err = kestrin_configurator::error;

// A dispatcher environment without devices: an empty simulated bus, a main loop that runs only
// when a test pumps it, two workers, and a table with one or more commands for each mode. Member
// order matters, since members are built top to bottom: state needs bus, and app needs main and
// pool. The commands capture this, so the object must stay where it was built.
struct Harness {
  sim::Bus bus;
  AppState state{bus, *kestrin_configurator::device::HidApi::create(bus)};
  QueueExecutor main;
  WorkerPool pool{2};
  std::vector<std::string> order;  // events and answers as they reached the page
  App app{main, pool,
          [this](const std::string& name, const Json& p) { order.push_back("event " + name + " " + p.dump()); }};
  CommandTable table;
  // Atomic because the bodies of the asynchronous and own-thread commands run off the test's
  // thread.
  std::atomic<int> bodies{0};

  Harness() {
    // The body takes the slot's lock itself and reports a disconnected device when the slot is
    // empty. No test here fills the slot, so accepted arguments end in that error and the sum is
    // not reached.
    table.add(command(
        "touch_slot", Mode::Sync,
        [this](kestrin_configurator::state::Slot<hid_iap::iap::IAP>& slot, std::uint8_t index,
               std::uint8_t second) -> kestrin::Result<int, err::Error> {
          ++bodies;
          auto held = slot.lock();
          if (!*held) return kestrin::Err(err::Error::device_disconnected());
          return index + second;
        },
        state_arg<&AppState::iap_device>("deviceHandle"), json_arg<std::uint8_t>("index", read_json<std::uint8_t>),
        json_arg<std::uint8_t>("second", read_json<std::uint8_t>)));
    // The doubling is done in int, so an argument of 200 would give 400 and not wrap at 256.
    table.add(command(
        "plain", Mode::Sync,
        [this](std::uint8_t v) {
          ++bodies;
          return v * 2;
        },
        json_arg<std::uint8_t>("index", read_json<std::uint8_t>)));
    table.add(command(
        "async_progress", Mode::Async,
        [this](App& a, std::uint8_t steps) {
          ++bodies;
          for (int i = 1; i <= steps; ++i) a.emit("progress", Json::array({i}));
        },
        app_arg(), json_arg<std::uint8_t>("steps", read_json<std::uint8_t>)));
    // Same body as async_progress, so a test can run both and compare nothing but the mode.
    table.add(command(
        "own_thread", Mode::OwnThread,
        [this](App& a, std::uint8_t steps) {
          ++bodies;
          for (int i = 1; i <= steps; ++i) a.emit("progress", Json::array({i}));
        },
        app_arg(), json_arg<std::uint8_t>("steps", read_json<std::uint8_t>)));
  }

  // One call, answered through the main loop; returns "ok VALUE" or "err VALUE".
  std::string call(std::string_view name, Json args) {
    Dispatcher d(table, Context{state, app});
    int answers = 0;
    std::string answer;
    // The callback writes to locals of call, so it must not run after call returns.
    d.command_dispatcher(name, std::move(args), Responder([&](Outcome o) {
                           ++answers;
                           answer = (o.ok ? "ok " : "err ") + o.value.dump();
                           order.push_back("answer " + answer);
                         }));
    // Pumps the main loop until the first answer, then waits for the pool and pumps once more. A
    // second answer from a pool task would thus be counted and fail the check below, not go
    // unnoticed.
    main.run_until([&] { return answers > 0; });
    pool.wait_idle();
    main.run_pending();
    EXPECT_EQ(answers, 1) << name;
    return answer;
  }
};

TEST(DispatcherCalls, RefusalTexts) {
  Harness h;
  struct Case {
    std::string name;
    Json args;
    std::string answer;
  };
  // "Plain" and "plain " show that names match exactly, with no folding of case or trimming. 256
  // and -1 lie just outside the u8 range of 0 to 255, and the string "3" is not converted to a
  // number.
  const std::vector<Case> cases = {
      {"no_such", Json::object(), R"(err "command no_such not found")"},
      {"Plain", Json::object(), R"(err "command Plain not found")"},
      {"plain ", Json::object(), R"(err "command plain  not found")"},
      {"", Json::object(), R"(err "command  not found")"},
      {"plain", Json::object(),
       R"(err "invalid args `index` for command `plain`: command plain missing required key index")"},
      {"plain", Json{{"index", "3"}},
       R"(err "invalid args `index` for command `plain`: invalid type: string \"3\", expected u8")"},
      {"plain", Json{{"index", nullptr}},
       R"(err "invalid args `index` for command `plain`: invalid type: null, expected u8")"},
      {"plain", Json{{"index", 256}},
       R"(err "invalid args `index` for command `plain`: invalid value: integer `256`, expected u8")"},
      {"plain", Json{{"index", -1}},
       R"(err "invalid args `index` for command `plain`: invalid value: integer `-1`, expected u8")"},
      // Both missing: the first in parameter order is reported.
      {"touch_slot", Json::object(),
       R"(err "invalid args `index` for command `touch_slot`: command touch_slot missing required key index")"},
      {"touch_slot", Json{{"index", 1}},
       R"(err "invalid args `second` for command `touch_slot`: command touch_slot missing required key second")"},
      // An asynchronous command's refusal comes from its task, with the same text.
      {"async_progress", Json{{"steps", true}},
       R"(err "invalid args `steps` for command `async_progress`: invalid type: boolean `true`, expected u8")"},
      {"own_thread", Json::object(),
       R"(err "invalid args `steps` for command `own_thread`: command own_thread missing required key steps")"},
      {"plain", Json{{"index", Json::array({1})}},
       R"(err "invalid args `index` for command `plain`: invalid type: sequence, expected u8")"},
      // Extra keys, also named like managed parameters, are ignored.
      {"plain", Json{{"index", 4}, {"deviceHandle", 1}}, "ok 8"},
      {"touch_slot", Json{{"index", 1}, {"second", 2}}, R"(err {"type":"device_disconnected"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(h.call(c.name, c.args), c.answer) << c.name << " " << c.args.dump();
  }
}

TEST(DispatcherCalls, RefusedArgumentTakesNoLockAndRunsNothing) {
  Harness h;
  const auto locks = h.state.iap_device.lock_count();
  // The slot is the first parameter and index is valid, yet the bad second value must stop the
  // call before the slot is locked.
  h.call("touch_slot", Json{{"index", 1}, {"second", "x"}});
  h.call("touch_slot", Json{{"index", nullptr}, {"second", 1}});
  EXPECT_EQ(h.state.iap_device.lock_count(), locks);
  EXPECT_EQ(h.bodies, 0);
  h.call("touch_slot", Json{{"index", 1}, {"second", 1}});
  // Exactly one more lock, the one the body takes. Passing the slot to the body must not lock it
  // as well.
  EXPECT_EQ(h.state.iap_device.lock_count(), locks + 1);
  EXPECT_EQ(h.bodies, 1);
}

// Events are emitted from another thread than the one running the main loop. With steps 3, all
// three must reach the page before the answer, which is null because the body returns nothing.
TEST(DispatcherCalls, EventsArriveBeforeTheAnswer) {
  for (const char* name : {"async_progress", "own_thread"}) {
    Harness h;
    EXPECT_EQ(h.call(name, Json{{"steps", 3}}), "ok null");
    EXPECT_EQ(h.order, (std::vector<std::string>{"event progress [1]", "event progress [2]", "event progress [3]",
                                                 "answer ok null"}))
        << name;
  }
}

TEST(DispatcherCalls, AsyncCallReturnsBeforeItsBodyRuns) {
  Harness h;
  Dispatcher d(h.table, Context{h.state, h.app});
  std::atomic<int> answers{0};
  // Hold the slot so that a body waiting on it cannot finish; the dispatcher must still return.
  auto held = std::make_unique<decltype(h.state.iap_device.lock())>(h.state.iap_device.lock());
  // Added after the dispatcher was built, so the lookup has to see later additions to the table.
  h.table.add(command(
      "wait_slot", Mode::Async, [](kestrin_configurator::state::Slot<hid_iap::iap::IAP>& s) { auto g = s.lock(); },
      state_arg<&AppState::iap_device>("iapDevice")));
  // If the body ran on this thread, it would wait for a lock this same thread holds, and the test
  // would hang here.
  d.command_dispatcher("wait_slot", Json::object(), Responder([&](Outcome) { ++answers; }));
  // Gives a worker time to start and reach the lock, so the check for zero answers means
  // something.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  h.main.run_pending();
  EXPECT_EQ(answers, 0);
  // Must come before run_until: with the slot still held the body never finishes, and the loop
  // would wait for its answer forever.
  held.reset();
  h.main.run_until([&] { return answers > 0; });
  EXPECT_EQ(answers, 1);
}

// A second answer throws and does not reach the callback, so the count stays at 1.
TEST(DispatcherCalls, ResponderAnswersOnce) {
  int calls = 0;
  Responder r([&](Outcome) { ++calls; });
  r.answer(Outcome::resolve(nullptr));
  EXPECT_THROW(r.answer(Outcome::resolve(nullptr)), std::logic_error);
  EXPECT_EQ(calls, 1);
}

TEST(DispatcherCalls, PoolSize) {
  const std::size_t processors = std::thread::hardware_concurrency();
  // Two workers per processor but at least eight: 2 processors give 8, 6 give 12.
  // hardware_concurrency may return 0 when the number is unknown, and the minimum covers that too.
  EXPECT_EQ(WorkerPool::default_size(), std::max<std::size_t>(8, 2 * processors));
  EXPECT_GE(WorkerPool::default_size(), 8u);
}

TEST(DispatcherCalls, PoolRunsTasksInParallel) {
  // Eight tasks that each wait for all the others can only finish on eight workers.
  WorkerPool pool(8);
  std::atomic<int> arrived{0};
  for (int i = 0; i < 8; ++i) {
    // With fewer than eight workers the started tasks would spin forever and the last would never
    // start, so a broken pool shows up as a hang in wait_idle, not as a failed comparison.
    pool.spawn([&] {
      ++arrived;
      while (arrived < 8) std::this_thread::yield();
    });
  }
  pool.wait_idle();
  EXPECT_EQ(arrived, 8);
}

TEST(DispatcherCalls, FirmwareVersionRows) {
  Harness h;
  // Uses the program's own command table, not the harness's. No device is attached, so the
  // versions must come back without one.
  Dispatcher d(kestrin_configurator::commands::command_table(), Context{h.state, h.app});
  for (auto [name, version] :
       {std::pair{"get_firmware_4k_version", "\"0.1.1\""}, std::pair{"get_firmware_3k_version", "\"0.1.1\""},
        std::pair{"get_firmware_kb_version", "\"0.1.2\""}}) {
    std::string answer;
    d.command_dispatcher(name, Json{{"deviceHandle", 1}}, Responder([&](Outcome o) { answer = o.value.dump(); }));
    // A single pass over the main loop is enough only if the answer is already queued when
    // command_dispatcher returns. Moving these commands to another thread would need run_until
    // here.
    h.main.run_pending();
    // The answer is compared as dumped JSON, so the quotes are part of the expected text.
    EXPECT_EQ(answer, version) << name;
  }
}

}  // namespace
