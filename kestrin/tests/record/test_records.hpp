/*
 * Gives the binding tests a tree of plain records to read and write: a Config holds a Key and a
 * Light, which hold fixed arrays of smaller records, key codes, an enum and numbers. The structs
 * carry only data, while the Describe specializations below them tell the binding layer which
 * members exist, in which order and under which names. A member that isn't listed there is unknown
 * to the binding. Every member has a zero or off default, and the defaulted comparisons let a test
 * check a whole tree after a round trip.
 */
#pragma once
// Small records shaped like the keypad and keyboard records, used by the binding tests.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kestrin/record/record.hpp"

namespace rectest {

// The numbers are what a document stores, so changing one changes the format. A new value also
// needs an entry in DescribeEnum below.
enum class Mode : std::uint8_t { Off = 0, Calibration = 1, Error = 2, Solid = 3 };

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const Rgb&) const = default;
};

// Tests fill this with positional braces, as in KeyConfig{10, 10, 20, {code}}, so the order of the
// members matters as well as their names.
struct KeyConfig {
  std::uint8_t press_percentage = 0;
  std::uint8_t release_percentage = 0;
  std::uint8_t dead_zone = 0;
  // The empty braces set all six codes to 0, which is KeyCode::None.
  std::array<kestrin::keycode::KeyCode, 6> key_data{};
  bool operator==(const KeyConfig&) const = default;
};

struct Key {
  std::array<KeyConfig, 4> keys{};
  std::uint16_t jitters_elimination_time = 0;
  bool continuous_report = false;
  bool kalman_filter = false;
  bool enable_hs = false;
  bool operator==(const Key&) const = default;
};

struct Light {
  std::array<Rgb, 3> led_colors{};
  Mode lighting_mode = Mode::Off;
  std::uint8_t max_brightness = 0;
  std::uint16_t sleep_time = 0;
  // A single record after an array of records: in TOML this becomes a sub-table that must follow
  // the [[light.led_colors]] entries.
  Rgb low_speed_color{};
  bool operator==(const Light&) const = default;
};

struct Config {
  Key key;
  Light light;
  bool operator==(const Config&) const = default;
};

}  // namespace rectest

template <>
struct kestrin::record::DescribeEnum<rectest::Mode> {
  using M = rectest::Mode;
  static constexpr std::string_view name = "Mode";
  // The array's size is written out, so adding a mode means raising the 4 as well, or the list
  // won't compile. The outer braces belong to std::array and the next pair to the array inside it.
  static constexpr std::array<EnumValue<M>, 4> values{
      {{M::Off, "Off"}, {M::Calibration, "Calibration"}, {M::Error, "Error"}, {M::Solid, "Solid"}}};
};

template <>
struct kestrin::record::Describe<rectest::Rgb> {
  using R = rectest::Rgb;
  static constexpr std::string_view name = "Rgb";
  static constexpr auto fields =
      std::make_tuple(field("red", &R::red), field("green", &R::green), field("blue", &R::blue));
};

template <>
struct kestrin::record::Describe<rectest::KeyConfig> {
  using R = rectest::KeyConfig;
  static constexpr std::string_view name = "KeyConfig";
  // One field can have three names: press_percentage is the plain one, used in TOML, "pp" is the
  // one for CBOR and "PressPercentage" the one for debug text.
  static constexpr auto fields =
      std::make_tuple(field("press_percentage", &R::press_percentage).cbor("pp").debug("PressPercentage"),
                      field("release_percentage", &R::release_percentage).cbor("rp").debug("ReleasePercentage"),
                      field("dead_zone", &R::dead_zone).cbor("dz").debug("DeadZone"),
                      field("key_data", &R::key_data).cbor("kd").debug("KeyData"));
};

template <>
struct kestrin::record::Describe<rectest::Key> {
  using R = rectest::Key;
  static constexpr std::string_view name = "Key";
  // These fields set short CBOR names but no debug names, unlike those of KeyConfig, so the tests
  // see both combinations.
  static constexpr auto fields = std::make_tuple(
      field("keys", &R::keys).cbor("ks"), field("jitters_elimination_time", &R::jitters_elimination_time).cbor("jet"),
      field("continuous_report", &R::continuous_report).cbor("cr"),
      field("kalman_filter", &R::kalman_filter).cbor("kf"), field("enable_hs", &R::enable_hs).cbor("ehs"));
};

template <>
struct kestrin::record::Describe<rectest::Light> {
  using R = rectest::Light;
  static constexpr std::string_view name = "Light";
  // No field here has a special name for any format.
  static constexpr auto fields =
      std::make_tuple(field("led_colors", &R::led_colors), field("lighting_mode", &R::lighting_mode),
                      field("max_brightness", &R::max_brightness), field("sleep_time", &R::sleep_time),
                      field("low_speed_color", &R::low_speed_color));
};

template <>
struct kestrin::record::Describe<rectest::Config> {
  using R = rectest::Config;
  static constexpr std::string_view name = "Config";
  static constexpr auto fields = std::make_tuple(field("key", &R::key), field("light", &R::light));
};
