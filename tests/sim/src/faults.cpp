/*
 * Turns a fault name into a mode and applies that mode to one plugged device. A fault lands in one
 * of three places: the bus's DeviceFaults for transport trouble, the firmware's ReplyFaults for
 * altered replies, or a rejected command in the keypad bootloader. An accepted call starts from
 * default settings, so it replaces the faults of the call before.
 */
#include "sim/faults.hpp"

#include <array>
#include <utility>

#include "sim/bootloader.hpp"
#include "sim/keyboard.hpp"
#include "sim/keypad.hpp"

namespace sim {

std::optional<FaultMode> fault_mode(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, FaultMode>, 7> kNames{{
      {"none", FaultMode::None},
      {"silent", FaultMode::Silent},
      {"disconnect", FaultMode::Disconnect},
      {"bad_id", FaultMode::BadId},
      {"reject", FaultMode::Reject},
      {"late", FaultMode::Late},
      {"overdue", FaultMode::Overdue},
  }};
  for (const auto& [n, mode] : kNames) {
    if (n == name) return mode;
  }
  return std::nullopt;
}

bool set_fault(Bus& bus, DeviceId id, const Fault& fault) {
  auto keypad = bus.firmware_as<KeypadFirmware>(id);
  auto keyboard = bus.firmware_as<KeyboardFirmware>(id);
  auto boot4k = bus.firmware_as<KeypadBootloaderFirmware>(id);

  DeviceFaults faults;
  ReplyFaults reply;
  switch (fault.mode) {
    case FaultMode::None: break;
    case FaultMode::Silent: faults.silent = true; break;
    case FaultMode::Disconnect: faults.disconnect_at = fault.at; break;
    case FaultMode::Late: faults.reply_delay = fault.ms; break;
    case FaultMode::Overdue: faults.overdue = std::chrono::milliseconds(0); break;
    case FaultMode::BadId:
    case FaultMode::Reject:
      if (boot4k && fault.mode == FaultMode::Reject) {
        bus.set_faults(id, faults);
        // Clearing comes first, since the other order would wipe the rejection being set.
        boot4k->clear_faults();
        boot4k->reject({KeypadBootloaderFirmware::Command::Erase, 1});
        return true;
      }
      // Returns before anything is changed, so a device that cannot show this fault keeps the
      // faults it had.
      if (!keypad && !keyboard) return false;
      // bad_id: a reply id byte that is no packet id at all; reject: the device's Bad (2).
      reply.reply_id = fault.mode == FaultMode::BadId ? 0xFF : 0x02;
      break;
  }
  bus.set_faults(id, faults);
  if (keypad) keypad->set_faults(reply);
  if (keyboard) keyboard->set_faults(reply);
  if (boot4k) boot4k->clear_faults();
  return true;
}

}  // namespace sim
