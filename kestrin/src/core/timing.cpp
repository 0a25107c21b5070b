/*
 * Keeps the process-wide default timing, copied in and out under a mutex, and the current link
 * clock, an atomic pointer that starts at the steady clock.
 */
#include "kestrin/timing.hpp"

#include <atomic>
#include <mutex>

#include "kestrin/link.hpp"

namespace kestrin::timing {

namespace {
std::mutex g_mutex;
Timing g_timing;
}  // namespace

Timing default_timing() {
  std::lock_guard lock(g_mutex);
  return g_timing;
}

void set_default_timing(Timing timing) {
  std::lock_guard lock(g_mutex);
  g_timing = timing;
}

namespace {
class SteadyClock final : public Clock {
public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
};
const SteadyClock g_steady;
std::atomic<const Clock*> g_link_clock{&g_steady};
}  // namespace

const Clock& steady_clock() { return g_steady; }

const Clock& link_clock() { return *g_link_clock.load(std::memory_order_acquire); }

// The clock is not owned and must outlive every use of the reference link_clock() returns; null
// puts the steady clock back.
void set_link_clock(const Clock* clock) {
  g_link_clock.store(clock ? clock : &g_steady, std::memory_order_release);
  ::kestrin::link::forget_left_links();
}

}  // namespace kestrin::timing
