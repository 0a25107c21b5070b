/*
 * Binds the three bootloader upload commands to their names in the command table. Each row lists
 * its argument sources in the order of its handler's parameters, so the two must change together.
 * The rows share the iap_device slot, which carries the connection from one command to the next.
 */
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

  // connect_iap enumerates the HID library afresh: the library is a parameter besides the slot.
  table.add(command("connect_iap", Mode::Sync, connect_iap, dispatcher::hid_arg(),
                    state_arg<&AppState::iap_device>("iapDevice")));
  table.add(command(
      "iap_start", Mode::Sync,
      [](IapSlot& slot, std::vector<std::uint8_t> data) { return iap_start(slot, std::move(data)); },
      state_arg<&AppState::iap_device>("iapDevice"), json_arg<std::vector<std::uint8_t>>("data", read_image)));
  table.add(command(
      "iap_flush", Mode::OwnThread,
      [](dispatcher::App& app, IapSlot& slot) {
        // The callback can hold app by reference because iap_flush calls it only during its own
        // run; 60 bytes programmed go out as [60, 1].
        return iap_flush(slot, [&app](std::uint16_t done, std::uint8_t phase) {
          app.emit("iap_process", Json::array({done, phase}));
        });
      },
      app_arg("app"), state_arg<&AppState::iap_device>("iapDevice")));
}

}  // namespace kestrin_configurator::cmdiap
