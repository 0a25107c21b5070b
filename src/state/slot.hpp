#pragma once
// Slot<T>: a managed value that commands share, behind its own mutex.
//
//   Slot<Driver> slot;                 // empty
//   {
//     auto held = slot.lock();         // waits while another command holds it
//     if (!*held) return Error::device_disconnected();
//     (*held)->get_status();
//   }                                  // released here
//
// A command takes the slot for its whole run; there is no lock with a time limit.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "hid/bus.hpp"

namespace kestrin_configurator::state {

/// A value behind its own mutex (the HID enumeration context).
template <typename T>
class Locked {
public:
  class Guard {
  public:
    explicit Guard(Locked& owner) : lock_(owner.mutex_), value_(&owner.value_) {}
    T& operator*() const noexcept { return *value_; }
    T* operator->() const noexcept { return value_; }

  private:
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  template <typename... A>
  explicit Locked(A&&... args) : value_(std::forward<A>(args)...) {}

  Guard lock() {
    locks_.fetch_add(1, std::memory_order_relaxed);
    return Guard(*this);
  }
  /// How many times the value has been locked; lets tests see that nothing took it.
  std::uint64_t lock_count() const noexcept { return locks_.load(std::memory_order_relaxed); }

private:
  std::mutex mutex_;
  T value_;
  std::atomic<std::uint64_t> locks_{0};
};

/// A device slot: a mutex around an optional driver, empty until a connect fills it.
/// Replacing the content destroys the previous driver (and closes its device).
template <typename T>
using Slot = Locked<std::optional<T>>;

/// Fills `slot` with the connection built from `make(handle)`, every connect command's
/// one way of replacing a connection. Once the slot is held the previous connection goes
/// (and closes its device); then `handle`'s queued input is drained: every open handle gets
/// its own copy of each input report, so while this one waited for the slot it received the
/// replies of the previous connection's exchanges, which must not pass for answers to the
/// new connection's requests. A reply still on its way is waited out by time: the previous
/// connection leaves the time its expected reply expires under its path, and the new one,
/// made after it has gone, expects a reply until then (kestrin/link.hpp).
template <typename T, typename Make>
void replace_connection(Slot<T>& slot, std::unique_ptr<hid::Handle> handle, Make&& make) {
  auto held = slot.lock();
  held->reset();
  (void)hid::drain(*handle);  // errors ignored: a device that has gone fails the next request
  held->emplace(make(std::move(handle)));
}

}  // namespace kestrin_configurator::state
