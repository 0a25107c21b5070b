// The 3-key page-side records in JSON: the written form and the `config` argument as the command table reads it.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "kestrin/record/json.hpp"
#include "keypad_test_helpers.hpp"
#include "kestrin3k/config.hpp"

namespace {

using kestrin::keycode::KeyCode;
using nlohmann::ordered_json;
namespace config = kestrin3k::config;

// Pins the JSON text of the page-side records and the complaints given for a bad config argument.
// The two default texts serve both as the expected output and as the base for altered inputs:
// key_with and light_with change one entry, and args_of wraps the result as a command's arguments.
// The tests then pass those arguments through the reader and compare either the record or the
// exact complaint.
const char* const kDefaultKeyJson =
    R"({"keys":[)"
    R"({"press_percentage":10,"release_percentage":10,"dead_zone":20,"key_data":[29,0,0,0,0,0]},)"
    R"({"press_percentage":10,"release_percentage":10,"dead_zone":20,"key_data":[27,0,0,0,0,0]},)"
    R"({"press_percentage":10,"release_percentage":10,"dead_zone":20,"key_data":[6,0,0,0,0,0]}],)"
    R"("side_btn":[41,0,0,0,0,0],"jitters_elimination_time":15,"continuous_report":false,"kalman_filter":true})";

const char* const kDefaultLightJson =
    R"({"led_colors":[{"red":255,"green":255,"blue":255},{"red":255,"green":255,"blue":255},)"
    R"({"red":255,"green":255,"blue":255}],"lighting_mode":3,"max_brightness":50,"sleep_time":120})";

// Parses value as JSON text, so a string value would need its own quotes. A key already present is
// replaced in place; a new one, such as enable_hs, is added at the end.
ordered_json key_with(const char* key, const char* value) {
  ordered_json j = ordered_json::parse(kDefaultKeyJson);
  j[key] = ordered_json::parse(value);
  return j;
}

ordered_json light_with(const char* key, const char* value) {
  ordered_json j = ordered_json::parse(kDefaultLightJson);
  j[key] = ordered_json::parse(value);
  return j;
}

// The inner pair starts with a string, so the braces build an object with one member, not an
// array.
ordered_json args_of(const ordered_json& config) { return ordered_json{{"config", config}}; }

// Compares dumped text because parsed objects would hide differences in spacing or number form.
// The mode is written as its number, 3, not as its name.
TEST(Kestrin3kJson, WrittenFormHasTheKeysInDeclarationOrder) {
  EXPECT_EQ(kestrin::record::to_json(config::Key::defaults()).dump(), kDefaultKeyJson);
  EXPECT_EQ(kestrin::record::to_json(config::Light::defaults()).dump(), kDefaultLightJson);
}

TEST(Kestrin3kJson, WrittenRecordsReadBack) {
  config::Key key = config::Key::defaults();
  // Already in normal form, with the modifier first, so the record can be expected back unchanged.
  key.side_btn = {KeyCode::LGui, KeyCode::L};
  config::Light light = config::Light::defaults();
  light.lighting_mode = config::LightingMode::Off;
  light.led_colors[1] = {9, 8, 7};
  EXPECT_EQ(keypad_test::config_arg<config::Key>("c", "config", args_of(kestrin::record::to_json(key))).value(), key);
  EXPECT_EQ(keypad_test::config_arg<config::Light>("c", "config", args_of(kestrin::record::to_json(light))).value(),
            light);
}

// Each case gives a config value and the whole expected message, with "accepted" standing for
// success. Lists of the wrong length have two wordings: four keys give "expected fewer elements in
// array", while two give "expected an array of length 3". Unknown fields are accepted, and so are
// the modes 1 and 2, which the page does not switch to.
TEST(Kestrin3kJson, ArgumentComplaints) {
  const std::string pk = "invalid args `config` for command `set_key_config_3k`: ";
  const std::string pl = "invalid args `config` for command `set_light_config_3k`: ";
  ordered_json key_array = ordered_json::array();
  const ordered_json key_obj = ordered_json::parse(kDefaultKeyJson);
  // Records may also be given as arrays of their values in declaration order, so this drops the
  // names and keeps the order.
  for (const auto& [k, v] : key_obj.items()) key_array.push_back(v);
  ordered_json key_array4 = key_array;
  // Removes the last of the five values, kalman_filter, leaving a record that is one short.
  key_array4.erase(4);
  ordered_json light_array = ordered_json::array();
  const ordered_json light_obj = ordered_json::parse(kDefaultLightJson);
  for (const auto& [k, v] : light_obj.items()) light_array.push_back(v);
  ordered_json light_array5 = light_array;
  // The light record has four fields, so this fifth value is one too many.
  light_array5.push_back(1);
  ordered_json keys4 = ordered_json::parse(kDefaultKeyJson);
  keys4["keys"].push_back(keys4["keys"][0]);
  ordered_json keys2 = ordered_json::parse(kDefaultKeyJson);
  keys2["keys"].erase(2);

  struct Case {
    bool light;
    ordered_json config;
    std::string complaint;
  } cases[] = {
      {false, ordered_json::object(), pk + "missing field `keys`"},
      {true, ordered_json::object(), pl + "missing field `led_colors`"},
      {false, key_array, "accepted"},
      {false, key_array4, pk + "invalid length 4, expected struct Key with 5 elements"},
      {true, light_array, "accepted"},
      {true, light_array5, pl + "invalid length 5, expected fewer elements in array"},
      {false, keys4, pk + "invalid length 4, expected fewer elements in array"},
      {false, keys2, pk + "invalid length 2, expected an array of length 3"},
      {false, key_with("side_btn", "[41]"), pk + "invalid length 1, expected an array of length 6"},
      {false, key_with("enable_hs", "true"), "accepted"},
      {false, key_with("side_btn", "{}"), pk + "invalid type: map, expected an array of length 6"},
      {false, ordered_json(12), pk + "invalid type: integer `12`, expected struct Key"},
      {true, light_with("led_colors", "[[1,2,3],[1,2,3],[1,2,3],[1,2,3]]"),
       pl + "invalid length 4, expected fewer elements in array"},
      {true, light_with("led_colors", "[[1,2,3],[1,2,3]]"), pl + "invalid length 2, expected an array of length 3"},
      {true, light_with("lighting_mode", "4"), pl + "invalid value: 4, expected one of: 0, 1, 2, 3"},
      {true, light_with("lighting_mode", "1"), "accepted"},
      {true, light_with("lighting_mode", "2"), "accepted"},
      {true, light_with("sleep_time", "65536"), pl + "invalid value: integer `65536`, expected u16"},
      {true, ordered_json::parse("[[[1,2,3],[1,2,3],[1,2]],3,50,120]"),
       pl + "invalid length 2, expected struct Rgb with 3 elements"},
      {true, light_with("led_colors", R"([{"red":1,"green":2},[1,2,3],[1,2,3]])"), pl + "missing field `blue`"},
      {true, ordered_json(nullptr), pl + "invalid type: null, expected struct Light"},
  };
  for (const Case& c : cases) {
    std::string got;
    // The record type is a template argument, so the flag has to choose between two separate
    // calls.
    if (c.light) {
      const auto r = keypad_test::config_arg<config::Light>("set_light_config_3k", "config", args_of(c.config));
      got = r.has_value() ? "accepted" : r.error();
    } else {
      const auto r = keypad_test::config_arg<config::Key>("set_key_config_3k", "config", args_of(c.config));
      got = r.has_value() ? "accepted" : r.error();
    }
    // Prints the config on a mismatch, since the cases have no names.
    EXPECT_EQ(got, c.complaint) << c.config.dump();
  }
}

// An absent argument has its own message after the usual prefix, unlike a null one, which is
// reported as an invalid type.
TEST(Kestrin3kJson, MissingArgumentNamesTheCommandAndTheKey) {
  const auto r = keypad_test::config_arg<config::Light>("set_light_config_3k", "config", ordered_json::object());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(),
            "invalid args `config` for command `set_light_config_3k`: command set_light_config_3k "
            "missing required key config");
}

}  // namespace
