// The keyboard's rows of the command table: the family commands, then its own.

#include <cstdint>
#include <vector>

#include "cmdfamily/family_commands.hpp"
#include "cmdkbd/cmdkbd.hpp"
#include "dispatcher/readers.hpp"
#include "dispatcher/row.hpp"

namespace kestrin_configurator::cmdkbd {

void register_commands(dispatcher::CommandTable& table) {
  using dispatcher::command;
  using dispatcher::json_arg;
  using dispatcher::Mode;
  constexpr Mode Sync = Mode::Sync;
  constexpr Mode Async = Mode::Async;
  // Each call builds a new state argument, so every row below gets its own while all of them bind
  // the one slot Family::kSlot names, under the same key.
  auto slot = [] { return dispatcher::state_arg<Family::kSlot>("deviceHandle"); };

  cmdfamily::register_shared_rows<Family>(table);
  // The one Sync row of the keyboard's own; the getters below are Async. The indexes are read as a
  // list of bytes, and their JSON key is matched as spelled here.
  table.add(
      command("calibration_key_kb", Sync, calibration_key_kb, slot(),
              json_arg<std::vector<std::uint8_t>>("keyIndexs", dispatcher::read_json<std::vector<std::uint8_t>>)));
  table.add(command("get_keystates_kb", Async, get_keystates_kb, slot()));
  table.add(command("get_keyvalues_kb", Async, get_keyvalues_kb, slot()));
  table.add(command("get_key_calibrate_status_kb", Async, get_key_calibrate_status_kb, slot()));
  table.add(command("get_hall_config_kb", Async, get_hall_config_kb, slot()));
  table.add(command("get_debug_value_kb", Async, get_debug_value_kb, slot()));
  // Of the getters here, only this one takes a JSON argument besides the slot: a single byte.
  table.add(command("get_debug_value_part_kb", Async, get_debug_value_part_kb, slot(),
                    json_arg<std::uint8_t>("index", dispatcher::read_json<std::uint8_t>)));
}

}  // namespace kestrin_configurator::cmdkbd
