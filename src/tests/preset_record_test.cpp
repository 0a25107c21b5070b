// Preset records: making a preset, its JSON text, and the reading rules of values and texts.

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "device_preset/device_preset.hpp"
#include "kestrin/record/json.hpp"

namespace {

namespace dp = kestrin_configurator::device_preset;
using Json = nlohmann::ordered_json;
using kestrin::keycode::KeyValue;

// Dereferences the result of `try_from` without a check, so a default-constructed `cbor::Device`
// has to convert successfully for the tests that call this. It returns by value, so a test may
// change its copy without touching another test's.
tallowmir::config::Device default_config() { return *tallowmir::config::Device::try_from(tallowmir::cbor::Device{}); }

// Puts the comma before each item except the first, so there is no trailing one: `("x", 3)` gives
// `x,x,x`, and 0 times gives an empty string. The caller adds the surrounding brackets.
std::string repeat_joined(const std::string& item, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += (i ? "," : "") + item;
  return s;
}

// Compared byte for byte as part of the written text, so the member order matters here as much as
// the values do.
const std::string kDefaultKey =
    R"({"press_percentage":16,"release_percentage":16,"dead_zone":30,"release_dead_zone":0,"rt_enabled":true})";

// A small preset text with every member; `config` is spliced in.
std::string preset_text(const std::string& config = R"({"key_layers":null,"key_configs":null})") {
  // `config` goes in as raw JSON, unquoted and unescaped, so it must be a complete value itself.
  // The members around it are valid, which leaves `config` as the only possible cause when a case
  // is refused.
  return R"({"id":"i","name":"n","device":{"device_name":"Zendra","serial_number":null},"config":)" + config + "}";
}

TEST(PresetRecord, DefaultPresetText) {
  const dp::DevicePreset p = dp::DevicePreset::make("Default", "Zendra", default_config());
  const std::string text = dp::to_file_text(p);

  // The id differs for each preset made, so it is taken from `p`; the rest of the beginning is
  // fixed text.
  const std::string head = R"({"id":")" + p.id +
                           R"(","name":"Default","device":{"device_name":"Zendra","serial_number":null},)"
                           R"("config":{"key_layers":[{"keys":[{"t":"Keyboard","c":41},{"t":"Keyboard","c":30},)";
  EXPECT_EQ(text.substr(0, head.size()), head);
  // The Fn layer ends with an empty key, then come the 64 default key settings.
  const std::string tail = R"({"t":"None"}]}],"key_configs":[)" + repeat_joined(kDefaultKey, 64) + "]}}";
  // The sizes are unsigned: with a text shorter than `tail`, the subtraction below would wrap to a
  // huge offset and `compare` would throw.
  ASSERT_GE(text.size(), tail.size());
  // Comparing inside `EXPECT_TRUE` keeps a failure message to one copy of the long text, and that
  // without the head checked above.
  EXPECT_TRUE(text.compare(text.size() - tail.size(), tail.size(), tail) == 0) << text.substr(head.size());
  // Neither the preset name nor the device name holds a blank, so a match here could only come
  // from layout between the JSON tokens.
  EXPECT_EQ(text.find_first_of(" \t\r\n"), std::string::npos);

  // Exactly two layers of 64; the Fn layer carries media keys, the key lock and empty keys.
  const Json j = Json::parse(text);
  // Stops the test on a wrong count, because indexing a const JSON array past its end, as `[1]`
  // below might, is undefined.
  ASSERT_EQ(j["config"]["key_layers"].size(), 2u);
  EXPECT_EQ(j["config"]["key_layers"][0]["keys"].size(), 64u);
  const Json& fn = j["config"]["key_layers"][1]["keys"];
  ASSERT_EQ(fn.size(), 64u);
  // The same position holds code 53 here and code 41 in the first layer, so layers written in the
  // wrong order would show up.
  EXPECT_EQ(fn[0].dump(), R"({"t":"Keyboard","c":53})");
  EXPECT_EQ(fn[13].dump(), R"({"t":"None"})");
  EXPECT_EQ(fn[36].dump(), R"({"t":"Media","c":205})");
  EXPECT_EQ(fn[56].dump(), R"({"t":"Custom","c":2})");
  EXPECT_EQ(j["config"]["key_layers"][0]["keys"][60].dump(), R"({"t":"Custom","c":1})");
}

