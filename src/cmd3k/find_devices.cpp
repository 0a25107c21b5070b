#include "cmd3k/find_devices.hpp"

#include "cmd4k/find_devices.hpp"
#include "kestrin3k/kestrin.hpp"

namespace kestrin_configurator::cmd3k {

std::vector<device::DeviceInfoExtened> find_devices(const device::HidApi& api) {
  return keypad::find_devices<kestrin3k::kestrin::Kestrin>(api, kProductId, "kestrin_configurator::cmd3k");
}

}  // namespace kestrin_configurator::cmd3k
