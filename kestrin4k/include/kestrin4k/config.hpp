#pragma once
// The 4-key keypad's settings as the page edits them and the raw editor shows them
// (keypad/records.hpp has what both keypad families share).
//
// These records travel as JSON (command results and the `config` argument) and as TOML
// (the raw configuration text); the field order below is the order of their keys. They
// check nothing beyond each field's width: what the page sends reaches the device.
//
//   auto key = kestrin4k::config::Key::defaults();
//   key.keys[0].press_percentage = 40;
//   auto device_record = kestrin4k::cbor::Keyboard::from(key);

#include <array>
#include <cstdint>

#include "kestrin/keycode.hpp"
#include "kestrin/record/record.hpp"
#include "keypad/records.hpp"

namespace kestrin4k::cbor {
struct Keyboard;
struct Light;
}  // namespace kestrin4k::cbor

namespace kestrin4k::config {

using kestrin::keycode::KeyCode;
using keypad::KeyConfig;
using keypad::Rgb;

/// The lighting effect, held and written as its number (0 to 11).
enum class LightingMode : std::uint8_t {
  Off = 0,
  Calibration = 1,
  Error = 2,
  Solid = 3,
  RainbowMode = 4,
  RainbowFlowMode = 5,
  PressRadianceMode = 6,
  BreatheGlowMode = 7,
  BreatheGlowAsyncMode = 8,
  RainDropMode = 9,
  TapToGlowMode = 10,
  SpeedLightMode = 11,
};

/// The key settings: the four keys in the keypad's order and three device switches.
struct Key : keypad::PageRecord<Key, cbor::Keyboard> {
  std::array<KeyConfig, 4> keys{};
  std::uint16_t jitters_elimination_time = 0;  // eighths of a millisecond
  bool continuous_report = false;
  bool kalman_filter = false;
  bool enable_hs = false;

  friend bool operator==(const Key&, const Key&) = default;
};

/// The lighting settings. Reading a device record fails with ConfigDataCheckFailed when
/// `led_mode` ("lighting_mode") or else `led_mode_sleep` ("lighting_mode_sleep") is above 11.
struct Light : keypad::PageRecord<Light, cbor::Light> {
  std::array<Rgb, 4> led_colors{};
  LightingMode lighting_mode = LightingMode::Off;
  LightingMode lighting_mode_sleep = LightingMode::Off;
  std::uint8_t max_brightness = 0;
  std::uint16_t sleep_time = 0;
  std::uint16_t rainbow_flow_speed = 0;
  std::uint8_t color_change_rate = 0;
  bool is_flow_delay = false;
  std::uint16_t rainbow_speed = 0;
  std::uint16_t breathing_speed = 0;
  std::uint16_t max_keep_time = 0;
  std::uint16_t min_keep_time = 0;
  std::uint8_t breaths_before_color_switch = 0;
  std::uint16_t rain_drop_speed = 0;
  std::uint16_t random_rain_chance = 0;
  std::uint16_t tap_to_glow_speed = 0;
  std::uint8_t max_lum_freeze_time = 0;
  bool change_color_when_pressed = false;
  bool random_color_mode = false;
  std::uint16_t speed_light_mode_speed = 0;
  std::uint16_t attenuation_speed = 0;
  std::uint8_t increase_difficulty = 0;
  Rgb low_speed_color{};
  Rgb high_speed_color{};

  friend bool operator==(const Light&, const Light&) = default;
};

}  // namespace kestrin4k::config

// Field lists: the JSON and TOML keys, in declaration order.

template <>
struct kestrin::record::DescribeEnum<kestrin4k::config::LightingMode> {
  using M = kestrin4k::config::LightingMode;
  static constexpr std::string_view name = "LightingMode";
  /// The name in the command schema, where other families have a record of this name.
  static constexpr std::string_view schema_name = "LightingMode4k";
  static constexpr std::array<EnumValue<M>, 12> values{{
      {M::Off, "Off"},
      {M::Calibration, "Calibration"},
      {M::Error, "Error"},
      {M::Solid, "Solid"},
      {M::RainbowMode, "RainbowMode"},
      {M::RainbowFlowMode, "RainbowFlowMode"},
      {M::PressRadianceMode, "PressRadianceMode"},
      {M::BreatheGlowMode, "BreatheGlowMode"},
      {M::BreatheGlowAsyncMode, "BreatheGlowAsyncMode"},
      {M::RainDropMode, "RainDropMode"},
      {M::TapToGlowMode, "TapToGlowMode"},
      {M::SpeedLightMode, "SpeedLightMode"},
  }};
};

template <>
struct kestrin::record::Describe<kestrin4k::config::Key> {
  using R = kestrin4k::config::Key;
  static constexpr std::string_view name = "Key";
  /// The name in the command schema, where other families have a record of this name.
  static constexpr std::string_view schema_name = "Key4k";
  static constexpr auto fields =
      std::make_tuple(field("keys", &R::keys), field("jitters_elimination_time", &R::jitters_elimination_time),
                      field("continuous_report", &R::continuous_report), field("kalman_filter", &R::kalman_filter),
                      field("enable_hs", &R::enable_hs));
};

template <>
struct kestrin::record::Describe<kestrin4k::config::Light> {
  using R = kestrin4k::config::Light;
  static constexpr std::string_view name = "Light";
  /// The name in the command schema, where other families have a record of this name.
  static constexpr std::string_view schema_name = "Light4k";
  static constexpr auto fields = std::make_tuple(
      field("led_colors", &R::led_colors), field("lighting_mode", &R::lighting_mode),
      field("lighting_mode_sleep", &R::lighting_mode_sleep), field("max_brightness", &R::max_brightness),
      field("sleep_time", &R::sleep_time), field("rainbow_flow_speed", &R::rainbow_flow_speed),
      field("color_change_rate", &R::color_change_rate), field("is_flow_delay", &R::is_flow_delay),
      field("rainbow_speed", &R::rainbow_speed), field("breathing_speed", &R::breathing_speed),
      field("max_keep_time", &R::max_keep_time), field("min_keep_time", &R::min_keep_time),
      field("breaths_before_color_switch", &R::breaths_before_color_switch),
      field("rain_drop_speed", &R::rain_drop_speed), field("random_rain_chance", &R::random_rain_chance),
      field("tap_to_glow_speed", &R::tap_to_glow_speed), field("max_lum_freeze_time", &R::max_lum_freeze_time),
      field("change_color_when_pressed", &R::change_color_when_pressed),
      field("random_color_mode", &R::random_color_mode), field("speed_light_mode_speed", &R::speed_light_mode_speed),
      field("attenuation_speed", &R::attenuation_speed), field("increase_difficulty", &R::increase_difficulty),
      field("low_speed_color", &R::low_speed_color), field("high_speed_color", &R::high_speed_color));
};