TEST(PresetRecord, MakeCopiesKeysAndLayersOnly) {
  tallowmir::config::Device c = default_config();
  // The first four values all differ, so two members swapped while copying would fail the
  // comparison below.
  c.keys[5] = {255, 1, 2, 3, false};
  // 63 is the last index of a 64-key layer, so a copy that stops one key short is noticed.
  // `fn_layer` comes out as `key_layers[1]`.
  c.fn_layer[63] = KeyValue::mouse(3);
  c.max_brightness = 7;
  const dp::DevicePreset p = dp::DevicePreset::make("n", "Zendra", c);
  EXPECT_EQ((*p.config.key_configs)[5], (dp::KeyConfig{255, 1, 2, 3, false}));
  EXPECT_EQ((*p.config.key_layers)[1].keys[63], KeyValue::mouse(3));
  EXPECT_EQ(p.device, (dp::DevicePresetInfo{"Zendra", std::nullopt}));

  // A second preset of the same configuration differs only in its id.
  dp::DevicePreset q = dp::DevicePreset::make("n", "Zendra", c);
  EXPECT_NE(p.id, q.id);
  // With the ids made equal, the comparison of whole presets covers everything else.
  q.id = p.id;
  EXPECT_EQ(p, q);
}

TEST(PresetRecord, IdsAreVersion4Uuids) {
  // The third group must start with the version digit 4 and the fourth with 8, 9, a or b, the
  // variant bits. `regex_match` needs the whole string to fit, so uppercase digits, braces or
  // extra characters fail.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = dp::new_preset_id();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  // The set drops repeats, so it reaches 200 only if every id was different.
  EXPECT_EQ(seen.size(), 200u);
}

TEST(PresetRecord, NameEscapes) {
  struct Case {
    std::string name, written;
  };
  const Case cases[] = {
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"line\nbreak\ttab\r\b\f", R"("line\nbreak\ttab\r\b\f")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {"a/b", R"("a/b")"},
      {"键盘预设", "\"键盘预设\""},
      {"", R"("")"},
  };
  for (const Case& c : cases) {
    // The optional members are left unset, which is why the expected text has null for the serial
    // number, the layers and the key settings.
    dp::DevicePreset p;
    p.id = "x";
    p.name = c.name;
    p.device.device_name = "Zendra";
    EXPECT_EQ(dp::to_file_text(p), R"({"id":"x","name":)" + c.written +
                                       R"(,"device":{"device_name":"Zendra","serial_number":null},)"
                                       R"("config":{"key_layers":null,"key_configs":null}})")
        << c.written;
  }
}

