// Document values from TOML text, through toml++.

#include <algorithm>
#include <sstream>

#include <toml++/toml.h>

#include "kestrin/record/document.hpp"

namespace kestrin::record {
namespace {

Position position_of(const toml::source_position& p) {
  return Position{static_cast<std::size_t>(p.line), static_cast<std::size_t>(p.column)};
}

bool before(const toml::source_position& a, const toml::source_position& b) {
  return a.line != b.line ? a.line < b.line : a.column < b.column;
}

Value convert(const toml::node& n) {
  Value v;
  v.begin = position_of(n.source().begin);
  v.end = position_of(n.source().end);
  switch (n.type()) {
    case toml::node_type::table: {
      v.kind = Value::Kind::object;
      const auto& t = *n.as_table();
      // toml++ keeps tables sorted by key; the reader needs them in document order.
      std::vector<std::pair<const toml::key*, const toml::node*>> entries;
      for (const auto& [k, e] : t) entries.emplace_back(&k, &e);
      std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const auto& pa = a.first->source().begin.line ? a.first->source().begin : a.second->source().begin;
        const auto& pb = b.first->source().begin.line ? b.first->source().begin : b.second->source().begin;
        return before(pa, pb);
      });
      for (const auto& [k, e] : entries) v.entries.push_back(Member{std::string(k->str()), convert(*e)});
      break;
    }
    case toml::node_type::array:
      v.kind = Value::Kind::array;
      for (const auto& e : *n.as_array()) v.items.push_back(convert(e));
      break;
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
    case toml::node_type::none: break;
  }
  return v;
}

}  // namespace

Result<Value, TextError> parse_toml_text(std::string_view text) {
  try {
    toml::table root = toml::parse(text);
    Value v = convert(root);
    // The root has no place of its own in the text.
    v.begin = v.end = Position{};
    return v;
  } catch (const toml::parse_error& e) {
    return Err(TextError{std::string(e.description()), position_of(e.source().begin)});
  }
}

}  // namespace kestrin::record
