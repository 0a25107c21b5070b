#pragma once
// The keypad scans: find the 4-key (cmd4k) or 3-key (cmd3k) keypads among the devices of an
// enumeration context. Every record with the family's ids is opened and pinged through a
// fresh driver of the family; only a device that answers is listed, with the name and
// firmware version it reports (the empty text where it gave none). The probe's handle is
// closed before the next record is examined. A scan never fails and never enumerates again.
//
//   auto found = kestrin_configurator::cmd4k::find_devices(api);   // enumeration order

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device/device_info.hpp"
#include "device/hid_api.hpp"
#include "device/hid_device.hpp"
#include "devices/scan.hpp"

namespace kestrin_configurator::cmd4k {

inline constexpr std::uint16_t kVendorId = 0x5D3E;
inline constexpr std::uint16_t kProductId = 0xFE07;

/// The 4-key scan.
std::vector<device::DeviceInfoExtened> find_devices(const device::HidApi& api);

}  // namespace kestrin_configurator::cmd4k

namespace kestrin_configurator::keypad {

/// The scan of one keypad family, with that family's driver template.
template <template <typename> class Driver>
std::vector<device::DeviceInfoExtened> find_devices(const device::HidApi& api, std::uint16_t product_id,
                                                    std::string_view target) {
  const devices::ScanRules rules{.vendor_id = cmd4k::kVendorId, .product_id = product_id, .target = target};
  return devices::scan(
      api, rules, [](device::HidDevice d) { return Driver<device::HidDevice>{std::move(d)}; },
      [](Driver<device::HidDevice>& probe) {
        return devices::Identity{std::move(probe.name).value_or(std::string()),
                                 std::move(probe.version).value_or(std::string())};
      });
}

}  // namespace kestrin_configurator::keypad