TEST(PresetRecord, ReadingRules) {
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  // The closing brace is left off so that a case can either end the object there, leaving out
  // `rt_enabled`, or append that member first.
  const std::string k = R"({"press_percentage":16,"release_percentage":16,"dead_zone":30,"release_dead_zone":0)";
  // `error` need only be a part of the message. An array must have its full length, so a key
  // setting `[1,2,3,4]` is refused while `[1,2,3,4,null]` reads; an object may omit its optional
  // members, and an unknown member such as `extra` is ignored. Numbers are held to their type:
  // 4294967295 is the largest u32 and reads, while 4294967296, -1 and 16.0 are refused.
  const Case cases[] = {
      {preset_text(), ""},
      {R"(["i","n",["Zendra",null],[null,null]])", ""},
      {R"(["i","n",["Zendra",null]])", "invalid length 3, expected struct DevicePreset with 4 elements"},
      {R"(["i","n",["Zendra",null],[null,null],1])", "expected fewer elements"},
      {R"(["i","n",["Zendra"],[null,null]])", "struct DevicePresetInfo with 2 elements"},
      {R"(["i","n",["Zendra",null],[null]])", "struct DevicePresetConfig with 2 elements"},
      {preset_text(R"({"key_layers":[[]],"key_configs":null})"), "struct KeyLayer with 1 element"},
      {preset_text(R"({"key_layers":[],"key_configs":[[1,2,3,4]]})"), "struct KeyConfig with 5 elements"},
      {preset_text(R"({"key_layers":[],"key_configs":[[1,2,3,4,null]]})"), ""},
      {R"({"name":"n","device":{"device_name":"Zendra"},"config":{}})", "missing field `id`"},
      {R"({"id":"i","name":"n","device":{},"config":{}})", "missing field `device_name`"},
      {R"({"id":"i","name":"n","device":{"device_name":"Kestrin","serial_number":"SN1"},"config":{},"extra":[1,{}]})",
       ""},
      {R"({"id":5,"name":"n","device":{"device_name":"Z"},"config":{}})",
       "invalid type: integer `5`, expected a string"},
      {preset_text(R"({"key_layers":[{"keys":[]}],"key_configs":[)" + k + "}]}"), ""},
      {preset_text(
           R"({"key_configs":[{"press_percentage":16.0,"release_percentage":16,"dead_zone":30,"release_dead_zone":0}]})"),
       "invalid type: floating point `16.0`, expected u32"},
      {preset_text(
           R"({"key_configs":[{"press_percentage":-1,"release_percentage":16,"dead_zone":30,"release_dead_zone":0}]})"),
       "invalid value: integer `-1`, expected u32"},
      {preset_text(
           R"({"key_configs":[{"press_percentage":4294967296,"release_percentage":16,"dead_zone":30,"release_dead_zone":0}]})"),
       "invalid value: integer `4294967296`, expected u32"},
      {preset_text(
           R"({"key_configs":[{"press_percentage":4294967295,"release_percentage":16,"dead_zone":30,"release_dead_zone":0}]})"),
       ""},
      {preset_text(R"({"key_configs":[)" + k + R"(,"rt_enabled":1}]})"), "expected a boolean"},
      {preset_text(R"({"key_configs":{}})"), "expected a sequence"},
      {preset_text(R"({"key_layers":[{"keys":[{"t":"Joystick","c":1}]}]})"), "Joystick"},
      {preset_text(R"({"key_layers":[{"keys":[{"t":"Keyboard","c":165}]}]})"), "invalid value: 165"},
      {preset_text(R"({"key_layers":[{"keys":[{"t":"Mouse"}]}]})"), "missing field `c`"},
      {preset_text(R"({"key_layers":[{"keys":[{"t":"Media","c":256}]}]})"), "expected u8"},
      {R"("preset")", "expected struct DevicePreset"},
  };
  for (const Case& c : cases) {
    // Each case goes through both readers, which must agree. `Json::parse` throws on malformed
    // text, so a case in this table has to be well-formed JSON; broken texts belong in
    // `TextLayout`.
    const auto value = dp::from_json(Json::parse(c.text));
    const auto text = dp::from_file_text(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(value.has_value()) << c.text << "\n" << value.error();
      ASSERT_TRUE(text.has_value()) << c.text << "\n" << text.error();
      EXPECT_EQ(*value, *text);
    } else {
      ASSERT_FALSE(value.has_value()) << c.text;
      EXPECT_NE(value.error().find(c.error), std::string::npos) << c.text << "\n" << value.error();
      ASSERT_FALSE(text.has_value()) << c.text;
      EXPECT_NE(text.error().find(c.error), std::string::npos) << c.text << "\n" << text.error();
    }
  }
}

TEST(PresetRecord, ArrayFormReadsLikeObjectForm) {
  // The members stand in reverse or mixed order at each level, so reading has to go by name.
  const auto object = dp::from_file_text(
      R"({"config":{"key_configs":[{"rt_enabled":false,"dead_zone":3,"release_dead_zone":4,"press_percentage":1,"release_percentage":2}],)"
      R"("key_layers":[{"keys":[{"c":4,"t":"Keyboard"},{"t":"None"}]}]},"device":{"serial_number":"S","device_name":"D"},"name":"n","id":"i"})");
  // The five opening brackets after the device are, from the outside in, the config, its list of
  // layers, one layer, that layer's keys and the first key. The second key is an object, so both
  // forms may be mixed in one text.
  const auto array = dp::from_file_text(R"(["i","n",["D","S"],[[[[["Keyboard",4],{"t":"None"}]]],[[1,2,3,4,false]]]])");
  ASSERT_TRUE(object.has_value()) << object.error();
  ASSERT_TRUE(array.has_value()) << array.error();
  EXPECT_EQ(*object, *array);
  // Ties the positions to the names: `press_percentage` 1, `release_percentage` 2, `dead_zone` 3,
  // `release_dead_zone` 4.
  EXPECT_EQ(object->config.key_configs->at(0), (dp::KeyConfig{1, 2, 3, 4, false}));
  EXPECT_EQ(object->device.serial_number, std::optional<std::string>("S"));
}

