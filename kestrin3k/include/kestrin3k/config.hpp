#pragma once
// The 3-key keypad's settings as the page edits them and the raw editor shows them.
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
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kestrin/error.hpp"
#include "kestrin/keycode.hpp"
#include "kestrin/record/keycode.hpp"
#include "kestrin/record/record.hpp"
#include "kestrin/result.hpp"

namespace kestrin3k::cbor {
struct Keyboard;
struct Light;
}  // namespace kestrin3k::cbor

namespace kestrin3k::config {

using kestrin::keycode::KeyCode;

/// One lighting colour.
struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;

  friend bool operator==(const Rgb&, const Rgb&) = default;
};

/// The lighting effect, held and written as its number (0 to 3). The page switches
/// only between Solid (light on) and Off.
enum class LightingMode : std::uint8_t {
  Off = 0,
  Calibration = 1,
  Error = 2,
  Solid = 3,
};

/// The highest valid lighting-mode number.
inline constexpr std::uint8_t kMaxLightingMode = 3;

/// One key: travel points and the six key codes it sends (empty places hold None).
struct KeyConfig {
  std::uint8_t press_percentage = 0;
  std::uint8_t release_percentage = 0;
  std::uint8_t dead_zone = 0;
  std::array<KeyCode, 6> key_data{};

  friend bool operator==(const KeyConfig&, const KeyConfig&) = default;
};

/// The key settings: the three keys in the keypad's order, the side button's codes and
/// two device switches.
struct Key {
  std::array<KeyConfig, 3> keys{};
  std::array<KeyCode, 6> side_btn{};
  std::uint16_t jitters_elimination_time = 0;  // whole milliseconds
  bool continuous_report = false;
  bool kalman_filter = false;

  /// The page-side form of a device record. Never fails; the key codes come back
  /// in the six-key report's normal order.
  static kestrin::Result<Key, kestrin::error::Error> try_from(const cbor::Keyboard& k);
  /// The device's default key settings in page-side form.
  static Key defaults();

  friend bool operator==(const Key&, const Key&) = default;
};

/// The lighting settings.
struct Light {
  std::array<Rgb, 3> led_colors{};
  LightingMode lighting_mode = LightingMode::Off;
  std::uint8_t max_brightness = 0;
  std::uint16_t sleep_time = 0;

  /// The page-side form of a device record; fails with ConfigDataCheckFailed
  /// ("lighting_mode") when `led_mode` is above 3.
  static kestrin::Result<Light, kestrin::error::Error> try_from(const cbor::Light& l);
  /// The device's default lighting settings in page-side form.
  static Light defaults();

  friend bool operator==(const Light&, const Light&) = default;
};

/// Readers of the command argument `key` (always "config") in the call's argument
/// object `args`, for the set commands. On refusal the error is the complete answer
/// text for the page: "invalid args `{key}` for command `{command}`: {complaint}",
/// where a missing key's complaint is "command {command} missing required key {key}".
kestrin::Result<Key, std::string> read_key_config_arg_3k(std::string_view command,
                                                         std::string_view key,
                                                         const nlohmann::ordered_json& args);
kestrin::Result<Light, std::string> read_light_config_arg_3k(std::string_view command,
                                                             std::string_view key,
                                                             const nlohmann::ordered_json& args);

}  // namespace kestrin3k::config

// Field lists: the JSON and TOML keys, in declaration order.

template <>
struct kestrin::record::DescribeEnum<kestrin3k::config::LightingMode> {
  using M = kestrin3k::config::LightingMode;
  static constexpr std::string_view name = "LightingMode";
  static constexpr std::array<EnumValue<M>, 4> values{
      {{M::Off, "Off"}, {M::Calibration, "Calibration"}, {M::Error, "Error"}, {M::Solid, "Solid"}}};
};

template <>
struct kestrin::record::Describe<kestrin3k::config::Rgb> {
  using R = kestrin3k::config::Rgb;
  static constexpr std::string_view name = "Rgb";
  static constexpr auto fields =
      std::make_tuple(field("red", &R::red), field("green", &R::green), field("blue", &R::blue));
};

template <>
struct kestrin::record::Describe<kestrin3k::config::KeyConfig> {
  using R = kestrin3k::config::KeyConfig;
  static constexpr std::string_view name = "KeyConfig";
  static constexpr auto fields = std::make_tuple(
      field("press_percentage", &R::press_percentage),
      field("release_percentage", &R::release_percentage), field("dead_zone", &R::dead_zone),
      field("key_data", &R::key_data));
};

template <>
struct kestrin::record::Describe<kestrin3k::config::Key> {
  using R = kestrin3k::config::Key;
  static constexpr std::string_view name = "Key";
  static constexpr auto fields = std::make_tuple(
      field("keys", &R::keys), field("side_btn", &R::side_btn),
      field("jitters_elimination_time", &R::jitters_elimination_time),
      field("continuous_report", &R::continuous_report),
      field("kalman_filter", &R::kalman_filter));
};

template <>
struct kestrin::record::Describe<kestrin3k::config::Light> {
  using R = kestrin3k::config::Light;
  static constexpr std::string_view name = "Light";
  static constexpr auto fields = std::make_tuple(
      field("led_colors", &R::led_colors), field("lighting_mode", &R::lighting_mode),
      field("max_brightness", &R::max_brightness), field("sleep_time", &R::sleep_time));
};
