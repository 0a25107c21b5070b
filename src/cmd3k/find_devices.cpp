/*
 * Runs the shared family scan with the 3-key entry of the family table.
 */
#include "cmd3k/find_devices.hpp"

#include "devices/scan.hpp"

namespace kestrin_configurator::cmd3k {

std::vector<device::DeviceInfoExtened> find_devices(const device::HidApi& api) {
  return devices::scan_family<families::Kestrin3k>(api);
}

}  // namespace kestrin_configurator::cmd3k
