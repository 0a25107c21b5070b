// Plays arbitrary bytes as a keypad's input reports: byte 0 picks the family and the driver
// operation, the rest is cut into 64-byte reports that the transport hands out in order.
// Every operation must end with a value or an error, whatever the device sends.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kestrin3k/kestrin.hpp"
#include "kestrin4k/kestrin.hpp"
#include "support/memory_device.hpp"

namespace {

constexpr keypad::exchange::Timing kNoPause{std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                                            std::chrono::milliseconds(0)};

template <typename Driver>
void run(Driver& d, unsigned op) {
  switch (op % 17) {
    case 0: (void)d.ping(); break;
    case 1: (void)d.get_device_name(); break;
    case 2: (void)d.get_firmware_version(); break;
    case 3: (void)d.get_status(); break;
    case 4: (void)d.get_debug_value(); break;
    case 5: (void)d.load_key_config(); break;
    case 6: (void)d.set_key_config(); break;
    case 7: (void)d.set_light_config(); break;
    case 8: (void)d.save_key_config(); break;
    case 9: (void)d.save_light_config(); break;
    case 10: (void)d.clear_key_config(); break;
    case 11: (void)d.clear_light_config(); break;
    case 12: (void)d.clear_hall_config(); break;
    case 13: (void)d.calibration_key(); break;
    case 14: (void)d.erase_firmware(); break;
    case 15: (void)d.reset_device(); break;
    default: (void)d.read(); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned selector = data[0];
  support::MemoryDevice dev;
  for (std::size_t pos = 1; pos < size; pos += 64) {
    const std::size_t n = std::min<std::size_t>(64, size - pos);
    dev.push_input(std::vector<std::uint8_t>(data + pos, data + pos + n));
  }
  if (selector & 0x80) {
    kestrin3k::kestrin::Kestrin<support::MemoryDevice> d(std::move(dev), kNoPause);
    d.keyboard = kestrin3k::cbor::Keyboard::defaults();
    d.light = kestrin3k::cbor::Light::defaults();
    run(d, selector & 0x7F);
    if (selector & 0x40) (void)d.get_device_name();  // a second request after the first
  } else {
    kestrin4k::kestrin::Kestrin<support::MemoryDevice> d(std::move(dev), kNoPause);
    d.keyboard = kestrin4k::cbor::Keyboard::defaults();
    d.light = kestrin4k::cbor::Light::defaults();
    if (selector == 0x7F) {
      (void)d.load_light_config();
    } else {
      run(d, selector & 0x3F);
    }
    if (selector & 0x40) (void)d.get_status();
  }
  return 0;
}
