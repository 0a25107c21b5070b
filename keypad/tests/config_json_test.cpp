// Both keypad families' page-side records in JSON: the written form and the `config`
// argument as the command table reads it. One typed suite over a traits struct per family
// holds each family's texts and complaint tables.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "kestrin/record/json.hpp"
#include "kestrin3k/config.hpp"
#include "kestrin4k/config.hpp"
#include "keypad_test_helpers.hpp"

namespace {

using kestrin::keycode::KeyCode;
using nlohmann::ordered_json;

/// `text` (a JSON object) with `key` set to `value` (a JSON text).
ordered_json with(const std::string& text, const char* key, const char* value) {
  // Assigning to a key that is already there keeps its place, and a new key goes to the end. The
  // order matters, since the reader reports the first bad value it meets.
  ordered_json j = ordered_json::parse(text);
  j[key] = ordered_json::parse(value);
  return j;
}

/// The values of the JSON object `text`, in order, as an array.
ordered_json as_array(const std::string& text) {
  // Relies on ordered_json keeping the order of the text. With sorted keys the values would land
  // in the wrong places of the positional form.
  const ordered_json object = ordered_json::parse(text);
  ordered_json out = ordered_json::array();
  for (const auto& [k, v] : object.items()) out.push_back(v);
  return out;
}

/// The 193 key codes in ascending order, as the key-code complaint lists them.
std::string all_codes_text() {
  std::string text;
  // The separator goes in front of each code but the first, so none trails at the end.
  for (KeyCode c : kestrin::keycode::all_key_codes())
    text += (text.empty() ? "" : ", ") + std::to_string(kestrin::keycode::to_u8(c));
  return text;
}

// nlohmann::json takes a braced list of pairs that start with a string as an object, so this gives
// an object with the single key `config`, not an array.
ordered_json args_of(const ordered_json& config) { return ordered_json{{"config", config}}; }

// A `config` argument and the complaint it gets ("accepted": none).
struct Complaint {
  ordered_json config;
  // Compared as a whole, so it has to hold the full message with the command prefix and not just
  // the reason.
  std::string complaint;
};

// A call whose arguments lack `config`.
struct Missing {
  // Chooses the record type the argument is read as: Light when true, Key when false.
  bool light;
  const char* command;
  ordered_json args;
};

// Holds the texts and tables the typed tests draw on, so Json3k has to offer the same names. Many
// rows start from a default text and change one thing, which ties the complaint to that change.
struct Json4k {
  using Key = kestrin4k::config::Key;
  using Light = kestrin4k::config::Light;
  static constexpr const char* kKeyCommand = "set_key_config_4k";
  static constexpr const char* kLightCommand = "set_light_config_4k";

  // Compared character by character with the compact dump, so it has no spaces between its parts
  // and its keys stand in field order. Key codes are written as numbers: 29 is Z.
  static inline const std::string kDefaultKeyJson =
      R"({"keys":[)"
      R"({"press_percentage":8,"release_percentage":8,"dead_zone":15,"key_data":[29,0,0,0,0,0]},)"
      R"({"press_percentage":8,"release_percentage":8,"dead_zone":15,"key_data":[27,0,0,0,0,0]},)"
      R"({"press_percentage":8,"release_percentage":8,"dead_zone":15,"key_data":[6,0,0,0,0,0]},)"
      R"({"press_percentage":8,"release_percentage":8,"dead_zone":15,"key_data":[25,0,0,0,0,0]}],)"
      R"("jitters_elimination_time":120,"continuous_report":false,"kalman_filter":true,"enable_hs":true})";

  // Has to stay above kDefaultLightJson, whose initialiser reads it: these members are initialised
  // in the order of their definitions.
  static inline const std::string kWhite = R"({"red":255,"green":255,"blue":255})";
  // Has 24 fields, the length on which the positional rows of light_cases() depend. Mode 7 is
  // BreatheGlowMode.
  static inline const std::string kDefaultLightJson =
      std::string(R"({"led_colors":[)") + kWhite + "," + kWhite + "," + kWhite + "," + kWhite +
      R"(],"lighting_mode":7,"lighting_mode_sleep":0,"max_brightness":50,"sleep_time":120,)"
      R"("rainbow_flow_speed":100,"color_change_rate":1,"is_flow_delay":true,"rainbow_speed":2,)"
      R"("breathing_speed":8,"max_keep_time":500,"min_keep_time":0,"breaths_before_color_switch":3,)"
      R"("rain_drop_speed":2,"random_rain_chance":400,"tap_to_glow_speed":10,"max_lum_freeze_time":50,)"
      R"("change_color_when_pressed":true,"random_color_mode":false,"speed_light_mode_speed":2,)"
      R"("attenuation_speed":80,"increase_difficulty":24,"low_speed_color":)" +
      kWhite + R"(,"high_speed_color":{"red":255,"green":0,"blue":0}})";

