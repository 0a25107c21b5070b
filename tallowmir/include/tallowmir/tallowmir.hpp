#pragma once
// tallowmir::tallowmir::Tallowmir<D>: the blocking driver of the 64-key keyboard over one
// transport D (any kestrin::device::DeviceLike).
//
// Every exchange is one request and its reply. A request goes out as 65-byte output reports
// (each followed by the link pause); a reply comes in as 64-byte input reports: identifier,
// big-endian length and up to 61 payload bytes in the first, 64 payload bytes in each
// further one. Before each further report the driver acknowledges the previous one with a
// packet carrying the reply's identifier and a sequence number (1, 2, ..., wrapping at 255).
//
//   tallowmir::tallowmir::Tallowmir<HidDevice> kb(std::move(device));
//   if (auto ok = kb.ping(); ok && *ok) {
//     KESTRIN_TRY_VOID(kb.get_device_name());
//     auto status = kb.get_status();          // Result<DeviceStatus, Error>
//   }
//
// The exchange is the one every device family uses (kestrin/exchange.hpp), with the
// keyboard's packet ids and log lines: every input report is logged, output reports are not,
// and the diagnostics of an unexpected reply name its id.
//
// Each report of a reply is awaited at most LinkTiming::reply_timeout_ms; a report that does
// not come ends the exchange with Disconnect, as if the keyboard had gone. Its reply may
// still come late: it stays expected, and the next request waits it out before it is
// written (kestrin/link.hpp). The driver holds no thread, timer or lock; callers serialise
// access.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kestrin/device.hpp"
#include "kestrin/error.hpp"
#include "kestrin/exchange.hpp"
#include "kestrin/hexdump.hpp"
#include "kestrin/log.hpp"
#include "kestrin/models.hpp"
#include "kestrin/packet.hpp"
#include "kestrin/result.hpp"
#include "kestrin/source_location.hpp"
#include "tallowmir/cbor.hpp"
#include "tallowmir/decode.hpp"
#include "tallowmir/link.hpp"
#include "tallowmir/packet_id.hpp"

namespace tallowmir::tallowmir {

using kestrin::error::Error;
using kestrin::packet::Packet;
using packet_id::PacketID;

template <typename T>
using Result = kestrin::Result<T, Error>;

/// Number of keys of the keyboard.
inline constexpr std::size_t kKeyCount = 64;
/// Size of one input report.
inline constexpr std::size_t kInputReportSize = 64;

template <kestrin::device::DeviceLike D>
class Tallowmir {
public:
  /// The device name as the keyboard last reported it.
  std::optional<std::string> name;
  /// The firmware version as the keyboard last reported it.
  std::optional<std::string> version;
  /// The transport, owned for the driver's life.
  D device;
  /// The configuration cache: filled by load_key_config, or by the caller before
  /// set_key_config.
  std::optional<cbor::Device> config;

  /// A driver around an opened transport; no name, version or configuration yet. No I/O. A
  /// reply that an ended link to the transport's path still expects is waited out
  /// (kestrin/link.hpp).
  explicit Tallowmir(D dev)
      : device(std::move(dev)),
        timing_(default_link_timing()),
        exchange_(kLogTarget, kKeyboardFamily, exchange_timing(timing_), kestrin::device::path_of(device)) {}
  static Tallowmir new_(D dev) { return Tallowmir(std::move(dev)); }

  // ---- state -------------------------------------------------------------
  LinkTiming& timing() noexcept { return timing_; }

  // ---- link --------------------------------------------------------------

  /// The link's rule of time: whether a reply is expected (kestrin/link.hpp).
  const kestrin::link::Link& link() const noexcept { return exchange_.link(); }
  /// Discards the transport's queued input, unless a reply is expected (the next request
  /// waits for it); errors are ignored.
  void drain_input() {
    auto dev = transport();
    exchange_.drain(dev);
  }

  /// Sends one packet as output reports, pausing after each. A payload longer than the
  /// length field can state fails with InvalidPacket before anything is written.
  Result<void> write(Packet packet) {
    auto dev = transport();
    return exchange_.write(dev, std::move(packet));
  }

  /// Receives one whole reply packet, acknowledging each report that another follows.
  Result<Packet> read() {
    auto dev = transport();
    return exchange_.read(dev);
  }

