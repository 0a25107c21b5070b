#pragma once
// The two bootloader identities of the family as plain devices: a keypad or keyboard whose
// firmware was erased comes up as one of these. They can be plugged into a simulated bus,
// enumerated and opened, and answer nothing (sim::OtherFirmware).
//
//   bus.plug(sim::keypad_bootloader_record("sim/iap-0"), std::make_shared<sim::OtherFirmware>());
//   bus.plug(sim::keyboard_bootloader_record("sim/iap-1"), std::make_shared<sim::OtherFirmware>());

#include <cstdint>
#include <optional>
#include <string>

#include "hid/bus.hpp"

namespace sim {

inline constexpr std::uint16_t kKeypadBootloaderProductId = 0xFE08;
inline constexpr std::uint16_t kKeyboardBootloaderProductId = 0xFA00;

/// An enumeration record of the keypad in bootloader mode (0x5D3E, 0xFE08).
hid::DeviceRecord keypad_bootloader_record(std::string path, std::optional<std::string> serial = std::nullopt);
/// An enumeration record of the keyboard in bootloader mode (0x5D3E, 0xFA00).
hid::DeviceRecord keyboard_bootloader_record(std::string path, std::optional<std::string> serial = std::nullopt);

}  // namespace sim
