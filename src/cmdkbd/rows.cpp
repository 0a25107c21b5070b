// The keyboard's rows of the command table.

#include <cstdint>
#include <string>
#include <vector>

#include "cmdkbd/cmdkbd.hpp"
#include "dispatcher/readers.hpp"
#include "dispatcher/row.hpp"
#include "kestrin/record/json.hpp"

namespace kestrin_configurator::cmdkbd {

namespace {

using dispatcher::Json;

}  // namespace

void register_commands(dispatcher::CommandTable& table) {
  using dispatcher::command;
  using dispatcher::json_arg;
  using dispatcher::Mode;
  using tallowmir::config::Device;
  constexpr Mode Sync = Mode::Sync;
  constexpr Mode Async = Mode::Async;
  auto slot = [] { return dispatcher::state_arg<&state::AppState::device_handle_zendra>("deviceHandle"); };

  // connect_kb enumerates the HID library afresh: the library is a parameter besides its slot.
  table.add(command("connect_kb", Sync, "boolean", connect_kb, dispatcher::hid_arg(), slot()));
  table.add(command("get_device_info_kb", Sync, "object {name, version}", get_device_info_kb, slot()));
  table.add(command("get_device_status_kb", Sync, "kestrin::models::DeviceStatus", get_device_status_kb, slot()));
  table.add(command("calibration_key_kb", Sync, "null", calibration_key_kb, slot(),
                    json_arg<std::vector<std::uint8_t>>("keyIndexs", dispatcher::read_json<std::vector<std::uint8_t>>)));
  table.add(command("clear_config_kb", Sync, "null", clear_config_kb, slot()));
  table.add(command("reset_device_kb", Sync, "null", reset_device_kb, slot()));
  table.add(command("erase_firmware_kb", Sync, "null", erase_firmware_kb, slot()));
  table.add(command("get_default_key_config_kb", Sync, "tallowmir::config::Device", get_default_key_config_kb));
  table.add(command("set_key_config_kb", Sync, "null", set_key_config_kb, slot(),
                    json_arg<Device>("config", dispatcher::read_json<Device>)));
  table.add(command("save_key_config_kb", Sync, "null", save_key_config_kb, slot()));
  table.add(command("get_raw_config_kb", Sync, "string (TOML text)", get_raw_config_kb, slot()));
  table.add(command("check_raw_config_kb", Sync, "boolean", check_raw_config_kb,
                    json_arg<std::string>("config", dispatcher::read_json<std::string>)));
  table.add(command("save_raw_config_kb", Sync, "null", save_raw_config_kb, slot(),
                    json_arg<std::string>("config", dispatcher::read_json<std::string>)));

  table.add(command("get_key_config_kb", Async, "tallowmir::config::Device", get_key_config_kb, slot()));
  table.add(command("get_keystates_kb", Async, "array of 64 key-state numbers", get_keystates_kb, slot()));
  table.add(command("get_keyvalues_kb", Async, "array of 64 numbers", get_keyvalues_kb, slot()));
  table.add(command("get_key_calibrate_status_kb", Async, "array of 64 booleans", get_key_calibrate_status_kb,
                    slot()));
  table.add(command("get_hall_config_kb", Async, "array of 64 KeyHallConfig", get_hall_config_kb, slot()));
  table.add(command("get_debug_value_kb", Async, "array of 64 KeyRTStatus", get_debug_value_kb, slot()));
  table.add(command("get_debug_value_part_kb", Async, "array of 8 KeyRTStatus", get_debug_value_part_kb, slot(),
                    json_arg<std::uint8_t>("index", dispatcher::read_json<std::uint8_t>)));
}

}  // namespace kestrin_configurator::cmdkbd