  static void edit(Key& key, Light& light) {
    // These codes have to come back in just this order, as the read-back test compares whole
    // records.
    key.keys[2].key_data = {KeyCode::LCtrl, KeyCode::MediaCalc, KeyCode::A};
    // The largest u16, so a narrower field or a lower limit would show.
    key.jitters_elimination_time = 65535;
    light.lighting_mode = kestrin4k::config::LightingMode::SpeedLightMode;
    // Three different values, so two colour parts swapped by either the writer or the reader would
    // show.
    light.led_colors[3] = {1, 2, 3};
  }

  // The messages show three layers of checks: the JSON type (`invalid type`), the range of the
  // number type (`integer ..., expected u16`) and last the list of known codes (`expected one
  // of`). A value has to pass one layer to reach the next.
  static std::vector<Complaint> key_cases() {
    const std::string p = "invalid args `config` for command `set_key_config_4k`: ";
    const auto key_with = [](const char* key, const char* value) { return with(kDefaultKeyJson, key, value); };
    ordered_json keys3 = ordered_json::parse(kDefaultKeyJson);
    // erase() takes an index here: it removes the fourth key and leaves three.
    keys3["keys"].erase(3);
    ordered_json keys5 = ordered_json::parse(kDefaultKeyJson);
    // A copy of the first key is valid in itself, so only the count is left to complain about.
    keys5["keys"].push_back(keys5["keys"][0]);
    ordered_json data5 = ordered_json::parse(kDefaultKeyJson);
    // A braced list of plain numbers becomes a JSON array; with five entries it is one short.
    data5["keys"][1]["key_data"] = {29, 0, 0, 0, 0};
    ordered_json mixed = ordered_json::parse(kDefaultKeyJson);
    // One key in positional form among keys written as objects. Its codes repeat 4 and its
    // percentage is 200, yet it is accepted: reading checks types and known codes, not duplicates
    // or the page's ranges.
    mixed["keys"][0] = ordered_json::parse("[200, 1, 255, [224, 4, 4, 0, 0, 0]]");
    ordered_json bad_code = ordered_json::parse(kDefaultKeyJson);
    // 165 fits a u8, so it passes the number check and fails only because it is no key code.
    bad_code["keys"][0]["key_data"][0] = 165;
    // Too few elements are told the length needed, too many are told to have fewer. Values are
    // read in the order the object lists them: with `continuous_report` 2 ahead of
    // `jitters_elimination_time` 70000, the boolean is reported, although its field is declared
    // later. Missing fields are looked for after that, in declaration order, so an object with
    // only `enable_hs` and `kalman_filter` is told about `keys`.
    return {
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
  }

  static std::vector<Complaint> light_cases() {
    const std::string p = "invalid args `config` for command `set_light_config_4k`: ";
    const auto light_with = [](const char* key, const char* value) { return with(kDefaultLightJson, key, value); };
    const ordered_json array = as_array(kDefaultLightJson);
    ordered_json long_array = array;
    // A 25th value after all 24 fields have theirs. JSON refuses it, whereas the TOML reader
    // ignores such a surplus.
    long_array.push_back(0);
    ordered_json short_array = array;
    // Indexes start at 0, so this takes off the last value, `high_speed_color`, and leaves 23.
    short_array.erase(23);
    // A mode has to fit a u8 before it is looked up: 256 and -1 fail as numbers, while 200 fits
    // and fails against the list of modes. 3.0 is refused as floating point although it is whole.
    // Brightness has no such list, so 255 passes. A colour follows the rules of the outer record:
    // an object or three values in order, with an unknown `alpha` ignored and a missing `blue`
    // named.
    return {
        {ordered_json::object(), p + "missing field `led_colors`"},
        {array, "accepted"},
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
  }

  static std::vector<Missing> missing_cases() {
    // `Config` with a capital C does not count as `config`: the key has to match in its exact
    // spelling.
    return {{false, kKeyCommand, ordered_json::object()},
            {true, kLightCommand, ordered_json{{"Config", ordered_json::object()}}}};
  }
};

// The key record has five fields like the 4-key one, but with `side_btn` in place of `enable_hs`;
// the light record has only four.
struct Json3k {
  using Key = kestrin3k::config::Key;
  using Light = kestrin3k::config::Light;
  static constexpr const char* kKeyCommand = "set_key_config_3k";
  static constexpr const char* kLightCommand = "set_light_config_3k";

  // `side_btn` stands second, straight after `keys`. The positional form made by as_array() takes
  // its order from this text.
  static inline const std::string kDefaultKeyJson =
      R"({"keys":[)"
      R"({"press_percentage":10,"release_percentage":10,"dead_zone":20,"key_data":[29,0,0,0,0,0]},)"
      R"({"press_percentage":10,"release_percentage":10,"dead_zone":20,"key_data":[27,0,0,0,0,0]},)"
      R"({"press_percentage":10,"release_percentage":10,"dead_zone":20,"key_data":[6,0,0,0,0,0]}],)"
      R"("side_btn":[41,0,0,0,0,0],"jitters_elimination_time":15,"continuous_report":false,"kalman_filter":true})";

  // Mode 3, Solid, is the default and also the highest mode accepted; light_cases() has 4 refused.
  static inline const std::string kDefaultLightJson =
      R"({"led_colors":[{"red":255,"green":255,"blue":255},{"red":255,"green":255,"blue":255},)"
      R"({"red":255,"green":255,"blue":255}],"lighting_mode":3,"max_brightness":50,"sleep_time":120})";

  static void edit(Key& key, Light& light) {
    key.side_btn = {KeyCode::LGui, KeyCode::L};
    light.lighting_mode = kestrin3k::config::LightingMode::Off;
    light.led_colors[1] = {9, 8, 7};
  }

  static std::vector<Complaint> key_cases() {
    const std::string pk = "invalid args `config` for command `set_key_config_3k`: ";
    const auto key_with = [](const char* key, const char* value) { return with(kDefaultKeyJson, key, value); };
    // Only the outer record becomes positional. The keys inside stay objects, so the accepted row
    // also covers a mixture of the two forms.
    const ordered_json key_array = as_array(kDefaultKeyJson);
    ordered_json key_array4 = key_array;
    // Takes off `kalman_filter`, the last of the five values.
    key_array4.erase(4);
    ordered_json keys4 = ordered_json::parse(kDefaultKeyJson);
    keys4["keys"].push_back(keys4["keys"][0]);
    ordered_json keys2 = ordered_json::parse(kDefaultKeyJson);
    keys2["keys"].erase(2);
    // `enable_hs` belongs to the 4-key record; here it is an unknown key and is ignored.
    // `side_btn` as [41] is refused, so a short list of codes is not padded with zeros.
    return {
        {ordered_json::object(), pk + "missing field `keys`"},
        {key_array, "accepted"},
        {key_array4, pk + "invalid length 4, expected struct Key with 5 elements"},
        {keys4, pk + "invalid length 4, expected fewer elements in array"},
        {keys2, pk + "invalid length 2, expected an array of length 3"},
        {key_with("side_btn", "[41]"), pk + "invalid length 1, expected an array of length 6"},
        {key_with("enable_hs", "true"), "accepted"},
        {key_with("side_btn", "{}"), pk + "invalid type: map, expected an array of length 6"},
        {ordered_json(12), pk + "invalid type: integer `12`, expected struct Key"},
    };
  }

  static std::vector<Complaint> light_cases() {
    const std::string pl = "invalid args `config` for command `set_light_config_3k`: ";
    const auto light_with = [](const char* key, const char* value) { return with(kDefaultLightJson, key, value); };
    const ordered_json light_array = as_array(kDefaultLightJson);
    ordered_json light_array5 = light_array;
    // Four fields are filled by then, so any fifth value is one too many.
    light_array5.push_back(1);
    // The row given as a bare array has the right four values, but its third colour has only two,
    // so the complaint gives the length of the inner record and names Rgb. 65536 is one above the
    // largest u16.
    return {
        {ordered_json::object(), pl + "missing field `led_colors`"},
        {light_array, "accepted"},
        {light_array5, pl + "invalid length 5, expected fewer elements in array"},
        {light_with("led_colors", "[[1,2,3],[1,2,3],[1,2,3],[1,2,3]]"),
         pl + "invalid length 4, expected fewer elements in array"},
        {light_with("led_colors", "[[1,2,3],[1,2,3]]"), pl + "invalid length 2, expected an array of length 3"},
        {light_with("lighting_mode", "4"), pl + "invalid value: 4, expected one of: 0, 1, 2, 3"},
        {light_with("lighting_mode", "1"), "accepted"},
        {light_with("lighting_mode", "2"), "accepted"},
        {light_with("sleep_time", "65536"), pl + "invalid value: integer `65536`, expected u16"},
        {ordered_json::parse("[[[1,2,3],[1,2,3],[1,2]],3,50,120]"),
         pl + "invalid length 2, expected struct Rgb with 3 elements"},
        {light_with("led_colors", R"([{"red":1,"green":2},[1,2,3],[1,2,3]])"), pl + "missing field `blue`"},
        {ordered_json(nullptr), pl + "invalid type: null, expected struct Light"},
    };
  }

  // The arguments lack `config` altogether. That is a different complaint from a `config` that is
  // an empty object, which light_cases() answers with a missing field.
  static std::vector<Missing> missing_cases() { return {{true, kLightCommand, ordered_json::object()}}; }
};

struct FamilyName {
  template <typename T>
  static std::string GetName(int) {
    return std::is_same_v<T, Json4k> ? "Kestrin4k" : "Kestrin3k";
  }
};

template <typename T>
class KeypadJson : public ::testing::Test {
protected:
  /// The complaint the command table makes about `config` as the argument of `command`.
  template <typename Record>
  static std::string complaint(const char* command, const ordered_json& config) {
    // Takes the real command name, since the complaint quotes it. An accepted record is turned
    // into the word the tables use, so both outcomes compare as strings.
    const auto r = keypad_test::config_arg<Record>(command, "config", args_of(config));
    return r.has_value() ? "accepted" : r.error();
  }
};
using Families = ::testing::Types<Json4k, Json3k>;
TYPED_TEST_SUITE(KeypadJson, Families, FamilyName);

TYPED_TEST(KeypadJson, WrittenFormHasTheKeysInDeclarationOrder) {
  // Compares text with text and not parsed values, so a change in key order or spacing fails too.
  EXPECT_EQ(kestrin::record::to_json(TypeParam::Key::defaults()).dump(), TypeParam::kDefaultKeyJson);
  EXPECT_EQ(kestrin::record::to_json(TypeParam::Light::defaults()).dump(), TypeParam::kDefaultLightJson);
}

// Checks that reading undoes writing; the written form itself is pinned by the test above. The
// records are edited first, so a reader that merely returned the defaults would fail.
TYPED_TEST(KeypadJson, WrittenRecordsReadBack) {
  using Key = typename TypeParam::Key;
  using Light = typename TypeParam::Light;
  Key key = Key::defaults();
  Light light = Light::defaults();
  TypeParam::edit(key, light);
  // The name "c" need not be a real command for the argument to be read.
  EXPECT_EQ(keypad_test::config_arg<Key>("c", "config", args_of(kestrin::record::to_json(key))).value(), key);
  EXPECT_EQ(keypad_test::config_arg<Light>("c", "config", args_of(kestrin::record::to_json(light))).value(), light);
}

TYPED_TEST(KeypadJson, KeyArgumentComplaints) {
  // Rows are checked with EXPECT, so one wrong row does not hide those after it; the dumped
  // argument tells them apart.
  for (const Complaint& c : TypeParam::key_cases()) {
    // `this->` is needed because the base class depends on TypeParam, and `template` so that the
    // `<` after the name opens an argument list.
    EXPECT_EQ(this->template complaint<typename TypeParam::Key>(TypeParam::kKeyCommand, c.config), c.complaint)
        << c.config.dump();
  }
}

TYPED_TEST(KeypadJson, LightArgumentComplaints) {
  for (const Complaint& c : TypeParam::light_cases()) {
    EXPECT_EQ(this->template complaint<typename TypeParam::Light>(TypeParam::kLightCommand, c.config), c.complaint)
        << c.config.dump();
  }
}

TYPED_TEST(KeypadJson, MissingArgumentNamesTheCommandAndTheKey) {
  for (const Missing& m : TypeParam::missing_cases()) {
    // A lambda, because the two record types give results of different types; both ways out end in
    // a plain string.
    const auto error = [&]() -> std::string {
      if (m.light) {
        const auto r = keypad_test::config_arg<typename TypeParam::Light>(m.command, "config", m.args);
        return r.has_value() ? "accepted" : r.error();
      }
      const auto r = keypad_test::config_arg<typename TypeParam::Key>(m.command, "config", m.args);
      return r.has_value() ? "accepted" : r.error();
    }();
    ASSERT_NE(error, "accepted") << m.command;
    // The command is named twice: once in the prefix that the table rows have too, and once in the
    // reason itself.
    EXPECT_EQ(error, std::string("invalid args `config` for command `") + m.command + "`: command " + m.command +
                         " missing required key config");
  }
}

}  // namespace
