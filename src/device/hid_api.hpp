#pragma once
// HidApi: the HID enumeration context, the HID library together with its cached list of
// every HID device present (every vendor and product), as the device list and connection
// commands see it.
//
//   auto api = HidApi::create(bus);        // enumerates once
//   for (const hid::DeviceRecord& d : api->devices()) ...
//   api->refresh();                        // the only way the list changes
//
// The cache holds owned copies of the bus's records. Not synchronised: the managed state
// keeps it behind its own mutex.

#include <string>
#include <vector>

#include "hid/bus.hpp"
#include "kestrin/result.hpp"

namespace kestrin_configurator::device {

class HidApi {
public:
  /// A context over `bus` (which must outlive it) with the list enumerated now;
  /// fails with the bus's text when the enumeration fails.
  static kestrin::Result<HidApi, std::string> create(hid::Bus& bus);

  /// Empties the cache and refills it from a new enumeration. On failure the cache stays
  /// empty and the bus's text is returned.
  kestrin::Result<void, std::string> refresh();

  /// The cached list, in the order the bus enumerated it.
  const std::vector<hid::DeviceRecord>& devices() const noexcept { return devices_; }

  hid::Bus& bus() const noexcept { return *bus_; }

private:
  explicit HidApi(hid::Bus& bus) : bus_(&bus) {}

  hid::Bus* bus_;
  std::vector<hid::DeviceRecord> devices_;
};

}  // namespace kestrin_configurator::device
