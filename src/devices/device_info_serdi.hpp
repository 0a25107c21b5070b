#pragma once
// DeviceInfoSerdi: one entry of the device list as the page receives it and sends it back.
//
//   {"path":[47,100,101,118,47,104,105,100,114,97,119,51],"vendor_id":23870,"product_id":65031,
//    "interface_number":0,"device_name":"Kestrin","firmware_version":"0.1.1","serial_number":null}
//
// The path is written as the array of its bytes. Reading (read_device_info) is strict:
// an object needs the six first keys (a repeated key is refused, unknown keys are skipped,
// "serial_number" may be missing or null), an array needs exactly seven elements; the path
// may also be a string, and a zero byte in it is refused.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "device/device_info.hpp"
#include "kestrin/record/record.hpp"
#include "kestrin/result.hpp"

namespace kestrin_configurator::device {

/// A device node path: bytes without a zero byte.
struct CString {
  std::string bytes;

  bool operator==(const CString&) const = default;
};

struct DeviceInfoSerdi {
  CString path;
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::int32_t interface_number = -1;
  std::string device_name;
  std::string firmware_version;
  std::optional<std::string> serial_number;

  /// The entry of a scan result: path, ids and interface number from its enumeration entry,
  /// the texts taken over.
  static DeviceInfoSerdi from(DeviceInfoExtened info);

  bool operator==(const DeviceInfoSerdi&) const = default;
};

/// The strict reader of the `deviceInfo` argument; the complaint text is the error.
kestrin::Result<DeviceInfoSerdi, std::string> read_device_info(const nlohmann::ordered_json& j);

}  // namespace kestrin_configurator::device

namespace kestrin::record {
class Value;
class ReadContext;

template <>
struct Codec<kestrin_configurator::device::CString> {
  using is_codec = void;
  /// The array of the bytes, each a number 0 to 255.
  static nlohmann::ordered_json to_json(const kestrin_configurator::device::CString& v);
  /// An array of u8 or a string; a zero byte is refused.
  static bool read(const Value& v, kestrin_configurator::device::CString& out, ReadContext& cx);
  /// The written form's type (schema.hpp).
  static nlohmann::ordered_json schema() { return nlohmann::ordered_json{{"list", "number"}}; }
};

template <>
struct Describe<kestrin_configurator::device::DeviceInfoSerdi> {
  using T = kestrin_configurator::device::DeviceInfoSerdi;
  static constexpr std::string_view name = "DeviceInfoSerdi";
  static constexpr auto fields =
      std::make_tuple(field("path", &T::path), field("vendor_id", &T::vendor_id), field("product_id", &T::product_id),
                      field("interface_number", &T::interface_number), field("device_name", &T::device_name),
                      field("firmware_version", &T::firmware_version), field("serial_number", &T::serial_number));
};

}  // namespace kestrin::record
