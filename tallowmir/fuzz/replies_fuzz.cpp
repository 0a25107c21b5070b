// Plays arbitrary input reports to the keyboard driver's operations. The first byte picks
// the operation; the rest is cut into 64-byte input reports. Whatever the reports say, an
// operation must end with a result or an error, never read beyond its data or hang.

#include <cstddef>
#include <cstdint>

#include "support/memory_device.hpp"
#include "tallowmir/tallowmir.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  tallowmir::tallowmir::Tallowmir<support::MemoryDevice> d{support::MemoryDevice{}};
  d.timing().pause = nullptr;
  for (std::size_t at = 1; at < size; at += 64) {
    const std::size_t n = size - at < 64 ? size - at : 64;
    d.device.push_input(support::MemoryDevice::Bytes(data + at, data + at + n));
  }
  switch (data[0] % 16) {
    case 0: (void)d.ping(); break;
    case 1: (void)d.read(); break;
    case 2: (void)d.get_status(); break;
    case 3: (void)d.get_device_name(); break;
    case 4: (void)d.get_firmware_version(); break;
    case 5: (void)d.load_key_config(); break;
    case 6: (void)d.get_keystates(); break;
    case 7: (void)d.get_key_calibrate_status(); break;
    case 8: (void)d.get_keyvalues(); break;
    case 9: (void)d.get_hall_config(); break;
    case 10: (void)d.get_debug_value(); break;
    case 11: (void)d.get_debug_value_part(data[0]); break;
    case 12: (void)d.calibration_key({1, 2, 3}); break;
    case 13: (void)d.erase_firmware(); break;
    case 14:
      d.config = tallowmir::cbor::Device{};
      (void)d.set_key_config();
      break;
    default:
      // Several operations in a row over whatever is left queued.
      (void)d.get_status();
      (void)d.get_debug_value_part(0);
      (void)d.load_key_config();
      break;
  }
  return 0;
}
