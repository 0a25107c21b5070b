// Lists of integers read from parsed JSON: the generic reader's complaints, at the cost of
// the list itself.

// g++ takes the counting operator new/delete pair below (malloc and free) for a mismatch
// once it inlines them into gtest's factories; the pair is matched.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "kestrin/record/json.hpp"

namespace {
std::atomic<std::size_t> g_allocated{0};
}  // namespace

// Counts every byte this test program allocates.
void* operator new(std::size_t n) {
  g_allocated += n;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  g_allocated += n;
  return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using J = nlohmann::ordered_json;
namespace kr = kestrin::record;

// The generic reader, through the value tree.
template <typename T>
kestrin::Result<T, std::string> through_tree(const J& j) {
  auto v = kr::value_from_json(j);
  if (!v) return kestrin::Err(v.error());
  return kr::from_value<T>(*v, kr::Flavour::json);
}

TEST(JsonNumberList, SameAnswersAsTheGenericReader) {
  const J cases[] = {
      J::parse("[]"),   J::parse("[0,1,255]"), J::parse("[1,256]"), J::parse("[1,\"3\"]"),
      J::parse("[-1]"), J::parse("[1.5]"),     J::parse("[1.0]"),   J::parse("[[1]]"),
      J::parse("[{}]"), J::parse("[null]"),    J::parse("[true]"),  J::parse("{\"a\":[1]}"),
      J::parse("null"), J::parse("\"abc\""),   J::parse("7"),       J::parse("[18446744073709551615]"),
  };
  for (const J& j : cases) {
    const auto fast = kr::from_json<std::vector<std::uint8_t>>(j);
    const auto tree = through_tree<std::vector<std::uint8_t>>(j);
    ASSERT_EQ(bool(fast), bool(tree)) << j;
    if (fast) {
      EXPECT_EQ(*fast, *tree) << j;
    } else {
      EXPECT_EQ(fast.error(), tree.error()) << j;
    }
    const auto wide = kr::from_json<std::vector<std::uint16_t>>(j);
    const auto wide_tree = through_tree<std::vector<std::uint16_t>>(j);
    ASSERT_EQ(bool(wide), bool(wide_tree)) << j;
    if (!wide) {
      EXPECT_EQ(wide.error(), wide_tree.error()) << j;
    }
  }
}

TEST(JsonNumberList, CostsNoMoreThanTheList) {
  const std::size_t n = 200000;
  J image = J::array();
  for (std::size_t i = 0; i < n; ++i) image.push_back(i % 256);
  J refused = image;
  refused.push_back("x");

  g_allocated = 0;
  auto bytes = kr::from_json<std::vector<std::uint8_t>>(image);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), n);
  EXPECT_LE(g_allocated.load(), 2 * n);

  g_allocated = 0;
  EXPECT_FALSE(kr::from_json<std::vector<std::uint8_t>>(refused));
  EXPECT_LE(g_allocated.load(), 2 * n);
}

}  // namespace
