// Conversions between the page-side records and the device records, and the
// device defaults.
#include "kestrin4k/cbor.hpp"

#include "kestrin/keycode.hpp"
#include "kestrin4k/key_bytes.hpp"

namespace kestrin4k::cbor {

namespace {

using kestrin::keycode::KeyCode;

using ::kestrin4k::key_bytes::normalised;
using ::kestrin4k::key_bytes::single;

// The numbers are press percentage, release percentage and dead zone, in field order. The code
// lands in the first of six key bytes and the rest stay zero, so Z gives [29, 0, 0, 0, 0, 0].
KeyRTConfig default_key(KeyCode code) { return KeyRTConfig{8, 8, 15, single(code)}; }

}  // namespace

// Packs a colour as 0x00RRGGBB: red 255, green 128, blue 0 gives 0x00FF8000. Each channel is
// widened to 32 bits before its shift, and the top byte of the result is always zero.
std::uint32_t color_word(const config::Rgb& c) {
  return (std::uint32_t{c.red} << 16) | (std::uint32_t{c.green} << 8) | std::uint32_t{c.blue};
}

// Reverses color_word by letting each cast keep the low eight bits. The top byte is dropped, so
// 0xFFFFFFFF becomes white and packs again as 0x00FFFFFF; a word with a non-zero top byte doesn't
// survive the round trip.
config::Rgb color_of(std::uint32_t word) {
  return config::Rgb{static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 8),
                     static_cast<std::uint8_t>(word)};
}

// Cannot report a failure: numbers and flags are copied as they are, and only the key data is
// reshaped, through normalised.
Keyboard Keyboard::from(const config::Key& key) {
  Keyboard k;
  for (std::size_t i = 0; i < key.keys.size(); ++i) {
    const config::KeyConfig& src = key.keys[i];
    // Filled by position, so the order must follow the fields of KeyRTConfig; swapping press and
    // release would still compile.
    k.KeyConfigs[i] = KeyRTConfig{src.press_percentage, src.release_percentage, src.dead_zone,
                                  normalised(src.key_data)};
  }
  k.JittersEliminationTime = key.jitters_elimination_time;
  k.ContinuousReport = key.continuous_report;
  k.KalmanFilter = key.kalman_filter;
  k.EnableHS = key.enable_hs;
  return k;
}

Keyboard Keyboard::defaults() {
  Keyboard k;
  k.KeyConfigs = {default_key(KeyCode::Z), default_key(KeyCode::X), default_key(KeyCode::C),
                  default_key(KeyCode::V)};
  k.JittersEliminationTime = 120;
  k.ContinuousReport = false;
  k.KalmanFilter = true;
  k.EnableHS = true;
  return k;
}

// Needs no range check, unlike the opposite direction in config::Light::try_from, because the
// modes start as LightingMode values and are only narrowed to the byte the device record holds.
Light Light::from(const config::Light& l) {
  Light d;
  for (std::size_t i = 0; i < l.led_colors.size(); ++i) d.led_colors[i] = color_word(l.led_colors[i]);
  d.led_mode = static_cast<std::uint8_t>(l.lighting_mode);
  d.led_mode_sleep = static_cast<std::uint8_t>(l.lighting_mode_sleep);
  d.max_brightness = l.max_brightness;
  d.sleep_time = l.sleep_time;
  d.rainbow_flow_speed = l.rainbow_flow_speed;
  d.color_change_rate = l.color_change_rate;
  d.is_flow_delay = l.is_flow_delay;
  d.rainbow_speed = l.rainbow_speed;
  d.breathing_speed = l.breathing_speed;
  d.max_keep_time = l.max_keep_time;
  d.min_keep_time = l.min_keep_time;
  d.breaths_before_color_switch = l.breaths_before_color_switch;
  d.rain_drop_speed = l.rain_drop_speed;
  d.random_rain_chance = l.random_rain_chance;
  d.tap_to_glow_speed = l.tap_to_glow_speed;
  d.max_lum_freeze_time = l.max_lum_freeze_time;
  d.change_color_when_pressed = l.change_color_when_pressed;
  d.random_color_mode = l.random_color_mode;
  d.speed_light_mode_speed = l.speed_light_mode_speed;
  d.attenuation_speed = l.attenuation_speed;
  d.increase_difficulty = l.increase_difficulty;
  // The two speed colours need the same packing as the LED colours; all other fields from
  // max_brightness on are plain copies.
  d.low_speed_color = color_word(l.low_speed_color);
  d.high_speed_color = color_word(l.high_speed_color);
  return d;
}

Light Light::defaults() {
  Light d;
  d.led_colors = {0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF};
  // Stored as the enumerator's number, 7 in the encoded record.
  d.led_mode = static_cast<std::uint8_t>(config::LightingMode::BreatheGlowMode);
  d.led_mode_sleep = static_cast<std::uint8_t>(config::LightingMode::Off);
  d.max_brightness = 50;
  d.sleep_time = 120;
  d.rainbow_flow_speed = 100;
  d.color_change_rate = 1;
  d.is_flow_delay = true;
  d.rainbow_speed = 2;
  d.breathing_speed = 8;
  // This value and random_rain_chance are above 255, so both take CBOR's two-byte integer form:
  // 500 is written as 19 01 F4.
  d.max_keep_time = 500;
  d.min_keep_time = 0;
  d.breaths_before_color_switch = 3;
  d.rain_drop_speed = 2;
  d.random_rain_chance = 400;
  d.tap_to_glow_speed = 10;
  d.max_lum_freeze_time = 50;
  d.change_color_when_pressed = true;
  d.random_color_mode = false;
  d.speed_light_mode_speed = 2;
  d.attenuation_speed = 80;
  d.increase_difficulty = 24;
  d.low_speed_color = 0x00FFFFFF;
  d.high_speed_color = 0x00FF0000;
  return d;
}

}  // namespace kestrin4k::cbor
