// The nesting bound of the TOML reader: the screening before toml++ parses a text, the exact
// count of the conversion, and the bound that each record type sets.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "kestrin/keyvalue.hpp"
#include "kestrin/record/nesting.hpp"
#include "kestrin/record/toml.hpp"
#include "test_records.hpp"

namespace {

using namespace kestrin::record;

std::string repeat(std::string_view part, std::size_t n) {
  std::string s;
  s.reserve(part.size() * n);
  for (std::size_t i = 0; i < n; ++i) s += part;
  return s;
}

struct Deep {
  std::vector<std::vector<std::array<rectest::Rgb, 2>>> grid;
  std::optional<kestrin::keycode::KeyValue> key;
};

}  // namespace

template <>
struct kestrin::record::Describe<Deep> {
  static constexpr std::string_view name = "Deep";
  static constexpr auto fields = std::make_tuple(field("grid", &Deep::grid), field("key", &Deep::key));
};

namespace {

TEST(RecordTomlNesting, EachTypeNestsAsDeepAsItsDeepestForm) {
  static_assert(nesting<bool>() == 0 && nesting<std::string>() == 0 && nesting<rectest::Mode>() == 0);
  static_assert(nesting<rectest::Rgb>() == 1);
  static_assert(nesting<std::optional<rectest::Rgb>>() == 1);
  static_assert(nesting<std::array<std::uint8_t, 6>>() == 1);
  // A record, two arrays, a fixed array, a record.
  static_assert(nesting<Deep>() == 5);
  // `key = { t = { Mouse = {} }, c = 3 }`: the key value, its tag, the variant.
  static_assert(nesting<std::vector<kestrin::keycode::KeyValue>>() == 4);
  auto unit = from_toml_text<Deep>("grid = []\nkey = { t = { Mouse = {} }, c = 3 }\n");
  ASSERT_TRUE(unit) << unit.error();
  EXPECT_EQ(unit->key, kestrin::keycode::KeyValue::mouse(3));
  auto deepest = from_toml_text<Deep>("grid = [[[[1, 2, 3], {red = 4, green = 5, blue = 6}]]]\n");
  ASSERT_TRUE(deepest) << deepest.error();
  // Extra entries are skipped at any depth the reader takes, far deeper than the record.
  EXPECT_TRUE(from_toml_text<Deep>("grid = []\nextra.a.b.c.d = []\n"));
  EXPECT_TRUE(from_toml_text<Deep>("grid = []\nextra.a.b.c.d = 1\n"));
  const std::string at_bound = repeat("[", kMaxTextNesting - 1) + repeat("]", kMaxTextNesting - 1);
  EXPECT_TRUE(from_toml_text<Deep>("grid = []\nextra = " + at_bound + "\n"));
  auto over = from_toml_text<Deep>("grid = []\nextra = [" + at_bound + "]\n");
  ASSERT_FALSE(over);
  EXPECT_NE(over.error().find(fmt::format("nested deeper than {} levels", kMaxTextNesting)), std::string::npos);
}

// For each text the level of its deepest table or array, the root table being level 1: what
// the screening finds, and what the parsed tree holds.
TEST(RecordTomlNesting, ScreeningFindsTheLevelOfEveryNestingForm) {
  struct Case {
    std::string text;
    std::size_t screened;
    std::size_t tree;
  };
  const Case cases[] = {
      // Dotted keys: quoted parts with dots are one part; blanks around the dots.
      {"a.b = 1", 2, 2},
      {"a.b.c = 1", 3, 3},
      {"a . b\t.  c = 1", 3, 3},
      {"\"a.b.c\".d = 1", 2, 2},
      {"'a.b'.\"c.d\" = 1", 2, 2},
      {"\"a\\\".b\" . c = 1", 2, 2},
      {"1.2.3 = 1.5", 3, 3},
      // Table headers and headers of arrays of tables.
      {"[a]", 2, 2},
      {"[a.b.c]", 4, 4},
      {"[ a . 'b.c' ]", 3, 3},
      {"[[a]]", 3, 3},
      {"[[ a . b ]]", 4, 4},
      {"\xEF\xBB\xBF[a.b]\n", 3, 3},
      // Arrays and inline tables, with dotted keys inside; comments and line breaks between.
      {"a = []", 2, 2},
      {"a = [[1], [2]]", 3, 3},
      {"a = [\n  [\n    1, # ]]]\n  ],\n]", 3, 3},
      {"a = {b = {c = 1}}", 3, 3},
      {"a = {b.c.d = 1}", 4, 4},
      {"a = {b = [{c = [1]}]}", 5, 5},
      {"a = {b.c = \"}}\", d = [1]}", 3, 3},
      // A header with a dotted key below it.
      {"[a.b]\nc.d = [1]", 5, 5},
      {"[a.b]\r\nc.d = 1\r\n", 4, 4},
      {"[[a.b]]\nc = {d = 1}", 5, 5},
      {"a = [\n1,\n2\n]\n[b.c]\n", 3, 3},
      // Brackets, dots and quotes in strings and comments count for nothing.
      {"a = \"[[[{{{\"", 1, 1},
      {"a = '[[[.'", 1, 1},
      {"a = \"\"\"\n[[[\n\"\"\"\"", 1, 1},
      {"a = '''\n[b.c.d]\n'''", 1, 1},
      {"a = \"\"\"\\\"\"\"[[[\"\"\"", 1, 1},
      {"# [a.b.c]\na = 1 # [[[\n", 1, 1},
      {"a = 1979-05-27 07:32:00\nb.c = 1", 2, 2},
      // A header through an array of tables reaches one level more than its parts show; the
      // conversion counts it.
      {"[[a]]\n[a.b]\n", 3, 4},
      {"[[a]]\n[[a.b]]\nc.d = 1", 5, 6},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(screen_toml_text(c.text, c.screened)) << c.text;
    if (c.screened > 1) {
      EXPECT_TRUE(screen_toml_text(c.text, c.screened - 1)) << c.text;
    }
    auto fits = parse_toml_text(c.text, c.tree);
    EXPECT_TRUE(fits) << c.text << "\n -> " << fits.error().message;
    if (c.tree > 1) {
      auto over = parse_toml_text(c.text, c.tree - 1);
      ASSERT_FALSE(over) << c.text;
      EXPECT_EQ(over.error().message, fmt::format("nested deeper than {} levels of tables and arrays", c.tree - 1));
    }
  }
}

TEST(RecordTomlNesting, TextsOfAnyDepthUpToAMebibyteAreRefusedWhereTheyGoTooDeep) {
  // Each form goes about a mebibyte deep; the reader's own recursion would overflow the stack
  // long before.
  constexpr std::size_t n = 200000;
  struct Case {
    std::string text;
    std::size_t line;
    std::size_t column;
  };
  const std::string prefix = "x = 1\n";
  const Case cases[] = {
      {prefix + repeat("a.", n) + "a = 1\n", 2, 1},
      {prefix + repeat("\"a.b\" . ", n) + "a = 1\n", 2, 1},
      {prefix + "[" + repeat("a.", n) + "a]\n", 2, 1},
      {prefix + "[[" + repeat("a.", n) + "a]]\n", 2, 1},
      {prefix + "[a]\n" + repeat("b.", n) + "b = 1\n", 3, 1},
      {prefix + "y = " + repeat("{a = ", n) + "1" + repeat("}", n) + "\n", 2, 5 + 4 * 5},
      {prefix + "y = {" + repeat("a.", n) + "a = 1}\n", 2, 6},
      {prefix + "y = " + repeat("[", n) + repeat("]", n) + "\n", 2, 5 + 4},
      {prefix + "y = " + repeat("[{a = ", n / 2) + "1" + repeat("}]", n / 2) + "\n", 2, 5 + 2 * 6},
      {prefix + "[[a]]\n[a." + repeat("b.", n) + "b]\n", 3, 1},
  };
  for (const Case& c : cases) {
    auto r = parse_toml_text(c.text, 5);
    ASSERT_FALSE(r) << c.text.substr(0, 40);
    EXPECT_EQ(r.error().message, "nested deeper than 5 levels of tables and arrays") << c.text.substr(0, 40);
    EXPECT_EQ(r.error().position.line, c.line) << c.text.substr(0, 40);
    EXPECT_EQ(r.error().position.column, c.column) << c.text.substr(0, 40);
  }
  // As wide as the deep ones are long, but flat: accepted.
  const std::string wide = "y = [" + repeat("[0], ", n) + "]\n[a.b]\n" + repeat("c = 'x.[{'\n", 1);
  EXPECT_TRUE(parse_toml_text(wide, 3));
}

}  // namespace
