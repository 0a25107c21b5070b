/*
 * Lists answering keyboards by running the shared family scan with the Zendra entry.
 */
#include "cmdkbd/find_devices.hpp"

#include "devices/scan.hpp"

namespace kestrin_configurator::cmdkbd {

std::vector<device::DeviceInfoExtened> find_devices(const device::HidApi& api) {
  return devices::scan_family<families::Zendra>(api);
}

}  // namespace kestrin_configurator::cmdkbd
