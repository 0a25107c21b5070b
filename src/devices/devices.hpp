#pragma once
// The device list and the connection of a listed device.
//
//   device_list      every supported device of the cached enumeration: the 4-key, 3-key and
//                    keyboard scans' results, then the keypad's and the keyboard's bootloaders
//   refresh_devices  enumerates again; true when the set of devices changed
//   connect_device   opens a listed device and holds it in the slot its name selects
//
// Lock order (as every command keeps it): the enumeration context first, then the slots
// 4-key, 3-key, keyboard; the bootloader slot after the enumeration context. device_list
// holds the context, and each family slot only while the device its driver holds is asked,
// one at a time; connect_device the context and then one slot, refresh_devices the context
// alone.

#include <string_view>
#include <vector>

#include "devices/device_info_serdi.hpp"
#include "dispatcher/table.hpp"
#include "hid/bus.hpp"
#include "state/app_state.hpp"

namespace kestrin_configurator::devices {

inline constexpr std::string_view kLogTarget = "kestrin_configurator";

using ApiHandle = state::Locked<device::HidApi>;

/// Never fails: devices that cannot be opened or do not answer are left out by the scans.
/// A device that a family driver holds is never probed: it is asked through its driver, or
/// listed from what the driver knows (devices/scan.hpp).
std::vector<device::DeviceInfoSerdi> device_list(ApiHandle& api_handle, state::Slot<state::Kestrin4k>& slot_4k,
                                                 state::Slot<state::Kestrin3k>& slot_3k,
                                                 state::Slot<state::Zendra>& slot_kb);

/// Whether `now` differs from `before`: another length, or an entry of `now` that matches
/// none of `before` (by path, else by serial number, else by vendor and product id).
bool devices_changed(const std::vector<hid::DeviceRecord>& before, const std::vector<hid::DeviceRecord>& now);

/// Re-enumerates the cache (a failed enumeration is ignored) and tells whether it changed.
bool refresh_devices(ApiHandle& api_handle);

/// Opens the device of `info` (by path, else by serial number, else by ids and interface
/// number) and puts a new driver or bootloader connection for it into the slot its name
/// selects (families/families.hpp): a bootloader's listed name with version "IAP" the
/// bootloader slot where that bootloader has it, else the slot of the family of that
/// display name ("Kestrin" the 4-key slot, "Kestrin SE v2" the 3-key slot, "Zendra" the
/// keyboard slot). Only a device of the cached enumeration with one of the maker's ids is
/// opened. False, with a warning, when nothing could be opened or the name is no family's;
/// every slot then keeps its content.
bool connect_device(ApiHandle& api_handle, state::Slot<hid_iap::iap::IAP>& slot_iap,
                    state::Slot<state::Kestrin4k>& slot_4k, state::Slot<state::Kestrin3k>& slot_3k,
                    state::Slot<state::Zendra>& slot_kb, device::DeviceInfoSerdi info);

/// The rows of device_list, refresh_devices and connect_device.
void register_commands(dispatcher::CommandTable& table);

}  // namespace kestrin_configurator::devices
