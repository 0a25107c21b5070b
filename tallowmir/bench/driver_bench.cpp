// The native cost of the two busiest keyboard operations: sending the whole configuration
// (25 output reports) and reading all live values (8 exchanges), against the simulated
// keyboard on the simulated bus with no reply delay and no pause after each report.

#include <benchmark/benchmark.h>

#include <memory>

#include "helpers.hpp"
#include "sim/bus.hpp"
#include "sim/keyboard.hpp"

namespace {

using Driver = tallowmir::tallowmir::Tallowmir<tallowmir_test::HandleDevice>;

struct Rig {
  sim::Bus bus;
  std::unique_ptr<Driver> driver;

  Rig() {
    auto fw = std::make_shared<sim::KeyboardFirmware>(tallowmir::cbor::to_cbor({}));
    bus.plug(sim::keyboard_record("sim/zendra-0"), fw);
    driver = std::make_unique<Driver>(tallowmir_test::HandleDevice(std::move(*bus.open_path("sim/zendra-0"))));
    driver->timing().pause = nullptr;
    driver->config = tallowmir::cbor::Device{};
  }
};

void BM_SetKeyConfig(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    auto r = rig.driver->set_key_config();
    if (!r) state.SkipWithError("set_key_config failed");
  }
}
BENCHMARK(BM_SetKeyConfig);

void BM_GetDebugValue(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    auto r = rig.driver->get_debug_value();
    if (!r) state.SkipWithError("get_debug_value failed");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_GetDebugValue);

}  // namespace
