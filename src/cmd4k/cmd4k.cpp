/*
 * Adds the 4-key keypad's lighting and live-reading commands to the table after the shared keypad
 * rows. Both run inside state::with_driver on the family's slot, so they work on the driver that
 * connect put there. The lighting record passes through the driver's cache before it is converted
 * for the page.
 */
#include "cmd4k/cmd4k.hpp"

#include "cmd4k/keypad_family.hpp"
#include "dispatcher/row.hpp"

namespace kestrin_configurator::cmd4k {

using kestrin::Result;

Result<kestrin4k::config::Light, error::Error> get_light_config_4k(state::Slot<state::Kestrin4k>& slot) {
  return state::with_driver(slot, [](state::Kestrin4k& d) -> Result<kestrin4k::config::Light, error::Error> {
    KESTRIN_TRY_VOID(d.load_light_config());
    // A lighting mode out of range fails here; the cache keeps the loaded record.
    return state::lift(kestrin4k::config::Light::try_from(*d.light));
  });
}

// Gives the shared get_raw_config the call it makes for either family; here the driver has the
// request itself.
Result<void, kestrin::error::Error> load_light(state::Kestrin4k& driver) { return driver.load_light_config(); }

Result<kestrin4k::kestrin::DebugValue, error::Error> get_debug_value_4k(state::Slot<state::Kestrin4k>& slot) {
  return state::with_driver(slot, [](state::Kestrin4k& d) { return state::lift(d.get_debug_value()); });
}

void register_commands(dispatcher::CommandTable& table) {
  using namespace dispatcher;
  keypad::register_shared_rows<Family>(table);
  auto slot = [] { return state_arg<Family::kSlot>("deviceHandle"); };
  table.add(command("get_light_config_4k", Mode::Sync, get_light_config_4k, slot()));
  table.add(command("get_debug_value_4k", Mode::Async, get_debug_value_4k, slot()));
}

}  // namespace kestrin_configurator::cmd4k
