// The 4-key page-side records in JSON: the written form and the `config` argument as the command table reads it.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "kestrin/record/json.hpp"
#include "keypad_test_helpers.hpp"
#include "kestrin4k/config.hpp"

namespace {

using kestrin::keycode::KeyCode;
using nlohmann::ordered_json;
namespace config = kestrin4k::config;

// Written without spaces because it is compared with the output of dump() character for character;
// it is also parsed as the starting point of the key cases. Codes are numbers (29 is Z) and unused
// places are written as zeros, so key_data has six entries even for one key.
const char* const kDefaultKeyJson =
    R"({"keys":[)"
    R"({"press_percentage":8,"release_percentage":8,"dead_zone":15,"key_data":[29,0,0,0,0,0]},)"
    R"({"press_percentage":8,"release_percentage":8,"dead_zone":15,"key_data":[27,0,0,0,0,0]},)"
    R"({"press_percentage":8,"release_percentage":8,"dead_zone":15,"key_data":[6,0,0,0,0,0]},)"
    R"({"press_percentage":8,"release_percentage":8,"dead_zone":15,"key_data":[25,0,0,0,0,0]}],)"
    R"("jitters_elimination_time":120,"continuous_report":false,"kalman_filter":true,"enable_hs":true})";

const char* const kWhite = R"({"red":255,"green":255,"blue":255})";

std::string default_light_json() {
  return std::string(R"({"led_colors":[)") + kWhite + "," + kWhite + "," + kWhite + "," + kWhite +
         R"(],"lighting_mode":7,"lighting_mode_sleep":0,"max_brightness":50,"sleep_time":120,)"
         R"("rainbow_flow_speed":100,"color_change_rate":1,"is_flow_delay":true,"rainbow_speed":2,)"
         R"("breathing_speed":8,"max_keep_time":500,"min_keep_time":0,"breaths_before_color_switch":3,)"
         R"("rain_drop_speed":2,"random_rain_chance":400,"tap_to_glow_speed":10,"max_lum_freeze_time":50,)"
         R"("change_color_when_pressed":true,"random_color_mode":false,"speed_light_mode_speed":2,)"
         R"("attenuation_speed":80,"increase_difficulty":24,"low_speed_color":)" +
         kWhite + R"(,"high_speed_color":{"red":255,"green":0,"blue":0}})";
}

/// The default key record's JSON with `key` set to `value` (a JSON text).
ordered_json key_with(const char* key, const char* value) {
  // Parsing anew gives the caller its own copy, so one case cannot affect another. An existing key
  // keeps its place, and a new one, such as `extra`, goes to the end. As the value is parsed as
  // JSON, a string needs its own quotes and 5.0 stays a floating point number.
  ordered_json j = ordered_json::parse(kDefaultKeyJson);
  j[key] = ordered_json::parse(value);
  return j;
}

ordered_json light_with(const char* key, const char* value) {
  ordered_json j = ordered_json::parse(default_light_json());
  j[key] = ordered_json::parse(value);
  return j;
}

/// The 193 key codes in ascending order, as the key-code complaint lists them.
std::string all_codes_text() {
  std::string text;
  for (KeyCode c : kestrin::keycode::all_key_codes())
    text += (text.empty() ? "" : ", ") + std::to_string(kestrin::keycode::to_u8(c));
  return text;
}

// The inner braces hold a string and a value, which nlohmann reads as one key-value pair, so the
// result is an object with the member `config` and not an array.
ordered_json args_of(const ordered_json& config) { return ordered_json{{"config", config}}; }

// Turns both outcomes into one string, so that a table row can expect success with the word
// `accepted`. The command name passed here reappears in the prefix of the complaint.
std::string key_complaint(const ordered_json& config) {
  const auto r = keypad_test::config_arg<config::Key>("set_key_config_4k", "config", args_of(config));
  return r.has_value() ? "accepted" : r.error();
}

std::string light_complaint(const ordered_json& config) {
  const auto r = keypad_test::config_arg<config::Light>("set_light_config_4k", "config", args_of(config));
  return r.has_value() ? "accepted" : r.error();
}

TEST(Kestrin4kJson, WrittenFormHasTheKeysInDeclarationOrder) {
  EXPECT_EQ(kestrin::record::to_json(config::Key::defaults()).dump(), kDefaultKeyJson);
  EXPECT_EQ(kestrin::record::to_json(config::Light::defaults()).dump(), default_light_json());
}

TEST(Kestrin4kJson, WrittenRecordsReadBack) {
  config::Key key = config::Key::defaults();
  // MediaCalc stands before A though its code is higher, 0xFB against 0x04, so a reader that
  // sorted the codes would fail the comparison.
  key.keys[2].key_data = {KeyCode::LCtrl, KeyCode::MediaCalc, KeyCode::A};
  key.jitters_elimination_time = 65535;
  config::Light light = config::Light::defaults();
  light.lighting_mode = config::LightingMode::SpeedLightMode;
  light.led_colors[3] = {1, 2, 3};
  EXPECT_EQ(keypad_test::config_arg<config::Key>("c", "config", args_of(kestrin::record::to_json(key))).value(), key);
  EXPECT_EQ(keypad_test::config_arg<config::Light>("c", "config", args_of(kestrin::record::to_json(light))).value(),
            light);
}

// The rows also fix which complaint wins. Values are checked as they come in the input: with
// continuous_report 2 ahead of jitters_elimination_time 70000, the boolean is reported, although
// the record declares it later. Missing fields come after that, in declaration order, so `keys` is
// named even when several are absent.
TEST(Kestrin4kJson, KeyArgumentComplaints) {
  const std::string p = "invalid args `config` for command `set_key_config_4k`: ";
  ordered_json keys3 = ordered_json::parse(kDefaultKeyJson);
  // Too few elements and too many are worded differently: three keys give `expected an array of
  // length 4`, while five give `expected fewer elements in array`.
  keys3["keys"].erase(3);
  ordered_json keys5 = ordered_json::parse(kDefaultKeyJson);
  keys5["keys"].push_back(keys5["keys"][0]);
  ordered_json data5 = ordered_json::parse(kDefaultKeyJson);
  data5["keys"][1]["key_data"] = {29, 0, 0, 0, 0};
  ordered_json mixed = ordered_json::parse(kDefaultKeyJson);
  // Key 0 is given by position while the other three stay objects with named fields. The
  // percentage 200 and the repeated code 4 are accepted as well, so reading the argument does not
  // refuse what the conversion to the device would later drop.
  mixed["keys"][0] = ordered_json::parse("[200, 1, 255, [224, 4, 4, 0, 0, 0]]");
  ordered_json bad_code = ordered_json::parse(kDefaultKeyJson);
  // 165 fits a byte but is no key code, so the complaint lists the codes. A number too large for
  // its field's type is worded otherwise, as with 70000 and u16.
  bad_code["keys"][0]["key_data"][0] = 165;

  struct Case {
    ordered_json config;
    std::string complaint;
  } cases[] = {
      {ordered_json::object(), p + "missing field `keys`"},
      {ordered_json::array(), p + "invalid length 0, expected struct Key with 5 elements"},
      {keys3, p + "invalid length 3, expected an array of length 4"},
      {keys5, p + "invalid length 5, expected fewer elements in array"},
      {data5, p + "invalid length 5, expected an array of length 6"},
      {key_with("continuous_report", "1"), p + "invalid type: integer `1`, expected a boolean"},
      {key_with("jitters_elimination_time", "70000"), p + "invalid value: integer `70000`, expected u16"},
      {key_with("jitters_elimination_time", "5.0"), p + "invalid type: floating point `5.0`, expected u16"},
      {key_with("keys", "\"abc\""), p + "invalid type: string \"abc\", expected an array of length 4"},
      {ordered_json(nullptr), p + "invalid type: null, expected struct Key"},
      {ordered_json("text"), p + "invalid type: string \"text\", expected struct Key"},
      {ordered_json(true), p + "invalid type: boolean `true`, expected struct Key"},
      // A bad value is reported before a missing field.
      {ordered_json::parse(R"({"jitters_elimination_time":70000})"),
       p + "invalid value: integer `70000`, expected u16"},
      {ordered_json::parse(R"({"continuous_report":2,"jitters_elimination_time":70000})"),
       p + "invalid type: integer `2`, expected a boolean"},
      {ordered_json::parse(R"({"enable_hs":true,"kalman_filter":true})"), p + "missing field `keys`"},
      // Unknown keys, mixed forms and values beyond the page's ranges are accepted.
      {key_with("extra", "[1, {\"x\": null}]"), "accepted"},
      {mixed, "accepted"},
      {bad_code, p + "invalid value: 165, expected one of: " + all_codes_text()},
  };
  for (const Case& c : cases) EXPECT_EQ(key_complaint(c.config), c.complaint) << c.config.dump();
}

// A mode can fail in two ways: 256 and -1 are refused as not being a u8, while 12 and 200 fit a u8
// and are refused with the list 0 to 11. 3.0 is refused for its type although it is a whole
// number.
TEST(Kestrin4kJson, LightArgumentComplaints) {
  const std::string p = "invalid args `config` for command `set_light_config_4k`: ";
  ordered_json as_array = ordered_json::array();
  // Kept in a named variable because items() refers to the object; a temporary in the loop header
  // could be gone before the first pass.
  const ordered_json light_obj = ordered_json::parse(default_light_json());
  // Relies on ordered_json keeping the written order: without their names, the values must line up
  // with the fields by position.
  for (const auto& [k, v] : light_obj.items()) as_array.push_back(v);
  ordered_json long_array = as_array;
  long_array.push_back(0);
  ordered_json short_array = as_array;
  // Index 23 is the last of the 24 fields, so high_speed_color is the one left out.
  short_array.erase(23);

  struct Case {
    ordered_json config;
    std::string complaint;
  } cases[] = {
      {ordered_json::object(), p + "missing field `led_colors`"},
      {as_array, "accepted"},
      {long_array, p + "invalid length 25, expected fewer elements in array"},
      {short_array, p + "invalid length 23, expected struct Light with 24 elements"},
      {light_with("lighting_mode", "11"), "accepted"},
      {light_with("lighting_mode", "12"),
       p + "invalid value: 12, expected one of: 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11"},
      {light_with("lighting_mode_sleep", "200"),
       p + "invalid value: 200, expected one of: 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11"},
      {light_with("lighting_mode", "256"), p + "invalid value: integer `256`, expected u8"},
      {light_with("lighting_mode", "-1"), p + "invalid value: integer `-1`, expected u8"},
      {light_with("lighting_mode", "3.0"), p + "invalid type: floating point `3.0`, expected u8"},
      {light_with("max_brightness", "255"), "accepted"},
      {light_with("high_speed_color", "[255, 0, 0]"), "accepted"},
      {light_with("high_speed_color", "[255, 0]"), p + "invalid length 2, expected struct Rgb with 3 elements"},
      {light_with("high_speed_color", R"({"red":255,"green":0})"), p + "missing field `blue`"},
      {light_with("high_speed_color", R"({"red":1,"green":2,"blue":3,"alpha":4})"), "accepted"},
      {light_with("high_speed_color", "7"), p + "invalid type: integer `7`, expected struct Rgb"},
      {light_with("led_colors", "{}"), p + "invalid type: map, expected an array of length 4"},
      {light_with("led_colors", "[[1,2,3],[1,2,3],[1,2,3]]"), p + "invalid length 3, expected an array of length 4"},
      {light_with("random_color_mode", "null"), p + "invalid type: null, expected a boolean"},
      {light_with("sleep_time", "[]"), p + "invalid type: sequence, expected u16"},
  };
  for (const Case& c : cases) EXPECT_EQ(light_complaint(c.config), c.complaint) << c.config.dump();
}

TEST(Kestrin4kJson, MissingArgumentNamesTheCommandAndTheKey) {
  const auto r = keypad_test::config_arg<config::Key>("set_key_config_4k", "config", ordered_json::object());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(),
            "invalid args `config` for command `set_key_config_4k`: command set_key_config_4k "
            "missing required key config");
  // `Config` with a capital does not match `config`, so the argument counts as missing. Had it
  // matched, the empty object would have drawn the complaint about `led_colors` instead.
  const auto l = keypad_test::config_arg<config::Light>("set_light_config_4k", "config",
                                                        ordered_json{{"Config", ordered_json::object()}});
  ASSERT_FALSE(l.has_value());
  EXPECT_EQ(l.error(),
            "invalid args `config` for command `set_light_config_4k`: command set_light_config_4k "
            "missing required key config");
}

}  // namespace
