#pragma once
// command_dispatcher: the one handler of the page's command calls.
//
// It finds the row of exactly the call's name, decodes the JSON arguments (no lock taken),
// runs the command by its mode and answers the call exactly once through the application's
// ordered channel. Refusals are plain texts:
//
//   "command {name} not found"
//   "invalid args `{key}` for command `{command}`: command {command} missing required key {key}"
//   "invalid args `{key}` for command `{command}`: {reason}"
//
// A failed command rejects with its error object (error/error.hpp); an asynchronous
// command's refusal and answer come from its task.

#include <string_view>

#include "dispatcher/table.hpp"

namespace kestrin_configurator::dispatcher {

class Dispatcher {
public:
  Dispatcher(const CommandTable& table, Context context) : table_(table), context_(context) {}

  /// Handles one call on the main thread; returns once a synchronous command has run or
  /// an asynchronous one has been handed to the pool.
  void command_dispatcher(std::string_view name, Json args, Responder responder);

  const CommandTable& table() const noexcept { return table_; }

private:
  const CommandTable& table_;
  Context context_;
};

}  // namespace kestrin_configurator::dispatcher
