// The 3-key page-side records in the raw configuration text (TOML).
#include <gtest/gtest.h>

#include <string>

#include "kestrin/record/toml.hpp"
#include "kestrin3k/config.hpp"
#include "support/default_3k_toml.hpp"

namespace {

namespace config = kestrin3k::config;

// The raw configuration document: the key table, then the light table.
struct Document {
  // Comes before `light` because it is a root entry: after a `[light]` header, TOML would count a
  // `key = ...` line as part of that table.
  config::Key key;
  config::Light light;
  friend bool operator==(const Document&, const Document&) = default;
};

}  // namespace

// A template can only be specialised in a namespace that encloses it, so the unnamed namespace is
// closed here and reopened afterwards.
template <>
struct kestrin::record::Describe<Document> {
  static constexpr std::string_view name = "Config";
  static constexpr auto fields = std::make_tuple(field("key", &Document::key), field("light", &Document::light));
};

namespace {

TEST(Kestrin3kToml, DefaultDocumentIsWrittenByteForByteAndReadsBack) {
  const Document defaults{config::Key::defaults(), config::Light::defaults()};
  EXPECT_EQ(kestrin::record::to_toml_text(defaults), support::kDefault3kToml);
  const auto back = kestrin::record::from_toml_text<Document>(support::kDefault3kToml);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, defaults);
}

TEST(Kestrin3kToml, ReadingRules) {
  // The key record as nested arrays, values in field order without names. The numbers equal
  // `Key::defaults()`, which the comparison in the loop relies on.
  const std::string positional_key =
      "key = [[[10, 10, 20, [29, 0, 0, 0, 0, 0]], [10, 10, 20, [27, 0, 0, 0, 0, 0]], "
      "[10, 10, 20, [6, 0, 0, 0, 0, 0]]], [41, 0, 0, 0, 0, 0], 15, false, true]\n";
  // Ends inside the `[light]` table, so text appended to it, such as `foo`, becomes an unknown key
  // of that table and not of the root.
  const std::string light =
      "[light]\nlighting_mode = 3\nmax_brightness = 50\nsleep_time = 120\n"
      "led_colors = [[255, 255, 255], [255, 255, 255], [255, 255, 255]]\n";
  // Too few elements refuse the text, while surplus ones are dropped: the last case loses "junk",
  // the 7 and the 9, and its 0x0F reads as 15.
  struct Case {
    const char* what;
    std::string text;
    bool accepted;
  } cases[] = {
      {"positional key record", positional_key + light, true},
      {"extra root table and keys", positional_key + "[other]\nx = 1\n" + light + "foo = [1, \"a\"]\n", true},
      {"lighting mode 4",
       positional_key + "[light]\nlighting_mode = 4\nmax_brightness = 50\nsleep_time = 120\n"
                        "led_colors = [[255, 255, 255], [255, 255, 255], [255, 255, 255]]\n",
       false},
      {"no light", positional_key, false},
      {"empty text", "", false},
      {"key is a number", "key = 5\n" + light, false},
      {"two keys",
       "key = [[[10, 10, 20, [29, 0, 0, 0, 0, 0]], [10, 10, 20, [27, 0, 0, 0, 0, 0]]], "
       "[41, 0, 0, 0, 0, 0], 15, false, true]\n" +
           light,
       false},
      {"four keys, fourth ignored",
       "key = [[[10, 10, 20, [29, 0, 0, 0, 0, 0]], [10, 10, 20, [27, 0, 0, 0, 0, 0]], "
       "[10, 10, 20, [6, 0, 0, 0, 0, 0]], \"junk\"], [41, 0, 0, 0, 0, 0, 7], 0x0F, false, true, 9]\n" +
           light,
       true},
  };
  for (const Case& c : cases) {
    const auto r = kestrin::record::from_toml_text<Document>(c.text);
    EXPECT_EQ(r.has_value(), c.accepted) << c.what << (r.has_value() ? "" : ": " + r.error());
    if (r.has_value()) {
      // Each accepted variant must give exactly the default document, so an ignored extra cannot
      // shift or replace a value.
      EXPECT_EQ(*r, (Document{config::Key::defaults(), config::Light::defaults()})) << c.what;
    }
  }
}

}  // namespace
