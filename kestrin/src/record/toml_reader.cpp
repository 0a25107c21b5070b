// Document values from TOML text, through toml++.

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "kestrin/record/document.hpp"
#include "toml_screen.hpp"

namespace kestrin::record {
namespace {

Position position_of(const toml::source_position& p) {
  return Position{static_cast<std::size_t>(p.line), static_cast<std::size_t>(p.column)};
}

bool before(const toml::source_position& a, const toml::source_position& b) {
  return a.line != b.line ? a.line < b.line : a.column < b.column;
}

/// The scalar's value into `v`.
void convert_scalar(const toml::node& n, Value& v) {
  switch (n.type()) {
    case toml::node_type::string:
      v.kind = Value::Kind::string;
      v.text = n.as_string()->get();
      break;
    case toml::node_type::integer: {
      const auto i = n.as_integer()->get();
      v.kind = Value::Kind::integer;
      v.negative = i < 0;
      v.magnitude = i < 0 ? static_cast<std::uint64_t>(-(i + 1)) + 1 : static_cast<std::uint64_t>(i);
      break;
    }
    case toml::node_type::floating_point:
      v.kind = Value::Kind::floating;
      v.floating = n.as_floating_point()->get();
      break;
    case toml::node_type::boolean:
      v.kind = Value::Kind::boolean;
      v.boolean = n.as_boolean()->get();
      break;
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time: {
      v.kind = Value::Kind::datetime;
      std::ostringstream s;
      n.visit([&](const auto& x) { s << x; });
      v.text = s.str();
      break;
    }
    case toml::node_type::table:
    case toml::node_type::array:
    case toml::node_type::none: break;
  }
}

/// The parsed tree as a document value, converted without recursion: each table and array is
/// given all its (still empty) children at once, so that the places of the children that
/// wait in the work list stay put. A table or array below level `max_nesting` (the root
/// being level 1) refuses the text.
Result<Value, TextError> convert(const toml::table& root, std::size_t max_nesting) {
  struct Pending {
    const toml::node* node;
    Value* out;
    std::size_t level;
  };
  Value result;
  std::vector<Pending> pending{{&root, &result, 1}};
  std::vector<std::pair<const toml::key*, const toml::node*>> entries;
  while (!pending.empty()) {
    const Pending p = pending.back();
    pending.pop_back();
    const toml::node& n = *p.node;
    Value& v = *p.out;
    v.begin = position_of(n.source().begin);
    v.end = position_of(n.source().end);
    if (n.type() != toml::node_type::table && n.type() != toml::node_type::array) {
      convert_scalar(n, v);
      continue;
    }
    if (p.level > max_nesting) return Err(TextError{too_deep_text(max_nesting), v.begin});
    if (const auto* t = n.as_table()) {
      v.kind = Value::Kind::object;
      // toml++ keeps tables sorted by key; the reader needs them in document order.
      entries.clear();
      for (const auto& [k, e] : *t) entries.emplace_back(&k, &e);
      std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const auto& pa = a.first->source().begin.line ? a.first->source().begin : a.second->source().begin;
        const auto& pb = b.first->source().begin.line ? b.first->source().begin : b.second->source().begin;
        return before(pa, pb);
      });
      v.entries.reserve(entries.size());
      for (const auto& [k, e] : entries) v.entries.push_back(Member{std::string(k->str()), Value{}});
      for (std::size_t i = 0; i < entries.size(); ++i)
        pending.push_back({entries[i].second, &v.entries[i].value, p.level + 1});
    } else {
      const auto& a = *n.as_array();
      v.kind = Value::Kind::array;
      v.items.resize(a.size());
      for (std::size_t i = 0; i < a.size(); ++i) pending.push_back({&a[i], &v.items[i], p.level + 1});
    }
  }
  return result;
}

}  // namespace

Result<Value, TextError> parse_toml_text(std::string_view text, std::size_t max_nesting) {
  if (auto refused = screen_toml_text(text, max_nesting)) return Err(std::move(*refused));
  try {
    const toml::table root = toml::parse(text);
    auto v = convert(root, max_nesting);
    // The root has no place of its own in the text.
    if (v) v->begin = v->end = Position{};
    return v;
  } catch (const toml::parse_error& e) {
    return Err(TextError{std::string(e.description()), position_of(e.source().begin)});
  }
}

}  // namespace kestrin::record
