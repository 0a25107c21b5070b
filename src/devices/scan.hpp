#pragma once
// The scan that every device family's discovery shares: each record of the enumeration
// context with the family's ids is opened and pinged through a fresh driver of the family;
// only a device that answers is listed, with the name and firmware version it reports (the
// empty text where it gave none). The probe's handle is closed before the next record is
// examined. A scan never fails and never enumerates again.
//
// A device that a driver holds (the record of the path its transport was opened by, while
// that handle works) is never opened by a probe: every handle of a device gets a copy of
// each reply, and a probe's reply on the held handle would pass for an answer to the
// driver's next request. While its link expects a reply it is listed from what its driver
// knows (from its connect on: keep_identity), without a question (a question would wait for that reply); in step it is
// asked through its driver, the ping within the ping's limit, and listed from what the driver knows when the ping gets
// no answer: a device whose handle still works is not gone. Only the question to the held device takes its slot
// (`Held`), so a list never waits on a device it does not ask.
//
//   auto found = devices::scan(api, rules,
//       [](device::HidDevice d) { return Kestrin<device::HidDevice>{std::move(d)}; },
//       [](auto& probe) { return Identity{probe.name.value_or(""), probe.version.value_or("")}; },
//       held);   // reaches the family's held driver (HeldIn, HeldBy)
//
//   auto found = devices::scan_family<families::Zendra>(api);   // a family's scan, from its entry

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "device/device_info.hpp"
#include "device/hid_api.hpp"
#include "device/hid_device.hpp"
#include "families/families.hpp"
#include "kestrin/log.hpp"
#include "kestrin/utf8.hpp"
#include "state/slot.hpp"

