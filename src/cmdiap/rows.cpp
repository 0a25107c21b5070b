#include "cmdiap/rows.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "cmdiap/cmdiap.hpp"
#include "dispatcher/row.hpp"
#include "kestrin/record/json.hpp"

namespace kestrin_configurator::cmdiap {

namespace {

using dispatcher::Json;

/// connect_iap enumerates the HID library afresh, so besides the slot it needs the bus.
dispatcher::Row connect_iap_row() {
  dispatcher::Row row;
  row.name = "connect_iap";
  row.mode = dispatcher::Mode::Sync;
  row.other_keys = {"iapDevice"};
  row.result = "null";
  row.prepare = [](dispatcher::Context& ctx, const Json&) -> kestrin::Result<dispatcher::Body, std::string> {
    return dispatcher::Body([&state = ctx.state]() -> dispatcher::Outcome {
      auto connected = connect_iap(state.bus, state.iap_device);
      if (!connected) return dispatcher::Outcome::reject(error::to_ipc_error(std::move(connected).error()));
      return dispatcher::Outcome::resolve(nullptr);
    });
  };
  return row;
}

kestrin::Result<std::vector<std::uint8_t>, std::string> read_image(const Json& value) {
  return kestrin::record::from_json<std::vector<std::uint8_t>>(value);
}

}  // namespace

void register_commands(dispatcher::CommandTable& table) {
  using dispatcher::app_arg;
  using dispatcher::command;
  using dispatcher::json_arg;
  using dispatcher::Mode;
  using dispatcher::state_arg;
  using state::AppState;

  table.add(connect_iap_row());
  table.add(command(
      "iap_start", Mode::Sync, "number",
      [](IapSlot& slot, std::vector<std::uint8_t> data) { return iap_start(slot, std::move(data)); },
      state_arg<&AppState::iap_device>("iapDevice"), json_arg<std::vector<std::uint8_t>>("data", read_image)));
  table.add(command(
      "iap_flush", Mode::OwnThread, "null",
      [](dispatcher::App& app, IapSlot& slot) {
        return iap_flush(slot, [&app](std::uint16_t done, std::uint8_t phase) {
          app.emit("iap_process", Json::array({done, phase}));
        });
      },
      app_arg("app"), state_arg<&AppState::iap_device>("iapDevice")));
}

}  // namespace kestrin_configurator::cmdiap
