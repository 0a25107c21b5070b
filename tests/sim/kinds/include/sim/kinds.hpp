#pragma once
// The simulated device kinds by name, as the harness's `plug` and the link explorer plug
// them: a record with the kind's ids and the kind's firmware model, a keypad or the keyboard
// holding its factory configuration as one out of the box does.
//
//   auto made = sim::make_device("4k", "");                   // the record's path: empty
//   auto id = bus.plug_at_node("sim/a", made->record, made->firmware);
//   made->keypad->set_name("Other");                          // the model as its own type

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "hid/bus.hpp"
#include "sim/bootloader.hpp"
#include "sim/firmware.hpp"
#include "sim/keyboard.hpp"
#include "sim/keypad.hpp"

namespace sim {

/// A device of one kind, not plugged yet.
struct MadeDevice {
  hid::DeviceRecord record;
  std::shared_ptr<Firmware> firmware;
  /// The firmware as its model type, where it is one of these (else null).
  std::shared_ptr<KeypadFirmware> keypad;
  std::shared_ptr<KeyboardFirmware> keyboard;
  std::shared_ptr<KeypadBootloaderFirmware> boot4k;
};

/// A device of `kind` with its record at `path`: `4k` (4-key keypad), `3k` (3-key keypad),
/// `kb` (keyboard), `boot4k` (keypad bootloader), `bootkb` (keyboard bootloader) or `other`
/// (another maker's device, which answers nothing); nothing for any other name.
std::optional<MadeDevice> make_device(std::string_view kind, std::string path);

}  // namespace sim
