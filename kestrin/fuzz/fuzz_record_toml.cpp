// Arbitrary text to the TOML reader; what reads must write and read back the same.
//
// The screening that bounds the nesting before toml++ parses must agree with the tree that
// toml++ builds: it never finds a text deeper than its tree, and never less than half as
// deep (only headers through arrays of tables hide levels from it, one per part at most).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_records.hpp"
#include "kestrin/record/document.hpp"
#include "kestrin/record/toml.hpp"

namespace {

using kestrin::record::Value;

// The level of the deepest table or array, the root being level 1.
std::size_t depth_of(const Value& root) {
  std::size_t deepest = 0;
  std::vector<std::pair<const Value*, std::size_t>> todo{{&root, 1}};
  while (!todo.empty()) {
    const auto [v, level] = todo.back();
    todo.pop_back();
    if (v->kind != Value::Kind::array && v->kind != Value::Kind::object) continue;
    deepest = std::max(deepest, level);
    for (const Value& item : v->items) todo.emplace_back(&item, level + 1);
    for (const auto& entry : v->entries) todo.emplace_back(&entry.value, level + 1);
  }
  return deepest;
}

void screening_agrees(std::string_view text) {
  // No text nests deeper than it is long: this limit lets everything through to toml++.
  const auto tree = kestrin::record::parse_toml_text(text, text.size() + 2);
  if (!tree) return;
  const std::size_t depth = depth_of(*tree);
  if (kestrin::record::screen_toml_text(text, depth)) std::abort();
  if (depth >= 3 && !kestrin::record::screen_toml_text(text, (depth - 1) / 2)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  screening_agrees(text);
  auto r = kestrin::record::from_toml_text<fuzzrec::Board>(text);
  if (!r) return 0;
  const auto written = kestrin::record::to_toml_text(*r);
  auto again = kestrin::record::from_toml_text<fuzzrec::Board>(written);
  if (!again || kestrin::record::to_toml_text(*again) != written) std::abort();
  return 0;
}
