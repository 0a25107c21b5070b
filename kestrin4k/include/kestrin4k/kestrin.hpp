#pragma once
// kestrin4k::kestrin::Kestrin: the driver of the 4-key keypad, the shared keypad driver
// (kestrin4k/driver.hpp) over the 4-key requests.
//
// One blocking operation per device request, each one request packet and one reply packet;
// caches of what the device last reported and of the configuration records.
//
//   kestrin4k::kestrin::Kestrin<HidDevice> k(std::move(device));   // no I/O
//   if (auto r = k.get_device_name(); r) fmt::print("{}\n", *k.name);
//   k.keyboard = kestrin4k::cbor::Keyboard::defaults();
//   auto sent = k.set_key_config();                                // EmptyConfig without a cache

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kestrin/device.hpp"
#include "kestrin/error.hpp"
#include "kestrin/models.hpp"
#include "kestrin/packet.hpp"
#include "kestrin/result.hpp"
#include "kestrin4k/cbor.hpp"
#include "kestrin4k/driver.hpp"
#include "kestrin4k/exchange.hpp"
#include "kestrin4k/packet_id.hpp"

namespace kestrin4k::kestrin {

using ::kestrin::Result;
using ::kestrin::error::Error;
using ::kestrin::packet::Packet;

/// The log target of the driver.
inline constexpr std::string_view kLogTarget = "kestrin4k::kestrin";

/// The live readings of the four keys, in key order.
using DebugValue = std::array<::kestrin::models::KeyRTStatus, 4>;

// The requests themselves, over any transport (kestrin4k/src/kestrin.cpp).
namespace detail {
using Dev = ::kestrin::device::Device;
using exchange::Exchange;
struct Requests {
  using Keyboard = cbor::Keyboard;
  using Light = cbor::Light;
  using DebugValue = ::kestrin4k::kestrin::DebugValue;
  static constexpr std::string_view kLogTarget = ::kestrin4k::kestrin::kLogTarget;
  static constexpr bool kLoadsLight = true;
  static constexpr bool kWritesLarge = false;

  static Result<std::string, Error> get_device_name(Exchange& ex, Dev& dev);
  static Result<std::string, Error> get_firmware_version(Exchange& ex, Dev& dev);
  static Result<::kestrin::models::DeviceStatus, Error> get_status(Exchange& ex, Dev& dev);
  static Result<DebugValue, Error> get_debug_value(Exchange& ex, Dev& dev);
  static Result<cbor::Keyboard, Error> load_key_config(Exchange& ex, Dev& dev);
  static Result<cbor::Light, Error> load_light_config(Exchange& ex, Dev& dev);
  static Result<void, Error> set_key_config(Exchange& ex, Dev& dev, const cbor::Keyboard& keyboard);
  static Result<void, Error> set_light_config(Exchange& ex, Dev& dev, const cbor::Light& light);
  static Result<void, Error> save_key_config(Exchange& ex, Dev& dev);
  static Result<void, Error> save_light_config(Exchange& ex, Dev& dev);
  static Result<void, Error> clear_key_config(Exchange& ex, Dev& dev);
  static Result<void, Error> clear_light_config(Exchange& ex, Dev& dev);
  static Result<void, Error> clear_hall_config(Exchange& ex, Dev& dev);
  static Result<void, Error> calibration_key(Exchange& ex, Dev& dev);
  static Result<void, Error> erase_firmware(Exchange& ex, Dev& dev);
  static Result<void, Error> reset_device(Exchange& ex, Dev& dev);
};
}  // namespace detail

/// The driver (kestrin4k/driver.hpp) with the 4-key requests.
template <::kestrin::device::DeviceLike D>
using Kestrin = driver::Driver<D, detail::Requests>;

}  // namespace kestrin4k::kestrin
