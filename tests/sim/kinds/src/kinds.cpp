/*
 * Turns a kind name into a device ready to plug: one chain of comparisons picks the enumeration
 * record and the firmware model that belong together. Where the model also has a typed member,
 * `firmware` and that member share ownership of one object, so a setting made through the typed
 * pointer changes the model the bus talks to. Names must match exactly; an unknown one yields no
 * device.
 */
#include "sim/kinds.hpp"

#include <utility>

#include "kestrin3k/cbor.hpp"
#include "kestrin4k/cbor.hpp"
#include "sim/bus.hpp"
#include "sim/keyboard_bootloader.hpp"
#include "sim/other.hpp"
#include "tallowmir/cbor.hpp"

namespace sim {

std::optional<MadeDevice> make_device(std::string_view kind, std::string path) {
  MadeDevice d;
  if (kind == "4k") {
    d.keypad = std::make_shared<KeypadFirmware>(KeypadKind::FourKey, kestrin4k::cbor::Keyboard::defaults().to_cbor(),
                                                kestrin4k::cbor::Light::defaults().to_cbor());
    d.record = keypad_4k_record(std::move(path));
    d.firmware = d.keypad;
  } else if (kind == "3k") {
    d.keypad = std::make_shared<KeypadFirmware>(KeypadKind::ThreeKey, kestrin3k::cbor::Keyboard::defaults().to_cbor(),
                                                kestrin3k::cbor::Light::defaults().to_cbor());
    d.record = keypad_3k_record(std::move(path));
    d.firmware = d.keypad;
  } else if (kind == "kb") {
    d.keyboard = std::make_shared<KeyboardFirmware>(tallowmir::cbor::to_cbor(tallowmir::cbor::Device{}));
    d.record = keyboard_record(std::move(path));
    d.firmware = d.keyboard;
  } else if (kind == "boot4k") {
    d.boot4k = std::make_shared<KeypadBootloaderFirmware>();
    d.record = keypad_bootloader_record(std::move(path));
    d.firmware = d.boot4k;
  } else if (kind == "bootkb") {
    // Unlike `boot4k`, this kind has no command model: it enumerates and opens but never replies,
    // and all three typed pointers stay null.
    d.record = keyboard_bootloader_record(std::move(path));
    d.firmware = std::make_shared<OtherFirmware>();
  } else if (kind == "other") {
    d.record.path = std::move(path);
    d.record.vendor_id = 0x046D;
    d.record.product_id = 0xC52B;
    d.firmware = std::make_shared<OtherFirmware>();
  } else {
    return std::nullopt;
  }
  return d;
}

}  // namespace sim
