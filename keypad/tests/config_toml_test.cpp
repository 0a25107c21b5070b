// Both keypad families' page-side records in the raw configuration text (TOML). The
// reading rules are one typed suite over a traits struct per family; the layout checks of
// one family's written text stay tests of that family.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "kestrin/record/toml.hpp"
#include "kestrin3k/config.hpp"
#include "kestrin4k/config.hpp"
#include "support/default_3k_toml.hpp"

namespace {

// The raw configuration document: the key table, then the light table.
template <typename Key, typename Light>
struct Document {
  // defaults() fills the members by position, so their order here and there has to agree.
  Key key;
  Light light;
  // Compares both records whole, which lets the tests tell a text that was read correctly from one
  // that was merely accepted.
  friend bool operator==(const Document&, const Document&) = default;

  static Document defaults() { return Document{Key::defaults(), Light::defaults()}; }
};

using Document4k = Document<kestrin4k::config::Key, kestrin4k::config::Light>;
using Document3k = Document<kestrin3k::config::Key, kestrin3k::config::Light>;

}  // namespace

// Stands outside the unnamed namespace because a specialization has to be declared in a namespace
// that encloses the template's own. Names inside it are looked up in kestrin::record, so `field`
// needs no qualifier.
template <typename Key, typename Light>
struct kestrin::record::Describe<Document<Key, Light>> {
  using D = Document<Key, Light>;
  static constexpr std::string_view name = "Config";
  // The strings are the table names in the text, and the tables are written in this order: [key]
  // before [light].
  static constexpr auto fields = std::make_tuple(field("key", &D::key), field("light", &D::light));
};

namespace {

// One text and what reading it gives.
struct ReadCase {
  // Shown when a row fails; it takes no part in the check.
  const char* what;
  std::string text;
  const char* reason;  // nullptr: accepted; else a part of the refusal
};

/// The default 4-key text with the first line that starts with `line_start` replaced by
/// `line` (an empty `line` removes it).
std::string edited(const std::string& line_start, const std::string& line) {
  // Starts from a newly written default text on each call, so edits do not build up from row to
  // row.
  std::string text = kestrin::record::to_toml_text(Document4k::defaults());
  // The newline in front ties the match to the start of a line, which also means the very first
  // line cannot be found. `line_start` is a mere prefix: callers pass "lighting_mode " with a
  // trailing space so that it cannot match lighting_mode_sleep.
  const auto at = text.find("\n" + line_start);
  // EXPECT followed by a return, since the ASSERT macros need a function that returns void.
  EXPECT_NE(at, std::string::npos) << line_start;
  if (at == std::string::npos) return text;
  const auto end = text.find('\n', at + 1);
  // Replaces the line together with its newline. For a line at 10 to 14 with its newline at 15,
  // `at` is 9 and 15 - 9 = 6 characters go, so removing a line leaves no blank one.
  text.replace(at + 1, end - at, line.empty() ? "" : line + "\n");
  return text;
}

/// The 4-key key table of the default text, with `n` tables in key.keys.
std::string key_tables(int n) {
  // Each table is the same key with code 29, so even four of them do not make the default
  // document.
  const std::string one =
      "\n[[key.keys]]\npress_percentage = 8\nrelease_percentage = 8\n"
      "dead_zone = 15\nkey_data = [29, 0, 0, 0, 0, 0]\n";
  // The plain entries have to come before the first [[key.keys]]: in TOML, an entry after that
  // header would belong to the table it opens.
  std::string text =
      "[key]\njitters_elimination_time = 120\ncontinuous_report = false\n"
      "kalman_filter = true\nenable_hs = true\n";
  for (int i = 0; i < n; ++i) text += one;
  return text;
}

/// The root entry `light`: the default 4-key light record written positionally: its first `n` values (24 and more
/// give all of them, padded with zeros), the high-speed colour written as `high`.
std::string light_positional(int n, const std::string& high = "{red = 255, green = 0, blue = 0}") {
  const std::string white = "[255, 255, 255]";
  const std::string values[] = {"[" + white + ", " + white + ", " + white + ", " + white + "]",
                                "7",
                                "0",
                                "50",
                                "120",
                                "100",
                                "1",
                                "true",
                                "2",
                                "8",
                                "500",
                                "0",
                                "3",
                                "2",
                                "400",
                                "10",
                                "50",
                                "true",
                                "false",
                                "2",
                                "80",
                                "24",
                                white,
                                high};
  // Being a root entry, this has to come before any table header, so the rows put it in front of
  // key_tables().
  std::string text = "light = [";
  // The index is tested before `values` is touched: with n = 25 the last round has i = 24 and adds
  // "0" in place of reading past the 24 entries.
  for (int i = 0; i < n; ++i) text += (i ? ", " : "") + (i < 24 ? values[i] : std::string("0"));
  return text + "]\n";
}

struct Toml4k {
  using Doc = Document4k;
  // Whether an accepted text is checked to read as the default document.
  static constexpr bool kAcceptedIsDefault = false;

