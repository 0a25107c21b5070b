#include "cmdkbd/find_devices.hpp"

#include <string>
#include <utility>

#include "device/hid_device.hpp"
#include "devices/scan.hpp"
#include "devices/usb_ids.hpp"
#include "tallowmir/tallowmir.hpp"

namespace kestrin_configurator::cmdkbd {

std::vector<device::DeviceInfoExtened> find_devices(const device::HidApi& api) {
  using Probe = tallowmir::tallowmir::Tallowmir<device::HidDevice>;
  const devices::ScanRules rules{.vendor_id = devices::kVendorId,
                                 .product_id = devices::kKeyboardProductId,
                                 .target = kScanTarget,
                                 .drain_first = true,
                                 .keep_serial = true};
  return devices::scan(
      api, rules, [](device::HidDevice d) { return Probe(std::move(d)); },
      [](Probe& probe) {
        return devices::Identity{probe.name().value_or(std::string()), probe.version().value_or(std::string())};
      });
}

}  // namespace kestrin_configurator::cmdkbd
