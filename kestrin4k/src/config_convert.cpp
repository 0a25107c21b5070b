// Page-side records from the device records, and the page-side defaults.
#include "kestrin4k/cbor.hpp"
#include "kestrin4k/config.hpp"

#include "kestrin4k/key_bytes.hpp"

namespace kestrin4k::config {

namespace {

using ::kestrin4k::key_bytes::codes;

}  // namespace

// Has no failing path of its own; the Result return matches Light::try_from. Percentages, dead
// zone and times are taken over unchecked, and codes turns the raw key bytes into the page-side
// key data.
kestrin::Result<Key, kestrin::error::Error> Key::try_from(const cbor::Keyboard& k) {
  Key key;
  for (std::size_t i = 0; i < k.KeyConfigs.size(); ++i) {
    const cbor::KeyRTConfig& src = k.KeyConfigs[i];
    key.keys[i] = KeyConfig{src.PressPercentage, src.ReleasePercentage, src.DeadZone,
                            codes(src.KeyData)};
  }
  key.jitters_elimination_time = k.JittersEliminationTime;
  key.continuous_report = k.ContinuousReport;
  key.kalman_filter = k.KalmanFilter;
  key.enable_hs = k.EnableHS;
  return key;
}

// Both mode bytes are checked before anything is copied, so a caller gets either a whole record or
// an error naming the field and its value. If both are out of range, lighting_mode is the one
// reported.
kestrin::Result<Light, kestrin::error::Error> Light::try_from(const cbor::Light& d) {
  // Has to come before the cast to LightingMode below: the CBOR decoder accepts any byte here, and
  // an unchecked cast could yield a value that matches no enumerator.
  if (d.led_mode > kMaxLightingMode)
    return kestrin::Err(kestrin::error::Error::config_data_check_failed("lighting_mode", d.led_mode));
  if (d.led_mode_sleep > kMaxLightingMode)
    return kestrin::Err(
        kestrin::error::Error::config_data_check_failed("lighting_mode_sleep", d.led_mode_sleep));
  Light l;
  // color_of drops the top byte of each word, so converting back with cbor::Light::from can give a
  // different word from the one the device sent.
  for (std::size_t i = 0; i < d.led_colors.size(); ++i) l.led_colors[i] = cbor::color_of(d.led_colors[i]);
  l.lighting_mode = static_cast<LightingMode>(d.led_mode);
  l.lighting_mode_sleep = static_cast<LightingMode>(d.led_mode_sleep);
  l.max_brightness = d.max_brightness;
  l.sleep_time = d.sleep_time;
  l.rainbow_flow_speed = d.rainbow_flow_speed;
  l.color_change_rate = d.color_change_rate;
  l.is_flow_delay = d.is_flow_delay;
  l.rainbow_speed = d.rainbow_speed;
  l.breathing_speed = d.breathing_speed;
  l.max_keep_time = d.max_keep_time;
  l.min_keep_time = d.min_keep_time;
  l.breaths_before_color_switch = d.breaths_before_color_switch;
  l.rain_drop_speed = d.rain_drop_speed;
  l.random_rain_chance = d.random_rain_chance;
  l.tap_to_glow_speed = d.tap_to_glow_speed;
  l.max_lum_freeze_time = d.max_lum_freeze_time;
  l.change_color_when_pressed = d.change_color_when_pressed;
  l.random_color_mode = d.random_color_mode;
  l.speed_light_mode_speed = d.speed_light_mode_speed;
  l.attenuation_speed = d.attenuation_speed;
  l.increase_difficulty = d.increase_difficulty;
  l.low_speed_color = cbor::color_of(d.low_speed_color);
  l.high_speed_color = cbor::color_of(d.high_speed_color);
  return l;
}

// The built-in defaults always convert; a failure here is a bug of the program.
Key Key::defaults() { return try_from(cbor::Keyboard::defaults()).value(); }
// The range checks apply here too: both default modes are cast from LightingMode enumerators, so
// kMaxLightingMode must stay at or above the largest one used.
Light Light::defaults() { return try_from(cbor::Light::defaults()).value(); }

}  // namespace kestrin4k::config