  static std::vector<ReadCase> read_cases() {
    // Arrays are read more loosely than in JSON: surplus elements are ignored, so five keys, a
    // seventh key code of 99 and a 25th light value pass, while too few elements are refused.
    // edited() changes the first match, so the `key_data` rows touch the first key. The date-time
    // row stands in for the whole key table and is treated as a record without fields, hence the
    // missing `keys`; it has no key_tables(), as TOML does not let `key` be defined twice.
    return {
        {"no enable_hs", edited("enable_hs", ""), "missing field `enable_hs`"},
        {"no lighting_mode_sleep", edited("lighting_mode_sleep", ""), "missing field `lighting_mode_sleep`"},
        {"lighting mode 11", edited("lighting_mode ", "lighting_mode = 11"), nullptr},
        {"lighting mode 12", edited("lighting_mode ", "lighting_mode = 12"),
         "invalid value: 12, expected one of: 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11"},
        {"sleep mode 12", edited("lighting_mode_sleep", "lighting_mode_sleep = 12"),
         "invalid value: 12, expected one of: 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11"},
        {"lighting mode 256", edited("lighting_mode ", "lighting_mode = 256"),
         "invalid value: integer `256`, expected u8"},
        {"max brightness 255", edited("max_brightness", "max_brightness = 255"), nullptr},
        {"max brightness 50.0", edited("max_brightness", "max_brightness = 50.0"),
         "invalid type: floating point `50.0`, expected u8"},
        {"attenuation 65536", edited("attenuation_speed", "attenuation_speed = 65536"),
         "invalid value: integer `65536`, expected u16"},
        {"random colour as integer", edited("random_color_mode", "random_color_mode = 1"),
         "invalid type: integer `1`, expected a boolean"},
        {"key code in hexadecimal", edited("key_data", "key_data = [0x1D, 0, 0, 0, 0, 0, 99]"), nullptr},
        {"key code 252", edited("key_data", "key_data = [252, 0, 0, 0, 0, 0]"), "invalid value: 252"},
        {"extra entry", edited("sleep_time", "sleep_time = 120\nfoo = 1"), nullptr},
        {"three keys", light_positional(24) + key_tables(3), "invalid length 3, expected an array of length 4"},
        {"five keys", light_positional(24) + key_tables(5), nullptr},
        {"light positional", light_positional(24) + key_tables(4), nullptr},
        {"light positional, one more", light_positional(25) + key_tables(4), nullptr},
        {"light positional, one short", light_positional(23) + key_tables(4),
         "invalid length 23, expected struct Light with 24 elements"},
        {"high speed colour as an array", light_positional(24, "[255, 0, 0]") + key_tables(4), nullptr},
        {"colour without blue", light_positional(24, "{red = 1, green = 2}") + key_tables(4), "missing field `blue`"},
        {"key as a date-time", "key = 1979-05-27T07:32:00Z\n" + light_positional(24), "missing field `keys`"},
    };
  }
};

struct Toml3k {
  using Doc = Document3k;
  // Each accepted row below writes the default values in another form or adds entries that are
  // ignored, so the result can be compared.
  static constexpr bool kAcceptedIsDefault = true;

  static std::vector<ReadCase> read_cases() {
    // The five values stand in field order, with `side_btn` second. As a root entry this has to
    // come before [light] or any other header.
    const std::string positional_key =
        "key = [[[10, 10, 20, [29, 0, 0, 0, 0, 0]], [10, 10, 20, [27, 0, 0, 0, 0, 0]], "
        "[10, 10, 20, [6, 0, 0, 0, 0, 0]]], [41, 0, 0, 0, 0, 0], 15, false, true]\n";
    // Stands last in the rows that use it, so the "foo" added after it becomes an entry of [light]
    // and not of the root.
    const std::string light =
        "[light]\nlighting_mode = 3\nmax_brightness = 50\nsleep_time = 120\n"
        "led_colors = [[255, 255, 255], [255, 255, 255], [255, 255, 255]]\n";
    // A refusal of any text.
    const char* const refused = "";
    // In the last row three arrays have one element too many: "junk" as a fourth key is passed
    // over although it is no key at all, 7 follows the side button's six codes and 9 follows the
    // fifth field. 0x0F reads as 15, the default. Two keys are refused, since a missing element is
    // not filled in with a default.
    return {
        {"positional key record", positional_key + light, nullptr},
        {"extra root table and keys", positional_key + "[other]\nx = 1\n" + light + "foo = [1, \"a\"]\n", nullptr},
        {"lighting mode 4",
         positional_key + "[light]\nlighting_mode = 4\nmax_brightness = 50\nsleep_time = 120\n"
                          "led_colors = [[255, 255, 255], [255, 255, 255], [255, 255, 255]]\n",
         refused},
        {"no light", positional_key, refused},
        {"empty text", "", refused},
        {"key is a number", "key = 5\n" + light, refused},
        {"two keys",
         "key = [[[10, 10, 20, [29, 0, 0, 0, 0, 0]], [10, 10, 20, [27, 0, 0, 0, 0, 0]]], "
         "[41, 0, 0, 0, 0, 0], 15, false, true]\n" +
             light,
         refused},
        {"four keys, fourth ignored",
         "key = [[[10, 10, 20, [29, 0, 0, 0, 0, 0]], [10, 10, 20, [27, 0, 0, 0, 0, 0]], "
         "[10, 10, 20, [6, 0, 0, 0, 0, 0]], \"junk\"], [41, 0, 0, 0, 0, 0, 7], 0x0F, false, true, 9]\n" +
             light,
         nullptr},
    };
  }
};

struct FamilyName {
  template <typename T>
  static std::string GetName(int) {
    return std::is_same_v<T, Toml4k> ? "Kestrin4k" : "Kestrin3k";
  }
};

template <typename T>
class KeypadToml : public ::testing::Test {};
using Families = ::testing::Types<Toml4k, Toml3k>;
TYPED_TEST_SUITE(KeypadToml, Families, FamilyName);

// Tests writer and reader only as a pair; the layout of the text is left to each family's own
// test.
TYPED_TEST(KeypadToml, WrittenDocumentReadsBack) {
  using Doc = typename TypeParam::Doc;
  const auto back = kestrin::record::from_toml_text<Doc>(kestrin::record::to_toml_text(Doc::defaults()));
  // ASSERT, since `*back` needs a value to be there.
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, Doc::defaults());
}

