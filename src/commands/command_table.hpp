#pragma once
// The application's command table, composed at the top from every command module's rows;
// the dispatcher below runs whatever table it is given.
//
//   dispatcher::Dispatcher d(commands::command_table(), dispatcher::Context{state, app});

#include "dispatcher/table.hpp"

namespace kestrin_configurator::commands {

/// The full command table: every command module's rows (command_table.cpp lists the modules).
const dispatcher::CommandTable& command_table();

}  // namespace kestrin_configurator::commands
