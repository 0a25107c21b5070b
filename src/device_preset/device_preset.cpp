/*
 * Builds presets from a configuration and converts them to and from JSON. The conversions rest on
 * the field descriptions in the header, so a field must be listed there to be read or written.
 */
#include "device_preset/device_preset.hpp"

#include <uuid/uuid.h>

#include "kestrin/record/json.hpp"

namespace kestrin_configurator::device_preset {

std::string new_preset_id() {
  // uuid_generate_random takes its bytes from the kernel's random source (getrandom) and
  // sets the version and variant bits.
  uuid_t raw;
  uuid_generate_random(raw);
  // 36 characters of text and the terminating null, which the returned string leaves out.
  char text[37];
  uuid_unparse_lower(raw, text);
  return std::string(text, 36);
}

DevicePreset DevicePreset::make(std::string name, std::string device_name, const tallowmir::config::Device& config) {
  DevicePreset preset;
  preset.id = new_preset_id();
  preset.name = std::move(name);
  preset.device.device_name = std::move(device_name);

  // The order is fixed: load_preset_kb takes layers by position, normal first and Fn second.
  std::vector<KeyLayer> layers(2);
  layers[0].keys.assign(config.normal_layer.begin(), config.normal_layer.end());
  layers[1].keys.assign(config.fn_layer.begin(), config.fn_layer.end());
  preset.config.key_layers = std::move(layers);

  std::vector<KeyConfig> keys;
  keys.reserve(config.keys.size());
  // Copied in key index order, as load_preset_kb matches entries by index. The numbers widen to 32
  // bits without loss, and rt_enabled is always set in a preset made here.
  for (const tallowmir::config::KeyConfig& k : config.keys)
    keys.push_back(KeyConfig{k.press_percentage, k.release_percentage, k.dead_zone, k.release_dead_zone, k.rt_enabled});
  preset.config.key_configs = std::move(keys);
  return preset;
}

kestrin::Result<DevicePreset, std::string> from_json(const nlohmann::ordered_json& value) {
  return kestrin::record::from_json<DevicePreset>(value);
}

kestrin::Result<DevicePreset, std::string> from_file_text(std::string_view text) {
  return kestrin::record::from_json_text<DevicePreset>(text);
}

nlohmann::ordered_json to_json(const DevicePreset& preset) { return kestrin::record::to_json(preset); }

std::string to_file_text(const DevicePreset& preset) { return kestrin::record::to_json_text(preset); }

}  // namespace kestrin_configurator::device_preset
