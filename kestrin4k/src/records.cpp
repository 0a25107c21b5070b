// The device defaults of the 4-key records, and the shared record forms
// (keypad/forms.hpp) made for them.
#include "kestrin4k/cbor.hpp"

#include "kestrin/keycode.hpp"
#include "kestrin4k/config.hpp"
#include "keypad/forms.hpp"
#include "keypad/key_bytes.hpp"

namespace keypad {

namespace cbor = ::kestrin4k::cbor;
namespace config = ::kestrin4k::config;

// These explicit instantiations emit the template members here, once per record type, so that
// other sources can link to them. Each device record is paired with its page-side record, and the
// last two lines make the same pairs the other way round; a new record type needs both.
template struct DeviceRecord<cbor::Keyboard, config::Key, cbor::kColorTop>;
template struct DeviceRecord<cbor::Light, config::Light, cbor::kColorTop>;
template struct PageRecord<config::Key, cbor::Keyboard>;
template struct PageRecord<config::Light, cbor::Light>;

}  // namespace keypad

namespace kestrin4k::cbor {

namespace {

using kestrin::keycode::KeyCode;

// The same 8, 8, 15 apply to press, release and dead zone of every default key; just the key code
// differs.
KeyRTConfig default_key(KeyCode code) { return KeyRTConfig{8, 8, 15, ::keypad::key_bytes::single(code)}; }

}  // namespace

Keyboard Keyboard::defaults() {
  Keyboard k;
  // Array position is the physical key index, and the encoded record keeps this order: codes 29,
  // 27, 6, 25.
  k.KeyConfigs = {default_key(KeyCode::Z), default_key(KeyCode::X), default_key(KeyCode::C), default_key(KeyCode::V)};
  k.JittersEliminationTime = 120;
  k.ContinuousReport = false;
  k.KalmanFilter = true;
  k.EnableHS = true;
  return k;
}

// The encoding test compares these values byte for byte, so a change here also needs new expected
// bytes and debug text.
Light Light::defaults() {
  Light d;
  d.led_colors = {0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF};
  d.led_mode = static_cast<std::uint8_t>(config::LightingMode::BreatheGlowMode);
  d.led_mode_sleep = static_cast<std::uint8_t>(config::LightingMode::Off);
  d.max_brightness = 50;
  d.sleep_time = 120;
  d.rainbow_flow_speed = 100;
  d.color_change_rate = 1;
  d.is_flow_delay = true;
  d.rainbow_speed = 2;
  d.breathing_speed = 8;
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
  // Red in the 0x00RRGGBB layout, against white for low speed.
  d.high_speed_color = 0x00FF0000;
  return d;
}

}  // namespace kestrin4k::cbor
