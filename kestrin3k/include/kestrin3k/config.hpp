#pragma once
// The 3-key keypad's settings as the page edits them and the raw editor shows them
// (keypad/records.hpp has what both keypad families share).
//
// They travel as JSON (command results and the `config` argument) and as TOML (the raw
// configuration text); the field order below is the order of their keys. They check
// nothing beyond each field's width.
//
//   auto light = kestrin3k::config::Light::defaults();
//   light.lighting_mode = kestrin3k::config::LightingMode::Off;
//   auto device_record = kestrin3k::cbor::Light::from(light);

#include <array>
#include <cstdint>

#include "kestrin/keycode.hpp"
#include "kestrin/record/record.hpp"
#include "keypad/records.hpp"

namespace kestrin3k::cbor {
struct Keyboard;
struct Light;
}  // namespace kestrin3k::cbor

namespace kestrin3k::config {

namespace keypad = ::keypad;

using kestrin::keycode::KeyCode;
using keypad::KeyConfig;
using keypad::Rgb;

/// The lighting effect, held and written as its number (0 to 3). The page switches
/// only between Solid (light on) and Off.
enum class LightingMode : std::uint8_t {
  Off = 0,
  Calibration = 1,
  Error = 2,
  Solid = 3,
};

/// The key settings: the three keys in the keypad's order, the side button's codes and
/// two device switches.
struct Key : keypad::PageRecord<Key, cbor::Keyboard> {
  std::array<KeyConfig, 3> keys{};
  std::array<KeyCode, 6> side_btn{};
  std::uint16_t jitters_elimination_time = 0;  // whole milliseconds
  bool continuous_report = false;
  bool kalman_filter = false;

  friend bool operator==(const Key&, const Key&) = default;
};

/// The lighting settings. Reading a device record fails with ConfigDataCheckFailed
/// ("lighting_mode") when `led_mode` is above 3.
struct Light : keypad::PageRecord<Light, cbor::Light> {
  std::array<Rgb, 3> led_colors{};
  LightingMode lighting_mode = LightingMode::Off;
  std::uint8_t max_brightness = 0;
  std::uint16_t sleep_time = 0;

  friend bool operator==(const Light&, const Light&) = default;
};

}  // namespace kestrin3k::config

// Field lists: the JSON and TOML keys, in declaration order.

template <>
struct kestrin::record::DescribeEnum<kestrin3k::config::LightingMode> {
  using M = kestrin3k::config::LightingMode;
  static constexpr std::string_view name = "LightingMode";
  /// The name in the command schema, where other families have a record of this name.
  static constexpr std::string_view schema_name = "LightingMode3k";
  static constexpr std::array<EnumValue<M>, 4> values{
      {{M::Off, "Off"}, {M::Calibration, "Calibration"}, {M::Error, "Error"}, {M::Solid, "Solid"}}};
};

template <>
struct kestrin::record::Describe<kestrin3k::config::Key> {
  using R = kestrin3k::config::Key;
  static constexpr std::string_view name = "Key";
  /// The name in the command schema, where other families have a record of this name.
  static constexpr std::string_view schema_name = "Key3k";
  static constexpr auto fields =
      std::make_tuple(field("keys", &R::keys), field("side_btn", &R::side_btn),
                      field("jitters_elimination_time", &R::jitters_elimination_time),
                      field("continuous_report", &R::continuous_report), field("kalman_filter", &R::kalman_filter));
};

template <>
struct kestrin::record::Describe<kestrin3k::config::Light> {
  using R = kestrin3k::config::Light;
  static constexpr std::string_view name = "Light";
  /// The name in the command schema, where other families have a record of this name.
  static constexpr std::string_view schema_name = "Light3k";
  static constexpr auto fields =
      std::make_tuple(field("led_colors", &R::led_colors), field("lighting_mode", &R::lighting_mode),
                      field("max_brightness", &R::max_brightness), field("sleep_time", &R::sleep_time));
};
