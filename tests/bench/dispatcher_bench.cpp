// The native cost of keypad and keyboard commands through the dispatcher: the argument text
// parsed, the call decoded and run, the answer delivered through the main queue and written
// out as text, against a simulated device with no latency and no report pause.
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
#include "families/families.hpp"
#include "kestrin/log.hpp"
#include "keypad/exchange.hpp"
#include "sim/bus.hpp"
#include "sim/keyboard.hpp"
#include "sim/keypad.hpp"
#include "tallowmir/cbor.hpp"
#include "tallowmir/tallowmir.hpp"

namespace {

using namespace kestrin_configurator;
using dispatcher::Json;

constexpr double kReportPauseMs = 5.0;

enum class Device { FourKey, ThreeKey, Keyboard };

// The application over one simulated device held in its slot.
struct Bench {
  explicit Bench(Device device) {
    kestrin::log::set_sinks({});
    state = std::make_unique<state::AppState>(bus, *device::HidApi::create(bus));
    if (device == Device::Keyboard) {
      tallowmir::tallowmir::LinkTiming fast;
      fast.pause = nullptr;
      tallowmir::tallowmir::set_default_link_timing(fast);
      dev = bus.plug(sim::keyboard_record("sim/kb"),
                     std::make_shared<sim::KeyboardFirmware>(tallowmir::cbor::to_cbor(tallowmir::cbor::Device{})));
      *state->device_handle_zendra.lock() =
          state::Zendra(device::HidDevice(std::move(bus.open_path("sim/kb")).value()));
    } else {
      auto timing = keypad::exchange::default_timing();
      timing.report_pause = std::chrono::milliseconds(0);
      const bool four = device == Device::FourKey;
      dev =
          bus.plug(four ? sim::keypad_4k_record("sim/k") : sim::keypad_3k_record("sim/k"),
                   std::make_shared<sim::KeypadFirmware>(four ? sim::KeypadKind::FourKey : sim::KeypadKind::ThreeKey));
      device::HidDevice handle(std::move(bus.open_path("sim/k")).value());
      if (four) {
        *state->device_handle_4k.lock() = state::Kestrin4k(std::move(handle), timing);
      } else {
        *state->device_handle_3k.lock() = state::Kestrin3k(std::move(handle), timing);
      }
    }
    dispatcher.emplace(kestrin_configurator::commands::command_table(), dispatcher::Context{*state, app});
  }
  ~Bench() { tallowmir::tallowmir::set_default_link_timing(tallowmir::tallowmir::LinkTiming{}); }

  // One call as the bridge makes it: argument text in, answer text out.
  std::string call(std::string_view name, const std::string& args_text) {
    std::optional<std::string> out;
    dispatcher->command_dispatcher(name, Json::parse(args_text), dispatcher::Responder([&](dispatcher::Outcome o) {
                                     out = (o.ok ? "ok " : "err ") + o.value.dump();
                                   }));
    main.run_until([&] { return out.has_value(); });
    return *out;
  }

  // `answer` is how the first answer begins: "ok null" for a set, "ok [" or "ok {" for a read.
  void run(benchmark::State& s, std::string_view name, const std::string& args_text, std::string_view answer) {
    const std::string first = call(name, args_text);
    if (first.rfind(answer, 0) != 0) {
      s.SkipWithError("the command failed");
      return;
    }
    bus.clear_wire_log(dev);
    std::size_t calls = 0;
    for (auto _ : s) {
      auto out = call(name, args_text);
      benchmark::DoNotOptimize(out);
      ++calls;
    }
    const double reports = static_cast<double>(bus.wire_log(dev).size()) / static_cast<double>(calls);
    s.counters["reports"] = reports;
    s.counters["wire_floor_ms"] = reports * kReportPauseMs;
  }

  sim::Bus bus;
  sim::DeviceId dev = 0;
  std::unique_ptr<state::AppState> state;
  dispatcher::QueueExecutor main;
  dispatcher::WorkerPool pool{8};
  dispatcher::App app{main, pool, [](const std::string&, const Json&) {}};
  std::optional<dispatcher::Dispatcher> dispatcher;
};

template <typename Family>
std::string config_args() {
  return Json{{"config", dispatcher::encode(Family::default_key())}}.dump();
}

void BM_SetKeyConfig4k(benchmark::State& s) {
  Bench(Device::FourKey).run(s, "set_key_config_4k", config_args<families::Kestrin4k>(), "ok null");
}
void BM_GetDebugValue4k(benchmark::State& s) { Bench(Device::FourKey).run(s, "get_debug_value_4k", "{}", "ok ["); }
void BM_SetKeyConfig3k(benchmark::State& s) {
  Bench(Device::ThreeKey).run(s, "set_key_config_3k", config_args<families::Kestrin3k>(), "ok null");
}
void BM_GetDebugValue3k(benchmark::State& s) { Bench(Device::ThreeKey).run(s, "get_debug_value_3k", "{}", "ok "); }
void BM_SetKeyConfigKb(benchmark::State& s) {
  Bench(Device::Keyboard).run(s, "set_key_config_kb", config_args<families::Zendra>(), "ok null");
}
void BM_GetDebugValuePartKb(benchmark::State& s) {
  Bench(Device::Keyboard).run(s, "get_debug_value_part_kb", R"({"index":0})", "ok [");
}

BENCHMARK(BM_SetKeyConfig4k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetDebugValue4k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetKeyConfig3k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetDebugValue3k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetKeyConfigKb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetDebugValuePartKb)->Unit(benchmark::kMicrosecond);

}  // namespace
