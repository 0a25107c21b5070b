#pragma once
// The application's command table, composed at the top from every command module's rows;
// the dispatcher below runs whatever table it is given.
//
//   dispatcher::Dispatcher d(commands::command_table(), dispatcher::Context{state, app});

#include "dispatcher/schema.hpp"
#include "dispatcher/table.hpp"

namespace kestrin_configurator::commands {

/// The full command table: every command module's rows (command_table.cpp lists the modules).
const dispatcher::CommandTable& command_table();

/// The command schema of the full table, with every family of the family table: its slot's
/// name and, where it has a lighting record, its lighting modes.
dispatcher::Json command_schema();

}  // namespace kestrin_configurator::commands
