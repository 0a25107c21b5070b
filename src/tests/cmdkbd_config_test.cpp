// The keyboard configuration as the raw editor's TOML document.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "cmdkbd/config.hpp"
#include "kestrin/record/json.hpp"

namespace {

using kestrin_configurator::cmdkbd::Config;
using kestrin_configurator::cmdkbd::from_toml_text;
using kestrin_configurator::cmdkbd::to_toml_text;

// Shared baseline of the tests below. The dereference relies on try_from accepting a
// default-constructed record.
Config defaults() { return Config{*tallowmir::config::Device::try_from(tallowmir::cbor::Device{})}; }

// Resuming at `at + 1` counts overlapping matches too: four line feeds in a row hold "\n\n\n"
// twice.
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(CmdkbdConfigTest, DefaultDocumentLayout) {
  const std::string text = to_toml_text(defaults());
  // Runs on into the second [[key.keys]] header, which pins both the field order of key 0 and the
  // single empty line between two entries.
  const std::string head =
      "[key]\n"
      "jitters_elimination_time = 120\n"
      "high_reportrate = true\n"
      "key_proof = true\n"
      "auto_calibration = true\n"
      "hall_filter = 1\n"
      "max_brightness = 50\n"
      "\n"
      "[[key.keys]]\n"
      "press_percentage = 16\n"
      "release_percentage = 16\n"
      "dead_zone = 30\n"
      "release_dead_zone = 0\n"
      "rt_enabled = true\n"
      "\n"
      "[[key.keys]]\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  const std::string tail = "\n\n[key.led_color]\nred = 255\ngreen = 255\nblue = 255\n";
  // Stops the test before the unsigned subtraction below could wrap and make substr throw.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

  EXPECT_EQ(count(text, "[[key.keys]]\n"), 64u);
  EXPECT_EQ(count(text, "[[key.normal_layer]]\n"), 64u);
  EXPECT_EQ(count(text, "[[key.fn_layer]]\n"), 64u);
  // 3 * 64 layer and key headers plus [key.led_color] make 193; [key] opens the text and has
  // nothing before it. A double bracket counts once, since its second "[" follows no line feed.
  EXPECT_EQ(count(text, "\n["), 193u);    // every header but the first follows a line feed
  EXPECT_EQ(count(text, "\n\n["), 193u);  // ... and one empty line
  EXPECT_EQ(count(text, "\n\n\n"), 0u);

  // Sections in order: keys, normal layer, fn layer, colour.
  const auto keys = text.find("[[key.keys]]");
  const auto normal = text.find("[[key.normal_layer]]");
  const auto fn = text.find("[[key.fn_layer]]");
  const auto colour = text.find("[key.led_color]");
  EXPECT_LT(keys, normal);
  // Comparing the last header of one array with the first of the next shows that the arrays do not
  // interleave, which the first positions alone would not.
  EXPECT_LT(text.rfind("[[key.keys]]"), normal);
  EXPECT_LT(text.rfind("[[key.normal_layer]]"), fn);
  EXPECT_LT(text.rfind("[[key.fn_layer]]"), colour);
  // The closing empty line is part of the comparison, so an additional entry after `c` would fail
  // it.
  const std::string normal0 = "[[key.normal_layer]]\nt = \"Keyboard\"\nc = 41\n\n";
  const std::string fn0 = "[[key.fn_layer]]\nt = \"Keyboard\"\nc = 53\n\n";
  EXPECT_EQ(text.substr(normal, normal0.size()), normal0);
  EXPECT_EQ(text.substr(fn, fn0.size()), fn0);
  // Key 13 of the Fn layer is unassigned: only its tag.
  std::size_t at = fn;
  // `at` starts on entry 0 and `at + 1` steps past the current header, so 13 searches end on index
  // 13.
  for (int i = 0; i < 13; ++i) at = text.find("[[key.fn_layer]]", at + 1);
  EXPECT_EQ(text.substr(at, 30), "[[key.fn_layer]]\nt = \"None\"\n\n[");

  auto back = from_toml_text(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, defaults());
}

TEST(CmdkbdConfigTest, EditedRecordRoundTrips) {
  Config c = defaults();
  // The last slot, with 0 and 255 as the ends of the u8 range; an index or width error would show
  // up here.
  c.key.keys[63] = {200, 1, 0, 255, false};
  c.key.normal_layer[5] = kestrin::keycode::KeyValue::mouse(3);
  // Fn key 0 has a `c` by default, so this entry must shrink to its tag and still read back as
  // none.
  c.key.fn_layer[0] = kestrin::keycode::KeyValue::none();
  // The largest u16; the reader refuses 65536 in the test below.
  c.key.jitters_elimination_time = 65535;
  c.key.led_color = {1, 2, 3};
  auto back = from_toml_text(to_toml_text(c));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, c);
}

