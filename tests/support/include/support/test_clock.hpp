#pragma once
// Clocks for tests of device links (kestrin::timing::Clock), so that no verdict depends on
// how fast the machine runs.
//
//   support::ManualClock clock;                    // stands still until advanced
//   support::LinkClockScope scope(clock);          // every device link reads it now
//   clock.advance(std::chrono::milliseconds(10));
//
//   support::SimulatedTime time(bus);              // a simulated bus's own clock

#include <atomic>
#include <chrono>

#include "kestrin/timing.hpp"

namespace support {

/// Time that moves only when the test (or a transport standing for a wait) moves it.
class ManualClock final : public kestrin::timing::Clock {
public:
  kestrin::timing::TimePoint now() const override {
    return kestrin::timing::TimePoint(std::chrono::milliseconds(ms_.load(std::memory_order_acquire)));
  }
  void advance(std::chrono::milliseconds d) { ms_.fetch_add(d.count() > 0 ? d.count() : 0); }

private:
  // Starts well away from the epoch, as a steady clock does.
  std::atomic<std::chrono::milliseconds::rep> ms_{1'000'000};
};

/// Sets the clock of every device link for the scope's life, then the one before again.
class LinkClockScope {
public:
  explicit LinkClockScope(const kestrin::timing::Clock& clock) : before_(&kestrin::timing::link_clock()) {
    kestrin::timing::set_link_clock(&clock);
  }
  ~LinkClockScope() { kestrin::timing::set_link_clock(before_); }
  LinkClockScope(const LinkClockScope&) = delete;
  LinkClockScope& operator=(const LinkClockScope&) = delete;

private:
  const kestrin::timing::Clock* before_;
};

/// Puts a simulated bus (any type with `use_simulated_time()` and `clock()`) in simulated
/// time and makes its clock every device link's for the scope's life: a wait costs no real
/// time and no verdict depends on the machine's speed.
template <typename Bus>
class SimulatedTime {
public:
  explicit SimulatedTime(Bus& bus) : scope_((bus.use_simulated_time(), bus.clock())) {}

private:
  LinkClockScope scope_;
};

}  // namespace support
