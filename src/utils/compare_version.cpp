/*
 * Orders two dotted version texts by parsing each into a list of numbers and comparing the lists
 * group by group from the left. If either text fails to parse, the answer is equal before any
 * group is looked at.
 */
#include "utils/compare_version.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

namespace kestrin_configurator::utils {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The groups of a well-formed version, or nothing for any other text.
std::optional<std::vector<std::uint64_t>> parse_version(std::string_view text) {
  std::vector<std::uint64_t> parts;
  std::size_t pos = 0;
  while (true) {
    std::size_t end = pos;
    while (end < text.size() && is_digit(text[end])) ++end;
    if (end == pos) return std::nullopt;  // empty group, leading or doubled dot, other char
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data() + pos, text.data() + end, value);
    if (ec != std::errc() || ptr != text.data() + end) return std::nullopt;  // too large
    parts.push_back(value);
    if (end == text.size()) return parts;
    if (text[end] != '.') return std::nullopt;
    // After a trailing dot pos equals the text's length, so the next round finds an empty group
    // and rejects the text: "1." fails just as "1..2" does.
    pos = end + 1;
  }
}

}  // namespace

std::strong_ordering compare_version(std::string_view a, std::string_view b) {
  auto pa = parse_version(a);
  auto pb = parse_version(b);
  if (!pa || !pb) return std::strong_ordering::equal;
  // Running to the longer list lets extra groups decide: "1.0.1" against "1.0" compares 1 with 0
  // in the third round and gives greater.
  const std::size_t n = pa->size() > pb->size() ? pa->size() : pb->size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t x = i < pa->size() ? (*pa)[i] : 0;
    const std::uint64_t y = i < pb->size() ? (*pb)[i] : 0;
    if (x != y) return x < y ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return std::strong_ordering::equal;
}

}  // namespace kestrin_configurator::utils
