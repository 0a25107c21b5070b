#pragma once
// One command call through the application's full command table, for the tests of the
// commands: the call is dispatched as the page's would be and its answer awaited on the test's
// main loop.
//
//   std::string call(std::string_view name, Json args = Json::object()) {
//     return support::call(dispatcher::Context{state, app}, main, name, std::move(args));
//   }
//   EXPECT_EQ(call("get_device_status_4k"), "err {\"type\":\"device_disconnected\"}");

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "commands/command_table.hpp"
#include "dispatcher/dispatcher.hpp"
#include "dispatcher/executor.hpp"

namespace support {

/// The answer as "ok VALUE" or "err VALUE" (the value's compact JSON).
inline std::string call(kestrin_configurator::dispatcher::Context context,
                        kestrin_configurator::dispatcher::QueueExecutor& main, std::string_view name,
                        kestrin_configurator::dispatcher::Json args) {
  namespace dsp = kestrin_configurator::dispatcher;
  std::optional<dsp::Outcome> out;
  dsp::Dispatcher d(kestrin_configurator::commands::command_table(), context);
  d.command_dispatcher(name, std::move(args), dsp::Responder([&](dsp::Outcome o) { out = std::move(o); }));
  main.run_until([&] { return out.has_value(); });
  return (out->ok ? "ok " : "err ") + out->value.dump();
}

}  // namespace support
