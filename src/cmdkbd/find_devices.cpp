#include "cmdkbd/find_devices.hpp"

#include <string>
#include <utility>

#include "device/hid_device.hpp"
#include "devices/usb_ids.hpp"
#include "kestrin/log.hpp"
#include "kestrin/utf8.hpp"
#include "tallowmir/tallowmir.hpp"

namespace kestrin_configurator::cmdkbd {

std::vector<device::DeviceInfoExtened> find_devices(const device::HidApi& api) {
  constexpr std::string_view target = kScanTarget;
  std::vector<device::DeviceInfoExtened> found;
  for (const hid::DeviceRecord& record : api.devices()) {
    if (record.vendor_id != devices::kVendorId || record.product_id != devices::kKeyboardProductId) continue;
    auto handle = record.path.empty() ? api.bus().open(record.vendor_id, record.product_id, record.serial_number)
                                      : api.bus().open_path(record.path);
    if (!handle) continue;
    device::HidDevice transport(std::move(handle).value());
    // Reports queued before the probe (a held driver's unread replies arrive on every
    // handle) must not be taken for the ping's answer.
    (void)transport.clear_buffer();
    tallowmir::tallowmir::Tallowmir<device::HidDevice> probe(std::move(transport));
    auto pong = probe.ping();
    if (!pong || !*pong) continue;

    kestrin::log::debug(target, "Name: {}", record.product_string.value_or(""));
    kestrin::log::debug(target, "Manufacturer: {}", record.manufacturer_string.value_or(""));
    if (kestrin::log::enabled(kestrin::log::Level::Debug, target)) {
      kestrin::log::debug(target, "Addr: {}", kestrin::utf8::lossy(record.path));
    }
    kestrin::log::debug(target, "HidDeviceInfo {{ vendor_id: {}, product_id: {} }}", record.vendor_id,
                        record.product_id);

    (void)probe.get_device_name();
    (void)probe.get_firmware_version();
    found.push_back(device::DeviceInfoExtened{probe.name().value_or(std::string()),
                                              probe.version().value_or(std::string()), record.serial_number,
                                              record});
  }
  return found;
}

}  // namespace kestrin_configurator::cmdkbd
