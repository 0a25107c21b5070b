// Key codes and key values in JSON values, JSON text and TOML.

#include <gtest/gtest.h>

#include <string>

#include "kestrin/keyvalue.hpp"
#include "kestrin/record/debug_text.hpp"
#include "kestrin/record/json.hpp"
#include "kestrin/record/toml.hpp"

namespace {

using namespace kestrin::record;
using kestrin::keycode::KeyCode;
using kestrin::keycode::KeyValue;
using nlohmann::ordered_json;

// A TOML document is a table at its root, so a key value needs a record around it to be read from
// or written to TOML.
struct Layer {
  KeyValue key;
  bool operator==(const Layer&) const = default;
};

}  // namespace

template <>
struct kestrin::record::Describe<Layer> {
  static constexpr std::string_view name = "Layer";
  static constexpr auto fields = std::make_tuple(field("key", &Layer::key));
};

namespace {

// Builds the tail of the complaint about an unassigned key code: the codes 0 to 164 and 224 to 251
// in rising order, joined by ", ". The separator goes before each code but the first, so none is
// left over at the end.
std::string all_codes() {
  std::string s;
  // The counter is an int because an eight-bit one would wrap from 255 to 0 and never reach 256.
  for (int c = 0; c < 256; ++c)
    if (c <= 164 || (c >= 224 && c <= 251)) s += (s.empty() ? "" : ", ") + std::to_string(c);
  return s;
}

TEST(RecordKeyCode, ReadAndWrittenAsNumbers) {
  EXPECT_EQ(to_json(KeyCode::LCtrl).dump(), "224");
  EXPECT_EQ(to_json(KeyCode::None).dump(), "0");
  // Debug text shows the code's name, while JSON carries only its number.
  EXPECT_EQ(debug_text(KeyCode::KpEnter), "KpEnter");
  const std::string list = all_codes();
  // Checks the helper itself: 165 codes from 0 to 164 and 28 from 224 to 251 make 193, which is
  // one more than the commas between them.
  EXPECT_EQ(std::count(list.begin(), list.end(), ',') + 1, 193);
  // Two checks run in turn. A number outside 0 to 255 fails as a u8, and the message calls it
  // "integer `256`". A number that fits but has no key code, such as 165 or 200 in the gap or 252
  // past the end, gets the list of codes instead.
  const std::pair<const char*, std::string> cases[] = {
      {"224", ""},
      {"0", ""},
      {"165", "invalid value: 165, expected one of: " + list},
      {"200", "invalid value: 200, expected one of: " + list},
      {"252", "invalid value: 252, expected one of: " + list},
      {"256", "invalid value: integer `256`, expected u8"},
      {"-1", "invalid value: integer `-1`, expected u8"},
      {"\"A\"", "invalid type: string \"A\", expected u8"},
  };
  for (const auto& [text, complaint] : cases) {
    // Going through a parsed value and not through text keeps positions out of the messages, so
    // they can be compared whole.
    auto r = from_json<KeyCode>(ordered_json::parse(text));
    if (complaint.empty())
      EXPECT_TRUE(r) << text;
    else
      EXPECT_EQ(r ? std::string("accepted") : r.error(), complaint);
  }
  // TOML allows hexadecimal integers, and 0x1D is 29, the code of Z. The inline table is read just
  // like a [key] table.
  auto hex = from_toml_text<Layer>("key = { t = \"Keyboard\", c = 0x1D }");
  ASSERT_TRUE(hex) << hex.error();
  EXPECT_EQ(hex->key, KeyValue::keyboard(KeyCode::Z));
}

// The tag `t` is written first and the content `c` second. The None variant has no content and
// leaves `c` out instead of writing null, in TOML as well as in JSON. A keyboard key writes its
// code as a number but prints its name in debug text: A is 4 in the one and A in the other.
TEST(RecordKeyValue, WrittenForms) {
  EXPECT_EQ(to_json(KeyValue::media(205)).dump(), R"({"t":"Media","c":205})");
  EXPECT_EQ(to_json(KeyValue::none()).dump(), R"({"t":"None"})");
  EXPECT_EQ(to_json(KeyValue::keyboard(KeyCode::A)).dump(), R"({"t":"Keyboard","c":4})");
  EXPECT_EQ(to_toml_text(Layer{KeyValue::mouse(3)}), "[key]\nt = \"Mouse\"\nc = 3\n");
  EXPECT_EQ(to_toml_text(Layer{KeyValue::none()}), "[key]\nt = \"None\"\n");
  EXPECT_EQ(debug_text(KeyValue::keyboard(KeyCode::A)), "Keyboard(A)");
  EXPECT_EQ(debug_text(KeyValue::custom(1)), "Custom(1)");
  EXPECT_EQ(debug_text(KeyValue::none()), "None");
  // In the multi-line form the content of a variant gets a line of its own with a trailing comma,
  // like the fields of a record.
  EXPECT_EQ(debug_text_pretty(Layer{KeyValue::media(7)}), "Layer {\n    key: Media(\n        7,\n    ),\n}");
}

TEST(RecordKeyValue, ReadingRules) {
  const std::string unknown = ", expected one of `None`, `Keyboard`, `Custom`, `Mouse`, `Media`";
  // Rows that expect a complaint leave `want` as {}, since it is compared only when the complaint
  // is empty.
  struct Case {
    std::string json;
    std::string complaint;  // empty: reads as `want`
    KeyValue want;
  };
  // The tag and the content may come in either order, and other keys are skipped. None accepts a
  // missing or null `c` but refuses 0. The array form needs exactly two entries, so even None must
  // be written with its null. A custom value may be any u8, hence 200 passes there but would fail
  // as a keyboard code. Variant names are matched exactly, including case and trailing blanks.
  const Case cases[] = {
      {R"({"c":4,"t":"Keyboard"})", "", KeyValue::keyboard(KeyCode::A)},
      {R"({"t":"Keyboard","c":4})", "", KeyValue::keyboard(KeyCode::A)},
      {R"({"t":"Mouse","x":[1,2],"c":2})", "", KeyValue::mouse(2)},
      {R"({"t":"None"})", "", KeyValue::none()},
      {R"({"t":"None","c":null})", "", KeyValue::none()},
      {R"({"c":null,"t":"None"})", "", KeyValue::none()},
      {R"({"t":"None","c":0})", "invalid type: integer `0`, expected unit variant KeyValue::None", {}},
      {R"({"t":"Keyboard"})", "missing field `c`", {}},
      {R"({"c":4})", "missing field `t`", {}},
      {R"({})", "missing field `t`", {}},
      {R"({"x":1})", "missing field `t`", {}},
      {R"({"t":"Keyboard","c":165})", "invalid value: 165, expected one of: " + all_codes(), {}},
      {R"({"c":165,"t":"Keyboard"})", "invalid value: 165, expected one of: " + all_codes(), {}},
      {R"({"t":"Custom","c":256})", "invalid value: integer `256`, expected u8", {}},
      {R"({"t":"Custom","c":200})", "", KeyValue::custom(200)},
      {R"({"t":"Custom","c":"1"})", "invalid type: string \"1\", expected u8", {}},
      {R"({"t":"keyboard","c":4})", "unknown variant `keyboard`" + unknown, {}},
      {R"({"t":"Keyboard ","c":4})", "unknown variant `Keyboard `" + unknown, {}},
      {R"({"t":1,"c":4})", "invalid type: integer `1`, expected variant identifier", {}},
      {R"({"t":{"Mouse":null},"c":1})", "", KeyValue::mouse(1)},
      {R"(["Keyboard",4])", "", KeyValue::keyboard(KeyCode::A)},
      {R"(["None",null])", "", KeyValue::none()},
      {R"(["None"])", "invalid length 1, expected adjacently tagged enum KeyValue", {}},
      {R"([])", "invalid length 0, expected adjacently tagged enum KeyValue", {}},
      {R"([4,4])", "invalid type: integer `4`, expected variant identifier", {}},
      {R"(["Media",1,2])", "invalid length 3, expected fewer elements in array", {}},
      {R"(5)", "invalid type: integer `5`, expected adjacently tagged enum KeyValue", {}},
      {R"(null)", "invalid type: null, expected adjacently tagged enum KeyValue", {}},
      {R"("Keyboard")", "invalid type: string \"Keyboard\", expected adjacently tagged enum KeyValue", {}},
  };
  // Each row is read twice, from a parsed value and straight from text, so that both ways keep the
  // same rules.
  for (const auto& c : cases) {
    auto r = from_json<KeyValue>(ordered_json::parse(c.json));
    auto t = from_json_text<KeyValue>(c.json);
    if (c.complaint.empty()) {
      ASSERT_TRUE(r) << c.json << ": " << r.error();
      EXPECT_EQ(*r, c.want) << c.json;
      ASSERT_TRUE(t) << c.json << ": " << t.error();
      EXPECT_EQ(*t, c.want) << c.json;
    } else {
      ASSERT_FALSE(r) << c.json;
      // The value reader's message must match in full. The text reader's message starts the same
      // way and then names a position, which the last check looks for.
      EXPECT_EQ(r.error(), c.complaint) << c.json;
      ASSERT_FALSE(t) << c.json;
      EXPECT_EQ(t.error().substr(0, c.complaint.size()), c.complaint) << c.json;
      EXPECT_NE(t.error().find(" at line 1 column "), std::string::npos) << t.error();
    }
  }
}

TEST(RecordKeyValue, RepeatsInTextAndToml) {
  // Repeats are tested on text, where both occurrences are still there to be seen. A repeat of `c`
  // is refused even when the tag hasn't been read yet, as in the third row.
  const std::pair<const char*, const char*> text_cases[] = {
      {R"({"t":"Media","c":205,"t":"Mouse"})", "duplicate field `t`"},
      {R"({"t":"Media","t":"Mouse","c":1})", "duplicate field `t`"},
      {R"({"c":1,"c":2,"t":"Mouse"})", "duplicate field `c`"},
      {R"({"t":"Media","c":1,"c":2})", "duplicate field `c`"},
      // A bad tag earlier in the document is found before the repeat.
      {R"({"t":"media","t":"Mouse"})", "unknown variant `media`"},
  };
  for (const auto& [json, complaint] : text_cases) {
    auto r = from_json_text<KeyValue>(json);
    ASSERT_FALSE(r) << json;
    // rfind with start 0 can match only at the beginning, so a result of 0 means that the error
    // starts with the complaint.
    EXPECT_EQ(r.error().rfind(complaint, 0), 0u) << r.error();
  }
  auto mouse = from_toml_text<Layer>("[key]\nt = \"Mouse\"\nc = 0x03\n");
  ASSERT_TRUE(mouse) << mouse.error();
  EXPECT_EQ(mouse->key, KeyValue::mouse(3));
  // The content stands before the tag that decides how to read it, and the result must be the same
  // as with the tag first.
  auto later_t = from_toml_text<Layer>("[key]\nc = 3\nt = \"Mouse\"\n");
  ASSERT_TRUE(later_t) << later_t.error();
  EXPECT_EQ(later_t->key, KeyValue::mouse(3));
  // The TOML reader skips entries after the second, whereas the JSON tests above refuse an array
  // of three with "expected fewer elements in array".
  auto seq = from_toml_text<Layer>("key = [\"Custom\", 2, \"ignored\"]\n");
  ASSERT_TRUE(seq) << seq.error();
  EXPECT_EQ(seq->key, KeyValue::custom(2));
  // The header makes `t` a table whose single key Mouse holds an empty table. It is the TOML
  // counterpart of {"t":{"Mouse":null}}, as TOML has no null.
  auto unit = from_toml_text<Layer>("[key]\nc = 1\n[key.t.Mouse]\n");
  ASSERT_TRUE(unit) << unit.error();
  EXPECT_EQ(unit->key, KeyValue::mouse(1));
  auto missing = from_toml_text<Layer>("[key]\nt = \"Keyboard\"\n");
  ASSERT_FALSE(missing);
  // A missing field has no place of its own, so the error points at the table that lacks it: the
  // header [key], with five carets for its five characters.
  EXPECT_EQ(missing.error(), "TOML parse error at line 1, column 1\n  |\n1 | [key]\n  | ^^^^^\nmissing field `c`");
}

}  // namespace
