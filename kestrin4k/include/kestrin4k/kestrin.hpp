#pragma once
// kestrin4k::kestrin::Kestrin: the driver of the 4-key keypad, the shared keypad driver
// (keypad/driver.hpp) with the 4-key records, live reading and upload.
//
// One blocking operation per device request, each one request packet and one reply packet;
// caches of what the device last reported and of the configuration records.
//
//   kestrin4k::kestrin::Kestrin<HidDevice> k(std::move(device));   // no I/O
//   if (auto r = k.get_device_name(); r) fmt::print("{}\n", *k.name);
//   k.keyboard = kestrin4k::cbor::Keyboard::defaults();
//   auto sent = k.set_key_config();                                // EmptyConfig without a cache

#include <array>
#include <string_view>

#include "kestrin/device.hpp"
#include "kestrin/error.hpp"
#include "kestrin/log.hpp"
#include "kestrin/models.hpp"
#include "kestrin/packet.hpp"
#include "kestrin/result.hpp"
#include "kestrin4k/cbor.hpp"
#include "keypad/driver.hpp"
#include "keypad/exchange.hpp"
#include "kestrin4k/packet_id.hpp"

namespace kestrin4k::kestrin {

namespace driver = ::keypad::driver;
namespace exchange = ::keypad::exchange;

using ::kestrin::Result;
using ::kestrin::error::Error;
using ::kestrin::packet::Packet;

/// The log target of the driver.
inline constexpr std::string_view kLogTarget = "kestrin4k::kestrin";

/// The live readings of the four keys, in key order.
using DebugValue = std::array<::kestrin::models::KeyRTStatus, 4>;

// What sets the 4-key driver apart (keypad/driver.hpp); `sites` is in kestrin4k/src/kestrin.cpp.
namespace detail {
struct Family {
  using Keyboard = cbor::Keyboard;
  using Light = cbor::Light;
  using DebugValue = ::kestrin4k::kestrin::DebugValue;
  static constexpr std::string_view kLogTarget = ::kestrin4k::kestrin::kLogTarget;
  // Uploads use the plain frame and show the record at level debug.
  static constexpr driver::Upload kUpload{exchange::Framing::Plain, ::kestrin::log::Level::Debug};
  static constexpr bool kLoadsLight = true;
  static constexpr bool kWritesLarge = false;
  static const driver::Sites sites;
};
}  // namespace detail

/// The shared keypad driver (keypad/driver.hpp) for the 4-key keypad.
template <::kestrin::device::DeviceLike D>
using Kestrin = driver::Driver<D, detail::Family>;

}  // namespace kestrin4k::kestrin
