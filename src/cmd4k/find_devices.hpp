#pragma once
// The keypad scans: find the 4-key (cmd4k) or 3-key (cmd3k) keypads among the devices of an
// enumeration context. Every record with the family's ids is opened and pinged through a
// fresh driver of the family; only a device that answers is listed, with the name and
// firmware version it reports (the empty text where it gave none). The probe's handle is
// closed before the next record is examined. A scan never fails and never enumerates again.
// Each is its family's scan of the family table (devices/scan.hpp).
//
//   auto found = kestrin_configurator::cmd4k::find_devices(api);   // enumeration order

#include <vector>

#include "device/device_info.hpp"
#include "device/hid_api.hpp"

namespace kestrin_configurator::cmd4k {

/// The 4-key scan.
std::vector<device::DeviceInfoExtened> find_devices(const device::HidApi& api);

}  // namespace kestrin_configurator::cmd4k
