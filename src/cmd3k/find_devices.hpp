#pragma once
// The 3-key keypad scan (see cmd4k/find_devices.hpp).

#include <vector>

#include "device/device_info.hpp"
#include "device/hid_api.hpp"

namespace kestrin_configurator::cmd3k {

/// The 3-key scan.
std::vector<device::DeviceInfoExtened> find_devices(const device::HidApi& api);

}  // namespace kestrin_configurator::cmd3k