  /// True when a keyboard answered the ping with a Ping packet. Each report is awaited at
  /// most LinkTiming::ping_timeout_ms; collecting stops at the first that does not come.
  Result<bool> ping() {
    auto dev = transport();
    return exchange_.ping(dev);
  }

  // ---- device operations -------------------------------------------------

  Result<kestrin::models::DeviceStatus> get_status() {
    auto reply = request_ok(PacketID::GetStatus, {});
    if (!reply) return kestrin::Err(std::move(reply).error());
    return decode::status(reply->data);
  }

  Result<void> reset_device() { return simple(PacketID::Reset); }
  Result<void> save_key_config() { return simple(PacketID::SaveKeyConfig); }
  Result<void> clear_key_config() { return simple(PacketID::ClearKeyConfig); }
  Result<void> clear_hall_config() { return simple(PacketID::ClearHallConfig); }

  Result<void> erase_firmware() {
    auto reply = request_ok(PacketID::EraseFirmware, {}, "数据交互时出错");
    if (!reply) return kestrin::Err(std::move(reply).error());
    return kestrin::Ok{};
  }

  /// Starts the calibration of the given keys (indexes as the page sends them, unchecked).
  Result<void> calibration_key(std::vector<std::uint8_t> keys) {
    auto reply = request_ok(PacketID::CalibrationKey, std::move(keys), "校准轴体出错");
    if (!reply) return kestrin::Err(std::move(reply).error());
    return kestrin::Ok{};
  }

  /// Asks for the device name; stores it on success.
  Result<void> get_device_name() { return text_query(PacketID::GetDeviceName, name); }
  /// Asks for the firmware version; stores it on success.
  Result<void> get_firmware_version() { return text_query(PacketID::GetFirmwareVersion, version); }

  /// Reads the configuration into the cache; the reply identifier is not looked at.
  Result<void> load_key_config() {
    auto reply = request(PacketID::GetKeyConfig, {});
    if (!reply) return kestrin::Err(std::move(reply).error());
    auto decoded = cbor::from_cbor(reply->data);
    if (!decoded) return kestrin::Err(Error::config_cbor_parse_failed(std::move(decoded).error()));
    config = std::move(*decoded);
    return kestrin::Ok{};
  }

  /// Sends the cached configuration; EmptyConfig when there is none.
  Result<void> set_key_config() {
    if (!config) return kestrin::Err(Error::empty_config());
    auto reply = request_ok(PacketID::SetKeyConfig, cbor::CborConvertor::to_cbor(*config));
    if (!reply) return kestrin::Err(std::move(reply).error());
    return kestrin::Ok{};
  }

  Result<std::array<kestrin::models::KeyState, kKeyCount>> get_keystates() {
    std::array<kestrin::models::KeyState, kKeyCount> out{};
    for (std::uint8_t page = 0; page < 2; ++page) {
      auto reply = request(PacketID::DebugKeyState, {page});
      if (!reply) return kestrin::Err(std::move(reply).error());
      auto states = decode::key_state_page(reply->data);
      if (!states) return kestrin::Err(std::move(states).error());
      std::copy(states->begin(), states->end(), out.begin() + page * decode::kStatePage);
    }
    return out;
  }

  Result<std::array<bool, kKeyCount>> get_key_calibrate_status() {
    std::array<bool, kKeyCount> out{};
    for (std::uint8_t page = 0; page < 2; ++page) {
      auto reply = request(PacketID::CalibrateKeyStatus, {page});
      if (!reply) return kestrin::Err(std::move(reply).error());
      auto flags = decode::calibrate_page(reply->data);
      if (!flags) return kestrin::Err(std::move(flags).error());
      std::copy(flags->begin(), flags->end(), out.begin() + page * decode::kStatePage);
    }
    return out;
  }

  Result<std::array<std::uint16_t, kKeyCount>> get_keyvalues() {
    // Pages of 30, 30 and 4 values.
    static constexpr std::array<std::size_t, 3> kCounts{30, 30, 4};
    std::array<std::uint16_t, kKeyCount> out{};
    std::size_t at = 0;
    for (std::uint8_t page = 0; page < kCounts.size(); ++page) {
      auto reply = request(PacketID::DebugValue, {page});
      if (!reply) return kestrin::Err(std::move(reply).error());
      auto values = decode::raw_value_page(reply->data, kCounts[page]);
      if (!values) return kestrin::Err(std::move(values).error());
      std::copy(values->begin(), values->end(), out.begin() + static_cast<long>(at));
      at += kCounts[page];
    }
    return out;
  }

