#pragma once
// Running a command body on the driver of a device slot.
//
//   return with_driver(slot, [](auto& driver) { return lift(driver.reset_device()); });
//
// The slot is locked for the whole body; an empty slot gives DeviceDisconnected and the
// body does not run. `lift` turns a driver's protocol error into the application error.

#include <type_traits>
#include <utility>

#include "error/error.hpp"
#include "kestrin/result.hpp"
#include "state/slot.hpp"

namespace kestrin_configurator::state {

template <typename T, typename E>
kestrin::Result<T, error::Error> lift(kestrin::Result<T, E> r) {
  if (!r) return kestrin::Err(error::Error(std::move(r).error()));
  if constexpr (std::is_void_v<T>) {
    return kestrin::Ok{};
  } else {
    return std::move(*r);
  }
}

template <typename T, typename F>
auto with_driver(Slot<T>& slot, F&& body) -> decltype(body(std::declval<T&>())) {
  auto held = slot.lock();
  if (!*held) return kestrin::Err(error::Error::device_disconnected());
  return std::forward<F>(body)(**held);
}

}  // namespace kestrin_configurator::state
