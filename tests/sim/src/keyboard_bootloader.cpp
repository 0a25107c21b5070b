/*
 * Builds the HID records under which the keypad and keyboard bootloaders appear. Both share one
 * set of descriptor values and differ only in product id, besides the path and serial number given
 * by the caller.
 */
#include "sim/keyboard_bootloader.hpp"

namespace sim {

namespace {

// An absent serial number stays absent in the record; it is not turned into an empty string.
hid::DeviceRecord bootloader_record(std::string path, std::uint16_t product_id, std::optional<std::string> serial) {
  hid::DeviceRecord r;
  r.path = std::move(path);
  r.vendor_id = 0x5D3E;
  r.product_id = product_id;
  r.serial_number = std::move(serial);
  r.release_number = 0x0100;
  r.manufacturer_string = "Kestrin";
  r.product_string = "IAP";
  r.usage_page = 0xFF00;
  r.usage = 0x01;
  r.interface_number = 0;
  return r;
}

}  // namespace

hid::DeviceRecord keypad_bootloader_record(std::string path, std::optional<std::string> serial) {
  return bootloader_record(std::move(path), kKeypadBootloaderProductId, std::move(serial));
}

hid::DeviceRecord keyboard_bootloader_record(std::string path, std::optional<std::string> serial) {
  return bootloader_record(std::move(path), kKeyboardBootloaderProductId, std::move(serial));
}

}  // namespace sim
