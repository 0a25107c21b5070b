#pragma once
// The HID seam: every piece of the program that talks to HID devices does so through
// a `hid::Bus` (enumerate, open) and the `hid::Handle`s it opens. The product uses the
// hidapi implementation (hid/hidapi_bus.hpp); tests and tools plug in simulated buses.
//
//   std::unique_ptr<hid::Bus> bus = ...;
//   auto list = bus->enumerate();              // owned copies, never borrowed records
//   auto handle = bus->open_path(list->at(0).path);
//   std::array<std::uint8_t, 65> report{};     // byte 0: the report id
//   auto written = (*handle)->write(report);
//
// Error texts are the implementation's own (hidapi's messages for the hidapi bus);
// callers map them to their protocol errors.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrin/result.hpp"

namespace hid {

/// One HID interface present on the system, copied by value from the enumeration.
struct DeviceRecord {
  std::string path;
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::optional<std::string> serial_number;  // UTF-8; none when the device reports none
  std::uint16_t release_number = 0;
  std::optional<std::string> manufacturer_string;
  std::optional<std::string> product_string;
  std::uint16_t usage_page = 0;
  std::uint16_t usage = 0;
  std::int32_t interface_number = -1;

  bool operator==(const DeviceRecord&) const = default;
};

/// One opened HID device. Starts in blocking mode. Closed when destroyed.
/// Used by one thread at a time.
class Handle {
public:
  virtual ~Handle() = default;

  /// Sends one output report; data[0] is the report id. The count written.
  virtual kestrin::Result<std::size_t, std::string> write(std::span<const std::uint8_t> data) = 0;
  /// Reads one input report into buf; in blocking mode waits until one arrives,
  /// in non-blocking mode returns 0 when none is queued. The count read.
  virtual kestrin::Result<std::size_t, std::string> read(std::span<std::uint8_t> buf) = 0;
  /// Like read, waiting at most `timeout_ms` milliseconds (negative: no limit);
  /// 0 when the limit passed without a report.
  virtual kestrin::Result<std::size_t, std::string> read_timeout(std::span<std::uint8_t> buf,
                                                                 std::int32_t timeout_ms) = 0;
  /// Switches between non-blocking (true) and blocking (false) reads.
  virtual kestrin::Result<void, std::string> set_nonblocking(bool nonblocking) = 0;
  /// The path of the opened device (a DeviceRecord's path); empty when it is not known.
  virtual std::string path() const { return {}; }
};

/// Discards every input report `handle` has queued: reads without waiting until none is
/// left, then goes back to blocking reads. A device sends at most one report a millisecond,
/// which the loop outpaces, so it ends; a failed read (a device that has gone) ends it too
/// and is left to the next call. Fails only when the mode cannot be switched.
kestrin::Result<void, std::string> drain(Handle& handle);

/// The HID devices of the system: enumeration and opening.
/// Implementations are safe to call from several threads.
class Bus {
public:
  virtual ~Bus() = default;

  /// Every HID interface present, of every vendor and product.
  virtual kestrin::Result<std::vector<DeviceRecord>, std::string> enumerate() = 0;
  /// Opens the device at `path` (a DeviceRecord's path).
  virtual kestrin::Result<std::unique_ptr<Handle>, std::string> open_path(std::string_view path) = 0;
  /// Opens the first device with these ids (and this serial number, when given).
  virtual kestrin::Result<std::unique_ptr<Handle>, std::string> open(std::uint16_t vendor_id, std::uint16_t product_id,
                                                                     std::optional<std::string> serial) = 0;
};

}  // namespace hid
