#pragma once
// kestrin3k::kestrin::Kestrin: the driver of the 3-key keypad ("Kestrin SE v2").
//
// Like the 4-key driver, it is the shared keypad driver (kestrin4k/driver.hpp) over its
// own requests, and shares the packet exchange. It differs in five points: its caches hold the 3-key device records; its live reading carries
// three keys and the side button; it has no request that loads the lighting configuration
// (the holder sends GetLightConfig with write and read); it uploads with the large frame,
// padded to at least 62 payload bytes; and its upload log lines are at level info.
//
//   kestrin3k::kestrin::Kestrin<HidDevice> k(std::move(device));   // no I/O
//   if (auto r = k.get_device_name(); r) fmt::print("{}\n", *k.name);
//   k.keyboard = kestrin3k::cbor::Keyboard::defaults();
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
#include "kestrin3k/cbor.hpp"
#include "kestrin3k/packet_id.hpp"
#include "kestrin4k/driver.hpp"
#include "kestrin4k/exchange.hpp"

namespace kestrin3k::kestrin {

namespace exchange = ::kestrin4k::exchange;

using ::kestrin::Result;
using ::kestrin::error::Error;
using ::kestrin::packet::Packet;

/// The log target of the driver.
inline constexpr std::string_view kLogTarget = "kestrin3k::kestrin";

/// The live readings of the three keys in key order, and the side button's state.
using DebugValue = std::pair<std::array<::kestrin::models::KeyRTStatus, 3>, ::kestrin::models::KeyState>;

// The requests themselves, over any transport (kestrin3k/src/kestrin.cpp).
namespace detail {
using Dev = ::kestrin::device::Device;
using exchange::Exchange;
struct Requests {
  using Keyboard = cbor::Keyboard;
  using Light = cbor::Light;
  using DebugValue = ::kestrin3k::kestrin::DebugValue;
  static constexpr std::string_view kLogTarget = ::kestrin3k::kestrin::kLogTarget;
  static constexpr bool kLoadsLight = false;
  static constexpr bool kWritesLarge = true;

  static Result<std::string, Error> get_device_name(Exchange& ex, Dev& dev);
  static Result<std::string, Error> get_firmware_version(Exchange& ex, Dev& dev);
  static Result<::kestrin::models::DeviceStatus, Error> get_status(Exchange& ex, Dev& dev);
  static Result<DebugValue, Error> get_debug_value(Exchange& ex, Dev& dev);
  static Result<cbor::Keyboard, Error> load_key_config(Exchange& ex, Dev& dev);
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

/// The shared keypad driver (kestrin4k/driver.hpp) with the 3-key requests. Its `light`
/// cache is never filled by the driver: the holder stores what it read with
/// GetLightConfig, or assigns it before an upload.
template <::kestrin::device::DeviceLike D>
using Kestrin = ::kestrin4k::driver::Driver<D, detail::Requests>;

}  // namespace kestrin3k::kestrin
