// Applying a preset to a keyboard configuration: which parts change and how.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cmdpreset/cmdpreset.hpp"

namespace {

namespace dp = kestrin_configurator::device_preset;
using kestrin::keycode::KeyValue;
using kestrin_configurator::cmdpreset::gen_preset_kb;
using kestrin_configurator::cmdpreset::load_preset_kb;
using tallowmir::config::Device;

// Converts an empty cbor device into a configuration, which fills in the defaults. The tests use
// it as the plain counterpart to configuration A.
Device default_config() { return *Device::try_from(tallowmir::cbor::Device{}); }

// Configuration A: every key and both layers differ from the defaults, and so does every
// other field.
Device config_a() {
  // Key i gets the values i, i+1, i+2 and i+3 and a flag that is true for even i, so key 5 becomes
  // {5, 6, 7, 8, false}. As the keys differ from one another, a preset that mixed up positions or
  // fields would be noticed.
  Device a = default_config();
  for (std::size_t i = 0; i < a.keys.size(); ++i) {
    const auto v = static_cast<std::uint8_t>(i);
    a.keys[i] = {v, static_cast<std::uint8_t>(v + 1), static_cast<std::uint8_t>(v + 2),
                 static_cast<std::uint8_t>(v + 3), i % 2 == 0};
    a.normal_layer[i] = KeyValue::media(v);
    a.fn_layer[i] = KeyValue::mouse(v);
  }
  // None of these fields belongs to a preset. They are changed here so that a field wrongly
  // carried over, or wrongly reset, shows up in the comparison.
  a.jitters_elimination_time = 8;
  a.high_reportrate = false;
  a.key_proof = false;
  a.auto_calibration = false;
  a.hall_filter = 3;
  a.max_brightness = 100;
  a.led_color = {1, 2, 3};
  return a;
}

// The flag defaults to false because an absent flag is applied as true; with true, the two cases
// could not be told apart.
std::vector<dp::KeyConfig> key_configs(std::size_t n, dp::KeyConfig k = {1, 2, 3, 4, false}) {
  return std::vector<dp::KeyConfig>(n, k);
}
dp::KeyLayer layer(std::size_t n, KeyValue v) { return dp::KeyLayer{std::vector<KeyValue>(n, v)}; }

// The expected result is the target configuration with the keys and the two layers of A put in.
// All other fields must come from the target, and whole configurations are compared so that none
// escapes.
TEST(PresetApply, CarriesKeysAndLayersOnly) {
  const Device a = config_a();
  const Device b = default_config();
  const Device out = load_preset_kb(b, gen_preset_kb("A", a));
  Device expected = b;
  expected.keys = a.keys;
  expected.normal_layer = a.normal_layer;
  expected.fn_layer = a.fn_layer;
  EXPECT_EQ(out, expected);
  // A preset applied to the configuration it was made from changes nothing.
  EXPECT_EQ(load_preset_kb(a, gen_preset_kb("A", a)), a);
  EXPECT_EQ(load_preset_kb(b, gen_preset_kb("B", b)), b);
}

// Each case starts from a preset with an empty config, which the first function fills. The second
// function makes the expected change to a copy of the starting configuration, so an empty function
// means that nothing may change.
TEST(PresetApply, Rules) {
  const KeyValue x = KeyValue::custom(9);
  const KeyValue y = KeyValue::keyboard(kestrin::keycode::KeyCode::A);
  struct Case {
    std::string what;
    std::function<void(dp::DevicePresetConfig&)> preset;
    std::function<void(Device&)> expect;  // applied to the starting configuration
  };
  // Builds the expected change for a full key list. Each number is cut to its low 8 bits, and the
  // flag comes from rt, not from k, because an absent flag in the preset has to turn into true.
  const auto all_keys = [](dp::KeyConfig k, bool rt) {
    return [k, rt](Device& d) {
      for (auto& key : d.keys)
        key = {static_cast<std::uint8_t>(k.press_percentage & 0xFF),
               static_cast<std::uint8_t>(k.release_percentage & 0xFF), static_cast<std::uint8_t>(k.dead_zone & 0xFF),
               static_cast<std::uint8_t>(k.release_dead_zone & 0xFF), rt};
    };
  };
  const auto fill = [](KeyValue v, bool normal) {
    return [v, normal](Device& d) { (normal ? d.normal_layer : d.fn_layer).fill(v); };
  };
  // A key list counts only with exactly 64 entries; with 63 or 65 it is ignored as a whole, not
  // applied in part. Layers are judged one by one under the same length rule: position 0 is the
  // normal layer, position 1 the fn layer.
  const Case cases[] = {
      {"both absent", [](auto&) {}, [](Device&) {}},
      {"empty lists",
       [](auto& c) {
         c.key_layers.emplace();
         c.key_configs.emplace();
       },
       [](Device&) {}},
      {"64 key configs", [](auto& c) { c.key_configs = key_configs(64); }, all_keys({1, 2, 3, 4, {}}, false)},
      {"63 key configs", [](auto& c) { c.key_configs = key_configs(63); }, [](Device&) {}},
      {"65 key configs", [](auto& c) { c.key_configs = key_configs(65); }, [](Device&) {}},
      {"low 8 bits",
       [](auto& c) {
         // 300 is 256 + 44 and becomes 44, 256 becomes 0, 255 is kept, and 0x1234567F leaves 0x7F.
         // Larger numbers wrap around and are neither refused nor capped at 255.
         c.key_configs = key_configs(64, {300, 256, 255, 0x1234567F, true});
       },
       all_keys({44, 0, 255, 0x7F, {}}, true)},
      {"rt_enabled absent is true",
       [](auto& c) {
         c.key_configs = key_configs(64, {1, 2, 3, 4, std::nullopt});
       },
       all_keys({1, 2, 3, 4, {}}, true)},
      {"normal layer only", [&](auto& c) { c.key_layers = {{layer(64, x)}}; }, fill(x, true)},
      {"both layers",
       [&](auto& c) {
         c.key_layers = {{layer(64, x), layer(64, y)}};
       },
       [&](Device& d) {
         fill(x, true)(d);
         fill(y, false)(d);
       }},
      {"short first entry keeps its place",
       [&](auto& c) {
         // The list of 10 is skipped but still takes up position 0. So y goes to the fn layer and
         // does not move up to the normal one.
         c.key_layers = {{layer(10, x), layer(64, y)}};
       },
       fill(y, false)},
      {"long second entry",
       [&](auto& c) {
         c.key_layers = {{layer(64, x), layer(65, y)}};
       },
       fill(x, true)},
      {"third entry ignored",
       [&](auto& c) {
         c.key_layers = {{layer(64, x), layer(64, y), layer(64, x)}};
       },
       [&](Device& d) {
         fill(x, true)(d);
         fill(y, false)(d);
       }},
      {"layers applied beside a refused key list",
       [&](auto& c) {
         c.key_layers = {{layer(64, x)}};
         c.key_configs = key_configs(63);
       },
       fill(x, true)},
  };
  // Starting from A and not from the defaults means that a part reset to its default, where it
  // should have been left alone, also fails the comparison.
  const Device start = config_a();
  for (const Case& c : cases) {
    dp::DevicePreset p;
    // Neither the id nor the device entry is checked against the configuration: the preset applies
    // although both are made up.
    p.id = "not looked at";
    p.device = {"Kestrin", "SN"};
    c.preset(p.config);
    Device expected = start;
    c.expect(expected);
    EXPECT_EQ(load_preset_kb(start, p), expected) << c.what;
  }
}

}  // namespace