// Replaces the first occurrence of `from` in the default document.
std::string edited(const std::string& from, const std::string& to) {
  // EXPECT rather than ASSERT, because ASSERT needs a function returning void. A missing `from` is
  // reported with its text before replace throws on npos.
  std::string text = to_toml_text(defaults());
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

// The default document with the last `n` [[key.keys]] sections removed (n < 0: one added).
std::string with_keys(int delta) {
  std::string text = to_toml_text(defaults());
  const std::string section =
      "[[key.keys]]\npress_percentage = 16\nrelease_percentage = 16\ndead_zone = 30\n"
      "release_dead_zone = 0\nrt_enabled = true\n\n";
  const auto at = text.find(section);
  // Any negative delta adds exactly one section, in front of the first, so -1 gives 65 keys.
  if (delta < 0) return text.insert(at, section);
  // Each pass searches again and erases the first match, so a delta of 1 leaves 63 keys.
  for (int i = 0; i < delta; ++i) text.erase(text.find(section), section.size());
  return text;
}

TEST(CmdkbdConfigTest, ReaderAcceptsOtherLayoutsAndRefusesFaults) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::string> complaint;  // none: accepted
  };
  // Surplus input is tolerated: unknown entries, a 65th key, a fourth colour component. The root
  // entry goes in front of [key], and led_color directly behind it, because TOML assigns a bare
  // entry to the table header above it.
  const std::vector<Case> cases{
      {"extra entry in key", edited("hall_filter = 1\n", "hall_filter = 1\ncomment = \"x\"\n"), std::nullopt},
      {"extra entry in a key", edited("rt_enabled = true\n", "rt_enabled = true\ncomment = \"x\"\n"), std::nullopt},
      {"extra root entry", "title = 1\n" + to_toml_text(defaults()), std::nullopt},
      {"65 keys", with_keys(-1), std::nullopt},
      {"colour as array",
       edited("[key.led_color]\nred = 255\ngreen = 255\nblue = 255\n", "")
           .insert(std::string("[key]\n").size(), "led_color = [255, 255, 255, 9]\n"),
       std::nullopt},
      {"empty", "", "missing field `key`"},
      {"63 keys", with_keys(1), "invalid length 63, expected an array of size 64"},
      {"no hall_filter", edited("hall_filter = 1\n", ""), "missing field `hall_filter`"},
      {"no rt_enabled", edited("rt_enabled = true\n", ""), "missing field `rt_enabled`"},
      {"hall_filter 256", edited("hall_filter = 1\n", "hall_filter = 256\n"),
       "invalid value: integer `256`, expected u8"},
      {"press -1", edited("press_percentage = 16\n", "press_percentage = -1\n"),
       "invalid value: integer `-1`, expected u8"},
      {"jet 65536", edited("jitters_elimination_time = 120\n", "jitters_elimination_time = 65536\n"), "expected u16"},
      {"rt_enabled 1", edited("rt_enabled = true\n", "rt_enabled = 1\n"), "expected a boolean"},
      {"float for integer", edited("hall_filter = 1\n", "hall_filter = 1.0\n"), "invalid type"},
      {"key as a number", "key = 5\n", "expected struct Device"},
      {"key as short array", "key = [1, 2]\n", "expected an array of size 64"},
      {"keyboard without c", edited("t = \"Keyboard\"\nc = 41\n", "t = \"Keyboard\"\n"), "missing field `c`"},
      {"duplicate key", edited("hall_filter = 1\n", "hall_filter = 1\nhall_filter = 2\n"), "TOML parse error at line"},
  };
  for (const auto& c : cases) {
    auto r = from_toml_text(c.text);
    if (!c.complaint) {
      EXPECT_TRUE(r) << c.what << ": " << (r ? "" : r.error());
      if (r) {
        // The document with 65 keys also has to end up with 64.
        EXPECT_EQ(r->key.keys.size(), 64u);
      }
      continue;
    }
    ASSERT_FALSE(r) << c.what;
    // A substring match, since the message also carries the position of the fault.
    EXPECT_NE(r.error().find(*c.complaint), std::string::npos) << c.what << ": " << r.error();
  }
}

TEST(CmdkbdConfigTest, PositionOfAFaultIsShown) {
  auto r = from_toml_text(edited("hall_filter = 1\n", "hall_filter = 256\n"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("TOML parse error at line 6, column 15", 0), 0u) << r.error();
}

TEST(CmdkbdConfigTest, WholeRecordInline) {
  // The page form as one inline table, written from its JSON form.
  const auto j = kestrin::record::to_json(defaults().key);
  std::string inline_text = "key = { ";
  bool first = true;
  for (const auto& [name, value] : j.items()) {
    // The comma goes before each entry except the first, as TOML 1.0 allows no trailing comma in
    // an inline table.
    if (!first) inline_text += ", ";
    first = false;
    // The rewriting is purely textual: {"red":255,"green":255} becomes { red = 255, green = 255 }.
    // Only a quoted name followed by a colon loses its quotes, so string values keep theirs. It
    // would break on a string value containing a comma or a brace.
    std::string v = value.dump();
    // JSON objects and arrays become inline tables and arrays: "k": v -> k = v.
    v = std::regex_replace(v, std::regex("\"([a-z_]+)\":"), "$1 = ");
    v = std::regex_replace(v, std::regex(","), ", ");
    v = std::regex_replace(v, std::regex("\\{"), "{ ");
    v = std::regex_replace(v, std::regex("\\}"), " }");
    inline_text += name + " = " + v;
  }
  inline_text += " }\n";
  auto r = from_toml_text(inline_text);
  // The whole document is a single long line, so the message is cut to 400 characters in case it
  // quotes that line.
  ASSERT_TRUE(r) << r.error().substr(0, 400);
  EXPECT_EQ(*r, defaults());
}

}  // namespace
