#pragma once
// kestrin4k::kestrin::Kestrin: the driver of the 4-key keypad.
//
// It owns one opened transport and offers one blocking operation per device request; every
// operation is one request packet and one reply packet (kestrin4k/exchange.hpp). It caches
// what the device last reported (name, firmware version) and the device-side configuration
// records that were loaded or are about to be sent. A cache is only ever replaced whole, an
// operation that fails leaves every field as it was, and no operation empties a cache.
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
Result<std::string, Error> get_device_name(Exchange& ex, Dev& dev);
Result<std::string, Error> get_firmware_version(Exchange& ex, Dev& dev);
Result<::kestrin::models::DeviceStatus, Error> get_status(Exchange& ex, Dev& dev);
Result<DebugValue, Error> get_debug_value(Exchange& ex, Dev& dev);
Result<cbor::Keyboard, Error> load_key_config(Exchange& ex, Dev& dev);
Result<cbor::Light, Error> load_light_config(Exchange& ex, Dev& dev);
Result<void, Error> set_key_config(Exchange& ex, Dev& dev, const cbor::Keyboard& keyboard);
Result<void, Error> set_light_config(Exchange& ex, Dev& dev, const cbor::Light& light);
Result<void, Error> save_key_config(Exchange& ex, Dev& dev);
Result<void, Error> save_light_config(Exchange& ex, Dev& dev);
Result<void, Error> clear_key_config(Exchange& ex, Dev& dev);
Result<void, Error> clear_light_config(Exchange& ex, Dev& dev);
Result<void, Error> clear_hall_config(Exchange& ex, Dev& dev);
Result<void, Error> calibration_key(Exchange& ex, Dev& dev);
Result<void, Error> erase_firmware(Exchange& ex, Dev& dev);
Result<void, Error> reset_device(Exchange& ex, Dev& dev);
}  // namespace detail

template <::kestrin::device::DeviceLike D>
class Kestrin {
public:
  /// The device name as the device last reported it.
  std::optional<std::string> name;
  /// The firmware version as the device last reported it.
  std::optional<std::string> version;
  /// The transport, owned for the driver's life.
  D device;
  /// Lighting configuration in the device's form (loaded, or assigned before an upload).
  std::optional<cbor::Light> light;
  /// Key configuration in the device's form (loaded, or assigned before an upload).
  std::optional<cbor::Keyboard> keyboard;

  /// Wraps an opened transport; every cache absent, no I/O.
  explicit Kestrin(D dev, exchange::Timing timing = exchange::default_timing())
      : device(std::move(dev)), exchange_(kLogTarget, timing) {}

  /// The report pause and the reply and ping limits of this driver.
  const exchange::Timing& timing() const noexcept { return exchange_.timing(); }
  void set_timing(exchange::Timing timing) noexcept { exchange_.set_timing(timing); }

  // ---- the packet exchange -----------------------------------------------------
  Result<void, Error> write(Packet packet) { return with([&](auto& ex, auto& dev) { return ex.write(dev, std::move(packet)); }); }
  Result<Packet, Error> read() { return with([](auto& ex, auto& dev) { return ex.read(dev); }); }
  Result<bool, Error> ping() { return with([](auto& ex, auto& dev) { return ex.ping(dev); }); }

  // ---- device requests ----------------------------------------------------------
  Result<void, Error> get_device_name() { return fill(name, with(detail::get_device_name)); }
  Result<void, Error> get_firmware_version() {
    return fill(version, with(detail::get_firmware_version));
  }
  Result<::kestrin::models::DeviceStatus, Error> get_status() { return with(detail::get_status); }
  Result<DebugValue, Error> get_debug_value() { return with(detail::get_debug_value); }
  Result<void, Error> load_key_config() { return fill(keyboard, with(detail::load_key_config)); }
  Result<void, Error> load_light_config() { return fill(light, with(detail::load_light_config)); }
  Result<void, Error> set_key_config() {
    if (!keyboard) return ::kestrin::Err(Error::empty_config());
    return with([&](auto& ex, auto& dev) { return detail::set_key_config(ex, dev, *keyboard); });
  }
  Result<void, Error> set_light_config() {
    if (!light) return ::kestrin::Err(Error::empty_config());
    return with([&](auto& ex, auto& dev) { return detail::set_light_config(ex, dev, *light); });
  }
  Result<void, Error> save_key_config() { return with(detail::save_key_config); }
  Result<void, Error> save_light_config() { return with(detail::save_light_config); }
  Result<void, Error> clear_key_config() { return with(detail::clear_key_config); }
  Result<void, Error> clear_light_config() { return with(detail::clear_light_config); }
  Result<void, Error> clear_hall_config() { return with(detail::clear_hall_config); }
  Result<void, Error> calibration_key() { return with(detail::calibration_key); }
  Result<void, Error> erase_firmware() { return with(detail::erase_firmware); }
  Result<void, Error> reset_device() { return with(detail::reset_device); }

private:
  // Runs one exchange step over the transport seen as a kestrin::device::Device.
  template <typename F>
  auto with(F&& f) {
    exchange::DeviceRef<D> dev(device);
    return std::forward<F>(f)(exchange_, static_cast<::kestrin::device::Device&>(dev));
  }

  template <typename T>
  static Result<void, Error> fill(std::optional<T>& cache, Result<T, Error> got) {
    if (!got) return ::kestrin::Err(std::move(got).error());
    cache = std::move(got).value();
    return ::kestrin::Ok{};
  }

  exchange::Exchange exchange_;
};

}  // namespace kestrin4k::kestrin
