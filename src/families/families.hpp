#pragma once
// The device families as data: one entry per family, which the device list, the connection
// of a listed device, the family commands (cmdfamily/) and their firmware-version and
// default-record commands read instead of asking for names.
//
//   families::for_each([&]<typename F>() { log(F::info.display_name); });   // list order
//   if (const families::Info* f = families::by_display_name("Zendra")) ...
//
// An entry names the family's slot in the managed state (member and name), its command suffix, the name its
// devices report, its USB ids and those of its bootloader, what it can do and what it holds
// by default, and the firmware version this application expects on it. The order of `All`
// is the order of the device list and the lock order of the slots.

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "kestrin3k/cbor.hpp"
#include "kestrin3k/config.hpp"
#include "kestrin4k/cbor.hpp"
#include "kestrin4k/config.hpp"
#include "state/app_state.hpp"
#include "tallowmir/cbor.hpp"
#include "tallowmir/config.hpp"

namespace kestrin_configurator::families {

/// The maker's vendor id, which every family and bootloader carries.
inline constexpr std::uint16_t kVendorId = 0x5D3E;

/// A family's bootloader as the device list shows it: listed from the enumeration without
/// being opened, under `listed_name` and the version "IAP".
struct Bootloader {
  std::uint16_t product_id = 0;
  std::string_view listed_name;
  /// Whether its listed entry is connected into the bootloader slot (else into the
  /// family's own slot).
  bool own_slot = false;
};

/// The version under which a bootloader is listed.
inline constexpr std::string_view kBootloaderVersion = "IAP";

/// What tells one family from another, as plain data.
struct Info {
  /// The end of every command name of the family: `connect_4k`, `get_firmware_4k_version`.
  std::string_view suffix;
  /// The name its devices report, which selects its slot when a listed device is connected.
  std::string_view display_name;
  std::uint16_t vendor_id = kVendorId;
  std::uint16_t product_id = 0;
  Bootloader bootloader;
  /// The firmware version this application expects on a device of the family.
  std::string_view firmware_version;
  /// The log target of its commands and its scan.
  std::string_view log_target;
  /// It has a lighting record (light commands, a lighting part in its status line, its
  /// clear and raw configuration include the lighting).
  bool lighting = false;
  /// Its scan discards the fresh handle's queued input before the ping.
  bool drain_before_ping = false;
  /// Its listed entries carry the record's serial number.
  bool lists_serial = false;
  /// Its connect command fails fatally when a fresh enumeration cannot be made; otherwise
  /// such an enumeration lists no device.
  bool enumeration_failure_fatal = false;
};

/// The 4-key keypad "Kestrin".
struct Kestrin4k {
  static constexpr Info info{.suffix = "4k",
                             .display_name = "Kestrin",
                             .product_id = 0xFE07,
                             .bootloader = {0xFE08, "Kestrin", true},
                             .firmware_version = "0.1.1",
                             .log_target = "kestrin_configurator::cmd4k",
                             .lighting = true};
  static constexpr auto kSlot = &state::AppState::device_handle_4k;
  static constexpr std::string_view kSlotName = "device_handle_4k";
  using Driver = state::Kestrin4k;
  using Key = kestrin4k::config::Key;
  using Light = kestrin4k::config::Light;
  using CborKey = kestrin4k::cbor::Keyboard;
  using CborLight = kestrin4k::cbor::Light;
  static constexpr auto kKeyCache = &Driver::keyboard;
  static constexpr auto kLightCache = &Driver::light;
  /// The factory records in the page's form; their lighting modes are in range, so the
  /// conversions cannot fail.
  static Key default_key() { return Key::try_from(CborKey::defaults()).value(); }
  static Light default_light() { return Light::try_from(CborLight::defaults()).value(); }
};

/// The 3-key keypad "Kestrin SE v2"; its bootloader is the 4-key keypad's.
struct Kestrin3k {
  static constexpr Info info{.suffix = "3k",
                             .display_name = "Kestrin SE v2",
                             .product_id = 0xFE17,
                             .bootloader = {0xFE08, "Kestrin", true},
                             .firmware_version = "0.1.1",
                             .log_target = "kestrin_configurator::cmd3k",
                             .lighting = true};
  static constexpr auto kSlot = &state::AppState::device_handle_3k;
  static constexpr std::string_view kSlotName = "device_handle_3k";
  using Driver = state::Kestrin3k;
  using Key = kestrin3k::config::Key;
  using Light = kestrin3k::config::Light;
  using CborKey = kestrin3k::cbor::Keyboard;
  using CborLight = kestrin3k::cbor::Light;
  static constexpr auto kKeyCache = &Driver::keyboard;
  static constexpr auto kLightCache = &Driver::light;
  static Key default_key() { return Key::try_from(CborKey::defaults()).value(); }
  static Light default_light() { return Light::try_from(CborLight::defaults()).value(); }
};

/// The 64-key keyboard "Zendra"; a listed bootloader of it is connected into its own slot.
struct Zendra {
  static constexpr Info info{.suffix = "kb",
                             .display_name = "Zendra",
                             .product_id = 0xFB01,
                             .bootloader = {0xFA00, "Zendra", false},
                             .firmware_version = "0.1.2",
                             .log_target = "kestrin_configurator::cmdkbd",
                             .lighting = false,
                             .drain_before_ping = true,
                             .lists_serial = true,
                             .enumeration_failure_fatal = true};
  static constexpr auto kSlot = &state::AppState::device_handle_zendra;
  static constexpr std::string_view kSlotName = "device_handle_zendra";
  using Driver = state::Zendra;
  using Key = tallowmir::config::Device;
  using CborKey = tallowmir::cbor::Device;
  static constexpr auto kKeyCache = &Driver::config;
  /// The factory configuration in the page's form; the conversion of a device-form record
  /// never fails.
  static Key default_key() { return Key::try_from(CborKey{}).value(); }
};

/// Every family, in list order (the slots' lock order).
using All = std::tuple<Kestrin4k, Kestrin3k, Zendra>;

/// Calls `fn.template operator()<F>()` for every family in list order.
template <typename Fn>
void for_each(Fn&& fn) {
  std::apply([&](auto... family) { (fn.template operator()<decltype(family)>(), ...); }, All{});
}

/// The families' data, in list order.
inline constexpr std::array<Info, std::tuple_size_v<All>> kInfos{Kestrin4k::info, Kestrin3k::info, Zendra::info};

/// The family whose devices report `name`, or null.
constexpr const Info* by_display_name(std::string_view name) {
  for (const Info& f : kInfos)
    if (f.display_name == name) return &f;
  return nullptr;
}

/// True for the maker's vendor id with a family's or a bootloader's product id.
constexpr bool is_supported(std::uint16_t vendor_id, std::uint16_t product_id) {
  for (const Info& f : kInfos)
    if (vendor_id == f.vendor_id && (product_id == f.product_id || product_id == f.bootloader.product_id)) return true;
  return false;
}

}  // namespace kestrin_configurator::families
