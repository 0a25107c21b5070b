#pragma once
// keypad::driver: what the 4-key and the 3-key keypad drivers share.
//
// `Driver<D, Family>` is the driver class of both keypads. It owns one opened transport and
// offers one blocking operation per device request; every operation is one request packet
// and one reply packet (keypad/exchange.hpp). It caches what the device last reported
// (name, firmware version) and the device-side configuration records that were loaded or
// are about to be sent. A cache is only ever replaced whole, an operation that fails leaves
// every field as it was, and no operation empties a cache.
//
// `Family` is what tells the families apart, as data:
//   Keyboard, Light      the device records
//   DebugValue           the live reading: `std::array<KeyRTStatus, N>` (N keys), or
//                        `std::pair<std::array<KeyRTStatus, N>, KeyState>` (and a side button)
//   kLogTarget           the log target of the exchange and of the upload lines
//   kUpload              the frame of an upload and the level of the line that shows it
//   kLoadsLight          whether there is a request that loads the lighting configuration
//   kWritesLarge         whether there is a `write_large` operation
//   sites                where each request is, for the diagnostic lines (`Sites`)
//
// The request helpers below do the work of one request each. Those that check the reply id
// take the place of their request (`at`, from the family's `sites`), so that the diagnostic
// lines of an unexpected reply name the family's request that got it, not this header.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrin/device.hpp"
#include "kestrin/error.hpp"
#include "kestrin/log.hpp"
#include "kestrin/models.hpp"
#include "kestrin/packet.hpp"
#include "kestrin/result.hpp"
#include "kestrin/source_location.hpp"
#include "keypad/exchange.hpp"
#include "keypad/packet_id.hpp"

namespace keypad::driver {

using ::kestrin::Result;
using ::kestrin::SourceLocation;
using ::kestrin::error::Error;
using ::kestrin::packet::Packet;
using Dev = ::kestrin::device::Device;
using exchange::Exchange;
using exchange::Framing;
using packet_id::PacketID;

// ---- request helpers ------------------------------------------------------------

/// The request packet of `id` with `payload`.
inline Packet request(PacketID id, std::vector<std::uint8_t> payload = {}) {
  return Packet{packet_id::to_u8(id), std::move(payload)};
}

/// Sends `id` (plain frame); the reply must be Ok and its payload is UTF-8 text.
Result<std::string, Error> read_text(Exchange& ex, Dev& dev, PacketID id, SourceLocation at);
/// Sends GetStatus; the reply must be Ok and carries the status bytes.
Result<::kestrin::models::DeviceStatus, Error> read_status(Exchange& ex, Dev& dev, SourceLocation at);
/// Sends `id` (plain frame); the reply must be Ok, its payload is not looked at.
Result<void, Error> command(Exchange& ex, Dev& dev, PacketID id, SourceLocation at);
/// As command, but a reply other than Ok fails with Other(`other`).
Result<void, Error> command_or(Exchange& ex, Dev& dev, PacketID id, const char* other, SourceLocation at);
/// Sends Debug (plain frame); the reply must be Ok, and its payload is read as live values.
Result<Packet, Error> read_debug(Exchange& ex, Dev& dev, SourceLocation at);

/// The next `N` keys' live values.
template <std::size_t N>
Result<std::array<::kestrin::models::KeyRTStatus, N>, Error> read_keys(exchange::WordReader& words) {
  std::array<::kestrin::models::KeyRTStatus, N> keys{};
  for (auto& k : keys) {
    auto read = words.key();
    if (!read) return ::kestrin::Err(std::move(read).error());
    k = *read;
  }
  return keys;
}

/// The live reading `V` from the words of a Debug reply: the keys' values, then the side
/// button's state where `V` has one.
template <typename V>
struct LiveReading;

template <std::size_t N>
struct LiveReading<std::array<::kestrin::models::KeyRTStatus, N>> {
  static Result<std::array<::kestrin::models::KeyRTStatus, N>, Error> read(exchange::WordReader& words) {
    return read_keys<N>(words);
  }
};

template <std::size_t N>
struct LiveReading<std::pair<std::array<::kestrin::models::KeyRTStatus, N>, ::kestrin::models::KeyState>> {
  using V = std::pair<std::array<::kestrin::models::KeyRTStatus, N>, ::kestrin::models::KeyState>;
  static Result<V, Error> read(exchange::WordReader& words) {
    auto keys = read_keys<N>(words);
    if (!keys) return ::kestrin::Err(std::move(keys).error());
    auto button = words.state();
    if (!button) return ::kestrin::Err(std::move(button).error());
    return V{*keys, *button};
  }
};

/// Sends `id` and decodes the reply's payload (whatever its id) as the CBOR record R.
template <typename R>
Result<R, Error> load(Exchange& ex, Dev& dev, PacketID id) {
  auto reply = ex.request(dev, request(id));
  if (!reply) return ::kestrin::Err(std::move(reply).error());
  auto record = R::from_cbor(reply->data);
  if (!record) return ::kestrin::Err(Error::config_cbor_parse_failed(std::move(record).error()));
  return std::move(record).value();
}

/// How a family uploads a record: the frame, and the level of the line that shows it.
struct Upload {
  Framing framing = Framing::Plain;
  ::kestrin::log::Level level = ::kestrin::log::Level::Debug;
};

/// Logs "`title`：<debug text>" at the upload's level to `target`, then sends `id` with the
/// record's CBOR form; the reply must be Ok.
template <typename R>
Result<void, Error> upload(Exchange& ex, Dev& dev, PacketID id, const R& record, Upload how, std::string_view target,
                           std::string_view title, SourceLocation at) {
  if (::kestrin::log::enabled(how.level, target)) {
    if (how.level == ::kestrin::log::Level::Info) {
      ::kestrin::log::info(target, "{}：{}", title, record.debug_text());
    } else {
      ::kestrin::log::debug(target, "{}：{}", title, record.debug_text());
    }
  }
  auto reply = ex.request_ok(dev, request(id, record.to_cbor()), how.framing, at);
  if (!reply) return ::kestrin::Err(std::move(reply).error());
  return ::kestrin::Ok{};
}

/// Where each request of a family is written: the place its diagnostic lines name. A family
/// fills these in its own source, one line each.
struct Sites {
  SourceLocation get_device_name;
  SourceLocation get_firmware_version;
  SourceLocation get_status;
  SourceLocation get_debug_value;
  SourceLocation set_key_config;
  SourceLocation set_light_config;
  SourceLocation save_key_config;
  SourceLocation save_light_config;
  SourceLocation clear_key_config;
  SourceLocation clear_light_config;
  SourceLocation clear_hall_config;
  SourceLocation calibration_key;
  SourceLocation erase_firmware;
  SourceLocation reset_device;
};

// ---- the driver -----------------------------------------------------------------

template <::kestrin::device::DeviceLike D, typename Family>
class Driver {
public:
  using Keyboard = typename Family::Keyboard;
  using Light = typename Family::Light;
  using DebugValue = typename Family::DebugValue;

