/*
 * Converts the keyboard configuration between its device form and its page form. Both directions
 * copy the per-key settings and scalars field by field, and hand the four-block key map to the
 * keymap functions, which split it into two layers or join them again. Reading has no failing
 * path: unknown key types become empty entries.
 */
#include "tallowmir/config.hpp"

namespace tallowmir::config {

kestrin::Result<Device, kestrin::error::Error> Device::try_from(const cbor::Device& d) {
  Device page;
  for (std::size_t i = 0; i < keymap::kKeys; ++i) {
    const cbor::KeyRTConfig& k = d.ks[i];
    page.keys[i] = KeyConfig{k.p, k.r, k.d, k.rd, k.e};
  }
  keymap::Layers layers = keymap::to_layers(d.km);
  page.normal_layer = layers.normal;
  page.fn_layer = layers.fn;
  page.jitters_elimination_time = d.jet;
  page.high_reportrate = d.hr;
  page.key_proof = d.kp;
  page.auto_calibration = d.ac;
  page.hall_filter = d.hf;
  page.max_brightness = d.mb;
  // The top byte of the colour is not looked at.
  page.led_color =
      Rgb{static_cast<std::uint8_t>(d.c >> 16), static_cast<std::uint8_t>(d.c >> 8), static_cast<std::uint8_t>(d.c)};
  return page;
}

}  // namespace tallowmir::config

namespace tallowmir::cbor {

Device Device::from(const config::Device& page) {
  Device d;
  for (std::size_t i = 0; i < keymap::kKeys; ++i) {
    const config::KeyConfig& k = page.keys[i];
    d.ks[i] = KeyRTConfig{k.press_percentage, k.release_percentage, k.dead_zone, k.release_dead_zone, k.rt_enabled};
  }
  d.km = keymap::from_layers(page.normal_layer, page.fn_layer);
  d.jet = page.jitters_elimination_time;
  d.hr = page.high_reportrate;
  d.kp = page.key_proof;
  d.ac = page.auto_calibration;
  d.hf = page.hall_filter;
  d.mb = page.max_brightness;
  // The top byte is written as FF whatever was read, so 0x00123456 comes back as 0xFF123456.
  // Widening red to 32 bits first keeps the shift by 16 unsigned.
  d.c = 0xFF000000u | static_cast<std::uint32_t>(page.led_color.red) << 16 |
        static_cast<std::uint32_t>(page.led_color.green) << 8 | page.led_color.blue;
  return d;
}

}  // namespace tallowmir::cbor
