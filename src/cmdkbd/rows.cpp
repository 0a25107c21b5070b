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
  table.add(command("connect_kb", Sync, connect_kb, dispatcher::hid_arg(), slot()));
  table.add(command("get_device_info_kb", Sync, dispatcher::returns<kestrin::models::DeviceInfo>, get_device_info_kb, slot()));
  table.add(command("get_device_status_kb", Sync, get_device_status_kb, slot()));
  table.add(command("calibration_key_kb", Sync, calibration_key_kb, slot(),
                    json_arg<std::vector<std::uint8_t>>("keyIndexs", dispatcher::read_json<std::vector<std::uint8_t>>)));
  table.add(command("clear_config_kb", Sync, clear_config_kb, slot()));
  table.add(command("reset_device_kb", Sync, reset_device_kb, slot()));
  table.add(command("erase_firmware_kb", Sync, erase_firmware_kb, slot()));
  table.add(command("get_default_key_config_kb", Sync, get_default_key_config_kb));
  table.add(command("set_key_config_kb", Sync, set_key_config_kb, slot(),
                    json_arg<Device>("config", dispatcher::read_json<Device>)));
  table.add(command("save_key_config_kb", Sync, save_key_config_kb, slot()));
  table.add(command("get_raw_config_kb", Sync, get_raw_config_kb, slot()));
  table.add(command("check_raw_config_kb", Sync, check_raw_config_kb,
                    json_arg<std::string>("config", dispatcher::read_json<std::string>)));
  table.add(command("save_raw_config_kb", Sync, save_raw_config_kb, slot(),
                    json_arg<std::string>("config", dispatcher::read_json<std::string>)));

  table.add(command("get_key_config_kb", Async, get_key_config_kb, slot()));
  table.add(command("get_keystates_kb", Async, get_keystates_kb, slot()));
  table.add(command("get_keyvalues_kb", Async, get_keyvalues_kb, slot()));
  table.add(command("get_key_calibrate_status_kb", Async, get_key_calibrate_status_kb,
                    slot()));
  table.add(command("get_hall_config_kb", Async, get_hall_config_kb, slot()));
  table.add(command("get_debug_value_kb", Async, get_debug_value_kb, slot()));
  table.add(command("get_debug_value_part_kb", Async, get_debug_value_part_kb, slot(),
                    json_arg<std::uint8_t>("index", dispatcher::read_json<std::uint8_t>)));
}

}  // namespace kestrin_configurator::cmdkbd