  /// The device name as the device last reported it.
  std::optional<std::string> name;
  /// The firmware version as the device last reported it.
  std::optional<std::string> version;
  /// The transport, owned for the driver's life.
  D device;
  /// Lighting configuration in the device's form (loaded where the family has the request,
  /// else stored by the holder; or assigned before an upload).
  std::optional<Light> light;
  /// Key configuration in the device's form (loaded, or assigned before an upload).
  std::optional<Keyboard> keyboard;

  /// Wraps an opened transport; every cache absent, no I/O. A reply that an ended link to
  /// the transport's path still expects is waited out (kestrin/link.hpp).
  explicit Driver(D dev, exchange::Timing timing = exchange::default_timing())
      : device(std::move(dev)), exchange_(Family::kLogTarget, timing, ::kestrin::device::path_of(device)) {}

  /// The report pause and the reply and ping limits of this driver.
  const exchange::Timing& timing() const noexcept { return exchange_.timing(); }
  void set_timing(exchange::Timing timing) noexcept { exchange_.set_timing(timing); }
  /// Called after each output report in place of the report pause (tests record the pauses
  /// with it); empty: that pause.
  void set_pause(std::function<void()> pause) { exchange_.set_pause(std::move(pause)); }

  /// The link's rule of time: whether a reply is expected (kestrin/link.hpp).
  const ::kestrin::link::Link& link() const noexcept { return exchange_.link(); }
  /// Discards the transport's queued input, unless a reply is expected (the next request
  /// waits for it); errors are ignored.
  void drain_input() {
    with([](auto& ex, auto& dev) { ex.drain(dev); });
  }

  // ---- the packet exchange -----------------------------------------------------
  Result<void, Error> write_large(Packet packet) requires Family::kWritesLarge {
    return with([&](auto& ex, auto& dev) { return ex.write_large(dev, std::move(packet)); });
  }
  Result<void, Error> write(Packet packet) {
    return with([&](auto& ex, auto& dev) { return ex.write(dev, std::move(packet)); });
  }
  Result<Packet, Error> read() {
    return with([](auto& ex, auto& dev) { return ex.read(dev); });
  }
  Result<bool, Error> ping() {
    return with([](auto& ex, auto& dev) { return ex.ping(dev); });
  }

