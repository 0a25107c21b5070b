#pragma once
// kestrin3k::kestrin::Kestrin: the driver of the 3-key keypad ("Kestrin SE v2").
//
// Like the 4-key driver, it is the shared keypad driver (keypad/driver.hpp), and shares
// the packet exchange. It differs in five points: its caches hold the 3-key device records;
// its live reading carries three keys and the side button; it has no request that loads the
// lighting configuration (the holder sends GetLightConfig with write and read); it uploads
// with the large frame, padded to at least 62 payload bytes; and its upload log lines are at
// level info.
//
//   kestrin3k::kestrin::Kestrin<HidDevice> k(std::move(device));   // no I/O
//   if (auto r = k.get_device_name(); r) fmt::print("{}\n", *k.name);
//   k.keyboard = kestrin3k::cbor::Keyboard::defaults();
//   auto sent = k.set_key_config();                                // EmptyConfig without a cache

#include <array>
#include <string_view>
#include <utility>

#include "kestrin/device.hpp"
#include "kestrin/error.hpp"
#include "kestrin/log.hpp"
#include "kestrin/models.hpp"
#include "kestrin/packet.hpp"
#include "kestrin/result.hpp"
#include "kestrin3k/cbor.hpp"
#include "kestrin3k/packet_id.hpp"
#include "keypad/driver.hpp"
#include "keypad/exchange.hpp"

namespace kestrin3k::kestrin {

namespace exchange = ::keypad::exchange;

using ::kestrin::Result;
using ::kestrin::error::Error;
using ::kestrin::packet::Packet;

/// The log target of the driver.
inline constexpr std::string_view kLogTarget = "kestrin3k::kestrin";

/// The live readings of the three keys in key order, and the side button's state.
using DebugValue = std::pair<std::array<::kestrin::models::KeyRTStatus, 3>, ::kestrin::models::KeyState>;

// What sets the 3-key driver apart (keypad/driver.hpp); `sites` is in kestrin3k/src/kestrin.cpp.
namespace detail {
struct Family {
  using Keyboard = cbor::Keyboard;
  using Light = cbor::Light;
  using DebugValue = ::kestrin3k::kestrin::DebugValue;
  static constexpr std::string_view kLogTarget = ::kestrin3k::kestrin::kLogTarget;
  // Uploads use the large frame and show the record at level info.
  static constexpr ::keypad::driver::Upload kUpload{exchange::Framing::Large, ::kestrin::log::Level::Info};
  static constexpr bool kLoadsLight = false;
  static constexpr bool kWritesLarge = true;
  static const ::keypad::driver::Sites sites;
};
}  // namespace detail

/// The shared keypad driver (keypad/driver.hpp) for the 3-key keypad. Its `light`
/// cache is never filled by the driver: the holder stores what it read with
/// GetLightConfig, or assigns it before an upload.
template <::kestrin::device::DeviceLike D>
using Kestrin = ::keypad::driver::Driver<D, detail::Family>;

}  // namespace kestrin3k::kestrin
