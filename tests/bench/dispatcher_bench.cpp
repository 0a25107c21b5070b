// The native cost of keypad commands through the dispatcher: the argument text parsed, the
// call decoded and run, the answer delivered through the main queue and written out as
// text, against a simulated 4-key keypad with no latency and no report pause.
//
// Each benchmark also reports the output reports that one call writes (`reports`) and the
// time the real keypad's 5 ms pause after each of them would add (`wire_floor_ms`), so the
// native cost can be read against that floor.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "commands/command_table.hpp"
#include "dispatcher/dispatcher.hpp"
#include "dispatcher/encode.hpp"
#include "kestrin/log.hpp"
#include "kestrin4k/config.hpp"
#include "keypad/exchange.hpp"
#include "sim/bus.hpp"
#include "sim/keypad.hpp"

namespace {

using namespace kestrin_configurator;
using dispatcher::Json;

constexpr double kReportPauseMs = 5.0;

// The application over one simulated 4-key keypad held in its slot.
struct Bench {
  Bench() {
    kestrin::log::set_sinks({});
    auto timing = keypad::exchange::default_timing();
    timing.report_pause = std::chrono::milliseconds(0);
    fw = std::make_shared<sim::KeypadFirmware>(sim::KeypadKind::FourKey);
    dev = bus.plug(sim::keypad_4k_record("sim/4k"), fw);
    state = std::make_unique<state::AppState>(bus, *device::HidApi::create(bus));
    *state->device_handle_4k.lock() =
        state::Kestrin4k(device::HidDevice(std::move(bus.open_path("sim/4k")).value()), timing);
    dispatcher.emplace(kestrin_configurator::commands::command_table(), dispatcher::Context{*state, app});
  }

  // One call as the bridge makes it: argument text in, answer text out.
  std::string call(std::string_view name, const std::string& args_text) {
    std::optional<std::string> out;
    dispatcher->command_dispatcher(name, Json::parse(args_text), dispatcher::Responder([&](dispatcher::Outcome o) {
                                     out = (o.ok ? "ok " : "err ") + o.value.dump();
                                   }));
    main.run_until([&] { return out.has_value(); });
    return *out;
  }

  void run(benchmark::State& s, std::string_view name, const std::string& args_text) {
    // A set answers null, a live-value read the array of the four readings.
    const std::string first = call(name, args_text);
    if (first.rfind(name == "set_key_config_4k" ? "ok null" : "ok [", 0) != 0) {
      s.SkipWithError("the command failed");
      return;
    }
    bus.clear_wire_log(dev);
    std::size_t calls = 0;
    for (auto _ : s) {
      auto answer = call(name, args_text);
      benchmark::DoNotOptimize(answer);
      ++calls;
    }
    const double reports = static_cast<double>(bus.wire_log(dev).size()) / static_cast<double>(calls);
    s.counters["reports"] = reports;
    s.counters["wire_floor_ms"] = reports * kReportPauseMs;
  }

  sim::Bus bus;
  std::shared_ptr<sim::KeypadFirmware> fw;
  sim::DeviceId dev = 0;
  std::unique_ptr<state::AppState> state;
  dispatcher::QueueExecutor main;
  dispatcher::WorkerPool pool{8};
  dispatcher::App app{main, pool, [](const std::string&, const Json&) {}};
  std::optional<dispatcher::Dispatcher> dispatcher;
};

void BM_SetKeyConfig4k(benchmark::State& s) {
  Bench b;
  const std::string args = Json{{"config", dispatcher::encode(kestrin4k::config::Key::defaults())}}.dump();
  b.run(s, "set_key_config_4k", args);
}

void BM_GetDebugValue4k(benchmark::State& s) {
  Bench b;
  b.run(s, "get_debug_value_4k", "{}");
}

BENCHMARK(BM_SetKeyConfig4k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetDebugValue4k)->Unit(benchmark::kMicrosecond);

}  // namespace
