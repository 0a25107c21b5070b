#pragma once
// DeviceInfoExtened: one device found by a scan of the enumeration context.

#include <optional>
#include <string>

#include "hid/bus.hpp"

namespace kestrin_configurator::device {

struct DeviceInfoExtened {
  /// What the scan's probe read; empty when it read nothing.
  std::string device_name;
  std::string firmware_version;
  /// Only the keyboard scan fills it, from the enumeration entry.
  std::optional<std::string> serial_number;
  /// The enumeration entry, copied: path, ids and interface number come from here.
  hid::DeviceRecord hid_info;

  bool operator==(const DeviceInfoExtened&) const = default;
};

}  // namespace kestrin_configurator::device
