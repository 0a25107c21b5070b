// Conversions from the page-side records to the device records, and the device
// defaults.
#include "kestrin3k/cbor.hpp"

#include "kestrin/keycode.hpp"
#include "kestrin4k/key_bytes.hpp"

namespace kestrin3k::cbor {

namespace {

using kestrin::keycode::KeyCode;

using ::kestrin4k::key_bytes::normalised;
using ::kestrin4k::key_bytes::single;

// Builds the records sent to the keypad, either from page-side settings or from fixed defaults.
// Keyboard::from and Light::from copy plain fields straight across, pass key codes through
// normalised, and pack colours with color_word, while color_of does the reverse unpacking for the
// page side. The defaults set the device fields directly, so they meet no conversion on the way.
KeyRTConfig default_key(KeyCode code) { return KeyRTConfig{10, 10, 20, single(code)}; }

constexpr std::uint32_t kWhite = 0xFFFFFFFF;

}  // namespace

// Widens the channels to 32 bits before shifting, so the packing is done in unsigned arithmetic:
// 0x34, 0x56, 0x78 gives 0xFF345678.
std::uint32_t color_word(const config::Rgb& c) {
  return 0xFF000000u | (std::uint32_t{c.red} << 16) | (std::uint32_t{c.green} << 8) |
         std::uint32_t{c.blue};
}

// Each cast keeps the low eight bits, so the top byte is dropped: 0x12345678 gives 0x34, 0x56,
// 0x78.
config::Rgb color_of(std::uint32_t word) {
  return config::Rgb{static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 8),
                     static_cast<std::uint8_t>(word)};
}

Keyboard Keyboard::from(const config::Key& key) {
  Keyboard k;
  for (std::size_t i = 0; i < key.keys.size(); ++i) {
    const config::KeyConfig& src = key.keys[i];
    k.KeyConfigs[i] = KeyRTConfig{src.press_percentage, src.release_percentage, src.dead_zone,
                                  normalised(src.key_data)};
  }
  k.SideBtnKeyData = normalised(key.side_btn);
  k.JittersEliminationTime = key.jitters_elimination_time;
  k.ContinuousReport = key.continuous_report;
  k.KalmanFilter = key.kalman_filter;
  return k;
}

Keyboard Keyboard::defaults() {
  Keyboard k;
  k.KeyConfigs = {default_key(KeyCode::Z), default_key(KeyCode::X), default_key(KeyCode::C)};
  k.SideBtnKeyData = single(KeyCode::Escape);
  k.JittersEliminationTime = 15;
  k.ContinuousReport = false;
  k.KalmanFilter = true;
  return k;
}

Light Light::from(const config::Light& l) {
  Light d;
  for (std::size_t i = 0; i < l.led_colors.size(); ++i) d.led_colors[i] = color_word(l.led_colors[i]);
  // The enumerators carry the device's own numbers, so the cast needs no lookup table.
  d.led_mode = static_cast<std::uint8_t>(l.lighting_mode);
  d.max_brightness = l.max_brightness;
  d.sleep_time = l.sleep_time;
  return d;
}

Light Light::defaults() {
  Light d;
  d.led_colors = {kWhite, kWhite, kWhite};
  d.led_mode = static_cast<std::uint8_t>(config::LightingMode::Solid);
  d.max_brightness = 50;
  d.sleep_time = 120;
  return d;
}

}  // namespace kestrin3k::cbor
