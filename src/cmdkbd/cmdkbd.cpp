/*
 * Runs the commands that only the 64-key keyboard has, each as a single driver operation.
 * with_driver takes the slot and passes its driver to the lambda, and lift turns the driver's
 * result into the command's own result type. Nothing is kept here between calls, so the commands
 * need no order among themselves.
 */
#include "cmdkbd/cmdkbd.hpp"

#include <utility>

#include "state/held.hpp"

namespace kestrin_configurator::cmdkbd {

using state::lift;
using state::with_driver;
using state::Zendra;

Result<void> calibration_key_kb(KeyboardSlot& slot, std::vector<std::uint8_t> key_indexs) {
  // The lambda moves from the captured key_indexs, so it must not run twice.
  return with_driver(slot, [&](Zendra& d) { return lift(d.calibration_key(std::move(key_indexs))); });
}

Result<std::array<kestrin::models::KeyState, kKeys>> get_keystates_kb(KeyboardSlot& slot) {
  return with_driver(slot, [](Zendra& d) { return lift(d.get_keystates()); });
}

Result<std::array<std::uint16_t, kKeys>> get_keyvalues_kb(KeyboardSlot& slot) {
  return with_driver(slot, [](Zendra& d) { return lift(d.get_keyvalues()); });
}

Result<std::array<bool, kKeys>> get_key_calibrate_status_kb(KeyboardSlot& slot) {
  return with_driver(slot, [](Zendra& d) { return lift(d.get_key_calibrate_status()); });
}

Result<std::array<kestrin::models::KeyHallConfig, kKeys>> get_hall_config_kb(KeyboardSlot& slot) {
  return with_driver(slot, [](Zendra& d) { return lift(d.get_hall_config()); });
}

Result<std::array<kestrin::models::KeyRTStatus, kKeys>> get_debug_value_kb(KeyboardSlot& slot) {
  return with_driver(slot, [](Zendra& d) { return lift(d.get_debug_value()); });
}

Result<std::array<kestrin::models::KeyRTStatus, tallowmir::decode::kPart>> get_debug_value_part_kb(KeyboardSlot& slot,
                                                                                                   std::uint8_t index) {
  // The range is not checked here; index 2 asks for keys 16 to 23, and 0 to 7 cover the keyboard.
  return with_driver(slot, [index](Zendra& d) { return lift(d.get_debug_value_part(index)); });
}

}  // namespace kestrin_configurator::cmdkbd
