// The page form of the keyboard configuration: conversions with the device form, the key
// map, and the JSON and debug forms through the record binding.

#include <gtest/gtest.h>

#include <string>

#include "kestrin/record/debug_text.hpp"
#include "kestrin/record/json.hpp"
#include "tallowmir/config.hpp"

namespace {

using kestrin::keycode::KeyCode;
using kestrin::keycode::KeyValue;
using tallowmir::config::Device;

// Dereferenced without a check, which holds because try_from returns a page on every path.
Device defaults() { return *Device::try_from(tallowmir::cbor::Device{}); }

TEST(ConfigTest, DefaultsInPageForm) {
  const Device d = defaults();
  for (const auto& k : d.keys) {
    EXPECT_EQ(k, (tallowmir::config::KeyConfig{16, 16, 30, 0, true}));
  }
  EXPECT_EQ(d.jitters_elimination_time, 120);
  EXPECT_TRUE(d.high_reportrate && d.key_proof && d.auto_calibration);
  EXPECT_EQ(d.hall_filter, 1);
  EXPECT_EQ(d.max_brightness, 50);
  EXPECT_EQ(d.led_color, (tallowmir::config::Rgb{255, 255, 255}));
  EXPECT_EQ(d.normal_layer[0], KeyValue::keyboard(KeyCode::Escape));
  EXPECT_EQ(d.normal_layer[60], KeyValue::custom(1));
  EXPECT_EQ(d.fn_layer[0], KeyValue::keyboard(KeyCode::Grave));
  EXPECT_EQ(d.fn_layer[13], KeyValue::none());
  EXPECT_EQ(d.fn_layer[36], KeyValue::media(0xCD));
  EXPECT_EQ(d.fn_layer[56], KeyValue::custom(2));
  EXPECT_EQ(d.fn_layer[62], KeyValue::keyboard(KeyCode::PgDown));
  // The defaults survive the trip unchanged because their empty entries hold a zero value, their
  // key codes are all defined and their colour already has FF on top.
  EXPECT_EQ(tallowmir::cbor::Device::from(d), tallowmir::cbor::Device{});
}

// Each case is placed at key 5 of the normal layer (indexes 5 and 69) and key 9 of the Fn layer
// (137 and 201). Using different keys makes mixed-up layers or blocks show. Types 7 and 255 read
// as none, while an undefined code such as 0xB0 stays a keyboard entry with KeyCode::None.
TEST(ConfigTest, KeyMapEntriesReadByTypeCode) {
  struct Case {
    std::uint8_t type, value;
    KeyValue expected;
  };
  const std::vector<Case> cases{
      {0, 0x55, KeyValue::none()},
      {7, 0x29, KeyValue::none()},
      {255, 1, KeyValue::none()},
      {1, 0xB0, KeyValue::keyboard(KeyCode::None)},
      {1, 0x04, KeyValue::keyboard(KeyCode::A)},
      {1, 0xE7, KeyValue::keyboard(KeyCode::RGui)},
      {2, 200, KeyValue::custom(200)},
      {3, 2, KeyValue::mouse(2)},
      {4, 0xE9, KeyValue::media(0xE9)},
  };
  for (const auto& c : cases) {
    tallowmir::keymap::KeyMap m{};
    m[5] = c.type;
    m[64 + 5] = c.value;
    m[128 + 9] = c.type;
    m[192 + 9] = c.value;
    const auto layers = tallowmir::keymap::to_layers(m);
    EXPECT_EQ(layers.normal[5], c.expected) << int(c.type) << " " << int(c.value);
    EXPECT_EQ(layers.fn[9], c.expected) << int(c.type) << " " << int(c.value);
    // Key 6 was left zeroed, so this shows that an entry does not spill into its neighbour.
    EXPECT_EQ(layers.normal[6], KeyValue::none());
  }
}

// Page to device to page loses nothing. Starting from the device form can change bytes, since the
// page form has no place for unknown types, stray values or the colour's top byte.
TEST(ConfigTest, RoundTripsPageToDeviceToPageAndNormalisesTheOtherWay) {
  Device page = defaults();
  page.keys[7] = {1, 2, 3, 4, false};
  page.normal_layer[3] = KeyValue::mouse(3);
  page.fn_layer[63] = KeyValue::media(0xE2);
  page.led_color = {0x12, 0x34, 0x56};
  const auto device = tallowmir::cbor::Device::from(page);
  EXPECT_EQ(device.c, 0xFF123456u);
  EXPECT_EQ(*Device::try_from(device), page);

  tallowmir::cbor::Device odd;
  // The default value byte at index 65 stays in place, so the zero expected there later shows that
  // an unknown type also drops its value.
  odd.km[1] = 9;          // unknown type code
  odd.km[64 + 2] = 0x77;  // value byte of a... Keyboard entry, kept
  odd.km[2] = 1;
  odd.km[3] = 0;  // None with a value byte
  odd.km[64 + 3] = 0x44;
  odd.km[4] = 1;  // no defined key code
  odd.km[64 + 4] = 0xB0;
  odd.c = 0x00123456;
  const Device read = *Device::try_from(odd);
  EXPECT_EQ(read.led_color, (tallowmir::config::Rgb{0x12, 0x34, 0x56}));
  const auto back = tallowmir::cbor::Device::from(read);
  EXPECT_EQ(back.km[1], 0);
  EXPECT_EQ(back.km[64 + 1], 0);
  EXPECT_EQ(back.km[64 + 3], 0);
  // The undefined code keeps its keyboard type and loses only its value, unlike key 1, where both
  // bytes become zero.
  EXPECT_EQ(back.km[4], 1);
  EXPECT_EQ(back.km[64 + 4], 0);
  EXPECT_EQ(back.c, 0xFF123456u);
}

TEST(ConfigTest, JsonFormAndItsRefusals) {
  const Device d = defaults();
  // An ordered object keeps insertion order, which lets the key list below check the order of the
  // fields as well as their names.
  const nlohmann::ordered_json j = kestrin::record::to_json(d);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"keys", "normal_layer", "fn_layer", "jitters_elimination_time", "high_reportrate",
                                      "key_proof", "auto_calibration", "hall_filter", "max_brightness", "led_color"}));
  EXPECT_EQ(
      j["keys"][0].dump(),
      R"({"press_percentage":16,"release_percentage":16,"dead_zone":30,"release_dead_zone":0,"rt_enabled":true})");
  // 41 is the decimal form of 0x29, the Escape code. An empty entry has no "c" member at all, as
  // the next check shows.
  EXPECT_EQ(j["normal_layer"][0].dump(), R"({"t":"Keyboard","c":41})");
  EXPECT_EQ(j["fn_layer"][13].dump(), R"({"t":"None"})");
  EXPECT_EQ(j["led_color"].dump(), R"({"red":255,"green":255,"blue":255})");

  auto back = kestrin::record::from_json<Device>(j);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, d);

  struct Case {
    const char* what;
    std::function<void(nlohmann::ordered_json&)> edit;
    std::string complaint;
  };
  const std::vector<Case> cases{
      {"63 keys", [](auto& v) { v["keys"].erase(v["keys"].begin()); }, "an array of size 64"},
      {"no hall_filter", [](auto& v) { v.erase("hall_filter"); }, "missing field `hall_filter`"},
      {"no rt_enabled", [](auto& v) { v["keys"][3].erase("rt_enabled"); }, "missing field `rt_enabled`"},
      {"record as string", [](auto& v) { v["keys"][0] = "x"; }, "struct KeyConfig"},
      {"short sequence",
       [](auto& v) {
         // The array is built from copies of the two members before v is replaced. A record may
         // also be read as a sequence of its fields, so the complaint is about two elements where
         // ten are needed.
         v = nlohmann::ordered_json::array({v["keys"], v["normal_layer"]});
       },
       "invalid length 2, expected struct Device with 10 elements"},
      {"brightness 256", [](auto& v) { v["max_brightness"] = 256; }, "u8"},
  };
  for (const auto& c : cases) {
    // Each edit works on a fresh copy of the valid document, so a refusal can come only from that
    // one change.
    nlohmann::ordered_json v = j;
    c.edit(v);
    auto r = kestrin::record::from_json<Device>(v);
    ASSERT_FALSE(r) << c.what;
    // Looks for a fragment of the message, so the wording around it may change without failing the
    // case.
    EXPECT_NE(r.error().find(c.complaint), std::string::npos) << c.what << ": " << r.error();
  }
}

TEST(ConfigTest, DebugTextNamesTheRecords) {
  const std::string page = kestrin::record::debug_text(defaults());
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test. The long remainder of the text is not compared.
  EXPECT_EQ(page.rfind("Device { keys: [KeyConfig { press_percentage: 16", 0), 0u) << page.substr(0, 80);
  const std::string device = kestrin::record::debug_text(tallowmir::cbor::Device{});
  EXPECT_EQ(device.rfind("Device { ks: [KeyRTConfig { p: 16", 0), 0u) << device.substr(0, 80);
}

}  // namespace
