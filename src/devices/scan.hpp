#pragma once
// The scan that every device family's discovery shares: each record of the enumeration
// context with the family's ids is opened and pinged through a fresh driver of the family;
// only a device that answers is listed, with the name and firmware version it reports (the
// empty text where it gave none). The probe's handle is closed before the next record is
// examined. A scan never fails and never enumerates again.
//
// A device that a driver holds (the record of the path its transport was opened by, while
// that handle works) is asked through that driver instead, with the same requests: every handle of a device gets
// a copy of each reply, and a probe's reply on the held handle, or a late one, would pass
// for an answer to the driver's next request. Its own driver accounts for every answer.
//
//   auto found = devices::scan(api, rules,
//       [](device::HidDevice d) { return Kestrin<device::HidDevice>{std::move(d)}; },
//       [](auto& probe) { return Identity{probe.name.value_or(""), probe.version.value_or("")}; });
//
//   auto found = devices::scan_family<families::Zendra>(api);   // a family's scan, from its entry

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "device/device_info.hpp"
#include "device/hid_api.hpp"
#include "device/hid_device.hpp"
#include "families/families.hpp"
#include "kestrin/log.hpp"
#include "kestrin/utf8.hpp"

namespace kestrin_configurator::devices {

/// How one family's scan finds and lists its devices.
struct ScanRules {
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  /// The log target of the scan's lines.
  std::string_view target;
  /// Discard what is queued on the fresh handle before the ping (a held driver's unread
  /// replies arrive on every handle).
  bool drain_first = false;
  /// The listed entry carries the record's serial number.
  bool keep_serial = false;
};

/// The name and firmware version a probe reported.
struct Identity {
  std::string name;
  std::string version;
};

/// `make(HidDevice)` makes the family's probe driver; `identity(probe)` takes what it
/// reported after its name and version requests.
/// `held`: the family's driver that holds a device now, if any.
template <typename Make, typename IdentityOf>
std::vector<device::DeviceInfoExtened> scan(const device::HidApi& api, const ScanRules& rules, Make make,
                                            IdentityOf identity,
                                            std::invoke_result_t<Make, device::HidDevice>* held = nullptr) {
  using Probe = std::invoke_result_t<Make, device::HidDevice>;
  const std::string_view target = rules.target;
  std::vector<device::DeviceInfoExtened> found;
  for (const hid::DeviceRecord& record : api.devices()) {
    if (record.vendor_id != rules.vendor_id || record.product_id != rules.product_id) continue;
    // A device that a driver holds is asked through it; one whose handle has failed (the
    // device unplugged, and perhaps plugged in again on the same path) by a probe, which no
    // dead handle hears.
    const bool is_held = held != nullptr && !record.path.empty() && held->device.path() == record.path;
    std::optional<decltype(std::declval<Probe&>().ping())> pong;
    if (is_held && !held->device.failed()) pong = held->ping();
    std::optional<Probe> fresh;
    if (!pong || (!*pong && held->device.failed())) {
      auto handle = record.path.empty() ? api.bus().open(record.vendor_id, record.product_id, record.serial_number)
                                        : api.bus().open_path(record.path);
      if (!handle) continue;
      device::HidDevice transport(std::move(handle).value(), record.path);
      if (rules.drain_first) (void)transport.clear_buffer();
      fresh.emplace(make(std::move(transport)));
      pong = fresh->ping();
    }
    if (!*pong || !**pong) continue;
    Probe& probe = fresh ? *fresh : *held;

    kestrin::log::debug(target, "Name: {}", kestrin::log::outside(record.product_string.value_or("")));
    kestrin::log::debug(target, "Manufacturer: {}", kestrin::log::outside(record.manufacturer_string.value_or("")));
    if (kestrin::log::enabled(kestrin::log::Level::Debug, target)) {
      kestrin::log::debug(target, "Addr: {}", kestrin::log::outside(kestrin::utf8::lossy(record.path)));
    }
    kestrin::log::debug(target, "HidDeviceInfo {{ vendor_id: {}, product_id: {} }}", record.vendor_id,
                        record.product_id);

    const bool named = probe.get_device_name().has_value();
    const bool versioned = probe.get_firmware_version().has_value();
    Identity id = identity(probe);
    // What a held driver reported before is not what the device gave now.
    if (!named) id.name.clear();
    if (!versioned) id.version.clear();
    found.push_back(device::DeviceInfoExtened{std::move(id.name), std::move(id.version),
                                              rules.keep_serial ? record.serial_number : std::nullopt, record});
  }
  return found;
}

/// The scan of family `F` (families/families.hpp): its ids, log target and listing rules,
/// with a fresh driver of the family as the probe, and `held` (when not null), the family's
/// driver in its slot, for the device it holds.
template <typename F>
std::vector<device::DeviceInfoExtened> scan_family(const device::HidApi& api, typename F::Driver* held = nullptr) {
  using Probe = typename F::Driver;
  const ScanRules rules{.vendor_id = F::info.vendor_id,
                        .product_id = F::info.product_id,
                        .target = F::info.log_target,
                        .drain_first = F::info.drain_before_ping,
                        .keep_serial = F::info.lists_serial};
  return scan(
      api, rules, [](device::HidDevice d) { return Probe{std::move(d)}; },
      [](const Probe& probe) {
        return Identity{probe.name.value_or(std::string()), probe.version.value_or(std::string())};
      },
      held);
}

}  // namespace kestrin_configurator::devices
