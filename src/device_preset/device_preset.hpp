#pragma once
// kestrin_configurator::device_preset: a named snapshot of the keyboard's per-key analog
// settings and of its two key layers.
//
// The JSON form of a preset is at once the content of a preset file, the element of the
// page's preset list and the form in which presets travel between the page and the native
// side. Every member is always written, an absent optional value as null:
//
//   {"id":"0b6f…","name":"Gaming","device":{"device_name":"Zendra","serial_number":null},
//    "config":{"key_layers":[{"keys":[{"t":"Keyboard","c":41},…]},…],
//              "key_configs":[{"press_percentage":16,"release_percentage":16,"dead_zone":30,
//                              "release_dead_zone":0,"rt_enabled":true},…]}}
//
// Reading takes each record from an object (members in any order, unknown members skipped)
// or from an array of its field values in field order (optional ones as null, nothing more).
// Values are not range-checked and list lengths are not checked: they matter only when a
// preset is applied (cmdpreset::load_preset_kb).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kestrin/keyvalue.hpp"
#include "kestrin/record/record.hpp"
#include "kestrin/result.hpp"
#include "tallowmir/config.hpp"

namespace kestrin_configurator::device_preset {

/// The device name of every preset made by this application.
inline constexpr std::string_view kZendraDeviceName = "Zendra";

/// A key's analog settings as a preset keeps them: 32-bit numbers, and `rt_enabled`
/// optional (absent counts as true when the preset is applied).
struct KeyConfig {
  std::uint32_t press_percentage = 0;
  std::uint32_t release_percentage = 0;
  std::uint32_t dead_zone = 0;
  std::uint32_t release_dead_zone = 0;
  std::optional<bool> rt_enabled;

  friend bool operator==(const KeyConfig&, const KeyConfig&) = default;
};

/// What each key does on one layer, in key index order.
struct KeyLayer {
  std::vector<kestrin::keycode::KeyValue> keys;

  friend bool operator==(const KeyLayer&, const KeyLayer&) = default;
};

/// The carried settings: entry 0 of `key_layers` is the normal layer, entry 1 the Fn layer.
struct DevicePresetConfig {
  std::optional<std::vector<KeyLayer>> key_layers;
  std::optional<std::vector<KeyConfig>> key_configs;

  friend bool operator==(const DevicePresetConfig&, const DevicePresetConfig&) = default;
};

/// The device model a preset was made for.
struct DevicePresetInfo {
  std::string device_name;
  std::optional<std::string> serial_number;

  friend bool operator==(const DevicePresetInfo&, const DevicePresetInfo&) = default;
};

struct DevicePreset {
  std::string id;  ///< a version-4 UUID in its 36-character lower-case text form
  std::string name;
  DevicePresetInfo device;
  DevicePresetConfig config;

  /// A new preset of `config`'s key settings and both layers, with a fresh random id, the
  /// given name and device name, and no serial number. The configuration's other fields
  /// (debounce time, report rate, lighting, ...) are not carried.
  static DevicePreset make(std::string name, std::string device_name, const tallowmir::config::Device& config);

  friend bool operator==(const DevicePreset&, const DevicePreset&) = default;
};

/// A new random version-4 UUID (RFC 9562) as 36 lower-case characters, 8-4-4-4-12.
std::string new_preset_id();

/// A preset from an already parsed JSON value (a command argument); a repeated key there
/// has already been settled by the parser (the last one counts).
kestrin::Result<DevicePreset, std::string> from_json(const nlohmann::ordered_json& value);
/// A preset from the text of a preset file: exactly one JSON value, white space around it
/// allowed; a repeated member, a byte order mark or anything after the value is refused.
kestrin::Result<DevicePreset, std::string> from_file_text(std::string_view text);

/// The JSON value of a preset, members in field order.
nlohmann::ordered_json to_json(const DevicePreset& preset);
/// The compact text of a preset file: no blanks or line breaks, non-ASCII written as it
/// is, no trailing newline.
std::string to_file_text(const DevicePreset& preset);

}  // namespace kestrin_configurator::device_preset

template <>
struct kestrin::record::Describe<kestrin_configurator::device_preset::KeyConfig> {
  using T = kestrin_configurator::device_preset::KeyConfig;
  static constexpr std::string_view name = "KeyConfig";
  /// The name in the command schema, where other families have a record of this name.
  static constexpr std::string_view schema_name = "PresetKeyConfig";
  static constexpr auto fields =
      std::make_tuple(field("press_percentage", &T::press_percentage),
                      field("release_percentage", &T::release_percentage), field("dead_zone", &T::dead_zone),
                      field("release_dead_zone", &T::release_dead_zone), field("rt_enabled", &T::rt_enabled));
};

template <>
struct kestrin::record::Describe<kestrin_configurator::device_preset::KeyLayer> {
  using T = kestrin_configurator::device_preset::KeyLayer;
  static constexpr std::string_view name = "KeyLayer";
  static constexpr auto fields = std::make_tuple(field("keys", &T::keys));
};

template <>
struct kestrin::record::Describe<kestrin_configurator::device_preset::DevicePresetConfig> {
  using T = kestrin_configurator::device_preset::DevicePresetConfig;
  static constexpr std::string_view name = "DevicePresetConfig";
  static constexpr auto fields =
      std::make_tuple(field("key_layers", &T::key_layers), field("key_configs", &T::key_configs));
};

template <>
struct kestrin::record::Describe<kestrin_configurator::device_preset::DevicePresetInfo> {
  using T = kestrin_configurator::device_preset::DevicePresetInfo;
  static constexpr std::string_view name = "DevicePresetInfo";
  static constexpr auto fields =
      std::make_tuple(field("device_name", &T::device_name), field("serial_number", &T::serial_number));
};

template <>
struct kestrin::record::Describe<kestrin_configurator::device_preset::DevicePreset> {
  using T = kestrin_configurator::device_preset::DevicePreset;
  static constexpr std::string_view name = "DevicePreset";
  static constexpr auto fields = std::make_tuple(field("id", &T::id), field("name", &T::name),
                                                 field("device", &T::device), field("config", &T::config));
};
