/*
 * Serves the 3-key keypad's own commands: its lighting record, its live readings and the factory
 * settings. The device commands run inside state::with_driver on the family's slot, while the two
 * defaults need no device. load_light fills the driver's cache, from which get_light_config_3k
 * converts to the page's form; the shared get_raw_config reaches the same function through Family.
 */
#include "cmd3k/cmd3k.hpp"

#include "cmd4k/keypad_family.hpp"
#include "dispatcher/row.hpp"
#include "kestrin/packet.hpp"
#include "kestrin3k/packet_id.hpp"

namespace kestrin_configurator::cmd3k {

using kestrin::Result;

// Sends the request with an empty payload and takes the next reply. d.light is assigned last, so a
// failed write, read or decode keeps the old record.
Result<void, kestrin::error::Error> load_light(state::Kestrin3k& d) {
  KESTRIN_TRY_VOID(
      d.write(kestrin::packet::Packet{static_cast<std::uint8_t>(kestrin3k::packet_id::PacketID::GetLightConfig), {}}));
  auto reply = d.read();
  if (!reply) return kestrin::Err(std::move(reply).error());
  // The reply's id is not looked at: whatever it is, its payload is decoded. A payload
  // that does not decode leaves the cache as it was.
  auto light = kestrin3k::cbor::Light::from_cbor(reply->data);
  if (!light) return kestrin::Err(kestrin::error::Error::config_cbor_parse_failed(light.error()));
  d.light = std::move(*light);
  return kestrin::Ok{};
}

Result<kestrin3k::config::Light, error::Error> get_light_config_3k(state::Slot<state::Kestrin3k>& slot) {
  return state::with_driver(slot, [](state::Kestrin3k& d) -> Result<kestrin3k::config::Light, error::Error> {
    KESTRIN_TRY_VOID(load_light(d));
    // A record that decodes but does not convert fails here, when the cache already holds it.
    return state::lift(kestrin3k::config::Light::try_from(*d.light));
  });
}

Result<DebugValue, error::Error> get_debug_value_3k(state::Slot<state::Kestrin3k>& slot) {
  return state::with_driver(slot, [](state::Kestrin3k& d) -> Result<DebugValue, error::Error> {
    auto value = d.get_debug_value();
    if (!value) return kestrin::Err(error::Error(std::move(value).error()));
    return DebugValue{value->first, value->second};
  });
}

kestrin3k::config::Key get_default_key_config_3k() {
  // The defaults' lighting mode is in range, so the conversion cannot fail.
  return kestrin3k::config::Key::try_from(kestrin3k::cbor::Keyboard::defaults()).value();
}

kestrin3k::config::Light get_default_light_config_3k() {
  return kestrin3k::config::Light::try_from(kestrin3k::cbor::Light::defaults()).value();
}

void register_commands(dispatcher::CommandTable& table) {
  using namespace dispatcher;
  // Family::kSuffix completes the shared names: "connect_" becomes "connect_3k".
  keypad::register_shared_rows<Family>(table);
  // Called once per row, so each command gets its own slot argument.
  auto slot = [] { return state_arg<Family::kSlot>("deviceHandle"); };
  table.add(command("get_light_config_3k", Mode::Sync, get_light_config_3k, slot()));
  table.add(command("get_debug_value_3k", Mode::Async, get_debug_value_3k, slot()));
  table.add(command("get_default_key_config_3k", Mode::Sync, get_default_key_config_3k));
  table.add(
      command("get_default_light_config_3k", Mode::Sync, get_default_light_config_3k));
}

}  // namespace kestrin_configurator::cmd3k
