/*
 * Runs the shared keypad scan with the 4-key driver type, product id and log target.
 */
#include "cmd4k/find_devices.hpp"

#include "kestrin4k/kestrin.hpp"

namespace kestrin_configurator::cmd4k {

std::vector<device::DeviceInfoExtened> find_devices(const device::HidApi& api) {
  return keypad::find_devices<kestrin4k::kestrin::Kestrin>(api, kProductId, "kestrin_configurator::cmd4k");
}

}  // namespace kestrin_configurator::cmd4k
