#pragma once
// The keyboard scan: find the 64-key keyboards ("Zendra") among the devices of an
// enumeration context. Every record with the keyboard's ids is opened, its queued input is
// discarded, and it is pinged through a fresh driver; only a keyboard that answers is listed,
// with the name and firmware version it reports (the empty text where it gave none) and the
// record's serial number. The probe's handle is closed before the next record is examined.
// The scan never fails and never enumerates again.
//
//   auto found = kestrin_configurator::cmdkbd::find_devices(api);   // enumeration order

#include <vector>

#include "device/device_info.hpp"
#include "device/hid_api.hpp"

namespace kestrin_configurator::cmdkbd {

std::vector<device::DeviceInfoExtened> find_devices(const device::HidApi& api);

}  // namespace kestrin_configurator::cmdkbd
