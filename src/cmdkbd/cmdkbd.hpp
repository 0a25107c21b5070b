#pragma once
// kestrin_configurator::cmdkbd: the commands of the 64-key keyboard ("Zendra").
//
// Every command that talks to the keyboard locks its slot for its whole run; an empty slot
// gives DeviceDisconnected and nothing is sent; the first failing driver operation ends the
// command with its protocol error inside Kestrin, and the later steps are not taken.
//
//   cmdkbd::connect_kb(state.bus, state.device_handle_zendra);        // true or false
//   auto status = cmdkbd::get_device_status_kb(state.device_handle_zendra);
//   cmdkbd::save_raw_config_kb(state.device_handle_zendra, text);   // "错误配置" if it does not parse
//
// The rows of the command table (names, argument keys, modes) are registered by
// register_commands.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dispatcher/outcome.hpp"
#include "dispatcher/table.hpp"
#include "error/error.hpp"
#include "hid/bus.hpp"
#include "kestrin/models.hpp"
#include "kestrin/result.hpp"
#include "state/app_state.hpp"
#include "tallowmir/config.hpp"
#include "tallowmir/decode.hpp"
#include "tallowmir/tallowmir.hpp"

namespace kestrin_configurator::cmdkbd {

/// The log target of every line of the keyboard commands.
inline constexpr std::string_view kLogTarget = "kestrin_configurator::cmdkbd";
/// The refusal of a raw configuration text that does not parse.
inline constexpr std::string_view kBadRawConfig = "错误配置";

using KeyboardSlot = state::Slot<state::Zendra>;
inline constexpr std::size_t kKeys = tallowmir::tallowmir::kKeyCount;

template <typename T>
using Result = kestrin::Result<T, error::Error>;

/// Scans a fresh enumeration of `bus` for keyboards and puts a new driver for the first
/// one into the slot. False (the slot unchanged) when none answers or it cannot be opened
/// again; a driver that stays in the slot is drained of the replies the scan left on it.
bool connect_kb(hid::Bus& bus, KeyboardSlot& slot);

/// {"name": ..., "version": ...}, refreshed from the keyboard.
Result<dispatcher::Json> get_device_info_kb(KeyboardSlot& slot);
/// The stored-state flags; `light` is always absent.
Result<kestrin::models::DeviceStatus> get_device_status_kb(KeyboardSlot& slot);
/// Starts the calibration of the given keys, the indexes passed on unchanged.
Result<void> calibration_key_kb(KeyboardSlot& slot, std::vector<std::uint8_t> key_indexs);
/// Clears the calibration, then the key configuration; stops at the first failure.
Result<void> clear_config_kb(KeyboardSlot& slot);
Result<void> reset_device_kb(KeyboardSlot& slot);
Result<void> erase_firmware_kb(KeyboardSlot& slot);
Result<void> save_key_config_kb(KeyboardSlot& slot);

/// The factory configuration in page form; no device.
tallowmir::config::Device get_default_key_config_kb();
/// Puts `config` into the driver's cache (kept even if the upload fails) and sends it.
Result<void> set_key_config_kb(KeyboardSlot& slot, tallowmir::config::Device config);
/// Reads the keyboard's configuration into the cache.
Result<tallowmir::config::Device> get_key_config_kb(KeyboardSlot& slot);

/// The keyboard's configuration as the raw editor's TOML text.
Result<std::string> get_raw_config_kb(KeyboardSlot& slot);
/// Whether the text parses as the raw editor's document; no device.
bool check_raw_config_kb(std::string config);
/// After the empty-slot test: parses the text (Kestrin(Other("错误配置")) when it does not
/// parse, nothing sent), sends the configuration and saves it.
Result<void> save_raw_config_kb(KeyboardSlot& slot, std::string config);

Result<std::array<kestrin::models::KeyState, kKeys>> get_keystates_kb(KeyboardSlot& slot);
Result<std::array<std::uint16_t, kKeys>> get_keyvalues_kb(KeyboardSlot& slot);
Result<std::array<bool, kKeys>> get_key_calibrate_status_kb(KeyboardSlot& slot);
Result<std::array<kestrin::models::KeyHallConfig, kKeys>> get_hall_config_kb(KeyboardSlot& slot);
Result<std::array<kestrin::models::KeyRTStatus, kKeys>> get_debug_value_kb(KeyboardSlot& slot);
/// Keys 8 x index to 8 x index + 7; any index is passed on unchanged.
Result<std::array<kestrin::models::KeyRTStatus, tallowmir::decode::kPart>> get_debug_value_part_kb(
    KeyboardSlot& slot, std::uint8_t index);

/// The keyboard's rows of the command table.
void register_commands(dispatcher::CommandTable& table);

}  // namespace kestrin_configurator::cmdkbd
