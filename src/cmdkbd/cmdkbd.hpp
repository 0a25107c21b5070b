#pragma once
// kestrin_configurator::cmdkbd: the commands of the 64-key keyboard ("Zendra"): the family
// commands (cmdfamily/family_commands.hpp) over its family entry, and what the keyboard
// alone has: calibration of chosen keys, key states, calibration flags, raw key values,
// hall calibration and the live readings, whole or by parts.
//
// Every command that talks to the keyboard locks its slot for its whole run; an empty slot
// gives DeviceDisconnected and nothing is sent; the first failing driver operation ends the
// command with its protocol error inside Kestrin, and the later steps are not taken.
//
//   auto status = cmdkbd::get_keystates_kb(state.device_handle_zendra);
//
// The rows of the command table (names, argument keys, modes) are registered by
// register_commands.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "cmdkbd/config.hpp"
#include "dispatcher/outcome.hpp"
#include "dispatcher/table.hpp"
#include "error/error.hpp"
#include "families/families.hpp"
#include "kestrin/models.hpp"
#include "kestrin/result.hpp"
#include "state/app_state.hpp"
#include "tallowmir/config.hpp"
#include "tallowmir/decode.hpp"
#include "tallowmir/tallowmir.hpp"

namespace kestrin_configurator::cmdkbd {

/// The log target of every line of the keyboard commands.
inline constexpr std::string_view kLogTarget = families::Zendra::info.log_target;

using KeyboardSlot = state::Slot<state::Zendra>;
inline constexpr std::size_t kKeys = tallowmir::tallowmir::kKeyCount;

template <typename T>
using Result = kestrin::Result<T, error::Error>;

/// The family as the family commands see it: its entry and its commands' extras.
struct Family : families::Zendra {
  using Config = cmdkbd::Config;
  static constexpr dispatcher::Mode kKeyMode = dispatcher::Mode::Async;
};

/// Starts the calibration of the given keys, the indexes passed on unchanged.
Result<void> calibration_key_kb(KeyboardSlot& slot, std::vector<std::uint8_t> key_indexs);

Result<std::array<kestrin::models::KeyState, kKeys>> get_keystates_kb(KeyboardSlot& slot);
Result<std::array<std::uint16_t, kKeys>> get_keyvalues_kb(KeyboardSlot& slot);
Result<std::array<bool, kKeys>> get_key_calibrate_status_kb(KeyboardSlot& slot);
Result<std::array<kestrin::models::KeyHallConfig, kKeys>> get_hall_config_kb(KeyboardSlot& slot);
Result<std::array<kestrin::models::KeyRTStatus, kKeys>> get_debug_value_kb(KeyboardSlot& slot);
/// Keys 8 x index to 8 x index + 7; any index is passed on unchanged.
Result<std::array<kestrin::models::KeyRTStatus, tallowmir::decode::kPart>> get_debug_value_part_kb(KeyboardSlot& slot,
                                                                                                   std::uint8_t index);

/// The keyboard's rows of the command table.
void register_commands(dispatcher::CommandTable& table);

}  // namespace kestrin_configurator::cmdkbd
