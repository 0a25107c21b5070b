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
// own copy of it: a report on its way (a delayed reply) reaches the handles open when it
// arrives, a handle opened after its request was written included, and not one opened after
// it arrived or closed before. The device-level fault knobs (DeviceFaults) apply to any
// firmware; reply-level faults (wrong id, short payload, ...) belong to the models.
//
// Nodes, as hidraw gives them: a device plugged at a node (plug_at_node) takes the lowest
// free node of its stem, `stem`, then `stem.1`, `stem.2`, ...; a node is free when no device
// present and no open handle holds it. A handle keeps its node taken after its device has
// gone, until it is closed, so a device plugged in again while a handle to the old one is
// open comes back under another path:
//
//   auto id = bus.plug_at_node("sim/a", record, fw);   // "sim/a"
//   auto h = bus.open_path("sim/a");
//   bus.unplug(id);
//   bus.replug(id);                                    // "sim/a.1": h still holds "sim/a"
//   h->reset();  bus.unplug(id);  bus.replug(id);      // "sim/a" again
//
// A device plugged with a path of its own (plug) keeps that path, taken or not.
//
// Time: the steady clock by default, every wait shortened by the time scale; or simulated
// time (use_simulated_time), a clock of the bus's own that moves only when a read with a
// time limit finds nothing (to the next report's arrival or to the limit, whichever comes
// first) or when advance() moves it. Simulated time is sound only while one thread at a time
// drives the bus: a read that moves the clock does not wait for another thread's write.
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
#include "kestrin/timing.hpp"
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
  /// Every input report comes this long after the output report that it answers (device
  /// time, shortened by the bus's time scale like every wait), whatever the host does
  /// meanwhile, and then reaches every handle open at that moment. A device sends its reports
  /// in order: one never overtakes an earlier one. Reports already on their way keep their
  /// time when the delay changes. The harness's `late` fault.
  std::chrono::milliseconds reply_delay{0};
  /// Every input report comes later than any bound on a reply's delay: it never reaches the
  /// read that waits for it. It stays back until a read of a handle of the device has given
  /// up (returned nothing at its time limit), and then until the host writes its next output
  /// report, ahead of whatever the device answers to that (at the earliest this long after
  /// it was sent): a reply that neither the read that gave up nor a drain after it sees, as
  /// late as the host's next write however long that takes. No device does this; it shows
  /// what a link can still tell when its one assumption (replies come within a bound) fails.
  /// It then reaches every handle open at that moment, one opened since the request
  /// included. Reports already on their way stay back when the fault is cleared. The
  /// harness's `overdue` fault.
  std::optional<std::chrono::milliseconds> overdue;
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
  static DeviceFaults overdue_by(std::chrono::milliseconds delay) {
    DeviceFaults f;
    f.overdue = delay;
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
  /// Adds a device at the path of its record, whether another device or handle holds it or
  /// not; it is enumerated and can be opened at once.
  DeviceId plug(hid::DeviceRecord record, std::shared_ptr<Firmware> firmware);
  /// Adds a device at the lowest free node of `stem` (see above); its record's path becomes
  /// that node.
  DeviceId plug_at_node(std::string_view stem, hid::DeviceRecord record, std::shared_ptr<Firmware> firmware);
  /// The device leaves the bus: its handles fail from now on, enumeration omits it. Its
  /// handles keep its node taken until they are closed.
  void unplug(DeviceId id);
  /// The device comes back with the same record and firmware; old handles stay dead. A
  /// device plugged at a node takes the lowest free node of its stem again.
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
  /// Handles open on the bus now, of every device: those of a device that has gone count
  /// until they are closed.
  std::size_t handles() const;

  /// Makes enumerate() fail (true) or work again (false).
  void set_enumerate_fails(bool fails);

  // ---- clock ---------------------------------------------------------------
  /// Every wait of the bus (read time limits, reply delays) takes `scale` times its
  /// nominal length: 1.0 is real time, 0.001 turns a 1000 ms limit into 1 ms.
  void set_time_scale(double scale);
  double time_scale() const;

  /// Switches the bus to simulated time (see above), from now on; the time scale no longer
  /// applies. Its clock starts at a fixed point, so a run is the same every time.
  void use_simulated_time();
  bool simulated_time() const;
  /// The bus's clock: simulated time once use_simulated_time() was called, else the steady
  /// clock. It lives as long as the bus (kestrin::timing::set_link_clock takes it).
  const kestrin::timing::Clock& clock() const;
  /// Moves simulated time on by `d`, as a host that does nothing meanwhile; reports due by
  /// then reach the open handles. Throws std::logic_error in real time.
  void advance(std::chrono::milliseconds d);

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
