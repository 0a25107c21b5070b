// The native cost of keypad requests: framing, the exchange, the record encoding and
// decoding, against simulated keypads with no latency and no report pause.
#include <benchmark/benchmark.h>

#include "kestrin3k/kestrin.hpp"
#include "kestrin4k/kestrin.hpp"
#include "sim/testbed.hpp"

namespace {

// Only the pause between reports is dropped; the reply and ping limits remain the keypad's own.
constexpr keypad::exchange::Timing kNoPause{std::chrono::milliseconds(0), keypad::exchange::kReplyLimit,
                                            keypad::exchange::kPingLimit};

// Each keypad family has its own driver and configuration type, so the caller must pass a pair
// that belongs together and the matching simulated kind.
template <typename Driver, typename Keyboard>
void set_key_config(benchmark::State& state, sim::KeypadKind kind) {
  sim::Testbed bed(kind, {}, {}, 1.0);
  Driver k(bed.open(), kNoPause);
  // set_key_config sends what the driver holds in keyboard, so it is filled first. Like the
  // opening of the device, this happens outside the loop and is not timed.
  k.keyboard = Keyboard::defaults();
  for (auto _ : state) {
    auto r = k.set_key_config();
    if (!r) state.SkipWithError("set_key_config failed");
  }
}

template <typename Driver>
void get_debug_value(benchmark::State& state, sim::KeypadKind kind) {
  sim::Testbed bed(kind, {}, {}, 1.0);
  Driver k(bed.open(), kNoPause);
  for (auto _ : state) {
    auto r = k.get_debug_value();
    if (!r) state.SkipWithError("get_debug_value failed");
    // Keeps the decoded values in use, so that the optimizer cannot drop the work being measured.
    benchmark::DoNotOptimize(r);
  }
}

using Driver4k = kestrin4k::kestrin::Kestrin<sim::HandleDevice>;
using Driver3k = kestrin3k::kestrin::Kestrin<sim::HandleDevice>;

// BENCHMARK registers a plain function taking the state, so these wrappers fix the template
// arguments and the simulated kind.
void BM_SetKeyConfig4k(benchmark::State& s) {
  set_key_config<Driver4k, kestrin4k::cbor::Keyboard>(s, sim::KeypadKind::FourKey);
}
void BM_SetKeyConfig3k(benchmark::State& s) {
  set_key_config<Driver3k, kestrin3k::cbor::Keyboard>(s, sim::KeypadKind::ThreeKey);
}
void BM_GetDebugValue4k(benchmark::State& s) { get_debug_value<Driver4k>(s, sim::KeypadKind::FourKey); }
void BM_GetDebugValue3k(benchmark::State& s) { get_debug_value<Driver3k>(s, sim::KeypadKind::ThreeKey); }

BENCHMARK(BM_SetKeyConfig4k);
BENCHMARK(BM_SetKeyConfig3k);
BENCHMARK(BM_GetDebugValue4k);
BENCHMARK(BM_GetDebugValue3k);

}  // namespace
