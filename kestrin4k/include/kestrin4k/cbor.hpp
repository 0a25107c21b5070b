#pragma once
// The 4-key keypad's configuration as the device keeps it (keypad/records.hpp has
// what both keypad families share). Colour words are 0x00RRGGBB.
//
//   auto bytes = kestrin4k::cbor::Light::defaults().to_cbor();   // 151 bytes
//   auto back = kestrin4k::cbor::Light::from_cbor(bytes);          // Result<Light, ...>

#include <array>
#include <cstdint>

#include "kestrin/record/record.hpp"
#include "kestrin4k/config.hpp"
#include "keypad/records.hpp"

namespace kestrin4k::cbor {

/// The top byte of the 4-key colour words.
inline constexpr std::uint32_t kColorTop = 0x00000000;

/// The packed colour word of a page-side colour (top byte 0x00).
constexpr std::uint32_t color_word(const config::Rgb& c) { return keypad::color_word(c, kColorTop); }
/// The colour of a colour word; bits 24-31 are ignored.
using keypad::color_of;

using keypad::KeyRTConfig;

/// The key record.
struct Keyboard : keypad::DeviceRecord<Keyboard, config::Key, kColorTop> {
  std::array<KeyRTConfig, 4> KeyConfigs{};
  std::uint16_t JittersEliminationTime = 0;
  bool ContinuousReport = false;
  bool KalmanFilter = false;
  bool EnableHS = false;

  /// Z, X, C, V at 8 % / 8 %, dead zone 15; debounce 120; filter and high speed on.
  static Keyboard defaults();

  friend bool operator==(const Keyboard&, const Keyboard&) = default;
};

/// The light record.
struct Light : keypad::DeviceRecord<Light, config::Light, kColorTop> {
  std::array<std::uint32_t, 4> led_colors{};
  std::uint8_t led_mode = 0;
  std::uint8_t led_mode_sleep = 0;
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
  std::uint32_t low_speed_color = 0;
  std::uint32_t high_speed_color = 0;

  /// White keys, breathing while active, off while asleep.
  static Light defaults();

  friend bool operator==(const Light&, const Light&) = default;
};

}  // namespace kestrin4k::cbor

// Field lists: the member names are the debug-text names; the CBOR keys are the short ones.

template <>
struct kestrin::record::Describe<kestrin4k::cbor::Keyboard> {
  using R = kestrin4k::cbor::Keyboard;
  static constexpr std::string_view name = "Keyboard";
  static constexpr auto fields =
      std::make_tuple(field("KeyConfigs", &R::KeyConfigs).cbor("ks"),
                      field("JittersEliminationTime", &R::JittersEliminationTime).cbor("jet"),
                      field("ContinuousReport", &R::ContinuousReport).cbor("cr"),
                      field("KalmanFilter", &R::KalmanFilter).cbor("kf"), field("EnableHS", &R::EnableHS).cbor("ehs"));
};

template <>
struct kestrin::record::Describe<kestrin4k::cbor::Light> {
  using R = kestrin4k::cbor::Light;
  static constexpr std::string_view name = "Light";
  static constexpr auto fields = std::make_tuple(
      field("led_colors", &R::led_colors).cbor("c"), field("led_mode", &R::led_mode).cbor("km"),
      field("led_mode_sleep", &R::led_mode_sleep).cbor("kms"), field("max_brightness", &R::max_brightness).cbor("mb"),
      field("sleep_time", &R::sleep_time).cbor("st"), field("rainbow_flow_speed", &R::rainbow_flow_speed).cbor("rfs"),
      field("color_change_rate", &R::color_change_rate).cbor("ccr"),
      field("is_flow_delay", &R::is_flow_delay).cbor("fd"), field("rainbow_speed", &R::rainbow_speed).cbor("rs"),
      field("breathing_speed", &R::breathing_speed).cbor("bs"), field("max_keep_time", &R::max_keep_time).cbor("akt"),
      field("min_keep_time", &R::min_keep_time).cbor("ikt"),
      field("breaths_before_color_switch", &R::breaths_before_color_switch).cbor("bcs"),
      field("rain_drop_speed", &R::rain_drop_speed).cbor("rds"),
      field("random_rain_chance", &R::random_rain_chance).cbor("rrc"),
      field("tap_to_glow_speed", &R::tap_to_glow_speed).cbor("tgs"),
      field("max_lum_freeze_time", &R::max_lum_freeze_time).cbor("lft"),
      field("change_color_when_pressed", &R::change_color_when_pressed).cbor("cwp"),
      field("random_color_mode", &R::random_color_mode).cbor("rcm"),
      field("speed_light_mode_speed", &R::speed_light_mode_speed).cbor("slms"),
      field("attenuation_speed", &R::attenuation_speed).cbor("as"),
      field("increase_difficulty", &R::increase_difficulty).cbor("id"),
      field("low_speed_color", &R::low_speed_color).cbor("lsc"),
      field("high_speed_color", &R::high_speed_color).cbor("hsc"));
};
