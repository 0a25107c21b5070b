#pragma once
// A simulated HID bus: any number of simulated devices, each a firmware model
// (sim/firmware.hpp) behind an enumeration record of its own.
//
//   sim::Bus bus;
//   bus.set_time_scale(0.01);   // every wait of the bus runs 100 times faster
//   auto id = bus.plug(sim::keypad_4k_record("sim/kestrin-0"), std::make_shared<sim::KeypadFirmware>(
//                          sim::KeypadKind::FourKey));
//   auto handle = bus.open_path("sim/kestrin-0");          // hid::Bus, as the product uses it
//   bus.wire_log(id);                                     // every output report it received
//
// Like hidraw, every handle of a device that is open when an input report arrives gets its
// own copy of it: a report on its way (a delayed or late reply) reaches the handles open when
// it arrives, a handle opened after its request was written included, and not one opened
// after it arrived or closed before. The device-level fault knobs (DeviceFaults) apply to any
// firmware; reply-level faults (wrong id, short payload, ...) belong to the models.
//
// Thread safety: every member may be called from any thread; one mutex guards the bus, and
// firmware models are only called while it is held.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hid/bus.hpp"
#include "sim/firmware.hpp"

namespace sim {

/// Identifies one plugged device of a bus (stable across unplug / replug).
using DeviceId = std::size_t;

/// Faults of the device as a whole, whatever its firmware.
struct DeviceFaults {
  /// The device takes every report and sends nothing back.
  bool silent = false;
  /// Opening the device fails (as for a node without permission).
  bool unopenable = false;
  /// The n-th output report from now on (1 = the next one) fails and the device leaves the
  /// bus: every handle of it fails from then on, and it is no longer enumerated.
  std::optional<std::size_t> disconnect_at;
  /// Input reports become readable this long after the device sent them (device time,
  /// shortened by the bus's time scale like every wait).
  std::chrono::milliseconds reply_delay{0};
  /// Every input report comes late: this long after the device sent it (device time), and
  /// never to a read that is waiting for it. It stays back until a read of a handle of the
  /// device has given up (returned nothing at its time limit), and then until the host writes
  /// its next output report, ahead of whatever the device answers to that: a late reply that
  /// neither the read that gave up nor a drain after it sees, and that the device sends before
  /// its later answers. It then reaches every handle open at that moment, one opened since
  /// the request included. Reports already on their way keep coming late when the fault is
  /// cleared.
  std::optional<std::chrono::milliseconds> late;

  static DeviceFaults silence() {
    DeviceFaults f;
    f.silent = true;
    return f;
  }
  static DeviceFaults cannot_open() {
    DeviceFaults f;
    f.unopenable = true;
    return f;
  }
  static DeviceFaults disconnect_at_report(std::size_t n) {
    DeviceFaults f;
    f.disconnect_at = n;
    return f;
  }
  static DeviceFaults delayed(std::chrono::milliseconds delay) {
    DeviceFaults f;
    f.reply_delay = delay;
    return f;
  }
  static DeviceFaults late_by(std::chrono::milliseconds delay) {
    DeviceFaults f;
    f.late = delay;
    return f;
  }
};

/// The text of every failure of a handle whose device has gone.
inline constexpr std::string_view kDisconnectedText = "simulated device disconnected";

class Bus : public hid::Bus {
public:
  Bus();
  ~Bus() override;
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // ---- devices -------------------------------------------------------------
  /// Adds a device; it is enumerated and can be opened at once.
  DeviceId plug(hid::DeviceRecord record, std::shared_ptr<Firmware> firmware);
  /// The device leaves the bus: its handles fail from now on, enumeration omits it.
  void unplug(DeviceId id);
  /// The device comes back with the same record and firmware; old handles stay dead.
  void replug(DeviceId id);
  bool plugged(DeviceId id) const;

  hid::DeviceRecord record(DeviceId id) const;
  std::shared_ptr<Firmware> firmware(DeviceId id) const;
  /// The firmware as its model type (nullptr when it is another type).
  template <typename F>
  std::shared_ptr<F> firmware_as(DeviceId id) const {
    return std::dynamic_pointer_cast<F>(firmware(id));
  }

  void set_faults(DeviceId id, DeviceFaults faults);
  DeviceFaults faults(DeviceId id) const;

  /// Every output report the device received (65 bytes each, report id first), in order.
  std::vector<OutputReport> wire_log(DeviceId id) const;
  void clear_wire_log(DeviceId id);
  /// Successful opens of the device so far, and handles of it open now.
  std::size_t opens(DeviceId id) const;
  std::size_t open_handles(DeviceId id) const;

  /// Makes enumerate() fail (true) or work again (false).
  void set_enumerate_fails(bool fails);

  // ---- clock ---------------------------------------------------------------
  /// Every wait of the bus (read time limits, reply delays) takes `scale` times its
  /// nominal length: 1.0 is real time, 0.001 turns a 1000 ms limit into 1 ms.
  void set_time_scale(double scale);
  double time_scale() const;

  // ---- hid::Bus ------------------------------------------------------------
  kestrin::Result<std::vector<hid::DeviceRecord>, std::string> enumerate() override;
  kestrin::Result<std::unique_ptr<hid::Handle>, std::string> open_path(std::string_view path) override;
  kestrin::Result<std::unique_ptr<hid::Handle>, std::string> open(std::uint16_t vendor_id, std::uint16_t product_id,
                                                                  std::optional<std::string> serial) override;

  struct State;

private:
  std::shared_ptr<State> state_;
};

// ---- records of the simulated device kinds -------------------------------------

inline constexpr std::uint16_t kKestrinVendorId = 0x5D3E;
inline constexpr std::uint16_t kKeypad4kProductId = 0xFE07;
inline constexpr std::uint16_t kKeypad3kProductId = 0xFE17;

/// An enumeration record with the 4-key keypad's ids ("Kestrin").
hid::DeviceRecord keypad_4k_record(std::string path, std::optional<std::string> serial = std::nullopt,
                                   std::int32_t interface_number = 0);
/// An enumeration record with the 3-key keypad's ids ("Kestrin SE v2").
hid::DeviceRecord keypad_3k_record(std::string path, std::optional<std::string> serial = std::nullopt,
                                   std::int32_t interface_number = 0);

}  // namespace sim
