// TOML forms: the compact layout and the lenient reader.

#include <gtest/gtest.h>

#include <string>

#include "kestrin/record/toml.hpp"
#include "support/default_3k_toml.hpp"
#include "test_records.hpp"

namespace {

using namespace kestrin::record;

// A configuration shaped like the 3-key document: a key table with an array of tables and a
// light table with an array of tables and a sub-table.
struct Key3 {
  // The length is part of the format: fewer than three entries are an error, while entries past
  // the third are skipped.
  std::array<rectest::KeyConfig, 3> keys{};
  std::array<kestrin::keycode::KeyCode, 6> side_btn{};
  std::uint16_t jitters_elimination_time = 0;
  bool continuous_report = false;
  bool kalman_filter = false;
  bool operator==(const Key3&) const = default;
};
// Unlike rectest::Light this has no low_speed_color, so its TOML ends with the array of tables.
struct Light3 {
  std::array<rectest::Rgb, 3> led_colors{};
  rectest::Mode lighting_mode = rectest::Mode::Off;
  std::uint8_t max_brightness = 0;
  std::uint16_t sleep_time = 0;
  bool operator==(const Light3&) const = default;
};
struct Config3 {
  Key3 key;
  Light3 light;
  bool operator==(const Config3&) const = default;
};

}  // namespace

template <>
struct kestrin::record::Describe<Key3> {
  // The name is that of the record in complaints, "expected struct Key", and has no need to match
  // the C++ type.
  static constexpr std::string_view name = "Key";
  // This order is also that of the array form used below: the keys, the side button codes, the
  // time, then the two flags.
  static constexpr auto fields = std::make_tuple(field("keys", &Key3::keys), field("side_btn", &Key3::side_btn),
                                                 field("jitters_elimination_time", &Key3::jitters_elimination_time),
                                                 field("continuous_report", &Key3::continuous_report),
                                                 field("kalman_filter", &Key3::kalman_filter));
};
template <>
struct kestrin::record::Describe<Light3> {
  static constexpr std::string_view name = "Light";
  static constexpr auto fields =
      std::make_tuple(field("led_colors", &Light3::led_colors), field("lighting_mode", &Light3::lighting_mode),
                      field("max_brightness", &Light3::max_brightness), field("sleep_time", &Light3::sleep_time));
};
template <>
struct kestrin::record::Describe<Config3> {
  static constexpr std::string_view name = "Config";
  static constexpr auto fields = std::make_tuple(field("key", &Config3::key), field("light", &Config3::light));
};

namespace {

using kestrin::keycode::KeyCode;

// Builds by hand the value that support::kDefault3kToml spells out, so the two must be changed
// together.
Config3 default3() {
  Config3 c;
  const KeyCode codes[] = {KeyCode::Z, KeyCode::X, KeyCode::C};
  // Only the first code of each key is given and the other five become 0. The Z key is therefore
  // written as key_data = [29, 0, 0, 0, 0, 0], a line that the tests below search for.
  for (int i = 0; i < 3; ++i) c.key.keys[i] = rectest::KeyConfig{10, 10, 20, {codes[i]}};
  c.key.side_btn = {KeyCode::Escape, KeyCode::None, KeyCode::None, KeyCode::None, KeyCode::None, KeyCode::None};
  c.key.jitters_elimination_time = 15;
  c.key.kalman_filter = true;
  c.light.led_colors.fill(rectest::Rgb{255, 255, 255});
  c.light.lighting_mode = rectest::Mode::Solid;
  c.light.max_brightness = 50;
  c.light.sleep_time = 120;
  return c;
}

TEST(RecordToml, CompactLayout) {
  // The text is compared in both directions: writing must give exactly this document, and reading
  // it must give back the same value.
  EXPECT_EQ(to_toml_text(default3()), support::kDefault3kToml);
  auto back = from_toml_text<Config3>(support::kDefault3kToml);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, default3());