namespace kestrin_configurator::devices {

/// How one family's scan finds and lists its devices.
struct ScanRules {
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  /// The log target of the scan's lines.
  std::string_view target;
  /// Discard what is queued on the fresh handle before the ping (a held driver's unread
  /// replies arrive on every handle).
  bool drain_first = false;
  /// The listed entry carries the record's serial number.
  bool keep_serial = false;
};

/// The name and firmware version a probe reported.
struct Identity {
  std::string name;
  std::string version;
};

/// Keeps in a newly connected driver what its connect learned of the device (the answers its
/// scan got, or the listed entry it connected): a list that finds the driver's reply
/// expected before anything has asked the device its name and version lists it by these.
/// An empty text (the device gave none) keeps nothing.
template <typename Driver>
void keep_identity(Driver& driver, const std::string& name, const std::string& version) {
  if (!name.empty()) driver.name = name;
  if (!version.empty()) driver.version = version;
}

/// Reaches no held driver: every device is probed.
struct NoneHeld {
  template <typename F>
  bool operator()(const std::string&, F&&) const {
    return false;
  }
};

/// Reaches the driver held in a slot that the caller has locked already.
template <typename Driver>
struct HeldIn {
  std::optional<Driver>* held = nullptr;
  template <typename F>
  bool operator()(const std::string& path, F&& f) const {
    if (held == nullptr || !*held || path.empty() || (*held)->device.path() != path || (*held)->device.failed()) {
      return false;
    }
    std::forward<F>(f)(**held);
    return true;
  }
};

/// Reaches the driver held in `slot`, taking the slot only while that driver is looked at.
template <typename Driver>
struct HeldBy {
  state::Slot<Driver>* slot = nullptr;
  template <typename F>
  bool operator()(const std::string& path, F&& f) const {
    if (slot == nullptr || path.empty()) return false;
    auto held = slot->lock();
    return HeldIn<Driver>{&*held}(path, std::forward<F>(f));
  }
};

/// `make(HidDevice)` makes the family's probe driver; `identity(probe)` takes what it
/// reported after its name and version requests, or what a held driver knows; `held(path,
/// f)` calls `f(driver)` with the family's driver that holds the device at `path` (its
/// handle working) and tells whether there was one.
template <typename Make, typename IdentityOf, typename Held = NoneHeld>
std::vector<device::DeviceInfoExtened> scan(const device::HidApi& api, const ScanRules& rules, Make make,
                                            IdentityOf identity, Held held = {}) {
  using Probe = std::invoke_result_t<Make, device::HidDevice>;
  const std::string_view target = rules.target;
  std::vector<device::DeviceInfoExtened> found;
  const auto log_record = [&](const hid::DeviceRecord& record) {
    kestrin::log::debug(target, "Name: {}", kestrin::log::outside(record.product_string.value_or("")));
    kestrin::log::debug(target, "Manufacturer: {}", kestrin::log::outside(record.manufacturer_string.value_or("")));
    if (kestrin::log::enabled(kestrin::log::Level::Debug, target)) {
      kestrin::log::debug(target, "Addr: {}", kestrin::log::outside(kestrin::utf8::lossy(record.path)));
    }
    kestrin::log::debug(target, "HidDeviceInfo {{ vendor_id: {}, product_id: {} }}", record.vendor_id,
                        record.product_id);
  };
  // The name and version `probe` gives now, after the ping it answered.
  const auto ask = [&](const hid::DeviceRecord& record, Probe& probe) {
    log_record(record);
    const bool named = probe.get_device_name().has_value();
    const bool versioned = probe.get_firmware_version().has_value();
    Identity id = identity(probe);
    // What a held driver reported before is not what the device gave now.
    if (!named) id.name.clear();
    if (!versioned) id.version.clear();
    return id;
  };
  for (const hid::DeviceRecord& record : api.devices()) {
    if (record.vendor_id != rules.vendor_id || record.product_id != rules.product_id) continue;
    std::optional<Identity> listed;
    bool probe_anew = false;
    const bool is_held = held(record.path, [&](Probe& driver) {
      if (driver.link().expected()) {
        listed = identity(driver);  // its reply is awaited by its own next request
        return;
      }
      auto pong = driver.ping();
      if (pong && *pong) {
        listed = ask(record, driver);
      } else if (driver.device.failed()) {
        probe_anew = true;  // the device has gone; one at this path now is another
      } else {
        listed = identity(driver);
      }
    });
    if (!is_held || probe_anew) {
      auto handle = record.path.empty() ? api.bus().open(record.vendor_id, record.product_id, record.serial_number)
                                        : api.bus().open_path(record.path);
      if (!handle) continue;
      device::HidDevice transport(std::move(handle).value(), record.path);
      if (rules.drain_first) (void)transport.clear_buffer();
      Probe fresh = make(std::move(transport));
      auto pong = fresh.ping();
      if (!pong || !*pong) continue;
      listed = ask(record, fresh);
    }
    if (!listed) continue;
    found.push_back(device::DeviceInfoExtened{std::move(listed->name), std::move(listed->version),
                                              rules.keep_serial ? record.serial_number : std::nullopt, record});
  }
  return found;
}

/// The scan of family `F` (families/families.hpp): its ids, log target and listing rules,
/// with a fresh driver of the family as the probe, and `held` reaching the family's driver
/// in its slot, for the device it holds.
template <typename F, typename Held = NoneHeld>
std::vector<device::DeviceInfoExtened> scan_family(const device::HidApi& api, Held held = {}) {
  using Probe = typename F::Driver;
  const ScanRules rules{.vendor_id = F::info.vendor_id,
                        .product_id = F::info.product_id,
                        .target = F::info.log_target,
                        .drain_first = F::info.drain_before_ping,
                        .keep_serial = F::info.lists_serial};
  return scan(
      api, rules, [](device::HidDevice d) { return Probe{std::move(d)}; },
      [](const Probe& probe) {
        return Identity{probe.name.value_or(std::string()), probe.version.value_or(std::string())};
      },
      held);
}

}  // namespace kestrin_configurator::devices
