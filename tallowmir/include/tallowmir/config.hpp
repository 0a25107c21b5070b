#pragma once
// tallowmir::config: the keyboard's whole configuration in page form: what the page edits,
// what the keyboard commands take and return as JSON, what the raw editor shows as TOML and
// what presets copy. Values are the keyboard's own units; nothing is range-checked here.
//
//   auto page = tallowmir::config::Device::try_from(tallowmir::cbor::Device{});  // defaults
//   auto device = tallowmir::cbor::Device::from(*page);                          // and back
//   nlohmann::ordered_json j = kestrin::record::to_json(*page);

#include <array>
#include <cstdint>

#include "kestrin/error.hpp"
#include "kestrin/keyvalue.hpp"
#include "kestrin/record/record.hpp"
#include "kestrin/result.hpp"
#include "tallowmir/cbor.hpp"
#include "tallowmir/keymap.hpp"

namespace tallowmir::config {

/// One key's analog settings, in steps of 0.5 % of the key travel.
struct KeyConfig {
  std::uint8_t press_percentage = 0;
  std::uint8_t release_percentage = 0;
  std::uint8_t dead_zone = 0;          ///< at the top of the travel
  std::uint8_t release_dead_zone = 0;  ///< at the bottom of the travel
  bool rt_enabled = false;             ///< rapid trigger

  friend bool operator==(const KeyConfig&, const KeyConfig&) = default;
};

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;

  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Device {
  std::array<KeyConfig, keymap::kKeys> keys{};
  keymap::Layer normal_layer{};
  keymap::Layer fn_layer{};  ///< a Custom 1 in the normal layer is the Fn key
  std::uint16_t jitters_elimination_time = 0;
  bool high_reportrate = false;
  bool key_proof = false;
  bool auto_calibration = false;
  std::uint8_t hall_filter = 0;
  std::uint8_t max_brightness = 0;
  Rgb led_color{};

  /// The page form of a device-form configuration. Never fails; the result type is the
  /// conversion's interface.
  static kestrin::Result<Device, kestrin::error::Error> try_from(const cbor::Device& device);

  friend bool operator==(const Device&, const Device&) = default;
};

}  // namespace tallowmir::config

template <>
struct kestrin::record::Describe<tallowmir::config::KeyConfig> {
  using T = tallowmir::config::KeyConfig;
  static constexpr std::string_view name = "KeyConfig";
  /// The name in the command schema, where other families have a record of this name.
  static constexpr std::string_view schema_name = "KbKeyConfig";
  static constexpr auto fields =
      std::make_tuple(field("press_percentage", &T::press_percentage),
                      field("release_percentage", &T::release_percentage), field("dead_zone", &T::dead_zone),
                      field("release_dead_zone", &T::release_dead_zone), field("rt_enabled", &T::rt_enabled));
};

template <>
struct kestrin::record::Describe<tallowmir::config::Rgb> {
  using T = tallowmir::config::Rgb;
  static constexpr std::string_view name = "Rgb";
  static constexpr auto fields =
      std::make_tuple(field("red", &T::red), field("green", &T::green), field("blue", &T::blue));
};

template <>
struct kestrin::record::Describe<tallowmir::config::Device> {
  using T = tallowmir::config::Device;
  static constexpr std::string_view name = "Device";
  /// The name in the command schema, where other families have a record of this name.
  static constexpr std::string_view schema_name = "KbDevice";
  static constexpr std::string_view kLayerText = "an array of size 64";
  static constexpr auto fields = std::make_tuple(
      field("keys", &T::keys).array_text(kLayerText), field("normal_layer", &T::normal_layer).array_text(kLayerText),
      field("fn_layer", &T::fn_layer).array_text(kLayerText),
      field("jitters_elimination_time", &T::jitters_elimination_time), field("high_reportrate", &T::high_reportrate),
      field("key_proof", &T::key_proof), field("auto_calibration", &T::auto_calibration),
      field("hall_filter", &T::hall_filter), field("max_brightness", &T::max_brightness),
      field("led_color", &T::led_color));
};