TEST(PresetRecord, AbsentAndNullOptionalsAreAbsentAndWrittenAsNull) {
  const auto p = dp::from_file_text(
      R"({"id":"i","name":"n","device":{"device_name":"Z"},"config":{"key_configs":[{"press_percentage":1,"release_percentage":2,"dead_zone":3,"release_dead_zone":4}]}})");
  ASSERT_TRUE(p.has_value()) << p.error();
  EXPECT_FALSE(p->device.serial_number.has_value());
  EXPECT_FALSE(p->config.key_layers.has_value());
  EXPECT_FALSE(p->config.key_configs->at(0).rt_enabled.has_value());
  // Members absent from the input are still written, as null and in the fixed order, so the text
  // written is longer than the one read.
  EXPECT_EQ(
      dp::to_file_text(*p),
      R"({"id":"i","name":"n","device":{"device_name":"Z","serial_number":null},"config":{"key_layers":null,)"
      R"("key_configs":[{"press_percentage":1,"release_percentage":2,"dead_zone":3,"release_dead_zone":4,"rt_enabled":null}]}})");
}

TEST(PresetRecord, RepeatedMembersRefusedInTextsLastWinsInValues) {
  // One repeat at each depth: preset, device, config and key. A repeat counts even when the first
  // value is null, or when both values are the same, as with the two `t` members.
  const std::string texts[] = {
      R"({"id":"a","id":"b","name":"n","device":{"device_name":"Z"},"config":{}})",
      R"({"id":"a","name":"n","device":{"device_name":"Z","device_name":"Y"},"config":{}})",
      R"({"id":"a","name":"n","device":{"device_name":"Z"},"config":{"key_layers":null,"key_layers":[]}})",
      R"({"id":"a","name":"n","device":{"device_name":"Z"},"config":{"key_layers":[{"keys":[{"t":"None","t":"None"}]}]}})",
  };
  for (const std::string& t : texts) {
    const auto r = dp::from_file_text(t);
    ASSERT_FALSE(r.has_value()) << t;
    EXPECT_NE(r.error().find("duplicate field"), std::string::npos) << r.error();
  }
  // An argument arrives parsed: the parser has already kept the later value.
  const auto value = dp::from_json(Json::parse(texts[0]));
  ASSERT_TRUE(value.has_value()) << value.error();
  EXPECT_EQ(value->id, "b");
}

TEST(PresetRecord, TextLayout) {
  const std::string good = preset_text();
  struct Case {
    std::string text;
    bool reads;
  };
  // Whitespace may surround or indent the object, but nothing else may follow it. `Json::parse` by
  // itself skips a leading byte-order mark, so the refusal of that case has to come from
  // `from_file_text`. The 0xFF byte can't occur in UTF-8; it sits in an ordinary literal because
  // raw strings don't process escapes.
  const Case cases[] = {
      {good, true},
      {"\n\t " + good + " \r\n", true},
      {"{\n  \"id\": \"i\",\n  \"name\": \"n\",\n  \"device\": {\n    \"device_name\": \"Zendra\"\n  },\n  \"config\": "
       "{}\n}\n",
       true},
      {"\xEF\xBB\xBF" + good, false},
      {"", false},
      {"   ", false},
      {good + good, false},
      {good + " 1", false},
      {good.substr(0, good.size() - 1), false},
      {R"({"id":"i)"
       "\xFF"
       R"(","name":"n","device":{"device_name":"Z"},"config":{}})",
       false},
      {R"({"id":"i","name":"n","device":{"device_name":"Z"},"config":{}} // note)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(dp::from_file_text(c.text).has_value(), c.reads) << c.text;
}

}  // namespace
