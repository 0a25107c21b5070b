// JSON forms: written layout and the strict reader's complaints.

#include <gtest/gtest.h>

#include <string>

#include "kestrin/keyvalue.hpp"
#include "kestrin/record/json.hpp"
#include "test_records.hpp"

namespace {

using namespace kestrin::record;
using nlohmann::ordered_json;
using rectest::Key;
using rectest::KeyConfig;
using rectest::Light;

Key sample_key() {
  Key k;
  // Only the first key code is given and the rest of the list is zero-filled. Z is written as 29,
  // which is why each of the four entries matches kKeyConfigJson.
  for (auto& c : k.keys) c = KeyConfig{8, 8, 15, {kestrin::keycode::KeyCode::Z}};
  k.jitters_elimination_time = 120;
  k.kalman_filter = true;
  k.enable_hs = true;
  return k;
}

// Has no spaces because dump() without an indent writes compact text. The same string also serves
// as a valid element when the reader cases build their input.
const char* kKeyConfigJson =
    R"({"press_percentage":8,"release_percentage":8,"dead_zone":15,"key_data":[29,0,0,0,0,0]})";

// The comparison is on the dumped text, so member order matters; ordered_json keeps insertion
// order, where plain nlohmann::json would sort the keys. Enums are written as numbers: Mode::Solid
// becomes 3.
TEST(RecordJson, WritesFieldsInDeclarationOrder) {
  const std::string kc = kKeyConfigJson;
  EXPECT_EQ(to_json(sample_key()).dump(),
            R"({"keys":[)" + kc + "," + kc + "," + kc + "," + kc +
                R"(],"jitters_elimination_time":120,"continuous_report":false,"kalman_filter":true,"enable_hs":true})");
  Light l;
  l.lighting_mode = rectest::Mode::Solid;
  l.led_colors[0] = {255, 0, 1};
  EXPECT_EQ(
      to_json(l).dump(),
      R"({"led_colors":[{"red":255,"green":0,"blue":1},{"red":0,"green":0,"blue":0},{"red":0,"green":0,"blue":0}],)"
      R"("lighting_mode":3,"max_brightness":0,"sleep_time":0,"low_speed_color":{"red":0,"green":0,"blue":0}})");
  auto back = from_json<Key>(to_json(sample_key()));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, sample_key());
}

// An existing field is replaced in place, while a new name such as "extra" is appended. The value
// is parsed as JSON, so a string would need its own quotes, and malformed text throws.
std::string key_with(const std::string& field, const std::string& value) {
  ordered_json j = to_json(sample_key());
  j[field] = ordered_json::parse(value);
  return j.dump();
}

TEST(RecordJson, StrictReaderComplaints) {
  const std::string kc = kKeyConfigJson;
  struct Case {
    std::string json;
    std::string complaint;  // empty: accepted
  };
  // A record may be given as an object or as a list of its fields in declared order, so
  // [1,2,3,[0,0,0,0,0,0]] is a valid KeyConfig. Such a list must have exactly one element per
  // field, whereas unknown object members are ignored. Numbers are not converted between kinds:
  // 5.0 is refused for a u16 and 1 for a boolean.
  const Case cases[] = {
      {"{}", "missing field `keys`"},
      {"[]", "invalid length 0, expected struct Key with 5 elements"},
      {"null", "invalid type: null, expected struct Key"},
      {R"("abc")", R"(invalid type: string "abc", expected struct Key)"},
      {"true", "invalid type: boolean `true`, expected struct Key"},
      {"5", "invalid type: integer `5`, expected struct Key"},
      {"5.0", "invalid type: floating point `5.0`, expected struct Key"},
      {key_with("keys", "[" + kc + "," + kc + "," + kc + "]"), "invalid length 3, expected an array of length 4"},
      {key_with("keys", "[" + kc + "," + kc + "," + kc + "," + kc + "," + kc + "]"),
       "invalid length 5, expected fewer elements in array"},
      {key_with("keys", "{}"), "invalid type: map, expected an array of length 4"},
      {key_with("keys",
                "[" + kc + "," + kc + "," + kc +
                    R"(,{"press_percentage":8,"release_percentage":8,"dead_zone":15,"key_data":[29,0,0,0,0]}])"),
       "invalid length 5, expected an array of length 6"},
      {key_with("keys", "[" + kc + "," + kc + "," + kc + ",[1,2,3,[0,0,0,0,0,0]]]"), ""},
      {key_with("keys", "[" + kc + "," + kc + "," + kc + ",[1,2,3]]"),
       "invalid length 3, expected struct KeyConfig with 4 elements"},
      {key_with("keys", "[" + kc + "," + kc + "," + kc + ",7]"),
       "invalid type: integer `7`, expected struct KeyConfig"},
      {key_with("jitters_elimination_time", "70000"), "invalid value: integer `70000`, expected u16"},
      {key_with("jitters_elimination_time", "-1"), "invalid value: integer `-1`, expected u16"},
      {key_with("jitters_elimination_time", "65535"), ""},
      {key_with("jitters_elimination_time", "5.0"), "invalid type: floating point `5.0`, expected u16"},
      {key_with("continuous_report", "1"), "invalid type: integer `1`, expected a boolean"},
      {key_with("continuous_report", "null"), "invalid type: null, expected a boolean"},
      {key_with("extra", R"({"anything":[1,"x",null]})"), ""},
      // A bad value is found before a missing field; of two bad values, the first in the object.
      {R"({"jitters_elimination_time":70000})", "invalid value: integer `70000`, expected u16"},
      {R"({"continuous_report":2,"jitters_elimination_time":70000})", "invalid type: integer `2`, expected a boolean"},
      {"[[],1,true,true,true]", "invalid length 0, expected an array of length 4"},
      {"[[" + kc + "," + kc + "," + kc + "," + kc + "],1,true,true]",
       "invalid length 4, expected struct Key with 5 elements"},
      {"[[" + kc + "," + kc + "," + kc + "," + kc + "],1,true,true,false]", ""},
      {"[[" + kc + "," + kc + "," + kc + "," + kc + "],1,true,true,false,0]",
       "invalid length 6, expected fewer elements in array"},
      // An element fails before the length is looked at.
      {"[[" + kc + "," + kc + "," + kc + "," + kc + "],70000]", "invalid value: integer `70000`, expected u16"},
  };
  for (const auto& c : cases) {
    auto r = from_json<Key>(ordered_json::parse(c.json));
    if (c.complaint.empty()) {
      EXPECT_TRUE(r) << c.json << " -> " << r.error();
    } else {
      ASSERT_FALSE(r) << c.json;
      // The whole complaint must match, so any change in the reader's wording shows up here.
      EXPECT_EQ(r.error(), c.complaint) << c.json;
    }
  }
}

