#include "cmd4k/cmd4k.hpp"

#include "cmdfamily/family_commands.hpp"
#include "dispatcher/row.hpp"

namespace kestrin_configurator::cmd4k {

using kestrin::Result;

Result<void, kestrin::error::Error> load_light(state::Kestrin4k& driver) { return driver.load_light_config(); }

Result<kestrin4k::kestrin::DebugValue, error::Error> get_debug_value_4k(state::Slot<state::Kestrin4k>& slot) {
  return state::with_driver(slot, [](state::Kestrin4k& d) { return state::lift(d.get_debug_value()); });
}

void register_commands(dispatcher::CommandTable& table) {
  using namespace dispatcher;
  cmdfamily::register_shared_rows<Family>(table);
  table.add(command("get_debug_value_4k", Mode::Async, get_debug_value_4k, state_arg<Family::kSlot>("deviceHandle")));
}

}  // namespace kestrin_configurator::cmd4k