TYPED_TEST(KeypadToml, ReadingRules) {
  using Doc = typename TypeParam::Doc;
  for (const ReadCase& c : TypeParam::read_cases()) {
    const auto r = kestrin::record::from_toml_text<Doc>(c.text);
    if (c.reason == nullptr) {
      // The conditional keeps error() from being called on a result that holds a value.
      EXPECT_TRUE(r.has_value()) << c.what << ": " << (r.has_value() ? "" : r.error());
      // Acceptance alone would not show that positional or hexadecimal values reached the right
      // fields.
      if (TypeParam::kAcceptedIsDefault && r.has_value()) {
        EXPECT_EQ(*r, Doc::defaults()) << c.what;
      }
    } else {
      // Ends the test at the first text wrongly accepted, because r.error() below needs a refusal.
      ASSERT_FALSE(r.has_value()) << c.what;
      // Only a part of the message has to match. An empty reason is found at position 0 of any
      // message, so such a row asks for no more than a refusal.
      EXPECT_NE(r.error().find(c.reason), std::string::npos) << c.what << ": " << r.error();
    }
  }
}

// The 4-key text only.

TEST(Kestrin4kToml, WrittenDocumentHasTheSectionsInOrder) {
  const std::string text = kestrin::record::to_toml_text(Document4k::defaults());
  const char* const headers[] = {"[key]\n",
                                 "\n\n[[key.keys]]\n",
                                 "\n\n[light]\n",
                                 "\n\n[[light.led_colors]]\n",
                                 "\n\n[light.low_speed_color]\n",
                                 "\n\n[light.high_speed_color]\n"};
  std::size_t at = 0;
  for (const char* h : headers) {
    // Each search starts just after the beginning of the last match, so the headers have to occur
    // in this order and not merely somewhere in the text.
    const auto next = text.find(h, at);
    ASSERT_NE(next, std::string::npos) << h;
    at = next + 1;
  }
  // rfind() with position 0 can match only at the very start, so this pins the first five lines.
  EXPECT_EQ(text.rfind("[key]\njitters_elimination_time = 120\ncontinuous_report = false\n"
                       "kalman_filter = true\nenable_hs = true\n",
                       0),
            0u);
  EXPECT_NE(text.find("\n\n[light]\nlighting_mode = 7\nlighting_mode_sleep = 0\nmax_brightness = 50\n"),
            std::string::npos);
  // 25 is V, the default code of the fourth key.
  EXPECT_NE(text.find("key_data = [25, 0, 0, 0, 0, 0]\n"), std::string::npos);
  const std::string tail = "\n\n[light.high_speed_color]\nred = 255\ngreen = 0\nblue = 0\n";
  // Without this the subtraction below could wrap round for a short text, and substr() would then
  // throw.
  ASSERT_GT(text.size(), tail.size());
  // Compares with the very end of the text, so nothing may follow the last colour, not even
  // another newline.
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

// The 3-key text only.

TEST(Kestrin3kToml, DefaultDocumentIsWrittenByteForByte) {
  // Any change in order, spacing or number form fails here, and so does a changed default value.
  EXPECT_EQ(kestrin::record::to_toml_text(Document3k::defaults()), support::kDefault3kToml);
  // Reads the fixed text and not what the writer just produced, so the reader is checked on its
  // own.
  const auto back = kestrin::record::from_toml_text<Document3k>(support::kDefault3kToml);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, Document3k::defaults());
}

}  // namespace
