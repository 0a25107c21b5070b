#pragma once
// The 3-key keypad scan (see cmd4k/find_devices.hpp).

#include <cstdint>
#include <vector>

#include "device/device_info.hpp"
#include "device/hid_api.hpp"

namespace kestrin_configurator::cmd3k {

inline constexpr std::uint16_t kProductId = 0xFE17;

/// The 3-key scan.
std::vector<device::DeviceInfoExtened> find_devices(const device::HidApi& api);

}  // namespace kestrin_configurator::cmd3k
