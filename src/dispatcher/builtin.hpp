#pragma once
// The dispatcher's own commands, which need no device: the expected firmware versions
// and the default configurations of the 4-key keypad.

#include "dispatcher/table.hpp"

namespace kestrin_configurator::dispatcher {

/// Firmware versions this application expects on each device family.
inline constexpr std::string_view kFirmware4kVersion = "0.1.1";
inline constexpr std::string_view kFirmware3kVersion = "0.1.1";
inline constexpr std::string_view kFirmwareKbVersion = "0.1.2";

void register_builtin(CommandTable& table);

}  // namespace kestrin_configurator::dispatcher
