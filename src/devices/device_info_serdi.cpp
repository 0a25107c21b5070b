/*
 * Turns scan results into device list entries and gives their path its JSON form, an array of byte
 * numbers, which the reader turns back into the same bytes when the page returns an entry.
 */
#include "devices/device_info_serdi.hpp"

#include <fmt/format.h>

#include "kestrin/record/json.hpp"
#include "kestrin/record/read.hpp"

namespace kestrin_configurator::device {

// Takes `info` by value and moves its texts out, so a caller that moves its scan result in, as
// device_list does, copies no strings.
DeviceInfoSerdi DeviceInfoSerdi::from(DeviceInfoExtened info) {
  DeviceInfoSerdi out;
  out.path.bytes = std::move(info.hid_info.path);
  out.vendor_id = info.hid_info.vendor_id;
  out.product_id = info.hid_info.product_id;
  out.interface_number = info.hid_info.interface_number;
  out.device_name = std::move(info.device_name);
  out.firmware_version = std::move(info.firmware_version);
  out.serial_number = std::move(info.serial_number);
  return out;
}

kestrin::Result<DeviceInfoSerdi, std::string> read_device_info(const nlohmann::ordered_json& j) {
  return kestrin::record::from_json<DeviceInfoSerdi>(j);
}

}  // namespace kestrin_configurator::device

namespace kestrin::record {

using kestrin_configurator::device::CString;

nlohmann::ordered_json Codec<CString>::to_json(const CString& v) {
  auto j = nlohmann::ordered_json::array();
  // Where char is signed, byte 0xE8 would otherwise be written as -24, which the u8 reader cannot
  // take back; the cast makes it 232.
  for (char c : v.bytes) j.push_back(static_cast<std::uint8_t>(c));
  return j;
}

bool Codec<CString>::read(const Value& v, CString& out, ReadContext& cx) {
  // Gathered apart from `out`, which stays unchanged when a later element or the zero byte check
  // fails.
  std::string bytes;
  if (v.kind == Value::Kind::string) {
    bytes = v.text;
  } else if (v.kind == Value::Kind::array) {
    bytes.reserve(v.items.size());
    for (const Value& item : v.items) {
      std::uint8_t b = 0;
      if (!read_value(item, b, cx)) return false;
      bytes.push_back(static_cast<char>(b));
    }
  } else {
    return detail::invalid_type(v, "a byte array or a string", cx);
  }
  // Covers both forms: [47,0,49] fails at position 1. An empty path passes, and connect_device
  // then looks the device up by its ids.
  if (const auto nul = bytes.find('\0'); nul != std::string::npos)
    return cx.fail(v, fmt::format("nul byte found in provided data at position: {}", nul));
  out.bytes = std::move(bytes);
  return true;
}

}  // namespace kestrin::record