  // ---- device requests ----------------------------------------------------------
  Result<void, Error> get_device_name() {
    return fill(name, with([](auto& ex, auto& dev) {
                  return read_text(ex, dev, PacketID::GetDeviceName, sites().get_device_name);
                }));
  }
  Result<void, Error> get_firmware_version() {
    return fill(version, with([](auto& ex, auto& dev) {
                  return read_text(ex, dev, PacketID::GetFirmwareVersion, sites().get_firmware_version);
                }));
  }
  Result<::kestrin::models::DeviceStatus, Error> get_status() {
    return with([](auto& ex, auto& dev) { return read_status(ex, dev, sites().get_status); });
  }
  Result<DebugValue, Error> get_debug_value() {
    return with([](auto& ex, auto& dev) -> Result<DebugValue, Error> {
      auto reply = read_debug(ex, dev, sites().get_debug_value);
      if (!reply) return ::kestrin::Err(std::move(reply).error());
      exchange::WordReader words(reply->data);
      return LiveReading<DebugValue>::read(words);
    });
  }
  Result<void, Error> load_key_config() {
    return fill(keyboard, with([](auto& ex, auto& dev) { return load<Keyboard>(ex, dev, PacketID::GetKeyConfig); }));
  }
  Result<void, Error> load_light_config() requires Family::kLoadsLight {
    return fill(light, with([](auto& ex, auto& dev) { return load<Light>(ex, dev, PacketID::GetLightConfig); }));
  }
  Result<void, Error> set_key_config() {
    return send(keyboard, PacketID::SetKeyConfig, "写入键盘配置", sites().set_key_config);
  }
  Result<void, Error> set_light_config() {
    return send(light, PacketID::SetLightConfig, "写入灯光配置", sites().set_light_config);
  }
  Result<void, Error> save_key_config() { return plain(PacketID::SaveKeyConfig, sites().save_key_config); }
  Result<void, Error> save_light_config() { return plain(PacketID::SaveLightConfig, sites().save_light_config); }
  Result<void, Error> clear_key_config() { return plain(PacketID::ClearKeyConfig, sites().clear_key_config); }
  Result<void, Error> clear_light_config() { return plain(PacketID::ClearLightConfig, sites().clear_light_config); }
  Result<void, Error> clear_hall_config() { return plain(PacketID::ClearHallConfig, sites().clear_hall_config); }
  Result<void, Error> calibration_key() {
    return plain_or(PacketID::CalibrationKey, "在校准轴体时出错", sites().calibration_key);
  }
  Result<void, Error> erase_firmware() {
    return plain_or(PacketID::EraseFirmware, "数据交互时出错", sites().erase_firmware);
  }
  Result<void, Error> reset_device() { return plain(PacketID::Reset, sites().reset_device); }

private:
  // Runs one exchange step over the transport seen as a kestrin::device::Device.
  template <typename F>
  auto with(F&& f) {
    exchange::DeviceRef<D> dev(device);
    return std::forward<F>(f)(exchange_, static_cast<Dev&>(dev));
  }

  static const Sites& sites() { return Family::sites; }

  // A request whose reply must be Ok and carries nothing; as command / command_or.
  Result<void, Error> plain(PacketID id, SourceLocation at) {
    return with([&](auto& ex, auto& dev) { return command(ex, dev, id, at); });
  }
  Result<void, Error> plain_or(PacketID id, const char* other, SourceLocation at) {
    return with([&](auto& ex, auto& dev) { return command_or(ex, dev, id, other, at); });
  }

  // Uploads a cached record; EmptyConfig without one.
  template <typename R>
  Result<void, Error> send(const std::optional<R>& record, PacketID id, std::string_view title, SourceLocation at) {
    if (!record) return ::kestrin::Err(Error::empty_config());
    return with([&](auto& ex, auto& dev) {
      return upload(ex, dev, id, *record, Family::kUpload, Family::kLogTarget, title, at);
    });
  }

  template <typename T>
  static Result<void, Error> fill(std::optional<T>& cache, Result<T, Error> got) {
    if (!got) return ::kestrin::Err(std::move(got).error());
    cache = std::move(got).value();
    return ::kestrin::Ok{};
  }

  exchange::Exchange exchange_;
};

}  // namespace keypad::driver