  // A sub-table comes after the arrays of tables that precede it in field order.
  rectest::Light l;
  // The text starts directly with the first header, with no blank line before it.
  EXPECT_EQ(to_toml_text(rectest::Config{{}, l}).substr(0, 6), "[key]\n");
  const std::string text = to_toml_text(rectest::Config{});
  // Plain values come first in a table, although led_colors is the first field of Light: once
  // [[light.led_colors]] is open, a sleep_time line would belong to the colour. A blank line
  // separates the two.
  EXPECT_NE(text.find("sleep_time = 0\n\n[[light.led_colors]]"), std::string::npos);
  const std::string tail = "blue = 0\n\n[light.low_speed_color]\nred = 0\ngreen = 0\nblue = 0\n";
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

// Changes only the first match. A pattern that isn't found fails the test, as the case would
// otherwise run on the unchanged document and prove nothing. The second check keeps s.replace from
// throwing on npos.
std::string replace(std::string s, const std::string& from, const std::string& to) {
  const auto at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

TEST(RecordToml, LenientReader) {
  const std::string d = support::kDefault3kToml;
  // Adds a fourth key whose content fits no KeyConfig. It is accepted because entries beyond the
  // array's length are passed over without being read as records.
  const std::string four_keys = replace(d, "[light]", "[[key.keys]]\nanything = \"at all\"\n\n[light]");
  struct Case {
    std::string text;
    std::string complaint;  // the message at the end of the error; empty: accepted
  };
  // Most rows change one line of the default document. Numbers are strict in type and range: 10.0
  // is no u8, and 65536 is one more than a u16 holds. With [[light]] the value is an array of one
  // table, so it is read in array form, and that table lands on led_colors, which wants an array
  // of length 3. A date in place of the key table counts as a map without the wanted fields, hence
  // "missing field `keys`" and no type complaint.
  const Case cases[] = {
      {"extra = { a = 1 }\n[other.table]\nx = [1, 2]\n" + d, ""},
      {replace(d, "kalman_filter = true", "kalman_filter = true\nunknown = 1.5"), ""},
      {four_keys, ""},
      {replace(d, "key_data = [29, 0, 0, 0, 0, 0]", "key_data = [0x1D, 0, 0, 0, 0, 0, 7]"), ""},
      {replace(d, "key_data = [29, 0, 0, 0, 0, 0]", "key_data = [29]"),
       "invalid length 1, expected an array of length 6"},
      {replace(d, "key_data = [29, 0, 0, 0, 0, 0]", "key_data = [165, 0, 0, 0, 0, 0]"),
       "invalid value: 165, expected one of: "},
      {replace(d, "key_data = [29, 0, 0, 0, 0, 0]", "key_data = [224, 0, 0, 0, 0, 0]"), ""},
      {replace(d, "press_percentage = 10", "press_percentage = 256"), "invalid value: integer `256`, expected u8"},
      {replace(d, "press_percentage = 10", "press_percentage = -1"), "invalid value: integer `-1`, expected u8"},
      {replace(d, "press_percentage = 10", "press_percentage = 10.0"),
       "invalid type: floating point `10.0`, expected u8"},
      {replace(d, "press_percentage = 10", "press_percentage = \"10\""), "invalid type: string \"10\", expected u8"},
      {replace(d, "sleep_time = 120", "sleep_time = 65536"), "invalid value: integer `65536`, expected u16"},
      {replace(d, "continuous_report = false", "continuous_report = 1"),
       "invalid type: integer `1`, expected a boolean"},
      {replace(d, "lighting_mode = 3", "lighting_mode = 4"), "invalid value: 4, expected one of: 0, 1, 2, 3"},
      {replace(d, "sleep_time = 120\n", ""), "missing field `sleep_time`"},
      {"", "missing field `key`"},
      {d.substr(0, d.find("[light]")), "missing field `light`"},
      {replace(d, "[light]", "[[light]]"), "invalid type: map, expected an array of length 3"},
      {"key = 5\n" + d.substr(d.find("[light]")), "invalid type: integer `5`, expected struct Key"},
      {"key = 1979-05-27T07:32:00Z\n" + d.substr(d.find("[light]")), "missing field `keys`"},
      {"key = [[[10, 10, 20, [29, 0, 0, 0, 0, 0]], [10, 10, 20, [27, 0, 0, 0, 0, 0]], "
       "[10, 10, 20, [6, 0, 0, 0, 0, 0]]], [41, 0, 0, 0, 0, 0], 15, false, true, \"extra\"]\n" +
           d.substr(d.find("[light]")),
       ""},
      {"key = [[], [41, 0, 0, 0, 0, 0], 15, false]\n" + d.substr(d.find("[light]")),
       "invalid length 0, expected an array of length 3"},
      {"key = { keys = [[1, 2, 3, [0, 0, 0, 0, 0, 0]], [1, 2, 3, [0, 0, 0, 0, 0, 0]], { press_percentage = 1, "
       "release_percentage = 2, dead_zone = 3, key_data = [0, 0, 0, 0, 0, 0] }], side_btn = [0, 0, 0, 0, 0, 0], "
       "jitters_elimination_time = 0, continuous_report = false }\n" +
           d.substr(d.find("[light]")),
       "missing field `kalman_filter`"},
      {"key = 1\nkey = 2\n", "cannot redefine"},
  };
  for (const auto& c : cases) {
    auto r = from_toml_text<Config3>(c.text);
    if (c.complaint.empty()) {
      EXPECT_TRUE(r) << c.text << "\n -> " << r.error();
    } else {
      ASSERT_FALSE(r) << c.text;
      // The complaint is searched for and not compared whole, because the error may begin with the
      // place and the quoted line.
      EXPECT_NE(r.error().find(c.complaint), std::string::npos) << r.error();
    }
  }
}

TEST(RecordToml, ErrorsShowTheirPlace) {
  // The replaced value starts at column 14, as "sleep_time = " takes 13 characters, and its five
  // digits get five carets. The bars are indented to fit the two digits of line number 28.
  const std::string text = replace(support::kDefault3kToml, "sleep_time = 120", "sleep_time = 65536");
  auto r = from_toml_text<Config3>(text);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "TOML parse error at line 28, column 14\n"
            "   |\n"
            "28 | sleep_time = 65536\n"
            "   |              ^^^^^\n"
            "invalid value: integer `65536`, expected u16");
  // Missing at the root: no place to show.
  auto e = from_toml_text<Config3>("");
  // Stops here if the read succeeded, as there would be no error to compare.
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), "missing field `key`");
  // An array that is never closed is a fault in the TOML itself. Only the start of the message is
  // checked, since the rest is the parser's own wording.
  auto s = from_toml_text<Config3>("key = [1,\n");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().rfind("TOML parse error at line ", 0), 0u) << s.error();
}

TEST(RecordToml, DeepNestingIsRefused) {
  // The brackets are balanced, so the text is well formed and its depth of 1000 is what sets it
  // apart.
  std::string deep = "key = " + std::string(1000, '[') + std::string(1000, ']') + "\n";
  auto r = from_toml_text<Config3>(deep);
  ASSERT_FALSE(r);
  // The same depth with inline tables: a thousand times "{ a = ", then the value 1 and as many
  // closing braces. Arrays and tables are tested apart because both can nest without end.
  std::string tables = "key = ";
  for (int i = 0; i < 1000; ++i) tables += "{ a = ";
  tables += "1" + std::string(1000, '}');
  EXPECT_FALSE(from_toml_text<Config3>(tables));
}

}  // namespace
