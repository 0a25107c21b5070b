/*
 * Turns a keyboard configuration into a preset and applies a preset back onto one. Building is
 * left to DevicePreset::make; applying works on a by-value copy, so the caller's configuration is
 * untouched until it takes the returned one.
 */
#include "cmdpreset/cmdpreset.hpp"

namespace kestrin_configurator::cmdpreset {

device_preset::DevicePreset gen_preset_kb(std::string name, const tallowmir::config::Device& config) {
  return device_preset::DevicePreset::make(std::move(name), std::string(device_preset::kZendraDeviceName), config);
}

tallowmir::config::Device load_preset_kb(tallowmir::config::Device config, const device_preset::DevicePreset& preset) {
  constexpr std::size_t keys = tallowmir::keymap::kKeys;
  const auto& key_configs = preset.config.key_configs;
  // The count is checked before any key is written, so a list of 63 changes none rather than the
  // first 63.
  if (key_configs && key_configs->size() == keys) {
    for (std::size_t i = 0; i < keys; ++i) {
      const device_preset::KeyConfig& from = (*key_configs)[i];
      tallowmir::config::KeyConfig& to = config.keys[i];
      // The preset keeps 32-bit numbers; the keyboard's fields are one byte wide.
      to.press_percentage = static_cast<std::uint8_t>(from.press_percentage & 0xFFu);
      // Out-of-range numbers wrap instead of clamping: 256 becomes 0.
      to.release_percentage = static_cast<std::uint8_t>(from.release_percentage & 0xFFu);
      to.dead_zone = static_cast<std::uint8_t>(from.dead_zone & 0xFFu);
      to.release_dead_zone = static_cast<std::uint8_t>(from.release_dead_zone & 0xFFu);
      to.rt_enabled = from.rt_enabled.value_or(true);
    }
  }
  if (const auto& layers = preset.config.key_layers) {
    tallowmir::keymap::Layer* targets[] = {&config.normal_layer, &config.fn_layer};
    // Bounded by both lists: a preset with one layer leaves the Fn layer alone, and a third is
    // never reached.
    for (std::size_t i = 0; i < std::size(targets) && i < layers->size(); ++i) {
      const auto& values = (*layers)[i].keys;
      if (values.size() == keys) std::copy(values.begin(), values.end(), targets[i]->begin());
    }
  }
  return config;
}

}  // namespace kestrin_configurator::cmdpreset