TEST(RecordJson, NestedRecordsEnumsAndColours) {
  // The text stops right after "low_speed_color":, so each tail supplies that value and the brace
  // that closes the outer object. The colours already present mix the list form with an object
  // that has an extra "alpha" member, and both must be read.
  const std::string base =
      R"({"led_colors":[[255,0,0],{"red":1,"green":2,"blue":3,"alpha":9},{"red":0,"green":0,"blue":0}],"lighting_mode":3,"max_brightness":255,"sleep_time":1,"low_speed_color":)";
  struct Case {
    std::string tail;
    std::string complaint;
  };
  const Case cases[] = {
      {R"({"red":1,"green":2,"blue":3}})", ""},
      {R"({"red":1,"green":2}})", "missing field `blue`"},
      {R"({}})", "missing field `red`"},
      {R"([1,2]})", "invalid length 2, expected struct Rgb with 3 elements"},
      {R"("red"})", R"(invalid type: string "red", expected struct Rgb)"},
  };
  for (const auto& c : cases) {
    auto r = from_json<Light>(ordered_json::parse(base + c.tail));
    if (c.complaint.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->led_colors[0], (rectest::Rgb{255, 0, 0}));
      EXPECT_EQ(r->led_colors[1], (rectest::Rgb{1, 2, 3}));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.complaint);
    }
  }
  ordered_json l = ordered_json::parse(base + R"({"red":1,"green":2,"blue":3}})");
  // A mode passes two checks in turn. It must first fit the u8 behind the enum, so 256 and -1 get
  // the integer complaint; then it must be a listed value, so 4 gets the message naming 0 to 3.
  // 3.0 is refused although it equals a listed value.
  const std::pair<const char*, const char*> modes[] = {
      {"3", ""},
      {"4", "invalid value: 4, expected one of: 0, 1, 2, 3"},
      {"256", "invalid value: integer `256`, expected u8"},
      {"-1", "invalid value: integer `-1`, expected u8"},
      {"3.0", "invalid type: floating point `3.0`, expected u8"},
  };
  for (const auto& [text, complaint] : modes) {
    // Only this member changes between rounds and the rest of the document stays valid, so a
    // complaint can come from nothing but the mode.
    l["lighting_mode"] = ordered_json::parse(text);
    auto r = from_json<Light>(l);
    // An empty complaint, seen as a terminating zero in first place, means the mode is accepted.
    // The other branch substitutes "accepted" for a successful result, so error() is read only
    // when there is one.
    if (*complaint == 0)
      EXPECT_TRUE(r) << text;
    else
      EXPECT_EQ(r ? std::string("accepted") : r.error(), complaint) << text;
  }
}

}  // namespace