  Result<std::array<kestrin::models::KeyHallConfig, kKeyCount>> get_hall_config() {
    std::array<kestrin::models::KeyHallConfig, kKeyCount> out{};
    for (std::uint8_t page = 0; page < kKeyCount / decode::kPart; ++page) {
      auto reply = request_ok(PacketID::GetHallConfig, {page});
      if (!reply) return kestrin::Err(std::move(reply).error());
      auto entries = decode::hall_page(reply->data);
      if (!entries) return kestrin::Err(std::move(entries).error());
      std::copy(entries->begin(), entries->end(), out.begin() + page * decode::kPart);
    }
    return out;
  }

  /// Live readings of keys 8 x part to 8 x part + 7. The request goes out without the
  /// link pause, so a part costs only the keyboard's answer time.
  Result<std::array<kestrin::models::KeyRTStatus, decode::kPart>> get_debug_value_part(std::uint8_t part) {
    auto dev = transport();
    KESTRIN_TRY_VOID(exchange_.write(dev, Packet{packet_id::to_byte(PacketID::Debug), {part}},
                                     kestrin::exchange::Framing::Plain, kestrin::exchange::Pause::None));
    auto reply = exchange_.read(dev);
    if (!reply) return kestrin::Err(std::move(reply).error());
    KESTRIN_TRY_VOID(exchange_.require_ok(*reply));
    return decode::live_part(reply->data);
  }

  Result<std::array<kestrin::models::KeyRTStatus, kKeyCount>> get_debug_value() {
    std::array<kestrin::models::KeyRTStatus, kKeyCount> out{};
    for (std::uint8_t part = 0; part < kKeyCount / decode::kPart; ++part) {
      auto entries = get_debug_value_part(part);
      if (!entries) return kestrin::Err(std::move(entries).error());
      std::copy(entries->begin(), entries->end(), out.begin() + part * decode::kPart);
    }
    return out;
  }

private:
  // The transport as the exchange sees it, with the exchange set to this driver's timing
  // (which the caller may have changed since the last request).
  kestrin::exchange::DeviceRef<D> transport() {
    exchange_.set_timing(exchange_timing(timing_));
    exchange_.set_pause(timing_.pause);
    return kestrin::exchange::DeviceRef<D>(device);
  }

  static kestrin::timing::Timing exchange_timing(const LinkTiming& t) {
    const auto ms = [](std::int32_t v) { return std::chrono::milliseconds(v); };
    return kestrin::timing::Timing{t.pause ? kReportPause : std::chrono::milliseconds(0), ms(t.reply_timeout_ms),
                                   ms(t.ping_timeout_ms)};
  }

  Result<Packet> request(PacketID id, std::vector<std::uint8_t> payload) {
    auto dev = transport();
    return exchange_.request(dev, Packet{packet_id::to_byte(id), std::move(payload)});
  }

  // A request whose reply must carry Ok; `other` is the text of the error otherwise (null:
  // UnexceptedResponse with the reply). `at` is the position shown in the diagnostics.
  Result<Packet> request_ok(PacketID id, std::vector<std::uint8_t> payload, const char* other = nullptr,
                            kestrin::SourceLocation at = kestrin::SourceLocation::current()) {
    auto dev = transport();
    return exchange_.request_ok(dev, Packet{packet_id::to_byte(id), std::move(payload)},
                                kestrin::exchange::Framing::Plain, other, at);
  }

  Result<void> simple(PacketID id, kestrin::SourceLocation at = kestrin::SourceLocation::current()) {
    auto reply = request_ok(id, {}, nullptr, at);
    if (!reply) return kestrin::Err(std::move(reply).error());
    return kestrin::Ok{};
  }

  Result<void> text_query(PacketID id, std::optional<std::string>& into,
                          kestrin::SourceLocation at = kestrin::SourceLocation::current()) {
    auto reply = request_ok(id, {}, nullptr, at);
    if (!reply) return kestrin::Err(std::move(reply).error());
    auto text = kestrin::exchange::decode_text(reply->data);
    if (!text) return kestrin::Err(std::move(text).error());
    into = std::move(*text);
    return kestrin::Ok{};
  }

  LinkTiming timing_;
  kestrin::exchange::Exchange exchange_;
};

}  // namespace tallowmir::tallowmir
