// The command modules whose rows make up the command table. A module adds its
// registration function here.

#include "commands/command_table.hpp"

#include <type_traits>
#include <utility>
#include <vector>

#include "cmd3k/cmd3k.hpp"
#include "cmd4k/cmd4k.hpp"
#include "cmdiap/rows.hpp"
#include "cmdkbd/cmdkbd.hpp"
#include "cmdpreset/cmdpreset.hpp"
#include "devices/devices.hpp"
#include "families/families.hpp"
#include "utils/rows.hpp"

namespace kestrin_configurator::commands {

namespace {
// Rows are registered in this order, module by module.
constexpr dispatcher::Registrar kModules[] = {
    cmd4k::register_commands,  cmd3k::register_commands, cmdpreset::register_commands, cmdkbd::register_commands,
    cmdiap::register_commands, utils::register_commands, devices::register_commands,
};
}  // namespace

const dispatcher::CommandTable& command_table() {
  // Built on the first call and kept until the program ends. Initialisation of a local static is
  // thread-safe, so concurrent first calls still register each module once, and later calls return
  // the same table.
  static const dispatcher::CommandTable table = [] {
    dispatcher::CommandTable t;
    for (dispatcher::Registrar r : kModules) r(t);
    return t;
  }();
  return table;
}

dispatcher::Json command_schema() {
  std::vector<dispatcher::FamilySchema> families;
  // The lambda is called once per family with the family as its template argument, which lets its
  // constants and types be read at compile time.
  families::for_each([&]<typename F>() {
    dispatcher::FamilySchema f{F::info.suffix, dispatcher::state_tag<F::kSlot>(), F::kSlotName};
    // The branch is discarded for a family without lighting, so such a family need not define a
    // Light type at all.
    if constexpr (F::info.lighting) {
      using Mode = std::remove_cvref_t<decltype(std::declval<typename F::Light&>().lighting_mode)>;
      f.lighting_modes = &kestrin::record::describe_type<Mode>;
    }
    families.push_back(f);
  });
  return dispatcher::command_schema(command_table(), families);
}

}  // namespace kestrin_configurator::commands
